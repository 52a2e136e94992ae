import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { matchLines, mergeBlocks, splitLines, type MergeBlock } from './merge-blocks';

const same = (text: string): MergeBlock => ({ kind: 'same', text });
const conflict = (base: string, ours: string, theirs: string): MergeBlock => ({ kind: 'conflict', base, ours, theirs });

describe('splitLines', () => {
  it.each([
    ['', []],
    ['a', ['a']],
    ['a\n', ['a\n']],
    ['a\r\nb', ['a\r\n', 'b']],
    ['\n\n', ['\n', '\n']],
  ])('%j', (text, lines) => expect(splitLines(text)).toEqual(lines));
});

describe('matchLines', () => {
  it('matches a longest common subsequence', () => {
    const a = [1, 2, 3, 4, 5, 6];
    const b = [1, 3, 4, 9, 6, 2];
    const m = Array.from(matchLines(a, b));
    expect(m).toEqual([0, -1, 1, 2, -1, 4]);
  });

  it('every match pairs equal lines and keeps their order', () => {
    const lines = fc.array(fc.integer({ min: 0, max: 4 }), { maxLength: 30 });
    fc.assert(
      fc.property(lines, lines, (a, b) => {
        let last = -1;
        matchLines(a, b).forEach((j, i) => {
          if (j < 0) return;
          expect(a[i]).toBe(b[j]);
          expect(j).toBeGreaterThan(last);
          last = j;
        });
      }),
    );
  });
});

describe('mergeBlocks', () => {
  it.each<[string, string, string, string, MergeBlock[]]>([
    ['both sides change other lines: merged', '1\n2\n3\n4\n5\n', '1\nX\n3\n4\n5\n', '1\n2\n3\n4\nY\n', [same('1\nX\n3\n4\nY\n')]],
    ['the same change on both sides', 'a\nb\n', 'a\nB\n', 'a\nB\n', [same('a\nB\n')]],
    ['nothing changed', 'a\n', 'a\n', 'a\n', [same('a\n')]],
    [
      'two blocks',
      'a\nb\nc\nd\ne\n',
      'a\nB1\nc\nD1\ne\n',
      'a\nB2\nc\nD2\ne\n',
      [same('a\n'), conflict('b\n', 'B1\n', 'B2\n'), same('c\n'), conflict('d\n', 'D1\n', 'D2\n'), same('e\n')],
    ],
    [
      'a block at the start and one at the end',
      'a\nm\nz\n',
      'A\nm\nZ\n',
      'AA\nm\nZZ\n',
      [conflict('a\n', 'A\n', 'AA\n'), same('m\n'), conflict('z\n', 'Z\n', 'ZZ\n')],
    ],
    ['changes on adjacent lines make one block', 'a\nb\nc\n', 'A\nB\nc\n', 'a\nB2\nc\n', [conflict('a\nb\n', 'A\nB\n', 'a\nB2\n'), same('c\n')]],
    ['no final newline on one side', 'a\nb\n', 'a\nours', 'a\ntheirs\n', [same('a\n'), conflict('b\n', 'ours', 'theirs\n')]],
    ['only the final newline changed on one side', 'a\nm\nb', 'A\nm\nb', 'a\nm\nb\n', [same('A\nm\nb\n')]],
    ['CRLF', 'a\r\nb\r\n', 'a\r\nB1\r\n', 'a\r\nB2\r\n', [same('a\r\n'), conflict('b\r\n', 'B1\r\n', 'B2\r\n')]],
    [
      'lines both sides begin and end with stay outside the block',
      'a\nb\nz\n',
      'a\nsame\nours\nend\nz\n',
      'a\nsame\ntheirs\nend\nz\n',
      [same('a\nsame\n'), conflict('b\n', 'ours\n', 'theirs\n'), same('end\nz\n')],
    ],
    ['deleted on one side, changed on the other', 'a\nb\nc\n', 'a\nc\n', 'a\nB\nc\n', [same('a\n'), conflict('b\n', '', 'B\n'), same('c\n')]],
    ['both insert different lines at the same place', 'a\nb\n', 'a\nX\nb\n', 'a\nY\nb\n', [same('a\n'), conflict('', 'X\n', 'Y\n'), same('b\n')]],
    ['an empty base', '', 'ours\n', 'theirs\n', [conflict('', 'ours\n', 'theirs\n')]],
  ])('%s', (_, base, ours, theirs, blocks) => expect(mergeBlocks(base, ours, theirs)).toEqual(blocks));

  it('when one side kept the base, the merge is the other side, without conflicts', () => {
    const text = fc.array(fc.constantFrom('a\n', 'b\n', 'c\r\n', 'd'), { maxLength: 12 }).map((l) => l.join(''));
    fc.assert(
      fc.property(text, text, (base, changed) => {
        expect(mergeBlocks(base, base, changed)).toEqual(changed === '' ? [] : [same(changed)]);
        expect(mergeBlocks(base, changed, base)).toEqual(changed === '' ? [] : [same(changed)]);
      }),
    );
  });

  it('merges a large file with thousands of changes on both sides', () => {
    const base = Array.from({ length: 20000 }, (_, i) => `line ${i}\n`).join('');
    const ours = base.replace(/line (\d*7)\n/g, 'ours $1\n');
    const theirs = base.replace(/line (\d*3)\n/g, 'theirs $1\n');
    const blocks = mergeBlocks(base, ours, theirs);
    expect(blocks).toEqual([same(ours.replace(/line (\d*3)\n/g, 'theirs $1\n'))]);
  });
});
