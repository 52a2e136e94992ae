// Which operation an undo or a redo takes back, worked out from the snapshot list alone, so every
// tab of one repository (and every start of the app) sees the same undo history.

/** One operation the host recorded (an action of the app, an undo, a redo or a restore). */
export interface SnapshotOp {
  id: string;
  kind: 'action' | 'undo' | 'redo' | 'restore' | string;
  label: string;
  /** The operation an undo or a redo takes back. */
  of: string;
  /** Seconds since the epoch. */
  time: number;
  ended: boolean;
  /** Paths whose index entry or file it changed. */
  files: number;
  /** Refs it changed ("main", "HEAD", "stash"). */
  refs: string[];
}

/** What a restore did; without force it may stop and list what it would overwrite instead. */
export interface RestoreOutcome {
  restored: boolean;
  id: string;
  overwritten: string[];
}

/** Lost work the recover dialog offers. */
export interface RecoverList {
  reflog: { hash: string; message: string; subject: string; time: number }[];
  branches: { name: string; hash: string; source: 'app' | 'git'; time: number }[];
}

/** The subcommands that change no local branch, index or file: no snapshot is taken for them. */
export const notSnapshotted: readonly string[] = ['fetch', 'push', 'remote'];

/**
 * Whether running the vectors needs a snapshot first. A fetch into a local branch (bringing a
 * branch that is not checked out up to its upstream) moves that branch, so it needs one too.
 */
export function needsSnapshot(vectors: readonly (readonly string[])[]): boolean {
  return vectors.some(
    (v) => !notSnapshotted.includes(v[0]) || (v[0] === 'fetch' && v.some((a) => /^\+?[^-].*:refs\/heads\//.test(a))),
  );
}

/** Subcommands that move refs and touch no index entry or file (a fetch only writes refs too). */
const refsOnlyCommands: readonly string[] = ['branch', 'tag', 'fetch'];

/**
 * Whether the vectors only move refs, so the state after them keeps the index and the files of the
 * state before (the host then does not read the working tree again).
 */
export function refsOnly(vectors: readonly (readonly string[])[]): boolean {
  return vectors.every((v) => refsOnlyCommands.includes(v[0]) || (v[0] === 'stash' && (v[1] === 'drop' || v[1] === 'clear')));
}

/** How many operations the host keeps per repository, and for how many days (as it prunes). */
export const snapshotKeep = 100;
export const snapshotDays = 30;

/** Whether the host has operations to prune: more than it keeps, or one older than it keeps them. */
export function pruneDue(ops: readonly SnapshotOp[], nowSeconds: number): boolean {
  const oldest = nowSeconds - snapshotDays * 24 * 3600;
  return ops.length > snapshotKeep || ops.some((op) => op.time < oldest);
}

/** The first `max` entries and, when more, how many were left out. */
export function listed(items: readonly string[], max = 12): { shown: string[]; more: number } {
  return { shown: items.slice(0, max), more: Math.max(0, items.length - max) };
}

export interface UndoStacks {
  /** What "Undo" restores: the newest operation not taken back yet. */
  undo: SnapshotOp | null;
  /** What "Redo" restores: the newest undo not taken back yet. */
  redo: SnapshotOp | null;
}

/**
 * Replays the operations oldest first: an action or a restore is pushed on the undo stack and
 * clears the redo stack; an undo moves its operation from the undo stack to the redo stack (as
 * itself: restoring an undo's "before" state redoes it); a redo moves it back (restoring a redo's
 * "before" state is the same as undoing the action again). Unknown ids (pruned) are skipped.
 */
export function undoStacks(newestFirst: readonly SnapshotOp[]): UndoStacks {
  const undo: SnapshotOp[] = [];
  const redo: SnapshotOp[] = [];
  const remove = (stack: SnapshotOp[], id: string) => {
    const at = stack.findIndex((op) => op.id === id);
    if (at >= 0) stack.splice(at, 1);
  };
  for (const op of [...newestFirst].reverse()) {
    if (op.kind === 'undo') {
      remove(undo, op.of);
      redo.push(op);
    } else if (op.kind === 'redo') {
      remove(redo, op.of);
      undo.push(op);
    } else {
      undo.push(op);
      redo.length = 0;
    }
  }
  return { undo: undo.at(-1) ?? null, redo: redo.at(-1) ?? null };
}
