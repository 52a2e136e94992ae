import { describe, expect, it } from 'vitest';
import { pathsPerCommand } from '../host';
import {
  conflictSideVector,
  hunkPatch,
  revertStagedVectors,
  revertUnstagedVectors,
  stageVectors,
  unstageVectors,
  type FileEntry,
} from './files';

const file = (path: string, code = 'M', old_path: string | null = null): FileEntry => ({ path, code, old_path });

describe('file vectors', () => {
  it.each<[string, string[][], string[][]]>([
    ['stage', stageVectors([file('a.txt'), file('b c.txt')]), [['add', '-A', '--', 'a.txt', 'b c.txt']]],
    ['unstage with a commit', unstageVectors([file('a.txt')], true), [['reset', '-q', 'HEAD', '--', 'a.txt']]],
    [
      'unstage a rename with a commit (both paths)',
      unstageVectors([file('new.txt', 'R', 'old.txt')], true),
      [['reset', '-q', 'HEAD', '--', 'new.txt', 'old.txt']],
    ],
    ['unstage before the first commit', unstageVectors([file('a.txt', 'A')], false), [['rm', '--cached', '--', 'a.txt']]],
    [
      'revert untracked first, then modified',
      revertUnstagedVectors([file('b.txt'), file('a.txt', '?')]),
      [
        ['clean', '-f', '--', 'a.txt'],
        ['restore', '--', 'b.txt'],
      ],
    ],
    [
      'revert a staged rename',
      revertStagedVectors([file('new.txt', 'R', 'old.txt')], true),
      [
        ['rm', '-f', '--', 'new.txt'],
        ['restore', '--source=HEAD', '--staged', '--worktree', '--', 'old.txt'],
      ],
    ],
    [
      'revert staged added, modified and copied',
      revertStagedVectors([file('n.txt', 'A'), file('m.txt'), file('c.txt', 'C', 'm.txt')], true),
      [
        ['rm', '-f', '--', 'n.txt', 'c.txt'],
        ['restore', '--source=HEAD', '--staged', '--worktree', '--', 'm.txt'],
      ],
    ],
    [
      'revert staged before the first commit',
      revertStagedVectors([file('a.txt', 'A'), file('b.txt', 'M')], false),
      [['rm', '-f', '--', 'a.txt', 'b.txt']],
    ],
    ['take theirs', [conflictSideVector('a.txt', 'theirs')], [['checkout', '--theirs', '--', 'a.txt']]],
    ['take ours', [conflictSideVector('a.txt', 'ours')], [['checkout', '--ours', '--', 'a.txt']]],
  ])('%s', (_, vectors, expected) => {
    expect(vectors).toEqual(expected);
  });

  it('splits paths into full commands and a last part, each with the prefix and "--"', () => {
    const n = 2 * pathsPerCommand + 50;
    const files = Array.from({ length: n }, (_, i) => file(`f${i}`));
    const vectors = stageVectors(files);
    expect(vectors.map((v) => v.length - 3)).toEqual([pathsPerCommand, pathsPerCommand, 50]);
    for (const v of vectors) expect(v.slice(0, 3)).toEqual(['add', '-A', '--']);
    expect(vectors[2].at(-1)).toBe(`f${n - 1}`);
  });

  it('puts every path, also one that begins with "-", after "--"', () => {
    const dash = file('--exec=rm');
    for (const vectors of [
      stageVectors([dash]),
      unstageVectors([dash], true),
      unstageVectors([dash], false),
      revertUnstagedVectors([dash, { ...dash, code: '?' }]),
      revertStagedVectors([dash, { ...dash, code: 'A' }], true),
    ]) {
      for (const v of vectors) expect(v.indexOf('--exec=rm')).toBeGreaterThan(v.indexOf('--'));
    }
  });

  it('makes no vector for no files', () => {
    expect([stageVectors([]), unstageVectors([], true), revertUnstagedVectors([]), revertStagedVectors([], true)]).toEqual([[], [], [], []]);
  });
});

describe('hunkPatch', () => {
  const diff = [
    'diff --git a/a.txt b/a.txt',
    'index 1111111..2222222 100644',
    '--- a/a.txt',
    '+++ b/a.txt',
    '@@ -1,2 +1,2 @@',
    '-one',
    '+ONE',
    ' two',
    '@@ -9,2 +9,2 @@ ctx',
    ' nine',
    '-ten\r',
    '+TEN\r',
    '\\ No newline at end of file',
    '',
  ].join('\n');

  it('takes the header and one hunk, each line ending in a line feed', () => {
    expect(hunkPatch(diff, 0)).toBe(
      'diff --git a/a.txt b/a.txt\nindex 1111111..2222222 100644\n--- a/a.txt\n+++ b/a.txt\n@@ -1,2 +1,2 @@\n-one\n+ONE\n two\n',
    );
    expect(hunkPatch(diff, 1)).toBe(
      'diff --git a/a.txt b/a.txt\nindex 1111111..2222222 100644\n--- a/a.txt\n+++ b/a.txt\n@@ -9,2 +9,2 @@ ctx\n nine\n-ten\r\n+TEN\r\n\\ No newline at end of file\n',
    );
  });

  it('is null for a hunk the diff does not have', () => {
    expect([hunkPatch(diff, 2), hunkPatch(diff, -1), hunkPatch('Binary files differ\n', 0)]).toEqual([null, null, null]);
  });
});
