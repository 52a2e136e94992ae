// One open repository: what the host last reported about it and what the user is doing in it.

import { SvelteSet } from 'svelte/reactivity';
import { translate } from '../strings';
import type { AppModel, MenuItem } from './app.svelte';
import { BlameModel } from './blame.svelte';
import { layoutGraph, type GraphLayout } from './graph';
import { applyProgress, commandLabel, errorText, logPageSize, withAuthHint } from './host';
import type { Branch, Commit, LfsInfo, Overview, Status } from './records';
import { checkoutCommitVector, cherryPickVector, revertCommitVector, type ResetMode } from './actions/commits';
import {
  revertHunkVector,
  stageHunkVector,
  unstageHunkVector,
  revertStagedVectors,
  revertUnstagedVectors,
  type ConflictSide,
  type FileEntry,
} from './actions/files';
import { lfsInstallVector, lfsPullVector, lfsUntrackVector } from './actions/lfs';
import { branchItems, remoteBranchItems } from './actions/menus';
import * as refs from './actions/ref-actions';
import { remoteRef, type RemoteRef } from './actions/remotes';
import { stashApplyVector, stashPopVector } from './actions/stashes';
import { checkoutTagVector, deleteTagVector } from './actions/tags';
import * as tree from './actions/working-tree-actions';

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
  /** The blame shown over the current view, or null. */
  blame = $state.raw<BlameModel | null>(null);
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
  // Counts the lists `setCommits` stored, so a page asked for before one of them is dropped.
  #stored = 0;

  constructor(app: AppModel, path: string) {
    this.app = app;
    this.path = path;
    this.name = repoName(path);
  }

  /**
   * Reloads overview, status and the loaded part of the log; fails with the first failure.
   *
   * Opening passes `shown`: the log then runs alone first (the machine's cores are not shared with
   * the overview's and status's git runs), its page is stored as soon as it answers and `shown` is
   * called (and waited for), so the history draws its rows before the overview and status are asked for (the tab is
   * not on screen before, so nothing older is overwritten). A failure after that still fails the
   * refresh; the opener discards the tab. It may pass `firstPage`, the first log page it already
   * asked for with this tab's path, which then stands in for this refresh's own.
   */
  async refresh(shown?: () => void | Promise<void>, firstPage?: Promise<Commit[]>): Promise<void> {
    const generation = ++this.#refreshStarted;
    const host = this.app.host;
    const limit = Math.max(logPageSize, this.commits.length);
    const log = firstPage && limit === logPageSize ? firstPage : host.log(this.path, limit, 0);
    const rest = () => Promise.all([host.overview(this.path), host.status(this.path)]);
    let early = -1;
    const others = shown
      ? log.then(async (commits) => {
          if (generation > this.#refreshApplied) {
            this.setCommits(commits);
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
    this.fillPreparedMessage();
    this.followFile();
    // Stored already when it came early (a page loaded since then stays, and so does the paging state).
    if (early !== this.#stored) {
      this.setCommits(commits);
      this.exhausted = commits.length < limit;
    }
    this.revision++;
    if (this.view === 'lfs') await this.loadLfs();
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
    const page = await this.app.host.log(this.path, logPageSize, this.commits.length);
    // A refresh stored a new list meanwhile; this page was counted against the old one.
    if (stored !== this.#stored) return;
    // The pages before are laid out already; the layout continues from where they ended.
    const commits = [...this.commits, ...page];
    this.commits = commits;
    this.graph = layoutGraph(commits, this.graph);
    this.exhausted = page.length < logPageSize;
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
    this.lfs = await this.app.host.lfsInfo(this.path);
  }

  /** Stores the list and its graph; both are replaced, never changed in place. */
  setCommits(commits: Commit[]): void {
    this.#stored++;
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

  /** A refresh whose failure is shown rather than passed on. */
  async refreshOrToast(): Promise<void> {
    try {
      await this.refresh();
    } catch (error) {
      this.app.toast(errorText(error));
    }
  }

  // ---- The runner: every action sends its vectors through here.

  /**
   * Sends the vectors one after another under one busy task and refreshes afterwards, whatever
   * happened. The first failure stops the rest and is toasted. With no vectors nothing happens.
   * A given label lingers when finished; the default (the first vector's command) does not.
   */
  async runAll(vectors: readonly (readonly string[])[], label?: string, stdin?: string): Promise<boolean> {
    if (vectors.length === 0) return true;
    const app = this.app;
    let ok = true;
    try {
      await app.track(label ?? commandLabel(vectors[0]), label !== undefined, async (task) => {
        for (const [i, vector] of vectors.entries()) {
          if (vectors.length > 1) task.percent = Math.floor((i * 100) / vectors.length);
          await app.host.git(this.path, vector, stdin, (line) => applyProgress(task, line));
        }
      });
    } catch (error) {
      ok = false;
      app.toast(withAuthHint(error));
    }
    await this.refreshOrToast();
    return ok;
  }

  run(vector: readonly string[], label?: string, stdin?: string): Promise<boolean> {
    return this.runAll([vector], label, stdin);
  }

  // ---- Working tree and commits.

  stage(files: readonly FileEntry[]): Promise<boolean> {
    return tree.stage(this, files);
  }
  /** Against HEAD, or out of the index entirely before the first commit. */
  unstage(files: readonly FileEntry[]): Promise<boolean> {
    return tree.unstage(this, files);
  }
  /** Asks first (dangerous); `staged` says which list the files were chosen in. */
  revert(files: readonly FileEntry[], staged: boolean): Promise<boolean> {
    return tree.revert(this, files, staged);
  }
  revertUnstaged(files: readonly FileEntry[]): string[][] {
    return revertUnstagedVectors(files);
  }
  revertStaged(files: readonly FileEntry[]): string[][] {
    return revertStagedVectors(files, Boolean(this.overview?.head_hash));
  }
  /** Conflict list: keep one side's version, then stage the file. */
  resolveConflict(file: FileEntry, side: ConflictSide): Promise<boolean> {
    return tree.resolveConflict(this, file, side);
  }
  /** The patch comes from `hunkPatch` of the file's diff. */
  stageHunk(patch: string): Promise<boolean> {
    return this.run(stageHunkVector(), undefined, patch);
  }
  unstageHunk(patch: string): Promise<boolean> {
    return this.run(unstageHunkVector(), undefined, patch);
  }
  revertHunk(patch: string): Promise<boolean> {
    return this.run(revertHunkVector(), undefined, patch);
  }
  /** Patterns of one `ignoreSuggestions` entry. */
  ignore(patterns: readonly string[]): Promise<boolean> {
    return tree.ignore(this, patterns);
  }
  toggleAmend(on: boolean): Promise<void> {
    return tree.toggleAmend(this, on);
  }
  commit(): Promise<boolean> {
    return tree.commit(this);
  }
  undoCommit(): Promise<boolean> {
    return tree.undoCommit(this);
  }
  continueOperation(): Promise<boolean> {
    return tree.continueOperation(this);
  }
  abortOperation(): Promise<boolean> {
    return tree.abortOperation(this);
  }
  /** History menu: move the branch to the commit; a hard reset asks first. */
  reset(hash: string, mode: ResetMode): Promise<boolean> {
    return tree.reset(this, hash, mode);
  }
  checkoutCommit(hash: string): Promise<boolean> {
    return this.run(checkoutCommitVector(hash));
  }
  cherryPick(hash: string): Promise<boolean> {
    return this.run(cherryPickVector(hash));
  }
  revertCommit(hash: string): Promise<boolean> {
    return this.run(revertCommitVector(hash));
  }
  lfsInstall(): Promise<boolean> {
    return this.run(lfsInstallVector(), translate('busy.lfs'));
  }
  lfsPull(): Promise<boolean> {
    return this.run(lfsPullVector(), translate('busy.lfsPull'));
  }
  /** Asks for the pattern. */
  lfsTrack(): Promise<boolean> {
    return tree.lfsTrack(this);
  }
  lfsUntrack(pattern: string): Promise<boolean> {
    return this.run(lfsUntrackVector(pattern), translate('busy.lfs'));
  }

  // ---- Branches, remotes, tags and stashes.

  /** Splits a remote branch name such as origin/main by this repository's remotes. */
  remoteRef(ref: string | null | undefined): RemoteRef | null {
    return remoteRef(ref, this.overview?.remotes ?? []);
  }
  fetch(): Promise<boolean> {
    return refs.fetch(this);
  }
  /** The current branch, from the remote branch the pull question picks. */
  pull(): Promise<boolean> {
    return refs.pull(this);
  }
  /** A branch that is not checked out, from its upstream. */
  pullBranch(branch: Branch): Promise<boolean> {
    return refs.pullBranch(this, branch);
  }
  push(branch?: string): Promise<boolean> {
    return refs.push(this, branch);
  }
  /** From a branch, remote branch, tag or commit; HEAD by default. */
  newBranch(start?: string): Promise<boolean> {
    return refs.newBranch(this, start);
  }
  checkout(name: string): Promise<boolean> {
    return refs.checkout(this, name);
  }
  /** A remote branch as a new local branch that tracks it. */
  trackRemote(ref: string): Promise<boolean> {
    return refs.trackRemote(this, ref);
  }
  fetchLocal(ref: string): Promise<boolean> {
    return refs.fetchLocal(this, ref);
  }
  merge(name: string, noFf = false): Promise<boolean> {
    return refs.merge(this, name, noFf);
  }
  rebase(name: string): Promise<boolean> {
    return refs.rebase(this, name);
  }
  /** The toolbar's merge question. */
  mergeOrRebase(): Promise<boolean> {
    return refs.mergeOrRebase(this);
  }
  renameBranch(name: string): Promise<boolean> {
    return refs.renameBranch(this, name);
  }
  setUpstream(branch: Branch): Promise<boolean> {
    return refs.setUpstream(this, branch);
  }
  unsetUpstream(name: string): Promise<boolean> {
    return refs.unsetUpstream(this, name);
  }
  deleteBranch(name: string): Promise<boolean> {
    return refs.deleteBranch(this, name);
  }
  deleteRemoteBranch(ref: string): Promise<boolean> {
    return refs.deleteRemoteBranch(this, ref);
  }
  newTag(target: string): Promise<boolean> {
    return refs.newTag(this, target);
  }
  checkoutTag(tag: string): Promise<boolean> {
    return this.run(checkoutTagVector(tag));
  }
  deleteTag(tag: string): Promise<boolean> {
    return this.run(deleteTagVector(tag));
  }
  stashPush(): Promise<boolean> {
    return refs.stashPush(this);
  }
  stashApply(stash: string): Promise<boolean> {
    return this.run(stashApplyVector(stash), translate('busy.stash'));
  }
  stashPop(stash: string): Promise<boolean> {
    return this.run(stashPopVector(stash), translate('busy.stash'));
  }
  stashDrop(stash: string): Promise<boolean> {
    return refs.stashDrop(this, stash);
  }
  branchItems(branch: Branch): MenuItem[] {
    return branchItems(this, branch);
  }
  remoteBranchItems(ref: string): MenuItem[] {
    return remoteBranchItems(this, ref);
  }
}
