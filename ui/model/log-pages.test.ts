import { describe, expect, it } from 'vitest';
import type { LogOpened, LogPage } from './host';
import { LogPages, type LogListingHost } from './log-pages';
import type { Commit } from './records';
import { commitsFixture, deferred } from './testing/fake-host';

/**
 * A host whose listings read a history the way git's pipe is read: `pulled` counts the commits
 * taken from each listing's stream, so the test sees that nothing is read before it is asked for.
 */
class FakeListings implements LogListingHost {
  history: Commit[];
  readonly opens: { skip: number; count: number }[] = [];
  readonly closed: number[] = [];
  readonly pulled = new Map<number, number>();
  readonly #open = new Map<number, { commits: Commit[]; at: number }>();
  #next = 1;
  /** Set to hold the next answers until the test settles them. */
  hold: ReturnType<typeof deferred<void>> | null = null;
  failNext: string | null = null;

  constructor(history: Commit[]) {
    this.history = history;
  }

  async logOpen(_repo: string, skip: number, count: number): Promise<LogOpened> {
    this.opens.push({ skip, count });
    const session = this.#next++;
    this.#open.set(session, { commits: this.history, at: skip });
    this.pulled.set(session, 0);
    await this.hold?.promise;
    const page = this.#take(session, count);
    if (page.done) this.#open.delete(session);
    return { session: page.done ? null : session, ...page };
  }

  async logNext(session: number, count: number): Promise<LogPage> {
    await this.hold?.promise;
    if (this.failNext) throw this.failNext;
    // A listing closed under the page: git was killed.
    if (!this.#open.has(session)) throw 'Cancelled';
    return this.#take(session, count);
  }

  async logClose(session: number): Promise<void> {
    this.closed.push(session);
    this.#open.delete(session);
  }

  get running(): number[] {
    return [...this.#open.keys()];
  }

  #take(session: number, count: number): LogPage {
    const listing = this.#open.get(session)!;
    const commits = listing.commits.slice(listing.at, listing.at + count);
    listing.at += commits.length;
    this.pulled.set(session, this.pulled.get(session)! + commits.length);
    // git's output has ended once nothing follows this page.
    return { commits, done: listing.at >= listing.commits.length };
  }
}

const size = 5;

/** Reads pages until the end, as the list does, and returns everything shown. */
async function readAll(pages: LogPages, shown: Commit[]): Promise<Commit[]> {
  for (;;) {
    const page = await pages.next(shown);
    if (!page) return shown;
    shown = [...shown, ...page.commits];
    if (page.done) return shown;
  }
}

describe('LogPages', () => {
  it('reads every page from one listing, each only when asked, in order', async () => {
    const host = new FakeListings(commitsFixture(23));
    const pages = new LogPages(host, '/r', size);
    const first = host.history.slice(0, size);

    const second = await pages.next(first);
    expect(host.opens).toEqual([{ skip: size, count: size }]);
    expect(second?.commits).toEqual(host.history.slice(size, 2 * size));
    // Back-pressure: the listing has handed out exactly one page and waits.
    expect(host.pulled.get(1)).toBe(size);
    expect(host.running).toEqual([1]);

    const shown = await readAll(pages, [...first, ...second!.commits]);
    expect(shown).toEqual(host.history);
    expect(host.opens).toHaveLength(1);
    expect(host.pulled.get(1)).toBe(23 - size);
    // Its end closes it; a page asked for after the end is empty without asking the host.
    expect(host.running).toEqual([]);
    expect(await pages.next(shown)).toEqual({ commits: [], done: true });
    expect(host.opens).toHaveLength(1);
  });

  it.each([
    ['ends exactly with a full page', 15],
    ['ends inside a page', 13],
    ['ends with its first page', 7],
    ['has nothing after the shown list', 5],
  ])('a history that %s is read whole', async (_, total) => {
    const host = new FakeListings(commitsFixture(total));
    const pages = new LogPages(host, '/r', size);
    expect(await readAll(pages, host.history.slice(0, size))).toEqual(host.history);
    expect(host.running).toEqual([]);
  });

  it('starts a new listing at the end of a list it did not hand out, and closes the old one', async () => {
    const host = new FakeListings(commitsFixture(40));
    const pages = new LogPages(host, '/r', size);
    const shown = [...host.history.slice(0, size), ...(await pages.next(host.history.slice(0, size)))!.commits];

    // A refresh stored a different list of the same length (a new commit on top).
    host.history = commitsFixture(40, 100);
    const refreshed = host.history.slice(0, shown.length);
    const page = await pages.next(refreshed);
    expect(host.closed).toEqual([1]);
    expect(host.opens.at(-1)).toEqual({ skip: 2 * size, count: size });
    expect(page?.commits).toEqual(host.history.slice(2 * size, 3 * size));

    // A longer list than it handed out does not continue it either.
    await pages.next(host.history.slice(0, 4 * size));
    expect(host.opens.at(-1)).toEqual({ skip: 4 * size, count: size });
    expect(host.running).toEqual([3]);
  });

  it('drop ends the listing; a page on its way is thrown away instead of failing', async () => {
    const host = new FakeListings(commitsFixture(40));
    const pages = new LogPages(host, '/r', size);
    const shown = [...host.history.slice(0, size), ...(await pages.next(host.history.slice(0, size)))!.commits];

    host.hold = deferred<void>();
    const pending = pages.next(shown);
    pages.drop();
    expect(host.closed).toEqual([1]);
    expect(pages.open).toBe(false);
    host.hold.resolve();
    expect(await pending).toBeNull();

    // An opening dropped before it answers is closed when it does.
    host.hold = deferred<void>();
    const opening = pages.next(shown);
    await Promise.resolve();
    await Promise.resolve();
    pages.drop();
    host.hold.resolve();
    expect(await opening).toBeNull();
    expect(host.running).toEqual([]);
    expect(host.closed).toEqual([1, 2]);
  });

  it('a failed page ends the listing and the next page starts a new one', async () => {
    const host = new FakeListings(commitsFixture(40));
    const pages = new LogPages(host, '/r', size);
    const shown = [...host.history.slice(0, size), ...(await pages.next(host.history.slice(0, size)))!.commits];
    host.failNext = 'fatal: bad object';
    await expect(pages.next(shown)).rejects.toBe('fatal: bad object');
    expect(host.closed).toEqual([1]);
    host.failNext = null;
    const page = await pages.next(shown);
    expect(host.opens.at(-1)).toEqual({ skip: 2 * size, count: size });
    expect(page?.commits).toEqual(host.history.slice(2 * size, 3 * size));
  });

  it('two pages asked for at once are read one after the other, the second from where the first ended', async () => {
    const host = new FakeListings(commitsFixture(40));
    const pages = new LogPages(host, '/r', size);
    const first = host.history.slice(0, size);
    const [a, b] = await Promise.all([pages.next(first), pages.next(first)]);
    expect(a?.commits).toEqual(host.history.slice(size, 2 * size));
    // The second was counted against the same list: it no longer continues, so it starts over there.
    expect(b?.commits).toEqual(host.history.slice(size, 2 * size));
    expect(host.opens).toEqual([
      { skip: size, count: size },
      { skip: size, count: size },
    ]);
    expect(host.running).toEqual([2]);
  });
});
