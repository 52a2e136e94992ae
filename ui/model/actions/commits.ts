// Argument vectors of committing, undoing, operations in progress and the commit menu. Hashes come
// from git's own log, so they never look like options.

import type { RepoState } from '../records';
import type { CommitDraft } from '../commit-draft.svelte';
import { errorText } from '../host';
import type { ActionContext, DialogQuestion } from '../types';
import { translate } from '../../strings';
import { currentBranch } from './branches';
import { hardResetQuestion, undoPushedQuestion } from './questions';
import type { Identities } from '../records';
import { answerChecked, answerText } from './answers';
import { identityProblem, identityQuestion, isMissingIdentity } from './identity';

export type ResetMode = 'soft' | 'mixed' | 'hard';

/** "commit", "--amend" when amending, the summary and, when there is one, the description. */
export function commitVector(summary: string, description: string, amend: boolean): string[] {
  const d = description.trim();
  return ['commit', ...(amend ? ['--amend'] : []), '-m', summary.trim(), ...(d ? ['-m', d] : [])];
}

export const undoCommitVector = (): string[] => ['reset', '--soft', 'HEAD~1'];

/**
 * Continue an operation without a written message: a merge commits with the message git prepared,
 * the others go on with "--continue". (A merge with a written summary is an ordinary commit.)
 */
export function continueVector(state: RepoState): string[] {
  return state === 'merge' ? ['commit', '--no-edit'] : [state, '--continue'];
}

export const abortVector = (state: RepoState): string[] => [state, '--abort'];

/** Leaves out the commit the operation stopped at (a merge has nothing to skip). */
export const skipVector = (state: Exclude<RepoState, 'merge'>): string[] => [state, '--skip'];

export const resetVector = (hash: string, mode: ResetMode): string[] => ['reset', `--${mode}`, hash];
export const checkoutCommitVector = (hash: string): string[] => ['checkout', hash];
export const cherryPickVector = (hash: string): string[] => ['cherry-pick', hash];
export const revertCommitVector = (hash: string): string[] => ['revert', '--no-edit', hash];

/** A commit message as the commit box holds it: the first line, and the rest trimmed. */
export function splitMessage(message: string): { summary: string; description: string } {
  const lines = message.trim().split(/\r\n|\r|\n/);
  return { summary: lines[0], description: lines.slice(1).join('\n').trim() };
}

export function amendPushedQuestion(upstream: string): DialogQuestion {
  return {
    title: translate('amend.title'),
    message: translate('amend.pushed', { upstream }),
    confirm: translate('amend.confirm'),
    danger: true,
  };
}

/** Committing from the draft, undoing, the operation in progress and the history's commit menu. */
export class CommitActions {
  readonly #tab: ActionContext;
  readonly #draft: CommitDraft;

  constructor(tab: ActionContext, draft: CommitDraft) {
    this.#tab = tab;
    this.#draft = draft;
  }

  async commit(): Promise<boolean> {
    const draft = this.#draft;
    const tab = this.#tab;
    // Amending a commit that is on the upstream already rewrites what others may have: as for undo, ask.
    const branch = draft.amend ? currentBranch(tab.overview) : null;
    if (branch && branch.upstream && branch.ahead === 0) {
      if (!(await tab.ask(amendPushedQuestion(branch.upstream)))) return false;
    }
    const vector = commitVector(draft.summary, draft.description, draft.amend);
    const failure = await tab.attempt(vector, translate('busy.commit'));
    let ok = failure === null;
    if (failure !== null) {
      if (isMissingIdentity(failure)) ok = (await this.#askIdentity()) && (await tab.run(vector, translate('busy.commit')));
      else tab.toast(failure);
    }
    if (ok) {
      draft.clear();
      this.#tab.deselect();
    }
    return ok;
  }

  /** Asks who commits and saves it; false when cancelled or the saving failed (toasted). */
  async #askIdentity(): Promise<boolean> {
    const tab = this.#tab;
    let known: Identities | null = null;
    try {
      known = await tab.host.identity(tab.path);
    } catch {
      // Nothing known: the question starts empty.
    }
    const answers = await tab.ask(identityQuestion(known));
    if (!answers) return false;
    const name = answerText(answers, 'name').trim();
    const email = answerText(answers, 'email').trim();
    const problem = identityProblem(name, email);
    if (problem) {
      tab.toast(problem);
      return false;
    }
    try {
      await tab.host.setIdentity(tab.path, answerChecked(answers, 'local'), name, email);
      return true;
    } catch (error) {
      tab.toast(errorText(error));
      return false;
    }
  }

  /** On: an empty box gets the last commit's message. Off: a message put there that way goes again. */
  async toggleAmend(on: boolean): Promise<void> {
    const tab = this.#tab;
    const draft = this.#draft;
    draft.amend = on;
    if (!on) {
      const filled = draft.amended;
      if (filled && draft.summary === filled.summary && draft.description === filled.description) draft.fill({ summary: '', description: '' });
      draft.amended = null;
      return;
    }
    const head = tab.overview?.head_hash;
    if (!head || !draft.empty) return;
    try {
      const message = splitMessage((await tab.host.commitShow(tab.path, head)).message);
      // The user may have typed or switched amend off while the message was on its way.
      if (!draft.amend || !draft.empty) return;
      draft.fill(message);
      draft.amended = message;
    } catch (error) {
      tab.toast(errorText(error));
    }
  }

  /** Moves the branch back one commit, keeping its changes staged and its message in the box. */
  async undo(): Promise<boolean> {
    const tab = this.#tab;
    const draft = this.#draft;
    const head = tab.overview?.head_hash;
    if (!head) return false;
    let detail;
    try {
      detail = await tab.host.commitShow(tab.path, head);
    } catch (error) {
      tab.toast(errorText(error));
      return false;
    }
    if (detail.parents.length === 0) {
      tab.toast(translate('undo.first'));
      return false;
    }
    if (detail.parents.length > 1) {
      tab.toast(translate('undo.merge'));
      return false;
    }
    const branch = currentBranch(tab.overview);
    if (branch && branch.upstream && branch.ahead === 0) {
      if (!(await tab.ask(undoPushedQuestion(branch.upstream)))) return false;
    }
    if (!(await tab.run(undoCommitVector(), translate('busy.undo')))) return false;
    if (draft.empty) draft.fill(splitMessage(detail.message));
    draft.amend = false;
    draft.amended = null;
    tab.show('changes');
    return true;
  }

  /** Goes on with the merge, rebase, cherry-pick or revert in progress. */
  continueOperation(): Promise<boolean> {
    const state = this.#tab.status.state;
    if (!state) return Promise.resolve(false);
    if (state === 'merge' && this.#draft.summary.trim() !== '') return this.commit();
    return this.#tab.run(continueVector(state));
  }

  abortOperation(): Promise<boolean> {
    const state = this.#tab.status.state;
    return state ? this.#tab.run(abortVector(state)) : Promise.resolve(false);
  }

  /** Leaves out the commit the rebase, cherry-pick or revert stopped at. */
  skipOperation(): Promise<boolean> {
    const state = this.#tab.status.state;
    return state && state !== 'merge' ? this.#tab.run(skipVector(state)) : Promise.resolve(false);
  }

  /** Moves the branch to the commit; a hard reset asks first. */
  async reset(hash: string, mode: ResetMode): Promise<boolean> {
    if (mode === 'hard' && !(await this.#tab.ask(hardResetQuestion(hash)))) return false;
    return this.#tab.run(resetVector(hash, mode));
  }

  checkout(hash: string): Promise<boolean> {
    return this.#tab.run(checkoutCommitVector(hash));
  }
  cherryPick(hash: string): Promise<boolean> {
    return this.#tab.run(cherryPickVector(hash));
  }
  revert(hash: string): Promise<boolean> {
    return this.#tab.run(revertCommitVector(hash));
  }
}
