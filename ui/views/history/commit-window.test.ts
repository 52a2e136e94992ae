import { describe, expect, it } from 'vitest';
import { visibleRange } from '../common/visible-range';
import { isFling, needsMore, overscan, rowHeight, selectionScrollTop } from './commit-window';

describe('the commit list window (32 px rows, 8 overscan)', () => {
  it.each([
    // scrollTop, height, count → first, last
    ['at the top', 0, 600, 5000, 0, 27],
    ['in the middle', 32_000, 600, 5000, 992, 1027],
    ['mid-row offset', 32_010, 600, 5000, 992, 1028],
    ['at the end', 5000 * 32 - 600, 600, 5000, 4973, 5000],
    ['viewport larger than the list', 0, 2000, 10, 0, 10],
    ['empty list', 0, 600, 0, 0, 0],
    ['scrolled past the end of a shrunk list', 200_000, 600, 100, 0, 0],
  ])('%s', (_, scrollTop, height, count, first, last) => {
    expect(visibleRange({ scrollTop, height, rowHeight, count, overscan })).toEqual({ start: first, end: last });
  });
});

describe('isFling', () => {
  it.each([
    ['a wheel notch', 0, 96, false],
    ['as far as the overscan reaches', 1000, 1000 + 8 * 32, false],
    ['one pixel further', 1000, 1000 + 8 * 32 + 1, true],
    ['a fling upwards', 64_000, 60_800, true],
  ])('%s', (_, from, to, expected) => {
    expect(isFling(from, to)).toBe(expected);
  });
});

describe('needsMore', () => {
  it.each([
    [1992, 2000, true],
    [1991, 2000, false],
    [2000, 2000, true],
    [0, 0, false],
  ])('last %i of %i → %s', (last, count, expected) => {
    expect(needsMore(last, count)).toBe(expected);
  });
});

describe('selectionScrollTop', () => {
  it.each([
    ['row in sight: no scrolling', 10, 0, 600, null],
    ['last fully visible row: no scrolling', 17, 0, 600, null],
    ['row cut at the bottom: a third of the way down', 18, 0, 600, 18 * 32 - 200],
    ['far below: a third of the way down', 3000, 0, 600, 96_000 - 200],
    ['above the viewport', 5, 1000, 600, 0],
    ['partly above the viewport', 40, 1290, 600, 1280 - 200],
    ['not loaded: nothing', -1, 500, 600, null],
  ])('%s', (_, index, scrollTop, height, expected) => {
    expect(selectionScrollTop(index, scrollTop, height)).toBe(expected);
  });
});
