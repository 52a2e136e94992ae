// One open repository: what the host last reported about it and what the user is doing in it.

import { SvelteSet } from 'svelte/reactivity';
import type { AppModel } from './app.svelte';
import { layoutGraph, type GraphLayout } from './graph';
import { logPageSize } from './host';
import type { Branch, Commit, LfsInfo, Overview, Status } from './records';

export type TabView = 'history' | 'changes' | 'lfs';

/** The changed file selected in the changes view. */
export interface SelectedFile {
  path: string;
  /** Chosen in the staged list. */
  staged: boolean;
  untracked: boolean;
  /** Picked from the conflicts list. */
  conflict: boolean;
}

/** The message that switching amend on filled in, so switching it off can take it back. */
export interface AmendedMessage {
  summary: string;
  description: string;
}

export function emptyStatus(): Status {
  return { staged: [], unstaged: [], conflicted: [], state: null, message: null };
}

/** The last non-empty component of the path, split at either slash; the whole path when it has none. */
export function repoName(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

export class RepoTab {
  readonly app: AppModel;
  /** The repository's top-level folder as `repo_root` gave it. */
  readonly path: string;
  readonly name: string;

  // Host records are replaced whole by every refresh, so they are observed by identity.
  overview = $state.raw<Overview | null>(null);
  status = $state.raw<Status>(emptyStatus());
  commits = $state.raw<Commit[]>([]);
  graph = $state.raw<GraphLayout>(layoutGraph([]));
  lfs = $state.raw<LfsInfo | null>(null);

  view = $state<TabView>('history');
  selected = $state<string | null>(null);
  file = $state<SelectedFile | null>(null);
  summary = $state('');
  description = $state('');
  amend = $state(false);
  collapsed = new SvelteSet<string>();
  terminal = $state(false);
  /** Bumped by every refresh that stored its results. */
  revision = $state(0);

  /** No older commits remain to be loaded. */
  exhausted = false;
  /** The last `status.message` seen. */
  preparedMessage: string | null = null;
  amended: AmendedMessage | null = null;

  /** Distinct changed paths; a partly staged file counts once. */
  readonly changeCount = $derived.by(() => {
    const { staged, unstaged, conflicted } = this.status;
    return new Set([...staged, ...unstaged, ...conflicted].map((e) => e.path)).size;
  });

  readonly currentBranch = $derived<Branch | null>(this.overview?.branches.find((b) => b.current) ?? null);

  // Refreshes may overlap (focus and post-action): each is numbered when it starts, and one that
  // started before the last applied one must not bring back the older state.
  #refreshStarted = 0;
  #refreshApplied = 0;

  constructor(app: AppModel, path: string) {
    this.app = app;
    this.path = path;
    this.name = repoName(path);
  }

  /** Reloads overview, status and the loaded part of the log; fails with the first failure. */
  async refresh(): Promise<void> {
    const generation = ++this.#refreshStarted;
    const host = this.app.host;
    const limit = Math.max(logPageSize, this.commits.length);
    let results: [Overview, Status, Commit[]];
    try {
      results = await Promise.all([host.overview(this.path), host.status(this.path), host.log(this.path, limit, 0)]);
    } catch (error) {
      // A newer refresh already shows the repository; this one's failure says nothing about it.
      if (generation < this.#refreshApplied) return;
      throw error;
    }
    if (generation < this.#refreshApplied) return;
    const [overview, status, commits] = results;
    this.#refreshApplied = generation;

    this.overview = overview;
    this.status = status;
    this.fillPreparedMessage();
    this.followFile();
    this.setCommits(commits);
    this.exhausted = commits.length < limit;
    this.revision++;
    if (this.view === 'lfs') await this.loadLfs();
  }

  /** Appends the next page of older commits. */
  async loadMore(): Promise<void> {
    if (this.exhausted) return;
    // Set first so a second call does not load the same page while this one waits.
    this.exhausted = true;
    const applied = this.#refreshApplied;
    const page = await this.app.host.log(this.path, logPageSize, this.commits.length);
    // A refresh stored a new list meanwhile; this page was counted against the old one.
    if (applied !== this.#refreshApplied) return;
    this.setCommits([...this.commits, ...page]);
    this.exhausted = page.length < logPageSize;
  }

  async loadLfs(): Promise<void> {
    this.lfs = await this.app.host.lfsInfo(this.path);
  }

  /** Stores the list and its graph; both are replaced, never changed in place. */
  setCommits(commits: Commit[]): void {
    this.commits = commits;
    this.graph = layoutGraph(commits);
  }

  /** Fills an empty commit box once with each new message git prepared for a merge and the like. */
  fillPreparedMessage(): void {
    const message = this.status.message;
    if (
      message &&
      message !== this.preparedMessage &&
      this.summary.trim() === '' &&
      this.description.trim() === ''
    ) {
      const lines = message.split(/\r\n|\r|\n/);
      this.summary = lines[0];
      this.description = lines.slice(1).join('\n').trim();
    }
    this.preparedMessage = message;
  }

  /** Keeps `file` on something that still exists after a status change. */
  followFile(): void {
    const file = this.file;
    if (!file) return;
    const has = (list: Status['staged']) => list.some((e) => e.path === file.path);
    if (file.conflict) {
      if (!has(this.status.conflicted)) this.file = null;
      return;
    }
    const own = file.staged ? this.status.staged : this.status.unstaged;
    if (has(own)) return;
    const other = file.staged ? this.status.unstaged : this.status.staged;
    this.file = has(other) ? { path: file.path, staged: !file.staged, untracked: false, conflict: false } : null;
  }
}
