import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../strings';
import type { StatusEntry } from '../../model/records';
import { commitAllowed, splitPastedMessage } from './commit-box';
import { formatSize } from './conflict';
import { actionHarness } from '../../model/testing/action-harness';
import { statusFixture } from '../../model/testing/fake-host';
import { changedFilesMenu } from './file-menu';

const entry = (path: string, code = 'M'): StatusEntry => ({ path, code, old_path: null });

afterEach(() => setLanguage('en'));

describe('the file menu', () => {
  async function items(paths: string[], staged: boolean) {
    const files = paths.map((p) => entry(p));
    const h = await actionHarness({ status: statusFixture(staged ? { staged: files } : { unstaged: files }) });
    const list = changedFilesMenu(h.tab, { files, staged });
    return { h, list, files, labels: list.map((i) => `${i.divider ? '— ' : ''}${i.label}${i.danger ? ' !' : ''}`) };
  }

  it("offers one unstaged file its history, its folder's history, its path and every ignore choice", async () => {
    const { h, list, labels } = await items(['src/app/main.ts'], false);
    expect(labels).toEqual([
      'Stage',
      'Blame',
      'File history',
      'Show history of this folder',
      'Copy path',
      '— Open',
      'Open folder',
      'Copy full path',
      '— Ignore /src/app/main.ts',
      'Ignore *.ts',
      'Ignore /src/app/',
      'Ignore /src/',
      '— Revert !',
    ]);
    await list[0].action();
    list[2].action();
    await list[4].action();
    expect(h.vectors()).toEqual([['add', '-A', '--', 'src/app/main.ts']]);
    expect(h.app.history).toEqual({ repo: h.tab, path: 'src/app/main.ts' });
    expect(h.app.shell).toMatchObject({ clipboard: 'src/app/main.ts' });
  });

  it('has no folder history for a file at the top', async () => {
    expect((await items(['README.md'], false)).labels.slice(0, 4)).toEqual(['Stage', 'Blame', 'File history', 'Copy path']);
  });

  it.each([
    ['an untracked file', '?', false],
    ['a deleted file', 'D', false],
    ['a file new to git in the staged list', 'A', true],
  ])('offers no blame for %s', async (_, code, staged) => {
    const files = [entry('a.txt', code)];
    const h = await actionHarness({ status: statusFixture(staged ? { staged: files } : { unstaged: files }) });
    expect(changedFilesMenu(h.tab, { files, staged }).map((i) => i.label)).not.toContain('Blame');
  });

  it('counts three selected files in Stage and Revert and drops history and path', async () => {
    const { labels } = await items(['a.txt', 'b.txt', 'c.md'], false);
    expect(labels).toEqual(['Stage (3)', '— Ignore 3 files', '— Revert (3) !']);
  });

  it('unstages, ignores and reverts as staged in the staged list, with the files the menu is for', async () => {
    const { h, list } = await items(['x/1.c', 'x/2.c'], true);
    expect(list.map((i) => i.label)).toEqual(['Unstage (2)', 'Ignore 2 files', 'Ignore *.c', 'Ignore /x/', 'Revert (2)']);
    const ignored: string[][] = [];
    h.host.answer('ignore_paths', ({ patterns }) => (ignored.push(patterns), []));
    await list[0].action();
    await list[3].action();
    await list[4].action();
    expect(ignored).toEqual([['/x/']]);
    expect(h.questions.asked.map((q) => q.title)).toEqual(['Revert changes']);
    expect(h.vectors()).toEqual([
      ['reset', '-q', 'HEAD', '--', 'x/1.c', 'x/2.c'],
      ['restore', '--source=HEAD', '--staged', '--worktree', '--', 'x/1.c', 'x/2.c'],
    ]);
  });
});

describe('the commit box', () => {
  const status = (staged: number, conflicted = 0, state: 'merge' | 'rebase' | null = null) => ({
    staged: Array.from({ length: staged }, (_, i) => entry(`s${i}`)),
    conflicted: Array.from({ length: conflicted }, (_, i) => entry(`c${i}`, 'U')),
    state,
  });
  it.each([
    ['a summary and a staged file', 'Fix', false, status(1), true],
    ['a summary of spaces only', '   ', false, status(1), false],
    ['nothing staged', 'Fix', false, status(0), false],
    ['nothing staged but amending', 'Fix', true, status(0), true],
    ['nothing staged during a merge', 'Merge', false, status(0, 0, 'merge'), true],
    ['nothing staged during a rebase', 'Pick', false, status(0, 0, 'rebase'), false],
    ['a conflict left', 'Merge', true, status(2, 1, 'merge'), false],
  ])('%s', (_, summary, amend, s, expected) => {
    expect(commitAllowed({ summary, amend, status: s })).toBe(expected);
  });

  it.each([
    ['two lines with CR LF and an empty line between', 'Fix the parser\r\n\r\nIt dropped the last line.', { summary: 'Fix the parser', description: 'It dropped the last line.' }],
    ['surrounding blank lines and a body of several lines', '\n  Title\n\nBody one\nBody two\n\n', { summary: 'Title', description: 'Body one\nBody two' }],
    ['a title and a line break only', 'Title\n', { summary: 'Title', description: '' }],
    ['one line', 'Just a title', null],
  ])('splits a pasted message: %s', (_, text, expected) => {
    expect(splitPastedMessage(text)).toEqual(expected);
  });
});

describe('a conflict side’s size', () => {
  it.each([
    ['en', 0, '0 B'],
    ['en', 1023, '1023 B'],
    ['en', 1024, '1 KB'],
    ['en', 1536, '1.5 KB'],
    ['en', 2048, '2 KB'],
    ['en', 1_572_864, '1,536 KB'],
    ['ru', 1536, '1,5 KB'],
  ] as const)('%s %d bytes', (lang, bytes, text) => {
    setLanguage(lang);
    expect(formatSize(bytes).replace(/\s/g, ' ')).toBe(text);
  });
});
