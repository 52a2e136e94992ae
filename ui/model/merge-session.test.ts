import { describe, expect, it } from 'vitest';
import { applyChanges, mapPosition, MergeSession, type TextChange } from './merge-session.svelte';
import { decodeSides, encodeResult, hasMarkers, lineEnding, mergeFallback, unescapeBytes, withFileEndings, type BlockChoice } from './merge-text';

const stages = (base: string | null, ours: string | null, theirs: string | null, binary = false) => ({ base, ours, theirs, binary });

/** Settles the conflicts in order with the choices given (null: left alone) and answers the bytes to write. */
function resolve(session: MergeSession, choices: (BlockChoice | null)[]): string | null {
  choices.forEach((choice, i) => {
    if (choice) session.edit([session.choiceChange(i, choice)]);
  });
  return session.output();
}

describe('the merge editor on real conflicts', () => {
  it.each<[string, string, string, string, (BlockChoice | null)[], string, number]>([
    ['two blocks resolved differently', 'a\nb\nc\nd\ne\n', 'a\nB1\nc\nD1\ne\n', 'a\nB2\nc\nD2\ne\n', ['ours', 'theirs'], 'a\nB1\nc\nD2\ne\n', 0],
    ['both, each order, and base', 'a\nb\nc\nd\ne\nf\ng\n', 'a\nB1\nc\nD1\ne\nF1\ng\n', 'a\nB2\nc\nD2\ne\nF2\ng\n', ['oursThenTheirs', 'theirsThenOurs', 'base'], 'a\nB1\nB2\nc\nD2\nD1\ne\nf\ng\n', 0],
    ['blocks at the start and the end', 'a\nm\nz\n', 'A\nm\nZ\n', 'AA\nm\nZZ\n', ['theirs', 'ours'], 'AA\nm\nZ\n', 0],
    ['adjacent changed lines', 'a\nb\nc\n', 'A\nB\nc\n', 'a\nB2\nc\n', ['theirs'], 'a\nB2\nc\n', 0],
    ['no final newline, ours kept', 'a\nb\n', 'a\nours', 'a\ntheirs\n', ['ours'], 'a\nours', 0],
    ['no final newline, both', 'a\nb\n', 'a\nours', 'a\ntheirs\n', ['oursThenTheirs'], 'a\nours\ntheirs\n', 0],
    ['no final newline, theirs first', 'a\nb\n', 'a\nours', 'a\ntheirs\n', ['theirsThenOurs'], 'a\ntheirs\nours', 0],
    ['CRLF', 'a\r\nb\r\nc\r\n', 'a\r\nB1\r\nc\r\n', 'a\r\nB2\r\nc\r\n', ['oursThenTheirs'], 'a\r\nB1\r\nB2\r\nc\r\n', 0],
    ['one block left unresolved', 'a\nb\nc\nd\ne\n', 'a\nB1\nc\nD1\ne\n', 'a\nB2\nc\nD2\ne\n', ['ours', null], 'a\nB1\nc\n<<<<<<< ours\nD1\n=======\nD2\n>>>>>>> theirs\ne\n', 1],
    ['changes of both sides merged without a conflict', '1\n2\n3\n', 'X\n2\n3\n', '1\n2\nY\n', [], 'X\n2\nY\n', 0],
  ])('%s', (_, base, ours, theirs, choices, expected, left) => {
    const session = new MergeSession('f.txt', stages(base, ours, theirs));
    expect(session.fallback).toBeNull();
    expect(resolve(session, choices)).toBe(expected);
    expect(session.left).toBe(left);
    expect(hasMarkers(session.text)).toBe(left > 0);
  });

  it('marks each conflict with git markers in the file’s line endings', () => {
    const session = new MergeSession('f.txt', stages('a\r\nb\r\n', 'a\r\nours\r\n', 'a\r\ntheirs\r\n'));
    expect(session.text).toBe('a\r\n<<<<<<< ours\r\nours\r\n=======\r\ntheirs\r\n>>>>>>> theirs\r\n');
    expect(session.conflicts.map((c) => session.text.slice(c.from, c.to))).toEqual([session.text.slice(3)]);
    expect(session.left).toBe(1);
  });

  it('keeps the bytes of a Latin-1 file', () => {
    const session = new MergeSession('f.txt', stages('caf\0E9\nx\n', 'caf\0E9\nours \0E8\n', 'caf\0E9\ntheirs\n'));
    expect(session.sides.eightBit).toBe(true);
    expect(session.sides.ours).toBe('café\nours è\n');
    expect(resolve(session, ['oursThenTheirs'])).toBe('caf\0E9\nours \0E8\ntheirs\n');
    session.edit([{ from: 0, to: 0, insert: '€' }]);
    expect(session.output()).toBeNull();
  });

  it('follows edits made by hand: a block typed over counts as resolved, and choices land in the moved ranges', () => {
    const session = new MergeSession('f.txt', stages('a\nb\nc\nd\ne\n', 'a\nB1\nc\nD1\ne\n', 'a\nB2\nc\nD2\ne\n'));
    const first = session.conflicts[0];
    session.edit([{ from: 0, to: 1, insert: 'start' }]);
    session.edit([{ from: first.from + 4, to: first.to + 4, insert: 'by hand\n' }]);
    expect(session.left).toBe(1);
    expect(session.resolved(0)).toBe(true);
    expect(resolve(session, [null, 'base'])).toBe('start\nby hand\nc\nd\ne\n');
  });

  it('gives new lines the CR of a CR LF file', () => {
    const session = new MergeSession('f.txt', stages('a\r\nb\r\n', 'a\r\nours\r\n', 'a\r\ntheirs\r\n'));
    session.edit([session.choiceChange(0, 'ours')]);
    session.edit([{ from: session.text.length, to: session.text.length, insert: 'typed\nmore\n' }]);
    expect(session.output()).toBe('a\r\nours\r\ntyped\r\nmore\r\n');
  });

  it('goes to the next and previous conflict, stopping at the ends', () => {
    const session = new MergeSession('f.txt', stages('a\nb\nc\nd\ne\n', 'a\nB1\nc\nD1\ne\n', 'a\nB2\nc\nD2\ne\n'));
    const seen: number[] = [];
    for (const step of [1, 1, -1, -1, -1] as const) {
      session.next(step);
      seen.push(session.current);
    }
    expect(seen).toEqual([1, 1, 0, 0, 0]);
  });

  it.each([
    ['binary', stages('a', 'b', 'c', true)],
    ['added', stages(null, 'ours\n', 'theirs\n')],
    ['deleted', stages('base\n', 'ours\n', null)],
    ['deleted', stages('base\n', null, 'theirs\n')],
  ])('falls back to whole files: %s', (why, given) => {
    expect(mergeFallback(given)).toBe(why);
    const session = new MergeSession('f.txt', given);
    expect(session.fallback).toBe(why);
    expect(session.conflicts).toEqual([]);
  });
});

describe('text helpers', () => {
  it.each<[number, -1 | 1, TextChange[], number]>([
    [5, 1, [{ from: 0, to: 2, insert: 'abcd' }], 7],
    [5, 1, [{ from: 6, to: 8, insert: '' }], 5],
    [5, -1, [{ from: 5, to: 5, insert: 'xx' }], 5],
    [5, 1, [{ from: 5, to: 5, insert: 'xx' }], 7],
    [5, -1, [{ from: 3, to: 7, insert: 'x' }], 3],
    [5, 1, [{ from: 3, to: 7, insert: 'x' }], 4],
    [5, -1, [{ from: 5, to: 7, insert: 'xyz' }], 5],
    [5, 1, [{ from: 2, to: 5, insert: 'xyz' }], 5],
    [9, 1, [{ from: 0, to: 1, insert: '' }, { from: 4, to: 4, insert: 'abc' }], 11],
  ])('maps %i (assoc %i) through %j to %i', (pos, assoc, changes, expected) => {
    expect(mapPosition(pos, changes, assoc)).toBe(expected);
  });

  it('applies changes in order', () => {
    expect(applyChanges('0123456789', [{ from: 1, to: 3, insert: 'ab' }, { from: 5, to: 5, insert: '!' }, { from: 9, to: 10, insert: '' }])).toBe('0ab34!5678');
  });

  it.each([
    ['plain', 'plain', [112, 108, 97, 105, 110]],
    ['é as UTF-8', 'é', [0xc3, 0xa9]],
    ['escaped bytes', 'caf\0E9\0ff', [99, 97, 102, 0xe9, 0xff]],
  ])('unescapes %s', (_, text, bytes) => expect(Array.from(unescapeBytes(text))).toEqual(bytes));

  it('keeps UTF-8 sides as they are and escapes a NUL typed into the result', () => {
    expect(decodeSides(stages('é\n', 'ü\n', null))).toEqual({ base: 'é\n', ours: 'ü\n', theirs: '', eightBit: false });
    expect(encodeResult('a\0b é', false)).toBe('a\0' + '00b é');
  });

  it.each([
    [['a\nb\n'], '\n'],
    [['a\r\nb\r\n', 'c\n'], '\r\n'],
    [['a\r\nb\n', 'c\n'], '\n'],
    [[''], '\n'],
  ])('line ending of %j is %j', (texts, eol) => expect(lineEnding(...texts)).toBe(eol));

  it.each([
    ['a\nb', ['x\r\ny\r\n'], 'a\r\nb'],
    ['a\r\nb\n', ['x\r\ny\r\n', ''], 'a\r\nb\r\n'],
    ['a\nb\n', ['x\r\ny\n'], 'a\nb\n'],
    ['a\nb\n', ['no line break'], 'a\nb\n'],
  ])('%j with sides %j is written as %j', (text, sides, written) => expect(withFileEndings(text, sides)).toBe(written));

  it.each([
    ['<<<<<<< ours\n', true],
    ['x\n=======\ny', true],
    ['x\n=======\r\n', true],
    ['>>>>>>> theirs', true],
    ['>>>>>>>', true],
    ['a <<<<<<< b\n', false],
    ['========\n', false],
    ['<<<<<<<<\n', false],
  ])('%j has markers: %s', (text, expected) => expect(hasMarkers(text)).toBe(expected));
});
