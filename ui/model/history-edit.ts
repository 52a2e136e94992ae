// Editing a branch's own commits: the rows of the edit dialog, oldest first, and the plan the host
// turns into git's todo list. Pure functions; every change answers a new list.

import type { StringKey } from '../strings';

export type EditAction = 'pick' | 'reword' | 'edit' | 'squash' | 'fixup' | 'drop';

export const editActions: readonly EditAction[] = ['pick', 'reword', 'squash', 'fixup', 'drop', 'edit'];

/** One commit of `history_range`. */
export interface RangeCommit {
  hash: string;
  subject: string;
  message: string;
  /** A remote branch holds it already. */
  pushed: boolean;
}

/** Result of `history_range`: the commits from a commit to HEAD, oldest first. */
export interface HistoryRange {
  /** The parent of the oldest commit; null when the oldest is the first commit. */
  base: string | null;
  commits: RangeCommit[];
}

export interface EditRow {
  commit: RangeCommit;
  action: EditAction;
  /** The message it ends with: a reword's new message, or a run of squashes' joined one. */
  message: string;
}

/** What `rebase_interactive` is sent: "action hash" steps and one message each ("" for none). */
export interface EditPlan {
  base: string;
  steps: string[];
  messages: string[];
}

export function initialRows(range: HistoryRange): EditRow[] {
  return range.commits.map((commit) => ({ commit, action: 'pick', message: commit.message }));
}

const joins = (action: EditAction) => action === 'squash' || action === 'fixup';

/** The index of the row that `index` joins (squash or fixup) into, or -1 when there is none. */
export function targetOf(rows: readonly EditRow[], index: number): number {
  for (let i = index - 1; i >= 0; i--) {
    if (rows[i].action === 'drop') continue;
    if (!joins(rows[i].action)) return i;
  }
  return -1;
}

/** Whether the row is the last squash before the next kept commit, which carries the joined message. */
export function endsSquash(rows: readonly EditRow[], index: number): boolean {
  if (rows[index]?.action !== 'squash') return false;
  for (let i = index + 1; i < rows.length; i++) {
    const a = rows[i].action;
    if (a === 'squash') return false;
    if (a !== 'drop' && a !== 'fixup') return true;
  }
  return true;
}

/** Whether the row shows its message for editing. */
export function editsMessage(rows: readonly EditRow[], index: number): boolean {
  const action = rows[index]?.action;
  return action === 'reword' || (action === 'squash' && endsSquash(rows, index));
}

/** Why the row cannot stay as it is, or null. */
export function rowProblem(rows: readonly EditRow[], index: number): StringKey | null {
  const row = rows[index];
  if (joins(row.action) && targetOf(rows, index) < 0) return 'edit.nothingBefore';
  if (editsMessage(rows, index) && row.message.trim() === '') return 'edit.emptyMessage';
  return null;
}

/** The joined message of the squashes up to `index`: the kept commit's, then each squash's. */
export function joinedMessage(rows: readonly EditRow[], index: number): string {
  const target = targetOf(rows, index);
  if (target < 0) return rows[index].commit.message;
  const parts = [rows[target].action === 'reword' ? rows[target].message : rows[target].commit.message];
  for (let i = target + 1; i <= index; i++) {
    if (rows[i].action === 'squash' || i === index) parts.push(rows[i].commit.message);
  }
  return parts.map((p) => p.trim()).filter((p) => p !== '').join('\n\n');
}

/** The rows with one action changed; a squash that ends a run gets the joined message. */
export function setAction(rows: readonly EditRow[], index: number, action: EditAction): EditRow[] {
  const next = rows.map((r) => ({ ...r }));
  next[index].action = action;
  next[index].message = next[index].commit.message;
  return withSquashMessages(next);
}

/** Gives each squash that now ends a run and still holds its own message the joined one. */
function withSquashMessages(rows: EditRow[]): EditRow[] {
  rows.forEach((row, i) => {
    if (endsSquash(rows, i) && row.message === row.commit.message) row.message = joinedMessage(rows, i);
    else if (row.action !== 'reword' && !endsSquash(rows, i)) row.message = row.commit.message;
  });
  return rows;
}

export function setMessage(rows: readonly EditRow[], index: number, message: string): EditRow[] {
  return rows.map((r, i) => (i === index ? { ...r, message } : r));
}

/** The rows with one moved by `delta` places (Alt+Up is -1); unchanged at either end. */
export function moveRow(rows: readonly EditRow[], index: number, delta: number): EditRow[] {
  const to = index + delta;
  if (index < 0 || index >= rows.length || to < 0 || to >= rows.length || delta === 0) return [...rows];
  const next = rows.map((r) => ({ ...r }));
  const [row] = next.splice(index, 1);
  next.splice(to, 0, row);
  return withSquashMessages(next);
}

/** Nothing would change: every commit picked, in its own order. */
export function unchanged(rows: readonly EditRow[], range: HistoryRange): boolean {
  return rows.every((r, i) => r.action === 'pick' && r.commit.hash === range.commits[i]?.hash);
}

/** The first problem of the rows as a whole, or null when the plan can run. */
export function planProblem(rows: readonly EditRow[], range: HistoryRange): StringKey | null {
  for (let i = 0; i < rows.length; i++) {
    const problem = rowProblem(rows, i);
    if (problem) return problem;
  }
  return unchanged(rows, range) ? 'edit.unchanged' : null;
}

/** Commits a remote branch holds that the plan rewrites: all from the first changed position on. */
export function rewritesPushed(rows: readonly EditRow[], range: HistoryRange): boolean {
  const first = rows.findIndex((r, i) => r.action !== 'pick' || r.commit.hash !== range.commits[i]?.hash);
  if (first < 0) return false;
  return range.commits.slice(first).some((c) => c.pushed);
}

export function buildPlan(rows: readonly EditRow[], range: HistoryRange): EditPlan {
  return {
    base: range.base ?? '',
    steps: rows.map((r) => `${r.action} ${r.commit.hash}`),
    messages: rows.map((r, i) => (editsMessage(rows, i) ? r.message : '')),
  };
}

// ---- The one-step actions: each is a plan over a short range.

/** Reword: the dialog opens on the range from the commit with its row set to reword. */
export function rewordRows(range: HistoryRange): EditRow[] {
  return setAction(initialRows(range), 0, 'reword');
}

/** Squash into parent: the range starts at the parent; the commit joins it with both messages. */
export function squashIntoParentRows(range: HistoryRange): EditRow[] {
  return setAction(initialRows(range), 1, 'squash');
}

/** Drop: the range starts at the commit. */
export function dropRows(range: HistoryRange): EditRow[] {
  return setAction(initialRows(range), 0, 'drop');
}

/** Move up (after its child) or down (before its parent): the range starts at the older of the two. */
export function swapRows(range: HistoryRange): EditRow[] {
  return moveRow(initialRows(range), 0, 1);
}

/** Fixup into an older commit: the fixup commit (the newest) goes right after its target (the oldest). */
export function fixupRows(range: HistoryRange): EditRow[] {
  const rows = initialRows(range);
  const moved = moveRow(rows, rows.length - 1, -(rows.length - 2));
  return setAction(moved, 1, 'fixup');
}
