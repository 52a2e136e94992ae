// One open repository: what the host last reported about it and what the user is doing in it.

import { SvelteSet } from 'svelte/reactivity';
import { BlameModel } from './blame.svelte';
import { CommitDraft } from './commit-draft.svelte';
import type { AppModel } from './app.svelte';
import { layoutGraph, type GraphLayout } from './graph';
import { applyProgress, commandLabel, errorText, logPageSize, withAuthHint, type DiffWhitespace, type LogOpened, type WatchMessage } from './host';
import { translate } from '../strings';
import type { Branch, Commit, LfsInfo, Overview, Status, Submodule, Worktree } from './records';
import type { ActionContext, Stdin, TabView } from './types';
import { BranchActions, currentBranch } from './actions/branches';
import { CommitActions } from './actions/commits';
import { HistoryEdits } from './actions/history-edits';
import { WorkingTreeActions } from './actions/files';
import { LfsActions } from './actions/lfs';
import { RemoteActions } from './actions/remotes';
import { StashActions } from './actions/stashes';
import { TagActions } from './actions/tags';
import { RemoteSetupActions } from './actions/remote-setup';
import { WorktreeActions } from './actions/worktrees';
import { SubmoduleActions } from './actions/submodules';
import { HistorySearch } from './search.svelte';
import { LogPages } from './log-pages';
import { UndoModel } from './undo.svelte';
import { needsSnapshot, refsOnly } from './undo';
import { Comparison, compareQuestion, orderedSides, toggleCommit } from './compare.svelte';
import { answerText, askValid } from './actions/answers';

/** The git commands whose progress is announced to screen readers. */
const announcedCommands = new Set(['fetch', 'pull', 'push', 'clone']);

/** The changed file selected in the changes view. */
export interface SelectedFile {
  path: string;
  /** Chosen in the staged list. */
  staged: boolean;
  untracked: boolean;
  /** Picked from the conflicts list. */
  conflict: boolean;
  /** The conflict is open in the merge editor. */
  merge?: boolean;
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
  /** The loaded pages of the log, newest first. */
  log = $state.raw<Commit[]>([]);
  graph = $state.raw<GraphLayout>(layoutGraph([]));
  /** A log page has been stored: an empty `log` now means a history without commits. */
  logLoaded = $state(false);
  lfsInfo = $state.raw<LfsInfo | null>(null);
  /** The repository's working trees, the main one first; empty until loaded. */
  worktrees = $state.raw<Worktree[]>([]);
  submodules = $state.raw<Submodule[]>([]);

  view = $state<TabView>('history');
  #selected = $state<string | null>(null);
  /** The commit Ctrl+click added to the selected one; the two are then compared. */
  second = $state<string | null>(null);
  /** The comparison the history's details show instead of one commit, or null. */
  compare = $state.raw<Comparison | null>(null);
  file = $state<SelectedFile | null>(null);
  readonly draft = new CommitDraft();
  collapsed = new SvelteSet<string>();
  terminal = $state(false);
  /** The blame shown over the current view, or null. */
  blame = $state.raw<BlameModel | null>(null);
  /** Bumped by every refresh that stored its results. */
  revision = $state(0);
  /** The history search of this tab. */
  readonly search: HistorySearch;
  /** Undo, redo and the undo history of this repository. */
  readonly undo: UndoModel;
  /** The repository's folder was deleted or moved: the tab shows that instead of old contents. */
  missing = $state(false);
  /** The host watches the folder for changes (false: the tab refreshes on focus only). */
  watched = $state(false);
  /** How this tab's file diffs treat white space; kept for the repository across runs. */
  diffWhitespace = $state<DiffWhitespace>('exact');

  /** No older commits remain to be loaded. */
  exhausted = false;
  /** Its first load has finished: from then on it is watched while it is the active tab. */
  opened = false;

  /** What the action groups see of this tab. */
  readonly context: ActionContext;
  // One group per git area, each a small class over `context` (a new area adds a field and a line
  // in the constructor), called by the views as `tab.branches.merge(name)` and the like.
  readonly tree: WorkingTreeActions;
  readonly commits: CommitActions;
  readonly branches: BranchActions;
  readonly remotes: RemoteActions;
  readonly tags: TagActions;
  readonly remoteSetup: RemoteSetupActions;
  readonly stashes: StashActions;
  readonly lfs: LfsActions;
  readonly history: HistoryEdits;
  readonly worktreeActions: WorktreeActions;
  readonly submoduleActions: SubmoduleActions;

  /** Distinct changed paths; a partly staged file counts once. */
  readonly changeCount = $derived.by(() => {
    const { staged, unstaged, conflicted } = this.status;
    return new Set([...staged, ...unstaged, ...conflicted].map((e) => e.path)).size;
  });

  readonly currentBranch = $derived<Branch | null>(currentBranch(this.overview));

  /** The main working tree's folder when this tab is a linked worktree of it, else null. */
  readonly mainWorktree = $derived.by(() => {
    const main = this.worktrees.find((w) => w.main);
    return main && main.path !== this.path ? main.path : null;
  });

  // Refreshes may overlap (focus and post-action): each is numbered when it starts, and one that
  // started before the last applied one must not bring back the older state.
  #refreshStarted = 0;
  #refreshApplied = 0;
  // Counts the lists `setLog` stored, so a page asked for before one of them is dropped.
  #stored = 0;
  // The older pages come from a listing the host keeps open; a page for a list it did not hand out
  // starts a new one at that list's end.
  readonly #pages: LogPages;
  #linksStarted = 0;
  // Actions of this tab under way: while one runs, a refresh's status must not take index.lock.
  #acting = 0;
  // The status run that may hold index.lock; an action starting meanwhile waits for it.
  #indexRefresh: Promise<void> | null = null;

  constructor(app: AppModel, path: string) {
    this.app = app;
    this.path = path;
    this.name = repoName(path);
    const tab = this;
    this.context = {
      path,
      get overview() {
        return tab.overview;
      },
      get status() {
        return tab.status;
      },
      get log() {
        return tab.log;
      },
      get host() {
        return app.host;
      },
      runAll: (vectors, label, stdin) => this.#runAll(vectors, label, stdin),
      run: (vector, label, stdin) => this.#runAll([vector], label, stdin),
      attempt: async (vector, label) => {
        let failure: string | null = null;
        await this.#runAll([vector], label, undefined, (error) => {
          failure = errorText(error);
        });
        return failure;
      },
      ask: (question) => app.ask(question),
      toast: (text, level) => app.toast(text, level),
      track: (label, work) =>
        this.#act(() =>
          app.track(label, false, async (task) => {
            await this.#indexFree();
            return work(task);
          }),
        ),
      undoable: (label, work) => this.undoable(label, work),
      refresh: () => this.refreshOrToast(),
      deselect: () => {
        this.file = null;
      },
      show: (view) => {
        this.view = view;
      },
      editHistory: (request) => {
        app.editHistory = request;
      },
      open: (folder) => app.openPath(folder),
    };
    this.tree = new WorkingTreeActions(this.context);
    this.commits = new CommitActions(this.context, this.draft);
    this.branches = new BranchActions(this.context);
    this.remotes = new RemoteActions(this.context);
    this.tags = new TagActions(this.context);
    this.remoteSetup = new RemoteSetupActions(this.context);
    this.stashes = new StashActions(this.context);
    this.lfs = new LfsActions(this.context);
    this.history = new HistoryEdits(this.context);
    this.worktreeActions = new WorktreeActions(this.context);
    this.submoduleActions = new SubmoduleActions(this.context, () => this.submodules);
    this.diffWhitespace = app.settings.diffWhitespace?.[path] ?? 'exact';
    this.search = new HistorySearch(this);
    this.#pages = new LogPages(
      {
        logOpen: (repo, skip, count) => app.host.logOpen(repo, skip, count),
        logNext: (session, count) => app.host.logNext(session, count),
        logClose: (session) => app.host.logClose(session),
      },
      path,
      logPageSize,
    );
    this.undo = new UndoModel({
      path,
      context: this.context,
      get host() {
        return app.host;
      },
      warn: (text) => app.log.append('warning', text),
    });
  }

  /**
   * The first load of a tab being opened. The log runs alone first (the machine's cores are not
   * shared with the overview's and status's git runs), its page is stored as soon as it answers and
   * `shown` is called (and waited for), so the history draws its rows before the overview and status
   * are asked for (the tab is not on screen before, so nothing older is overwritten). A failure after
   * that still fails the opening; the opener discards the tab. `firstPage`, the first log page the
   * opener already asked for with this tab's path, stands in for the tab's own.
   */
  open(shown: () => void | Promise<void>, firstPage?: Promise<LogOpened>): Promise<void> {
    return this.#load(shown, firstPage);
  }

  /** Reloads overview, status and the loaded part of the log; fails with the first failure. */
  refresh(): Promise<void> {
    return this.#load();
  }

  async #load(shown?: () => void | Promise<void>, firstPage?: Promise<LogOpened>): Promise<void> {
    const generation = ++this.#refreshStarted;
    const host = this.app.host;
    const limit = Math.max(logPageSize, this.log.length);
    // Every refresh starts a new listing (the history may have changed), which the next pages go on
    // with while this list is the one shown.
    const log = firstPage && limit === logPageSize ? this.#pages.adopt(firstPage) : this.#pages.first(limit);
    const rest = () => Promise.all([host.overview(this.path), this.#status()]);
    let early = -1;
    const others = shown
      ? log.then(async (commits) => {
          if (generation > this.#refreshApplied) {
            this.setLog(commits);
            this.exhausted = commits.length < limit;
            early = this.#stored;
          }
          // The rows are drawn before the overview's and status's git runs take the cores.
          await shown();
          return rest();
        })
      : rest();
    let results: [Commit[], [Overview, Status]];
    try {
      results = await Promise.all([log, others]);
    } catch (error) {
      // A newer refresh already shows the repository; this one's failure says nothing about it.
      if (generation < this.#refreshApplied) return;
      throw error;
    }
    if (generation < this.#refreshApplied) return;
    const [commits, [overview, status]] = results;
    this.#refreshApplied = generation;

    this.overview = overview;
    this.status = status;
    this.draft.fillPrepared(status.message);
    this.followFile();
    // Stored already when it came early (a page loaded since then stays, and so does the paging state).
    if (early !== this.#stored) {
      this.setLog(commits);
      this.exhausted = commits.length < limit;
    }
    this.revision++;
    void this.loadLinks();
    if (this.view === 'lfs') await this.loadLfs();
  }

  /**
   * The status for a refresh. With no action of this tab running, git also refreshes the index's
   * stat data and writes it (else every later status rehashes each file a copy or another tool
   * touched); an action started meanwhile waits until that run has let go of the index.
   */
  #status(): Promise<Status> {
    const host = this.app.host;
    if (this.#acting > 0) return host.status(this.path, false);
    const answer = host.status(this.path, true);
    const settled = answer.then(
      () => {},
      () => {},
    );
    this.#indexRefresh = settled;
    void settled.then(() => {
      if (this.#indexRefresh === settled) this.#indexRefresh = null;
    });
    return answer;
  }

  /** Runs an action of this tab: refreshes started meanwhile leave the index alone. */
  async #act<T>(work: () => Promise<T>): Promise<T> {
    this.#acting++;
    try {
      return await work();
    } finally {
      this.#acting--;
    }
  }

  /** Waits (under the action's busy task) for a refresh that may hold index.lock. */
  async #indexFree(): Promise<void> {
    if (this.#indexRefresh) await this.#indexRefresh;
  }

  /**
   * Worktrees and submodules, after the rest of a refresh. A failure (an older git, a broken
   * .gitmodules) leaves the lists as they were and is only logged: the tab works without them.
   */
  async loadLinks(): Promise<void> {
    const started = ++this.#linksStarted;
    const host = this.app.host;
    const [worktrees, submodules] = await Promise.allSettled([host.worktrees(this.path), host.submodules(this.path)]);
    if (started !== this.#linksStarted) return;
    if (worktrees.status === 'fulfilled') this.worktrees = worktrees.value;
    else this.app.log.append('warning', errorText(worktrees.reason));
    if (submodules.status === 'fulfilled') this.submodules = submodules.value;
    else this.app.log.append('warning', errorText(submodules.reason));
  }

  /**
   * With the setting on, lets the host write a commit-graph for a long history, so the following
   * pages and refreshes read commits from it. Runs in the background; a failure is only logged.
   */
  async writeCommitGraph(): Promise<void> {
    if (!this.app.settings.commitGraph) return;
    try {
      await this.app.host.commitGraph(this.path);
    } catch (error) {
      this.app.log.append('warning', errorText(error));
    }
  }

  /** Appends the next page of older commits. */
  async loadMore(): Promise<void> {
    if (this.exhausted) return;
    // Set first so a second call does not load the same page while this one waits.
    this.exhausted = true;
    const stored = this.#stored;
    const page = await this.#pages.next(this.log);
    // A refresh stored a new list meanwhile; this page was counted against the old one.
    if (page === null || stored !== this.#stored) return;
    // The pages before are laid out already; the layout continues from where they ended.
    const commits = [...this.log, ...page.commits];
    this.log = commits;
    this.graph = layoutGraph(commits, this.graph);
    this.exhausted = page.done || page.commits.length < logPageSize;
  }

  /** The tab goes: the host's listing of its history ends with it. */
  close(): void {
    this.unwatch();
    this.#pages.drop();
  }

  /** The commit whose details are shown; choosing one (a click, a key, a link) ends any comparison. */
  get selected(): string | null {
    return this.#selected;
  }
  set selected(hash: string | null) {
    this.#selected = hash;
    this.second = null;
    this.compare = null;
  }

  /** Ctrl+click or Space on a commit: adds it to the selection or lets it go; two are compared. */
  toggleCommit(hash: string): Promise<void> {
    const next = toggleCommit({ selected: this.#selected, second: this.second }, hash);
    this.#selected = next.selected;
    this.second = next.second;
    if (next.selected === null || next.second === null) {
      this.compare = null;
      return Promise.resolve();
    }
    const index = (h: string) => this.log.findIndex((c) => c.hash === h);
    const { from, to } = orderedSides(next.selected, next.second, index);
    return this.#openCompare(from, to);
  }

  /**
   * Shift+click or Shift+arrow: `hash` becomes the other end of the selection, compared with the
   * selected commit; back on the selected one, the comparison ends.
   */
  extendTo(hash: string): Promise<void> {
    if (this.#selected === null || hash === this.#selected) {
      this.selected = hash;
      return Promise.resolve();
    }
    this.second = null;
    return this.toggleCommit(hash);
  }

  /** Compares `from` with `to` (names or hashes; null is the working tree) in the history's details. */
  compareWith(from: string | null, to: string | null): Promise<void> {
    this.#selected = null;
    this.second = null;
    this.view = 'history';
    return this.#openCompare(from, to);
  }

  /**
   * "Compare with…": asks for the other side (a branch, tag or commit, offered from the tab's
   * refs) until git knows it, then compares `name` with it.
   */
  async askCompare(name: string): Promise<void> {
    const overview = this.overview;
    const refs = overview
      ? [...overview.branches.map((b) => b.name), ...overview.remote_branches, ...overview.tags]
      : [];
    const head = overview?.head ?? 'HEAD';
    const question = compareQuestion(name, head === name ? '' : head, refs);
    const answers = await askValid(
      (q) => this.app.ask(q),
      question,
      async (a) => {
        const other = answerText(a, 'other').trim();
        if (other === '') return translate('compare.other');
        try {
          await this.app.host.compareFiles(this.path, name, other);
          return null;
        } catch (error) {
          return errorText(error);
        }
      },
    );
    if (answers) await this.compareWith(name, answerText(answers, 'other').trim());
  }

  /** Back to the selected commit's details. */
  closeCompare(): void {
    this.second = null;
    this.compare = null;
  }

  #openCompare(from: string | null, to: string | null): Promise<void> {
    const app = this.app;
    const comparison = new Comparison(
      {
        path: this.path,
        get host() {
          return app.host;
        },
        toast: (text) => app.toast(text),
      },
      from,
      to,
    );
    this.compare = comparison;
    return comparison.load();
  }

  /** Shows who changed each line of `path` (at `rev`, or in the working tree); closes any blame shown. */
  openBlame(path: string, rev: string | null = null): Promise<void> {
    this.blame?.stop();
    const blame = new BlameModel(this, { path, rev });
    this.blame = blame;
    return blame.start();
  }

  closeBlame(): void {
    this.blame?.stop();
    this.blame = null;
  }

  async loadLfs(): Promise<void> {
    this.lfsInfo = await this.app.host.lfsInfo(this.path);
  }

  /** Stores the list and its graph; both are replaced, never changed in place. */
  setLog(commits: Commit[]): void {
    this.#stored++;
    this.logLoaded = true;
    this.log = commits;
    this.graph = layoutGraph(commits);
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

  /** A refresh whose failure is shown rather than passed on. */
  async refreshOrToast(): Promise<void> {
    try {
      await this.refresh();
      this.missing = false;
    } catch (error) {
      await this.failed(error, true);
    }
  }

  /** A refresh nobody asked for (a change seen, the focus): a failure is only shown when the folder went away. */
  async quietRefresh(): Promise<void> {
    try {
      await this.refresh();
      this.missing = false;
    } catch (error) {
      await this.failed(error, false);
    }
  }

  /**
   * A refresh failed: when the folder is gone the tab says so, with one toast however many
   * refreshes fail after; else the failure is toasted when `show` asks for it.
   */
  async failed(error: unknown, show: boolean): Promise<void> {
    if (this.missing || (await this.folderGone())) {
      this.markMissing();
      return;
    }
    if (show) this.app.toast(errorText(error));
  }

  /** The folder no longer exists (a listing that fails for any other reason says nothing). */
  async folderGone(): Promise<boolean> {
    try {
      await this.app.host.folderList(this.path);
      return false;
    } catch (error) {
      return errorText(error).startsWith('No such folder');
    }
  }

  markMissing(): void {
    if (this.missing) return;
    this.missing = true;
    this.app.toast(translate('folderGone.toast', { path: this.path }));
  }

  #watchId = 0;

  /**
   * Asks the host to watch the folder (while this is the active tab): a change refreshes it; where
   * the folder cannot be watched the log says why and the focus refresh stays the only one.
   */
  watch(): void {
    if (this.#watchId !== 0) return;
    const id = this.app.nextWatchId();
    this.#watchId = id;
    const onMessage = (m: WatchMessage) => {
      if (this.#watchId !== id) return;
      if (m.kind === 'watching') this.watched = true;
      else if (m.kind === 'unavailable') {
        this.app.log.append('warning', translate('watch.unavailable', { path: this.path, error: m.reason }));
      } else if (m.kind === 'changed') {
        if (this.app.active === this) void this.quietRefresh();
      } else if (m.kind === 'gone') this.markMissing();
    };
    this.app.host.watchOpen(id, this.path, onMessage).then(
      () => {
        if (this.#watchId === id) {
          this.#watchId = 0;
          this.watched = false;
        }
      },
      () => {
        if (this.#watchId === id) this.#watchId = 0;
        this.watched = false;
      },
    );
  }

  /** Changes how this tab's diffs treat white space and remembers it for the repository. */
  setDiffWhitespace(whitespace: DiffWhitespace): void {
    this.diffWhitespace = whitespace;
    const choices = { ...this.app.settings.diffWhitespace };
    if (whitespace === 'exact') delete choices[this.path];
    else choices[this.path] = whitespace;
    this.app.settings.diffWhitespace = choices;
    this.app.save();
  }

  /** Staging or discarding parts of a file needs the exact diff: a diff that ignores white space has other lines. */
  get partsBlocked(): boolean {
    return this.diffWhitespace !== 'exact';
  }

  /** Opens a file or folder of the repository with the desktop's program, or shows it in the file manager. */
  async openItem(path: string, reveal: boolean): Promise<void> {
    try {
      await this.app.host.openItem(this.path, path, reveal);
    } catch (error) {
      this.app.toast(errorText(error));
    }
  }

  /** Ends the watch (another tab is shown, or this one is closed). */
  unwatch(): void {
    const id = this.#watchId;
    if (id === 0) return;
    this.#watchId = 0;
    this.watched = false;
    void this.app.host.watchClose(id).catch(() => {});
  }

  // An undoable operation of this tab is running: its runs take no snapshot of their own.
  #inOperation = false;

  /**
   * Runs `work` (host commands, questions, runs of the runner) as one operation the undo history
   * names `label`: the state before it is kept first, under a busy task, and when that fails nothing
   * runs and the failure is what rejects; the state after it is recorded when it ends, failed or not.
   * Inside another operation it is simply part of that one.
   */
  async undoable<T>(label: string, work: () => Promise<T>): Promise<T> {
    if (this.#inOperation) return work();
    const app = this.app;
    return this.#act(async () => {
      const id = await app.track(label, false, async () => {
        await this.#indexFree();
        return app.host.snapshotBegin(this.path, label);
      });
      this.#inOperation = true;
      try {
        return await work();
      } finally {
        this.#inOperation = false;
        await this.#endSnapshot(id, false, true);
      }
    });
  }

  /** Records the state after operation `id`; a failure only warns (the action itself is done). */
  async #endSnapshot(id: string, onlyRefs: boolean, reload: boolean): Promise<void> {
    try {
      await this.app.host.snapshotEnd(this.path, id, onlyRefs);
    } catch (error) {
      this.app.log.append('warning', errorText(error));
    }
    if (reload) await this.undo.load();
  }

  /**
   * Every action's vectors go through here: one after another under one busy task, then a refresh
   * whatever happened. The first failure stops the rest and is toasted. With no vectors nothing
   * happens. A given label lingers when finished; the default (the first vector's command) does not.
   */
  async #runAll(
    vectors: readonly (readonly string[])[],
    label?: string,
    stdin?: Stdin | readonly (Stdin | undefined)[],
    onFailure?: (error: unknown) => void,
  ): Promise<boolean> {
    if (vectors.length === 0) return true;
    const app = this.app;
    let ok = true;
    const name = label ?? commandLabel(vectors[0]);
    // The state before the action is kept first, so the action can be undone; when that fails the
    // action does not run and the failure says why. Inside an undoable operation its snapshot covers this.
    let snapshot: string | null = null;
    await this.#act(async () => {
      try {
        await app.track(name, label !== undefined, async (task) => {
          task.announce = vectors.some((v) => announcedCommands.has(v[0]));
          await this.#indexFree();
          if (needsSnapshot(vectors) && !this.#inOperation) snapshot = await app.host.snapshotBegin(this.path, name);
          for (const [i, vector] of vectors.entries()) {
            if (vectors.length > 1) task.percent = Math.floor((i * 100) / vectors.length);
            await app.host.git(this.path, vector, isStdinList(stdin) ? stdin[i] : stdin, (line) => applyProgress(task, line));
          }
        });
      } catch (error) {
        ok = false;
        if (onFailure) onFailure(error);
        else app.toast(withAuthHint(error));
      }
      if (snapshot !== null) await this.#endSnapshot(snapshot, refsOnly(vectors), false);
    });
    await this.refreshOrToast();
    if (snapshot !== null) await this.undo.load();
    return ok;
  }
}

// One standard input for every vector, or one per vector.
function isStdinList(stdin: Stdin | readonly (Stdin | undefined)[] | undefined): stdin is readonly (Stdin | undefined)[] {
  return Array.isArray(stdin);
}
