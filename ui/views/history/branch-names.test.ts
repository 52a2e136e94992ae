import { describe, expect, it } from 'vitest';
import { lineBranchNames } from './branch-names';

describe('lineBranchNames', () => {
  const table = (rows: [number, string][], remotes = ['origin']) =>
    Object.fromEntries(
      lineBranchNames(
        rows.map(([, refs]) => ({ refs })),
        (i) => rows[i][0],
        remotes,
      ),
    );

  it('names each line after the first decorated commit on it that carries a branch', () => {
    expect(
      table([
        [0, 'HEAD -> main, origin/main'],
        [1, 'feature/login, origin/feature/login'],
        [0, 'old-main'],
        [2, ''],
        [1, 'later'],
      ]),
    ).toEqual({ 0: ['main'], 1: ['feature/login'] });
  });

  it('skips a commit with only tags; the next branch on the same line names it', () => {
    expect(
      table([
        [0, 'tag: v1.1'],
        [0, 'tag: v1.0, fix/typo'],
        [0, 'main'],
      ]),
    ).toEqual({ 0: ['fix/typo'] });
  });

  it('keeps remote labels apart from a local branch elsewhere, and drops remote HEAD pointers', () => {
    expect(
      table([
        [0, 'origin/HEAD, origin/main, tag: v2'],
        [3, 'HEAD'],
      ]),
    ).toEqual({ 0: ['origin/main'] });
  });

  it('takes every branch of the naming commit', () => {
    expect(table([[5, 'HEAD -> dev, topic, upstream/x']], ['origin', 'upstream'])).toEqual({ 5: ['dev', 'topic', 'upstream/x'] });
  });
});
