import { describe, expect, it } from 'vitest';
import { commitMatches, looksLikeHash, nextHit, queryText, sameQuery, uniqueHashMatch } from './search-logic';

describe('hash texts', () => {
  it.each([
    ['abc1234', true],
    ['ABC1234', true],
    [' abc1234 ', true],
    ['abc123', false],
    ['abc123g', false],
    ['a'.repeat(40), true],
    ['a'.repeat(41), false],
    ['a'.repeat(64), true],
    ['fix parser', false],
  ])('%s reads as a hash: %s', (text, hash) => {
    expect(looksLikeHash(text)).toBe(hash);
  });

  const hashes = ['abc1234aa', 'abc1299bb', 'def0000cc'];
  it.each([
    ['def0000', 'def0000cc'],
    ['ABC1234', 'abc1234aa'],
    ['abc12', null],
    ['0000000', null],
  ])('%s names %s among the loaded commits', (prefix, hash) => {
    expect(uniqueHashMatch(hashes, prefix)).toBe(hash);
  });
});

describe('the next match', () => {
  const hits = new Set([2, 5, 9]);
  const isHit = (i: number) => hits.has(i);
  it.each([
    [-1, 1, true, 2],
    [2, 1, true, 5],
    [5, 1, true, 9],
    [9, 1, true, 2],
    [9, 1, false, -1],
    [-1, -1, true, 9],
    [5, -1, true, 2],
    [2, -1, true, 9],
    [2, -1, false, -1],
    [3, 1, false, 5],
  ] as const)('from %i going %i (wrap %s) is %i', (from, step, wrap, want) => {
    expect(nextHit(10, from, step, isHit, wrap)).toBe(want);
  });

  it('finds nothing without hits or rows, and the only hit from itself when wrapping', () => {
    expect(nextHit(10, 3, 1, () => false, true)).toBe(-1);
    expect(nextHit(0, -1, 1, () => true, true)).toBe(-1);
    expect(nextHit(10, 4, 1, (i) => i === 4, true)).toBe(-1);
    expect(nextHit(10, 4, 1, (i) => i === 4, false)).toBe(-1);
  });
});

describe('queries', () => {
  it('trims hashes and paths but keeps spaces in messages', () => {
    expect(queryText(' abc1234 ', 'hash')).toBe('abc1234');
    expect(queryText(' src/ ', 'path')).toBe('src/');
    expect(queryText(' fix ', 'message')).toBe(' fix ');
    expect(queryText('   ', 'message')).toBe('');
  });

  it('compares every part', () => {
    const q = { text: 'x', field: 'message', regex: false, ignoreCase: true } as const;
    expect(sameQuery(q, { ...q })).toBe(true);
    expect(sameQuery(q, { ...q, regex: true })).toBe(false);
    expect(sameQuery(q, { ...q, field: 'author' })).toBe(false);
    expect(sameQuery(null, null)).toBe(true);
    expect(sameQuery(q, null)).toBe(false);
  });
});

describe('the file history search', () => {
  const commit = { subject: 'Fix the Parser', author: 'Алиса Ким', email: 'alice@example.org' };
  it.each([
    ['parser', 'message', true],
    ['  PARSER ', 'message', true],
    ['alice', 'message', false],
    ['алиса', 'author', true],
    ['example.org', 'author', true],
    ['parser', 'author', false],
    ['', 'author', true],
  ] as const)('%s in %s: %s', (text, field, want) => {
    expect(commitMatches(commit, text, field)).toBe(want);
  });
});
