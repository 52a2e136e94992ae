// The working-tree and commit actions of a repository tab: each asks what it must, builds its
// vectors with the builders beside it and sends them through the tab's runner.

import { translate } from '../../strings';
import { errorText } from '../host';
import type { RepoTab } from '../repo-tab.svelte';
import { answerText } from './answers';
import {
  commitVector,
  continueVector,
  abortVector,
  resetVector,
  splitMessage,
  undoCommitVector,
  type ResetMode,
} from './commits';
import {
  conflictSideVector,
  revertStagedVectors,
  revertUnstagedVectors,
  stageVectors,
  unstageVectors,
  untrackVectors,
  type ConflictSide,
  type FileEntry,
} from './files';
import { ignoreCandidates, ignoreFollowUp } from './ignore';
import { lfsTrackVector } from './lfs';
import { hardResetQuestion, lfsTrackQuestion, revertQuestion, undoPushedQuestion, untrackQuestion } from './questions';

const hasHead = (tab: RepoTab) => Boolean(tab.overview?.head_hash);

export function stage(tab: RepoTab, files: readonly FileEntry[]): Promise<boolean> {
  return tab.runAll(stageVectors(files));
}

export function unstage(tab: RepoTab, files: readonly FileEntry[]): Promise<boolean> {
  return tab.runAll(unstageVectors(files, hasHead(tab)));
}

export function revertVectors(tab: RepoTab, files: readonly FileEntry[], staged: boolean): string[][] {
  return staged ? revertStagedVectors(files, hasHead(tab)) : revertUnstagedVectors(files);
}

export async function revert(tab: RepoTab, files: readonly FileEntry[], staged: boolean): Promise<boolean> {
  if (files.length === 0) return false;
  if (!(await tab.app.ask(revertQuestion(files.map((f) => f.path))))) return false;
  return tab.runAll(revertVectors(tab, files, staged), translate('busy.revert', { n: files.length }));
}

/** Takes one side of a conflicted file and, when that worked, stages it. */
export async function resolveConflict(tab: RepoTab, file: FileEntry, side: ConflictSide): Promise<boolean> {
  return (await tab.run(conflictSideVector(file.path, side))) && stage(tab, [file]);
}

/**
 * Writes the patterns into .gitignore through the host, then takes out of the index what the new
 * patterns hide: files added in this commit at once, files already committed only if the user agrees.
 */
export async function ignore(tab: RepoTab, patterns: readonly string[]): Promise<boolean> {
  const app = tab.app;
  const status = tab.status;
  let ignored: string[];
  try {
    ignored = await app.track(translate('busy.ignore'), false, () =>
      app.host.ignorePaths(tab.path, [...patterns], ignoreCandidates(status)),
    );
  } catch (error) {
    app.toast(errorText(error));
    return false;
  }
  const { added, tracked } = ignoreFollowUp(status, ignored);
  const untrack = tracked.length > 0 && (await app.ask(untrackQuestion(tracked.length))) !== null;
  const vectors = [...untrackVectors(added), ...(untrack ? untrackVectors(tracked) : [])];
  tab.file = null;
  if (vectors.length > 0) return tab.runAll(vectors, translate('busy.ignore'));
  await tab.refreshOrToast();
  return true;
}

const boxIsEmpty = (tab: RepoTab) => tab.summary.trim() === '' && tab.description.trim() === '';

export async function toggleAmend(tab: RepoTab, on: boolean): Promise<void> {
  tab.amend = on;
  if (!on) {
    const filled = tab.amended;
    if (filled && tab.summary === filled.summary && tab.description === filled.description) {
      tab.summary = '';
      tab.description = '';
    }
    tab.amended = null;
    return;
  }
  const head = tab.overview?.head_hash;
  if (!head || !boxIsEmpty(tab)) return;
  try {
    const message = splitMessage((await tab.app.host.commitShow(tab.path, head)).message);
    // The user may have typed or switched amend off while the message was on its way.
    if (!tab.amend || !boxIsEmpty(tab)) return;
    tab.summary = message.summary;
    tab.description = message.description;
    tab.amended = message;
  } catch (error) {
    tab.app.toast(errorText(error));
  }
}

export async function commit(tab: RepoTab): Promise<boolean> {
  const ok = await tab.run(commitVector(tab.summary, tab.description, tab.amend), translate('busy.commit'));
  if (ok) {
    tab.summary = '';
    tab.description = '';
    tab.amend = false;
    tab.amended = null;
    tab.file = null;
  }
  return ok;
}

/** Moves the branch back one commit, keeping its changes staged and its message in the box. */
export async function undoCommit(tab: RepoTab): Promise<boolean> {
  const head = tab.overview?.head_hash;
  if (!head) return false;
  const app = tab.app;
  let detail;
  try {
    detail = await app.host.commitShow(tab.path, head);
  } catch (error) {
    app.toast(errorText(error));
    return false;
  }
  if (detail.parents.length === 0) {
    app.toast(translate('undo.first'));
    return false;
  }
  if (detail.parents.length > 1) {
    app.toast(translate('undo.merge'));
    return false;
  }
  const branch = tab.currentBranch;
  if (branch && branch.upstream && branch.ahead === 0) {
    if (!(await app.ask(undoPushedQuestion(branch.upstream)))) return false;
  }
  if (!(await tab.run(undoCommitVector(), translate('busy.undo')))) return false;
  if (boxIsEmpty(tab)) {
    const message = splitMessage(detail.message);
    tab.summary = message.summary;
    tab.description = message.description;
  }
  tab.amend = false;
  tab.amended = null;
  tab.view = 'changes';
  return true;
}

export function continueOperation(tab: RepoTab): Promise<boolean> {
  const state = tab.status.state;
  if (!state) return Promise.resolve(false);
  if (state === 'merge' && tab.summary.trim() !== '') return commit(tab);
  return tab.run(continueVector(state));
}

export function abortOperation(tab: RepoTab): Promise<boolean> {
  const state = tab.status.state;
  return state ? tab.run(abortVector(state)) : Promise.resolve(false);
}

export async function reset(tab: RepoTab, hash: string, mode: ResetMode): Promise<boolean> {
  if (mode === 'hard' && !(await tab.app.ask(hardResetQuestion(hash)))) return false;
  return tab.run(resetVector(hash, mode));
}

export async function lfsTrack(tab: RepoTab): Promise<boolean> {
  const answers = await tab.app.ask(lfsTrackQuestion());
  const pattern = answers ? answerText(answers, 'pattern') : '';
  if (pattern.trim() === '') return false;
  return tab.run(lfsTrackVector(pattern), translate('busy.lfs'));
}
