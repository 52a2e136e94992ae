import { describe, expect, it } from 'vitest';
import { buildFileTree, listRows, treePositions, type FileRecord, type TreeRow } from './file-tree';
import { clickKind, clickSelection, fileRowPaths, targetFiles } from './file-selection';

const files = (...paths: string[]): FileRecord[] => paths.map((path) => ({ path, code: 'M' }));

/** Each row as "depth kind name (count)", easy to read in a table. */
const show = (rows: TreeRow[]) =>
  rows.map((r) => `${'  '.repeat(r.depth)}${r.kind === 'dir' ? `${r.name}/ (${r.files.length}) @${r.path}` : r.name}`);

describe('buildFileTree', () => {
  it('nests folders before files, each sorted by name, at every level', () => {
    const rows = buildFileTree(files('z.txt', 'src/b.ts', 'a.txt', 'src/lib/x.ts', 'docs/guide.md', 'src/a.ts'), new Set());
    expect(show(rows)).toEqual([
      'docs/ (1) @docs',
      '  guide.md',
      'src/ (3) @src',
      '  lib/ (1) @src/lib',
      '    x.ts',
      '  a.ts',
      '  b.ts',
      'a.txt',
      'z.txt',
    ]);
    const file = rows.find((r) => r.kind === 'file' && r.name === 'x.ts');
    expect(file?.path).toBe('src/lib/x.ts');
  });

  it('merges a chain of single folders into one row whose files are one level deeper', () => {
    const rows = buildFileTree(files('a/b/c/one.txt', 'a/b/c/d/two.txt', 'a/b/c/three.txt'), new Set());
    expect(show(rows)).toEqual(['a/b/c/ (3) @a/b/c', '  d/ (1) @a/b/c/d', '    two.txt', '  one.txt', '  three.txt']);
  });

  it('keeps a file and a folder with the same prefix apart', () => {
    const rows = buildFileTree(files('lib', 'lib-old/x.ts', 'lib/y.ts', 'lib.ts'), new Set());
    expect(show(rows)).toEqual(['lib/ (1) @lib', '  y.ts', 'lib-old/ (1) @lib-old', '  x.ts', 'lib', 'lib.ts']);
  });

  it('leaves a collapsed folder’s contents out but still counts and holds its files', () => {
    const rows = buildFileTree(files('src/a.ts', 'src/deep/b.ts', 'top.txt'), new Set(['src']));
    expect(show(rows)).toEqual(['src/ (2) @src', 'top.txt']);
    expect((rows[0] as { files: FileRecord[] }).files.map((f) => f.path)).toEqual(['src/deep/b.ts', 'src/a.ts']);
    // A folder collapsed inside an expanded one.
    expect(show(buildFileTree(files('src/a.ts', 'src/deep/b.ts'), new Set(['src/deep'])))).toEqual([
      'src/ (2) @src',
      '  deep/ (1) @src/deep',
      '  a.ts',
    ]);
  });

  it('lists files in the host’s order with their full paths in list mode', () => {
    expect(listRows(files('b/x', 'a')).map((r) => [r.name, r.depth])).toEqual([
      ['b/x', 0],
      ['a', 0],
    ]);
  });

  it('numbers each row among its siblings for screen readers', () => {
    const rows = buildFileTree(files('src/a.ts', 'src/lib/x.ts', 'src/b.ts', 'docs/g.md', 'top.txt'), new Set());
    // docs/, g.md, src/, lib/, x.ts, a.ts, b.ts, top.txt
    expect(treePositions(rows)).toEqual({
      posinset: [1, 1, 2, 1, 1, 2, 3, 3],
      setsize: [3, 1, 3, 3, 1, 3, 3, 3],
    });
  });
});

describe('selecting file rows', () => {
  const order = ['a', 'b', 'c', 'd', 'e'];
  it.each([
    ['a plain click selects only the row and moves the anchor', ['a', 'b'], 'a', 'c', 'plain', ['c'], 'c'],
    ['Shift selects from the anchor, both ways, and keeps the anchor', ['b'], 'b', 'd', 'range', ['b', 'c', 'd'], 'b'],
    ['Shift upwards', ['d'], 'd', 'a', 'range', ['a', 'b', 'c', 'd'], 'd'],
    ['Shift before any click acts as a plain click', [], null, 'c', 'range', ['c'], 'c'],
    ['Shift from an anchor that is no longer a row acts as a plain click', ['x'], 'x', 'c', 'range', ['c'], 'c'],
    ['Ctrl adds a row and moves the anchor', ['a'], 'a', 'c', 'toggle', ['a', 'c'], 'c'],
    ['Ctrl removes a selected row (the anchor still moves to it)', ['a', 'c'], 'a', 'c', 'toggle', ['a'], 'c'],
  ] as const)('%s', (_, selected, anchor, path, kind, expected, expectedAnchor) => {
    const next = clickSelection(order, new Set(selected), anchor, path, kind);
    expect([...next.selected].sort()).toEqual(expected);
    expect(next.anchor).toBe(expectedAnchor);
  });

  it('skips files hidden in a collapsed folder when a range crosses it', () => {
    const rows = buildFileTree(files('a.txt', 'mid/one.txt', 'mid/two.txt', 'b/z.txt', 'z.txt'), new Set(['mid']));
    const order = fileRowPaths(rows);
    expect(order).toEqual(['b/z.txt', 'a.txt', 'z.txt']);
    expect([...clickSelection(order, new Set(), 'b/z.txt', 'z.txt', 'range').selected]).toEqual(['b/z.txt', 'a.txt', 'z.txt']);
  });

  it('starts a range in the other group from that group’s own anchor, replacing the first group’s selection', () => {
    // The unstaged list holds [u1, u2]; the staged list remembers its anchor s1 from before.
    const staged = ['s1', 's2', 's3'];
    const next = clickSelection(staged, new Set(), 's1', 's3', 'range');
    expect([...next.selected]).toEqual(['s1', 's2', 's3']);
    // Without an anchor of its own a Shift-click in the staged list selects just the row.
    expect([...clickSelection(staged, new Set(), null, 's2', 'range').selected]).toEqual(['s2']);
  });

  it('reads the click kind from the modifier keys, Meta as Ctrl, Shift first', () => {
    const keys = (shiftKey: boolean, ctrlKey: boolean, metaKey: boolean) => clickKind({ shiftKey, ctrlKey, metaKey });
    expect([keys(false, false, false), keys(false, true, false), keys(false, false, true), keys(true, true, false)]).toEqual([
      'plain',
      'toggle',
      'toggle',
      'range',
    ]);
  });

  it('acts on the whole selection in list order when the row is in it, else on the row alone', () => {
    const list = files('a', 'b', 'c');
    expect(targetFiles(list, new Set(['c', 'a']), list[2]).map((f) => f.path)).toEqual(['a', 'c']);
    expect(targetFiles(list, new Set(['c', 'a']), list[1]).map((f) => f.path)).toEqual(['b']);
  });
});
