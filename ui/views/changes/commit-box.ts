// The rules of the commit box: when a commit may be made, and how a pasted message is split.

import type { Status } from '../../model/records';

export interface CommitInputs {
  summary: string;
  amend: boolean;
  status: Pick<Status, 'staged' | 'conflicted' | 'state'>;
}

/** A summary, something to commit (staged files, amend, or a merge to conclude), and no conflicts. */
export function commitAllowed({ summary, amend, status }: CommitInputs): boolean {
  if (summary.trim() === '' || status.conflicted.length > 0) return false;
  return status.staged.length > 0 || amend || status.state === 'merge';
}

/**
 * A pasted text with a line break split into summary (its first line) and description (the other
 * lines); null for a text of one line, which pastes as usual.
 */
export function splitPastedMessage(text: string): { summary: string; description: string } | null {
  if (!/[\r\n]/.test(text)) return null;
  const lines = text.replace(/\r\n?/g, '\n').trim().split('\n');
  return { summary: lines[0], description: lines.slice(1).join('\n').trim() };
}
