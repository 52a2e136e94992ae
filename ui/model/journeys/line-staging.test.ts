// Staging, unstaging and discarding chosen lines (and whole hunks) against real git, through the
// built program: the diff as the host hands it over, the patch the UI builds from it, and the bytes
// that end up in the index and on disk.

import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { parseDiff, type DiffLine } from '../../views/common/diff';
import { linePatch, type PatchDirection } from '../patch';
import { openTab, sandbox, toastTexts, type Sandbox } from '../testing/real-git';

let box: Sandbox;
beforeAll(() => {
  box = sandbox();
});
afterAll(() => box.remove());

type Action = 'stage' | 'unstage' | 'discard';
const b = (text: string) => Buffer.from(text, 'latin1');

interface Case {
  name: string;
  /** Committed first (none: only README.md). */
  base?: Record<string, string>;
  /** Then written (null: deleted), and with `stage` added to the index before the diff is taken. */
  work: Record<string, string | null>;
  stage?: boolean;
  /** `git mv` before writing. */
  move?: [string, string];
  file: string;
  untracked?: boolean;
  action: Action;
  /** The lines to choose, as "+text" or "-text" (the text as the page gets it). */
  pick: string[];
  /** Expected index content of `file` (null: not in the index) and its bytes on disk. */
  index: string | null;
  disk: string | null;
}

const cases: Case[] = [
  { name: 'the first line', base: { 'a.txt': 'one\ntwo\nthree\n' }, work: { 'a.txt': 'ONE\ntwo\nthree\nfour\n' }, file: 'a.txt', action: 'stage', pick: ['-one', '+ONE'], index: 'ONE\ntwo\nthree\n', disk: 'ONE\ntwo\nthree\nfour\n' },
  { name: 'the last line', base: { 'a.txt': 'one\ntwo\nthree\n' }, work: { 'a.txt': 'ONE\ntwo\nthree\nfour\n' }, file: 'a.txt', action: 'stage', pick: ['+four'], index: 'one\ntwo\nthree\nfour\n', disk: 'ONE\ntwo\nthree\nfour\n' },
  { name: 'two of five added lines', base: { 'a.txt': 'a\n' }, work: { 'a.txt': 'a\n1\n2\n3\n4\n5\n' }, file: 'a.txt', action: 'stage', pick: ['+2', '+4'], index: 'a\n2\n4\n', disk: 'a\n1\n2\n3\n4\n5\n' },
  { name: 'only deletions', base: { 'a.txt': 'a\nb\nc\nd\n' }, work: { 'a.txt': 'a\nd\n' }, file: 'a.txt', action: 'stage', pick: ['-c'], index: 'a\nb\nd\n', disk: 'a\nd\n' },
  { name: 'an addition after a last line without line feed', base: { 'a.txt': 'a\nb' }, work: { 'a.txt': 'a\nb\nc\n' }, file: 'a.txt', action: 'stage', pick: ['+c'], index: 'a\nb\nc\n', disk: 'a\nb\nc\n' },
  { name: 'the line feed taken from the last line', base: { 'a.txt': 'a\nb\n' }, work: { 'a.txt': 'a\nb\nc' }, file: 'a.txt', action: 'stage', pick: ['+c'], index: 'a\nb\nc', disk: 'a\nb\nc' },
  { name: 'a last line without line feed on both sides', base: { 'a.txt': 'a\nx' }, work: { 'a.txt': 'a\ny' }, file: 'a.txt', action: 'stage', pick: ['+y'], index: 'a\nx\ny', disk: 'a\ny' },
  { name: 'removing a last line without line feed', base: { 'a.txt': 'a\nx' }, work: { 'a.txt': 'a\ny' }, file: 'a.txt', action: 'stage', pick: ['-x'], index: 'a\n', disk: 'a\ny' },
  { name: 'CRLF lines', base: { 'a.txt': 'a\r\nb\r\nc\r\n' }, work: { 'a.txt': 'a\r\nB\r\nc\r\nd\r\n' }, file: 'a.txt', action: 'stage', pick: ['-b', '+B'], index: 'a\r\nB\r\nc\r\n', disk: 'a\r\nB\r\nc\r\nd\r\n' },
  {
    name: 'one line in each of two close hunks',
    base: { 'a.txt': lines(20) },
    work: { 'a.txt': lines(20, (i) => (i === 2 ? 'X2\nY2' : i === 10 ? 'X10\nY10' : `${i}`)) },
    file: 'a.txt',
    action: 'stage',
    pick: ['+Y2', '+X10'],
    index: lines(20, (i) => (i === 2 ? '2\nY2' : i === 10 ? '10\nX10' : `${i}`)),
    disk: lines(20, (i) => (i === 2 ? 'X2\nY2' : i === 10 ? 'X10\nY10' : `${i}`)),
  },
  { name: 'a new untracked file', work: { 'n.txt': '1\n2\n3\n' }, file: 'n.txt', untracked: true, action: 'stage', pick: ['+2'], index: '2\n', disk: '1\n2\n3\n' },
  { name: 'a deleted file', base: { 'a.txt': 'a\nb\nc\n' }, work: { 'a.txt': null }, file: 'a.txt', action: 'stage', pick: ['-b'], index: 'a\nc\n', disk: null },
  { name: 'unstaging a line', base: { 'a.txt': 'a\nb\n' }, work: { 'a.txt': 'a\nB\nc\n' }, stage: true, file: 'a.txt', action: 'unstage', pick: ['+c'], index: 'a\nB\n', disk: 'a\nB\nc\n' },
  { name: 'unstaging a removal', base: { 'a.txt': 'a\nb\nc\n' }, work: { 'a.txt': 'a\n' }, stage: true, file: 'a.txt', action: 'unstage', pick: ['-c'], index: 'a\nc\n', disk: 'a\n' },
  {
    name: 'unstaging a line of a staged rename',
    base: { 'old.txt': 'a\nb\nc\n' },
    move: ['old.txt', 'new.txt'],
    work: { 'new.txt': 'a\nb\nc\nd\n' },
    stage: true,
    file: 'new.txt',
    action: 'unstage',
    pick: ['+d'],
    index: 'a\nb\nc\n',
    disk: 'a\nb\nc\nd\n',
  },
  { name: 'discarding a changed line', base: { 'a.txt': 'a\nb\nc\n' }, work: { 'a.txt': 'a\nB\nc\nd\n' }, file: 'a.txt', action: 'discard', pick: ['-b', '+B'], index: 'a\nb\nc\n', disk: 'a\nb\nc\nd\n' },
  { name: 'discarding a removal of a last line without line feed', base: { 'a.txt': 'a\nx' }, work: { 'a.txt': 'a\ny' }, file: 'a.txt', action: 'discard', pick: ['-x'], index: 'a\nx', disk: 'a\nx\ny' },
  { name: 'discarding a line of an untracked file', work: { 'n.txt': '1\n2\n3\n' }, file: 'n.txt', untracked: true, action: 'discard', pick: ['+2'], index: null, disk: '1\n3\n' },
  {
    name: 'Latin-1 content',
    base: { 'l.txt': 'caf\xe9\nold\n' },
    work: { 'l.txt': 'caf\xe9\nnew\nna\xefve\n' },
    file: 'l.txt',
    action: 'stage',
    pick: ['+na\0EFve'],
    index: 'caf\xe9\nold\nna\xefve\n',
    disk: 'caf\xe9\nnew\nna\xefve\n',
  },
  {
    name: 'a Latin-1 file name',
    base: { 'cr\xe8me.txt': 'a\nb\n' },
    work: { 'cr\xe8me.txt': 'a\nB\nc\n' },
    file: 'cr\xe8me.txt',
    action: 'stage',
    pick: ['+c'],
    index: 'a\nb\nc\n',
    disk: 'a\nB\nc\n',
  },
];

function lines(n: number, line: (i: number) => string = (i) => `${i}`): string {
  return Array.from({ length: n }, (_, i) => `${line(i)}\n`).join('');
}

/** git's output as bytes (arguments are plain ASCII). */
function gitBytes(repo: string, args: string[]): Buffer {
  return execFileSync('git', args, { cwd: repo, env: box.env });
}

/** The index's content of a file named in Latin-1 bytes, or null when the index has no such file. */
function indexed(repo: string, name: string): string | null {
  for (const entry of gitBytes(repo, ['ls-files', '-s', '-z']).toString('latin1').split('\0')) {
    const tab = entry.indexOf('\t');
    if (entry.slice(tab + 1) !== name) continue;
    const hash = entry.split(' ')[1];
    return gitBytes(repo, ['cat-file', 'blob', hash]).toString('latin1');
  }
  return null;
}

function writeAll(repo: string, files: Record<string, string | null>) {
  for (const [name, text] of Object.entries(files)) {
    const file = Buffer.concat([b(repo + path.sep), b(name)]);
    if (text === null) rmSync(file);
    else writeFileSync(file, b(text));
  }
}

/** The page's form of a name: bytes that are not UTF-8 as NUL and two hexadecimal digits. */
const listed = (name: string) => name.replace(/[\x80-\xff]/g, (c) => `\0${c.charCodeAt(0).toString(16).toUpperCase()}`);

const mark = (line: DiffLine) => (line.kind === 'add' ? '+' : line.kind === 'del' ? '-' : ' ');

function chosen(diff: string, pick: readonly string[], direction: PatchDirection) {
  const parsed = parseDiff(diff);
  const hunks = parsed.hunks.map((hunk) => ({
    hunk: hunk.raw,
    selected: new Set(hunk.lines.flatMap((line, i) => (pick.includes(mark(line) + line.text) ? [i] : []))),
  }));
  expect(hunks.reduce((n, h) => n + h.selected.size, 0)).toBe(pick.length);
  return linePatch(parsed.header, hunks, direction);
}

describe('line staging', { timeout: 60_000 }, () => {
  it.each(cases)('$action: $name', async (c) => {
    const repo = box.repo(c.name.replace(/\W+/g, '-'));
    if (c.base) {
      writeAll(repo, c.base);
      gitBytes(repo, ['add', '-A']);
      gitBytes(repo, ['commit', '-qm', 'base']);
    }
    if (c.move) gitBytes(repo, ['mv', ...c.move]);
    writeAll(repo, c.work);
    if (c.stage) gitBytes(repo, ['add', '-A']);
    const { app, tab } = await openTab(box, repo);
    const name = listed(c.file);
    const staged = c.action === 'unstage';
    const diff = await app.host.fileDiff(tab.path, name, staged, c.untracked === true);
    const patch = chosen(diff, c.pick, c.action === 'stage' ? 'forward' : 'reverse')!;

    const done =
      c.action === 'stage'
        ? await tab.tree.stageHunk(patch, { diff, path: name, untracked: c.untracked === true })
        : c.action === 'unstage'
          ? await tab.tree.unstageHunk(patch)
          : await tab.tree.discardLines(patch, c.pick.length);
    expect(toastTexts(app)).toEqual([]);
    expect(done).toBe(true);

    expect(indexed(repo, c.file)).toBe(c.index);
    let disk: string | null = null;
    try {
      disk = readFileSync(Buffer.concat([b(repo + path.sep), b(c.file)])).toString('latin1');
    } catch {
      disk = null;
    }
    expect(disk).toBe(c.disk);
  });

  it('a staged rename stays a rename after unstaging one of its lines', async () => {
    const repo = box.repo('rename-status');
    writeAll(repo, { 'old.txt': 'a\nb\nc\n' });
    gitBytes(repo, ['add', '-A']);
    gitBytes(repo, ['commit', '-qm', 'base']);
    gitBytes(repo, ['mv', 'old.txt', 'new.txt']);
    writeAll(repo, { 'new.txt': 'a\nb\nc\nd\n' });
    gitBytes(repo, ['add', '-A']);
    const { app, tab } = await openTab(box, repo);
    const diff = await app.host.fileDiff(tab.path, 'new.txt', true, false);
    expect(await tab.tree.unstageHunk(chosen(diff, ['+d'], 'reverse')!)).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe('RM old.txt -> new.txt\n');
  });

  it('stages and unstages a whole hunk of a Latin-1 file with a Latin-1 name', async () => {
    const repo = box.repo('latin-hunk');
    writeAll(repo, { 'caf\xe9.txt': 'caf\xe9\n' });
    gitBytes(repo, ['add', '-A']);
    gitBytes(repo, ['commit', '-qm', 'base']);
    writeAll(repo, { 'caf\xe9.txt': 'caf\xe9\ncr\xe8me\n' });
    const { app, tab } = await openTab(box, repo);
    const name = listed('caf\xe9.txt');
    const diff = await app.host.fileDiff(tab.path, name, false, false);
    expect(diff).toContain('+cr\0E8me\n');
    const parsed = parseDiff(diff);
    expect(await tab.tree.stageHunk(parsed.header + parsed.hunks[0].raw, { diff, path: name, untracked: false })).toBe(true);
    expect(indexed(repo, 'caf\xe9.txt')).toBe('caf\xe9\ncr\xe8me\n');
    const stagedDiff = await app.host.fileDiff(tab.path, name, true, false);
    const again = parseDiff(stagedDiff);
    expect(await tab.tree.unstageHunk(again.header + again.hunks[0].raw)).toBe(true);
    expect(indexed(repo, 'caf\xe9.txt')).toBe('caf\xe9\n');
    expect(toastTexts(app)).toEqual([]);
  });

  it.each([
    ['stage', 'a\nb\nCHANGED AGAIN\n'],
    ['discard', 'a\nb\nCHANGED AGAIN\n'],
  ] as const)('%s after the file changed on disk fails with git\'s message and applies nothing', async (action, later) => {
    const repo = box.repo(`stale-${action}`);
    writeAll(repo, { 'a.txt': 'a\nb\nc\n' });
    gitBytes(repo, ['add', '-A']);
    gitBytes(repo, ['commit', '-qm', 'base']);
    writeAll(repo, { 'a.txt': 'a\nb\nC\n' });
    const { app, tab } = await openTab(box, repo);
    const diff = await app.host.fileDiff(tab.path, 'a.txt', false, false);
    const patch = chosen(diff, ['+C'], action === 'stage' ? 'forward' : 'reverse')!;
    writeAll(repo, { 'a.txt': later });
    const done =
      action === 'stage'
        ? await tab.tree.stageHunk(patch, { diff, path: 'a.txt', untracked: false })
        : await tab.tree.discardLines(patch, 1);
    expect(done).toBe(false);
    expect(toastTexts(app).join('\n')).toMatch(/patch does not apply|patch failed/);
    expect(indexed(repo, 'a.txt')).toBe('a\nb\nc\n');
    expect(readFileSync(path.join(repo, 'a.txt'), 'utf8')).toBe(later);
  });

  it('an untracked file goes back to untracked when its lines cannot be staged', async () => {
    const repo = box.repo('intent-undone');
    writeAll(repo, { 'n.txt': '1\n2\n' });
    const { app, tab } = await openTab(box, repo);
    const diff = await app.host.fileDiff(tab.path, 'n.txt', false, true);
    // A patch that cannot apply to the empty intent-to-add entry.
    const broken = `${parseDiff(diff).header}@@ -1,1 +1,2 @@\n x\n+2\n`;
    expect(await tab.tree.stageHunk(broken, { diff, path: 'n.txt', untracked: true })).toBe(false);
    expect(box.git(repo, ['status', '--porcelain'])).toBe('?? n.txt\n');
    expect(readFileSync(path.join(repo, 'n.txt'), 'utf8')).toBe('1\n2\n');
  });
});
