import { describe, expect, it } from 'vitest';
import { statusFixture } from '../testing/fake-host';
import { ignoreFollowUp, ignorePattern, ignoreSuggestions } from './ignore';

describe('ignorePattern', () => {
  it.each([
    ['a.txt', '/a.txt'],
    ['src/app.ts', '/src/app.ts'],
    ['we*ird?[1]\\x.txt', '/we\\*ird\\?\\[1]\\\\x.txt'],
    ['trailing ', '/trailing\\ '],
    ['in side.txt', '/in side.txt'],
  ])('%s gives %s', (path, pattern) => {
    expect(ignorePattern(path)).toBe(pattern);
  });
});

describe('ignoreSuggestions', () => {
  const labels = (paths: string[]) => ignoreSuggestions(paths).map((s) => s.label);

  it('offers the files, their type and their common folders, deepest first', () => {
    expect(ignoreSuggestions(['src/app/a.ts', 'src/app/b.ts'])).toEqual([
      { label: '2 files', patterns: ['/src/app/a.ts', '/src/app/b.ts'] },
      { label: '*.ts', patterns: ['*.ts'] },
      { label: '/src/app/', patterns: ['/src/app/'] },
      { label: '/src/', patterns: ['/src/'] },
    ]);
  });

  it.each<[string[], string[]]>([
    [['a/x/c/f.txt', 'a/y/c/g.md'], ['2 files', '/a/']],
    [['notes.md'], ['/notes.md', '*.md']],
    [['Makefile'], ['/Makefile']],
    [['.env'], ['/.env', '*.env']],
    [['a.tar.gz', 'b.gz'], ['2 files', '*.gz']],
    [['dir.d/file', 'x.d'], ['2 files']],
    [['ends.'], ['/ends.']],
    [['a*b/c.[x]'], ['/a\\*b/c.\\[x]', '*.\\[x]', '/a\\*b/']],
  ])('%j', (paths, expected) => {
    expect(labels(paths)).toEqual(expected);
  });
});

describe('ignoreFollowUp', () => {
  const status = statusFixture({
    staged: [
      { path: 'new.log', code: 'A', old_path: null },
      { path: 'old.log', code: 'M', old_path: null },
    ],
    unstaged: [
      { path: 'old.log', code: 'M', old_path: null },
      { path: 'scratch.log', code: '?', old_path: null },
      { path: 'kept.log', code: 'M', old_path: null },
    ],
  });

  it('untracks new files quietly, asks about committed ones and leaves untracked ones alone', () => {
    expect(ignoreFollowUp(status, ['new.log', 'old.log', 'scratch.log', 'kept.log'])).toEqual({
      added: ['new.log'],
      tracked: ['old.log', 'kept.log'],
    });
  });

  it('has nothing to do for untracked files only', () => {
    expect(ignoreFollowUp(status, ['scratch.log'])).toEqual({ added: [], tracked: [] });
  });
});

describe('ignoreSuggestions for a name that is not UTF-8', () => {
  it('shows the name readably and keeps the escaped form in the pattern the host writes', () => {
    const [exact, type] = ignoreSuggestions(['dir/caf\0E9.txt']);
    expect(exact).toEqual({ label: '/dir/caf\\xE9.txt', patterns: ['/dir/caf\0E9.txt'] });
    expect(type.patterns).toEqual(['*.txt']);
  });
});
