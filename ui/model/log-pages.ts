// The older pages of one tab's history, read from a listing the host keeps open: one git run goes
// on from page to page, so a page deep in a long history costs only its own commits. Nothing is
// asked for before the list wants it; meanwhile git waits on its full pipe.

import type { LogOpened, LogPage } from './host';
import type { Commit } from './records';

/** What the pages need of the host. */
export interface LogListingHost {
  logOpen(repo: string, skip: number, count: number): Promise<LogOpened>;
  logNext(session: number, count: number): Promise<LogPage>;
  logClose(session: number): Promise<void>;
}

export class LogPages {
  readonly #host: LogListingHost;
  readonly #repo: string;
  readonly #count: number;

  /** The host's listing: null before one is open or after it has ended. */
  #session: number | null = null;
  /** A listing was opened (it may have ended since) and `#position`/`#last` describe what it handed out. */
  #opened = false;
  /** Commits before the listing's next one: the length of the list it continues. */
  #position = 0;
  /** The hash of the list's last commit, or null for an empty list. */
  #last: string | null = null;
  /** Bumped by drop(): an answer to an older listing is thrown away. */
  #generation = 0;
  #queue: Promise<unknown> = Promise.resolve();

  constructor(host: LogListingHost, repo: string, count: number) {
    this.#host = host;
    this.#repo = repo;
    this.#count = count;
  }

  /**
   * The page after `shown`, the list as it stands. The open listing goes on when `shown` is what it
   * handed out so far; any other list (a refresh stored a new one) starts a new listing at its end.
   * Null when the listing was dropped after the page was asked for. A failure ends the listing.
   */
  next(shown: readonly Commit[]): Promise<LogPage | null> {
    // One page at a time: a second call waits for the first, then sees whether it still continues.
    const asked = this.#generation;
    const page = this.#queue.then(() => (asked === this.#generation ? this.#next(shown) : null));
    this.#queue = page.catch(() => {});
    return page;
  }

  async #next(shown: readonly Commit[]): Promise<LogPage | null> {
    if (this.#opened && !this.#continues(shown)) this.drop();
    const generation = this.#generation;
    let page: LogPage;
    try {
      if (!this.#opened) {
        this.#opened = true;
        this.#position = shown.length;
        this.#last = shown.at(-1)?.hash ?? null;
        const opened = await this.#host.logOpen(this.#repo, shown.length, this.#count);
        if (generation !== this.#generation) {
          if (opened.session !== null) void this.#host.logClose(opened.session);
          return null;
        }
        this.#session = opened.session;
        page = opened;
      } else if (this.#session === null) {
        page = { commits: [], done: true };
      } else {
        page = await this.#host.logNext(this.#session, this.#count);
        if (generation !== this.#generation) return null;
      }
    } catch (error) {
      // Closed under the page: the failure only says so.
      if (generation !== this.#generation) return null;
      this.drop();
      throw error;
    }
    this.#position += page.commits.length;
    this.#last = page.commits.at(-1)?.hash ?? this.#last;
    if (page.done) this.#end();
    return { commits: page.commits, done: page.done };
  }

  /**
   * The first `count` commits of the history from a new listing, which next() then goes on with;
   * the listing before ends (the history may have changed since it started).
   */
  first(count: number): Promise<Commit[]> {
    return this.adopt(this.#host.logOpen(this.#repo, 0, count));
  }

  /** Like first(), for a listing asked for elsewhere (the opening of a tab asks before the tab exists). */
  async adopt(opening: Promise<LogOpened>): Promise<Commit[]> {
    this.drop();
    const generation = this.#generation;
    const opened = await opening;
    if (generation !== this.#generation) {
      // A newer listing or a drop came first: this one's page is still right, its listing is not kept.
      if (opened.session !== null) void this.#host.logClose(opened.session);
      return opened.commits;
    }
    this.#opened = true;
    this.#session = opened.session;
    this.#position = opened.commits.length;
    this.#last = opened.commits.at(-1)?.hash ?? null;
    if (opened.done) this.#end();
    return opened.commits;
  }

  /** Ends the listing (a refresh, the tab closed); the next page starts a new one. */
  drop(): void {
    this.#generation++;
    this.#end();
    this.#opened = false;
  }

  /** A listing is open on the host (its git runs or waits). */
  get open(): boolean {
    return this.#session !== null;
  }

  #end(): void {
    const session = this.#session;
    this.#session = null;
    if (session !== null) void this.#host.logClose(session);
  }

  #continues(shown: readonly Commit[]): boolean {
    return this.#opened && shown.length === this.#position && (shown.at(-1)?.hash ?? null) === this.#last;
  }
}
