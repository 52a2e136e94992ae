// Argument vectors of committing, undoing, operations in progress and the commit menu. Hashes come
// from git's own log, so they never look like options.

import type { RepoState } from '../records';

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
