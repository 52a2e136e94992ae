// The display rows of a changed-file list: the flat list as the host gave it, or a folder tree with
// single-child folder chains merged (a/b/c) and collapsed folders' contents left out.

/** What a file list needs of a file record (a status entry, a commit's file). */
export interface FileRecord {
  path: string;
  /** One status letter: M, A, D, R, C, T, "?" untracked, "U" conflicted. */
  code: string;
  old_path?: string | null;
}

export interface DirRow<F extends FileRecord = FileRecord> {
  kind: 'dir';
  /** The folder's path from the root (for a merged chain, its last folder). */
  path: string;
  /** The merged folder chain, for example "a/b/c". */
  name: string;
  depth: number;
  /** Every file under the folder, at any depth, in display order. */
  files: F[];
}

export interface FileRow<F extends FileRecord = FileRecord> {
  kind: 'file';
  path: string;
  /** The file name in tree mode, the full path in list mode. */
  name: string;
  depth: number;
  file: F;
}

export type TreeRow<F extends FileRecord = FileRecord> = DirRow<F> | FileRow<F>;

/** List mode: one row per file in the given order. */
export function listRows<F extends FileRecord>(files: readonly F[]): FileRow<F>[] {
  return files.map((file) => ({ kind: 'file', path: file.path, name: file.path, depth: 0, file }));
}

interface Folder<F> {
  folders: Map<string, Folder<F>>;
  files: { name: string; file: F }[];
}

const newFolder = <F>(): Folder<F> => ({ folders: new Map(), files: [] });

let collator: Intl.Collator | undefined;
const compare = (a: string, b: string) => (collator ??= new Intl.Collator()).compare(a, b);

/** Tree mode: folders first, then files, each sorted by name; collapsed folders show no contents. */
export function buildFileTree<F extends FileRecord>(files: readonly F[], collapsed: ReadonlySet<string>): TreeRow<F>[] {
  const root = newFolder<F>();
  for (const file of files) {
    const parts = file.path.split('/');
    const name = parts.pop()!;
    let folder = root;
    for (const part of parts) {
      let next = folder.folders.get(part);
      if (!next) folder.folders.set(part, (next = newFolder()));
      folder = next;
    }
    folder.files.push({ name, file });
  }

  const rows: TreeRow<F>[] = [];
  // Returns every file under `folder` in display order, whether its rows were emitted or not.
  const emit = (folder: Folder<F>, prefix: string, depth: number, show: boolean): F[] => {
    const all: F[] = [];
    for (const name of [...folder.folders.keys()].sort(compare)) {
      let chain = name;
      let node = folder.folders.get(name)!;
      while (node.files.length === 0 && node.folders.size === 1) {
        const [[next, child]] = node.folders;
        chain += `/${next}`;
        node = child;
      }
      const path = prefix + chain;
      const row: DirRow<F> = { kind: 'dir', path, name: chain, depth, files: [] };
      if (show) rows.push(row);
      row.files = emit(node, `${path}/`, depth + 1, show && !collapsed.has(path));
      for (const file of row.files) all.push(file);
    }
    folder.files.sort((a, b) => compare(a.name, b.name));
    for (const { name, file } of folder.files) {
      if (show) rows.push({ kind: 'file', path: file.path, name, depth, file });
      all.push(file);
    }
    return all;
  };
  emit(root, '', 0, true);
  return rows;
}

/**
 * Each row's place among its siblings (1-based) and their number, for screen readers: a virtual
 * tree renders only some rows, so the browser cannot count them.
 */
export function treePositions(rows: readonly TreeRow[]): { posinset: number[]; setsize: number[] } {
  const posinset = new Array<number>(rows.length);
  const group = new Array<{ count: number }>(rows.length);
  // The open sibling group at each depth; a folder row starts a fresh one below it.
  const open: { count: number }[] = [];
  rows.forEach((row, i) => {
    open.length = row.depth + 1;
    const siblings = (open[row.depth] ??= { count: 0 });
    posinset[i] = ++siblings.count;
    group[i] = siblings;
    if (row.kind === 'dir') open[row.depth + 1] = { count: 0 };
  });
  return { posinset, setsize: group.map((g) => g.count) };
}
