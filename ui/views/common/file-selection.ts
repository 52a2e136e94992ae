// Selecting rows of a file list with the pointer and the keyboard: one, a toggled one, a range from
// the anchor; and which files a row's button or menu acts on.

import type { FileRecord, TreeRow } from './file-tree';

export interface Selection {
  selected: Set<string>;
  /** Where the next Shift range starts. */
  anchor: string | null;
}

export type ClickKind = 'plain' | 'toggle' | 'range';

/** The kind of a click from its modifier keys (Meta counts as Ctrl). */
export function clickKind(event: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): ClickKind {
  if (event.shiftKey) return 'range';
  if (event.ctrlKey || event.metaKey) return 'toggle';
  return 'plain';
}

/**
 * The selection after a click on the file row `path`. `order` holds the file rows' paths in display
 * order (files inside collapsed folders are not rows). A range needs an anchor that is still a row,
 * otherwise the click counts as a plain one; a range leaves the anchor where it was.
 */
export function clickSelection(
  order: readonly string[],
  selected: ReadonlySet<string>,
  anchor: string | null,
  path: string,
  kind: ClickKind,
): Selection {
  if (kind === 'range' && anchor !== null) {
    const from = order.indexOf(anchor);
    const to = order.indexOf(path);
    if (from >= 0 && to >= 0) {
      return { selected: new Set(order.slice(Math.min(from, to), Math.max(from, to) + 1)), anchor };
    }
  }
  if (kind === 'toggle') {
    const next = new Set(selected);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    return { selected: next, anchor: path };
  }
  return { selected: new Set([path]), anchor: path };
}

/** The paths of the file rows, in display order. */
export function fileRowPaths(rows: readonly TreeRow[]): string[] {
  const out: string[] = [];
  for (const row of rows) if (row.kind === 'file') out.push(row.path);
  return out;
}

/** The selected files, in the order given. */
export function selectedFiles<F extends FileRecord>(files: readonly F[], selected: ReadonlySet<string>): F[] {
  return files.filter((f) => selected.has(f.path));
}

/** What a row's button acts on: the whole selection when the row is part of it, else the row alone. */
export function targetFiles<F extends FileRecord>(files: readonly F[], selected: ReadonlySet<string>, file: F): F[] {
  return selected.has(file.path) ? selectedFiles(files, selected) : [file];
}
