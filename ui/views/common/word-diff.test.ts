import { describe, expect, it } from 'vitest';
import { parseDiff, readableText } from './diff';
import { hunkWordDiff, tokenize, wordDiff, wordDiffHunkBudget, wordDiffLineLimit, type Segment } from './word-diff';

/** Segments written as text with the changed parts in [brackets]. */
const marked = (segments: Segment[]) => segments.map((s) => (s.changed ? `[${s.text}]` : s.text)).join('');

describe('tokenize', () => {
  it.each([
    ['words, spaces and signs', 'let x = a+b;', ['let', ' ', 'x', ' ', '=', ' ', 'a', '+', 'b', ';']],
    ['each CJK character alone, Latin beside it whole', '変更点abc漢字', ['変', '更', '点', 'abc', '漢', '字']],
    ['Hangul and kana', '한국어かな', ['한', '국', '어', 'か', 'な']],
    ['tabs run with spaces', 'a\t\t b', ['a', '\t\t ', 'b']],
    ['an emoji is one token, never half a pair', 'x😀y', ['x', '😀', 'y']],
    ['joined and modified emoji stay whole', '👩‍💻👍🏽', ['👩‍💻', '👍🏽']],
    ['a flag stays whole', '🇫🇮!', ['🇫🇮', '!']],
    ['accented letters in one word', 'crème brûlée', ['crème', ' ', 'brûlée']],
    ['empty', '', []],
  ])('%s', (_, text, tokens) => {
    expect(tokenize(text)).toEqual(tokens);
    expect(tokenize(text).join('')).toBe(text);
  });
});

describe('wordDiff', () => {
  it.each([
    ['one word changed', 'const value = 1;', 'const value = 2;', 'const value = [1];', 'const value = [2];'],
    ['a word added', 'a b', 'a new b', 'a b', 'a [new ]b'],
    ['a word removed', 'x y z', 'x z', 'x [y ]z', 'x z'],
    ['CJK characters one by one', '日本語の変更', '日本語の修正', '日本語の[変更]', '日本語の[修正]'],
    ['an emoji swapped whole', 'ok 😀 done', 'ok 😢 done', 'ok [😀] done', 'ok [😢] done'],
    ['a tab made spaces', '\tindent(x)', '    indent(x)', '[\t]indent(x)', '[    ]indent(x)'],
    ['trailing white space', 'end', 'end  ', 'end', 'end[  ]'],
  ])('%s', (_, removed, added, wantRemoved, wantAdded) => {
    const pair = wordDiff(removed, added);
    expect(pair).not.toBeNull();
    expect(marked(pair!.removed)).toBe(wantRemoved);
    expect(marked(pair!.added)).toBe(wantAdded);
    expect(pair!.removed.map((s) => s.text).join('')).toBe(removed);
    expect(pair!.added.map((s) => s.text).join('')).toBe(added);
  });

  it.each([
    ['the same text', 'same', 'same'],
    ['nothing but white space in common', 'alpha beta', 'gamma delta'],
    ['a removed line too long', 'x'.repeat(wordDiffLineLimit + 1), 'x'],
    ['an added line too long', 'a b', `a ${'b'.repeat(wordDiffLineLimit)}`],
  ])('none for %s', (_, removed, added) => {
    expect(wordDiff(removed, added)).toBeNull();
  });

  it('marks lines at the limit', () => {
    const long = 'w '.repeat(wordDiffLineLimit / 2);
    expect(wordDiff(long, long.slice(0, -2) + 'v ')).not.toBeNull();
  });

  it('a long middle of many words is marked whole, not compared cell by cell', () => {
    const pair = wordDiff(`start ${'x '.repeat(160)}end`, `start ${'y '.repeat(160)}end`);
    // The spaces between the words would be in common if the middle were compared.
    expect(pair && marked(pair.added)).toBe(`start [${'y '.repeat(159)}y] end`);
  });
});

describe('hunkWordDiff', () => {
  const lines = (body: string) => parseDiff(`@@ -1,9 +1,9 @@\n${body}`).hunks[0].lines;
  const shown = (body: string) => hunkWordDiff(lines(body)).map((s) => (s ? marked(s) : null));

  it('pairs a run of removed lines with the added run after it, in order', () => {
    expect(shown(' ctx\n-one a\n-two b\n+one A\n+two B\n ctx\n')).toEqual([null, 'one [a]', 'two [b]', 'one [A]', 'two [B]', null]);
  });

  it('leaves the extra lines of the longer run unmarked', () => {
    expect(shown('-x = 1\n+x = 2\n+y = 3\n')).toEqual(['x = [1]', 'x = [2]', null]);
  });

  it('passes over a note line between the runs', () => {
    expect(shown('-last one\n\\ No newline at end of file\n+last two\n')).toEqual(['last [one]', null, 'last [two]']);
  });

  it('leaves lone added or removed lines and very unequal runs unmarked', () => {
    expect(shown('+a b\n ctx\n-a c\n')).toEqual([null, null, null]);
    expect(shown('-k 1\n' + '+k 2\n'.repeat(5))).toEqual(Array(6).fill(null));
  });

  it('stops marking when the hunk has spent its budget', () => {
    // Each pair fills about 99 × 99 cells of the table.
    const pair = `-keep ${'x '.repeat(50)}\n+keep ${'y '.repeat(50)}\n`;
    const got = hunkWordDiff(lines(pair.repeat(Math.ceil(wordDiffHunkBudget / (99 * 99)) + 5)));
    expect(got[0]).not.toBeNull();
    expect(got.at(-1)).toBeNull();
  });

  it('compares what is drawn, escaped bytes as their letters', () => {
    const got = hunkWordDiff(lines('-caf\0E9 au lait\n+caf\0E9 noir\n'), readableText).map((s) => (s ? marked(s) : null));
    expect(got).toEqual(['café [au lait]', 'café [noir]']);
  });
});
