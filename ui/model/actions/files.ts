// Argument vectors of the working-tree file actions: staging, unstaging, reverting whole files,
// choosing a conflict side and the three hunk actions. Paths always follow "--".

import { chunkPaths } from '../host';
import type { StatusEntry } from '../records';
import type { ActionContext, Stdin } from '../types';
import { translate } from '../../strings';
import { errorText } from '../host';
import { ignoreCandidates, ignoreFollowUp } from './ignore';
import { discardLinesQuestion, revertQuestion, untrackQuestion } from './questions';

/** A changed file as the status lists give it; only `path` is needed for most actions. */
export type FileEntry = Pick<StatusEntry, 'path'> & Partial<Pick<StatusEntry, 'code' | 'old_path'>>;

/** The side of a conflict whose version of the file is kept. */
export type ConflictSide = 'ours' | 'theirs';

const paths = (files: readonly FileEntry[]) => files.map((f) => f.path);

export function stageVectors(files: readonly FileEntry[]): string[][] {
  return chunkPaths(['add', '-A'], paths(files));
}

/**
 * Back out of the index: "reset" against HEAD, or "rm --cached" when there is no commit yet. A
 * staged rename takes its old path along, or its deletion would stay staged on its own.
 */
export function unstageVectors(files: readonly FileEntry[], hasHead: boolean): string[][] {
  if (!hasHead) return chunkPaths(['rm', '--cached'], paths(files));
  const all = [...paths(files), ...files.flatMap((f) => (f.old_path ? [f.old_path] : []))];
  return chunkPaths(['reset', '-q', 'HEAD'], all);
}

/** Unstaged files: new ones are deleted, the others restored from the index. */
export function revertUnstagedVectors(files: readonly FileEntry[]): string[][] {
  const untracked = files.filter((f) => f.code === '?');
  const tracked = files.filter((f) => f.code !== '?');
  return [...chunkPaths(['clean', '-f'], paths(untracked)), ...chunkPaths(['restore'], paths(tracked))];
}

/**
 * Staged files: what HEAD does not have (every file before the first commit, added, renamed or
 * copied files) is removed; the rest, and the old path of every rename, is restored from HEAD.
 */
export function revertStagedVectors(files: readonly FileEntry[], hasHead: boolean): string[][] {
  const isNew = (f: FileEntry) => !hasHead || f.code === 'A' || f.code === 'R' || f.code === 'C';
  const removed = files.filter(isNew);
  const restored = new Set([
    ...paths(files.filter((f) => !isNew(f))),
    ...(hasHead ? files.flatMap((f) => (f.old_path ? [f.old_path] : [])) : []),
  ]);
  return [
    ...chunkPaths(['rm', '-f'], paths(removed)),
    ...chunkPaths(['restore', '--source=HEAD', '--staged', '--worktree'], [...restored]),
  ];
}

/** Takes one side's version of a conflicted file; staging it follows as its own run. */
export function conflictSideVector(path: string, side: ConflictSide): string[] {
  return ['checkout', `--${side}`, '--', path];
}

/** Stops tracking files while leaving them on disk (used by ignoring). */
export function untrackVectors(paths: readonly string[]): string[][] {
  return chunkPaths(['rm', '--cached', '-q', '-f'], paths);
}

// The hunk and line actions read the patch (see `hunkPatch`, `linePatch`) from standard input,
// in the escaped form the diff came in; `--recount` lets a partial hunk's counts be whatever is left.
export const stageHunkVector = (): string[] => ['apply', '--cached', '--recount', '-'];
export const unstageHunkVector = (): string[] => ['apply', '--cached', '--reverse', '--recount', '-'];
export const revertHunkVector = (): string[] => ['apply', '--reverse', '--recount', '-'];
/** Fails with git's message when the working tree no longer holds what the shown diff says. */
export const shownDiffCheckVector = (): string[] => ['apply', '--check', '--reverse', '-'];

/** The diff a hunk or line action was chosen in: staging checks the file still matches it. */
export interface ShownDiff {
  /** The whole diff as it arrived (escaped form). */
  diff: string;
  path: string;
  untracked: boolean;
}

/**
 * The patch of one hunk of a file's unified diff: the lines before the first hunk header, then the
 * hunk's own lines (its "@@" line and body up to the next header), each ending in a line feed.
 * Null when the diff has no such hunk.
 */
export function hunkPatch(diff: string, index: number): string | null {
  const lines = diff.split('\n');
  if (lines.at(-1) === '') lines.pop();
  const headers = lines.flatMap((line, i) => (line.startsWith('@@ ') ? [i] : []));
  if (index < 0 || index >= headers.length) return null;
  const end = headers[index + 1] ?? lines.length;
  return [...lines.slice(0, headers[0]), ...lines.slice(headers[index], end)].map((l) => `${l}\n`).join('');
}

/** The working tree's files: staging, reverting, conflicts, hunks and ignoring. */
export class WorkingTreeActions {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  get #hasHead(): boolean {
    return Boolean(this.#tab.overview?.head_hash);
  }

  stage(files: readonly FileEntry[]): Promise<boolean> {
    return this.#tab.runAll(stageVectors(files));
  }

  /** Against HEAD, or out of the index entirely before the first commit. */
  unstage(files: readonly FileEntry[]): Promise<boolean> {
    return this.#tab.runAll(unstageVectors(files, this.#hasHead));
  }

  /** Asks first (dangerous); `staged` says which list the files were chosen in. */
  async revert(files: readonly FileEntry[], staged: boolean): Promise<boolean> {
    const tab = this.#tab;
    if (files.length === 0) return false;
    if (!(await tab.ask(revertQuestion(files.map((f) => f.path))))) return false;
    const vectors = staged ? revertStagedVectors(files, this.#hasHead) : revertUnstagedVectors(files);
    return tab.runAll(vectors, translate('busy.revert', { n: files.length }));
  }

  /** Conflict list: keep one side's version and, when that worked, stage the file. */
  async resolveConflict(file: FileEntry, side: ConflictSide): Promise<boolean> {
    const tab = this.#tab;
    try {
      return await tab.undoable(translate('busy.resolve', { path: file.path }), async () =>
        (await tab.run(conflictSideVector(file.path, side))) && this.stage([file]),
      );
    } catch (error) {
      tab.toast(errorText(error));
      return false;
    }
  }

  /**
   * The patch comes from `hunkPatch` or `linePatch` of the file's diff. Given the shown diff, the
   * working tree is checked against it first, so a file changed since fails instead of staging
   * what is no longer there; an untracked file is added with intent to add, undone on failure.
   */
  async stageHunk(patch: string, shown?: ShownDiff): Promise<boolean> {
    const tab = this.#tab;
    const vectors: string[][] = [];
    const input: Stdin[] = [];
    if (shown) {
      vectors.push(shownDiffCheckVector());
      input.push({ escaped: shown.diff });
    }
    const intent = shown?.untracked === true;
    if (intent) {
      vectors.push(['add', '--intent-to-add', '--', shown.path]);
      input.push('');
    }
    if (vectors.length > 0 && !(await tab.runAll(vectors, undefined, input))) return false;
    if (await tab.run(stageHunkVector(), undefined, { escaped: patch })) return true;
    // The file was untracked: it goes back to that (the disk keeps it).
    if (intent) await tab.run(['rm', '--cached', '-q', '-f', '--', shown.path]);
    return false;
  }
  unstageHunk(patch: string): Promise<boolean> {
    return this.#tab.run(unstageHunkVector(), undefined, { escaped: patch });
  }
  /** Asks first, as reverting the whole file does: the hunk's changes are lost. */
  async revertHunk(patch: string, path: string): Promise<boolean> {
    if (!(await this.#tab.ask(revertQuestion([path])))) return false;
    return this.#revertPatch(patch);
  }
  /** Asks first (the lines are lost), then takes them out of the working tree. */
  async discardLines(patch: string, count: number): Promise<boolean> {
    if (!(await this.#tab.ask(discardLinesQuestion(count)))) return false;
    return this.#revertPatch(patch);
  }
  #revertPatch(patch: string): Promise<boolean> {
    return this.#tab.run(revertHunkVector(), undefined, { escaped: patch });
  }

  /**
   * Writes the patterns (of one `ignoreSuggestions` entry) into .gitignore through the host, then
   * takes out of the index what they hide: files added in this commit at once, files already
   * committed only if the user agrees.
   */
  async ignore(patterns: readonly string[]): Promise<boolean> {
    const tab = this.#tab;
    const status = tab.status;
    // Writing .gitignore and untracking what it hides are one step of the undo history.
    try {
      return await tab.undoable(translate('ignore.pattern', { pattern: patterns.join(' ') }), async () => {
        const ignored = await tab.track(translate('busy.ignore'), () =>
          tab.host.ignorePaths(tab.path, [...patterns], ignoreCandidates(status)),
        );
        const { added, tracked } = ignoreFollowUp(status, ignored);
        const untrack = tracked.length > 0 && (await tab.ask(untrackQuestion(tracked.length))) !== null;
        const vectors = [...untrackVectors(added), ...(untrack ? untrackVectors(tracked) : [])];
        tab.deselect();
        if (vectors.length > 0) return tab.runAll(vectors, translate('busy.ignore'));
        await tab.refresh();
        return true;
      });
    } catch (error) {
      tab.toast(errorText(error));
      return false;
    }
  }
}
