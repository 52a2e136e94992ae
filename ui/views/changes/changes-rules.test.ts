import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../strings';
import type { StatusEntry } from '../../model/records';
import { commitAllowed, splitPastedMessage } from './commit-box';
import { formatSize } from './conflict';
import { fileMenuItems, type FileMenuActions } from './file-menu';

const entry = (path: string, code = 'M'): StatusEntry => ({ path, code, old_path: null });

afterEach(() => setLanguage('en'));

describe('the file menu', () => {
  function items(paths: string[], staged: boolean) {
    const calls: unknown[][] = [];
    const record =
      (name: string) =>
      (...args: unknown[]) =>
        calls.push([name, ...args]);
    const actions: FileMenuActions = {
      stage: record('stage'),
      unstage: record('unstage'),
      revert: record('revert'),
      ignore: record('ignore'),
      history: record('history'),
      blame: record('blame'),
      copyPath: record('copyPath'),
    };
    const files = paths.map((p) => entry(p));
    const list = fileMenuItems(files, staged, actions);
    return { list, calls, files, labels: list.map((i) => `${i.divider ? '— ' : ''}${i.label}${i.danger ? ' !' : ''}`) };
  }

  it('offers one unstaged file its history, its path and every ignore choice', () => {
    expect(items(['src/app/main.ts'], false).labels).toEqual([
      'Stage',
      'Blame',
      'File history',
      'Copy path',
      '— Ignore /src/app/main.ts',
      'Ignore *.ts',
      'Ignore /src/app/',
      'Ignore /src/',
      '— Revert !',
    ]);
  });

  it('counts three selected files in Stage and Revert and drops history and path', () => {
    const { labels } = items(['a.txt', 'b.txt', 'c.md'], false);
    expect(labels).toEqual(['Stage (3)', '— Ignore 3 files', '— Revert (3) !']);
  });

  it('unstages and reverts as staged in the staged list, with the files the menu is for', () => {
    const { list, calls, files } = items(['x/1.c', 'x/2.c'], true);
    expect(list.map((i) => i.label)).toEqual(['Unstage (2)', 'Ignore 2 files', 'Ignore *.c', 'Ignore /x/', 'Revert (2)']);
    list[0].action();
    list[3].action();
    list[4].action();
    expect(calls).toEqual([
      ['unstage', files],
      ['ignore', ['/x/']],
      ['revert', files, true],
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
