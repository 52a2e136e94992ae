// Working trees: their questions and vectors (add, lock, unlock, remove, prune). Paths and branch
// names come from the repository or the user, so they always follow "--".

import type { ActionContext, DialogQuestion } from '../types';
import type { Overview, Worktree } from '../records';
import { translate } from '../../strings';
import { answerChecked, answerText } from './answers';

/** The last path component, split at either slash. */
function lastName(path: string): string {
  return path.split(/[/\\]/).filter((p) => p !== '').pop() ?? path;
}

/** The folder beside the repository that a new worktree is offered: <repo>-<suffix>. */
export function worktreeFolder(repoPath: string, suffix: string): string {
  const trimmed = repoPath.replace(/[/\\]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  const parent = cut >= 0 ? trimmed.slice(0, cut + 1) : '';
  return `${parent}${lastName(trimmed)}-${suffix}`;
}

/** Local branches that no working tree has checked out: the ones a new worktree can take. */
export function freeBranches(overview: Overview | null): string[] {
  return (overview?.branches ?? []).filter((b) => !b.current && !b.elsewhere).map((b) => b.name);
}

export function addWorktreeQuestion(overview: Overview | null, repoPath: string): DialogQuestion {
  const free = freeBranches(overview);
  const modes = [translate('worktree.newBranch'), ...(free.length > 0 ? [translate('worktree.existingBranch')] : [])];
  return {
    title: translate('worktree.addTitle'),
    fields: [
      { key: 'folder', label: translate('worktree.folder'), value: worktreeFolder(repoPath, 'worktree') },
      { key: 'mode', label: translate('worktree.branchMode'), type: 'select', options: modes, value: modes[0] },
      { key: 'name', label: translate('worktree.newName') },
      ...(free.length > 0
        ? [{ key: 'existing', label: translate('worktree.existingBranch'), type: 'select' as const, options: free, value: free[0] }]
        : []),
    ],
    confirm: translate('common.add'),
  };
}

/** A new branch starts at HEAD; an existing one is checked out there. */
export function addWorktreeVector(folder: string, branch: string, isNew: boolean): string[] {
  return isNew ? ['worktree', 'add', '-b', branch, '--', folder] : ['worktree', 'add', '--', folder, branch];
}

export const lockWorktreeVector = (path: string): string[] => ['worktree', 'lock', '--', path];
export const unlockWorktreeVector = (path: string): string[] => ['worktree', 'unlock', '--', path];
export const pruneWorktreesVector = (): string[] => ['worktree', 'prune'];
export function removeWorktreeVector(path: string, force: boolean): string[] {
  return ['worktree', 'remove', ...(force ? ['--force'] : []), '--', path];
}

export function removeWorktreeQuestion(worktree: Worktree): DialogQuestion {
  return {
    title: translate('worktree.removeTitle'),
    message: translate('worktree.removeMessage', { path: worktree.path }),
    fields: [{ key: 'force', label: translate('worktree.force'), type: 'checkbox', value: false }],
    confirm: translate('worktree.remove'),
    danger: true,
  };
}

/** The worktree that has `branch` checked out, if any. */
export function worktreeOf(worktrees: readonly Worktree[], branch: string): Worktree | undefined {
  return worktrees.find((w) => w.branch === branch);
}

export class WorktreeActions {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  /** Asks for the folder and the branch (new, or one no worktree has). */
  async add(): Promise<boolean> {
    const tab = this.#tab;
    const answers = await tab.ask(addWorktreeQuestion(tab.overview, tab.path));
    if (!answers) return false;
    const folder = answerText(answers, 'folder').trim();
    const isNew = answerText(answers, 'mode') !== translate('worktree.existingBranch');
    const branch = isNew ? answerText(answers, 'name').trim() : answerText(answers, 'existing');
    if (folder === '' || branch === '') {
      tab.toast(translate(folder === '' ? 'worktree.noFolder' : 'worktree.noBranch'), 'info');
      return false;
    }
    return tab.run(addWorktreeVector(folder, branch, isNew), translate('busy.worktreeAdd', { path: folder }));
  }

  open(worktree: Worktree): Promise<void> {
    return this.#tab.open(worktree.path);
  }

  lock(worktree: Worktree): Promise<boolean> {
    return this.#tab.run(lockWorktreeVector(worktree.path));
  }

  unlock(worktree: Worktree): Promise<boolean> {
    return this.#tab.run(unlockWorktreeVector(worktree.path));
  }

  /** Asks first; git refuses a worktree with changes unless the question's box is ticked. */
  async remove(worktree: Worktree): Promise<boolean> {
    const answers = await this.#tab.ask(removeWorktreeQuestion(worktree));
    if (!answers) return false;
    return this.#tab.run(
      removeWorktreeVector(worktree.path, answerChecked(answers, 'force')),
      translate('busy.worktreeRemove', { path: worktree.path }),
    );
  }

  prune(): Promise<boolean> {
    return this.#tab.run(pruneWorktreesVector());
  }
}
