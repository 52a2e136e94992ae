import { describe, expect, it } from 'vitest';
import { visibleRange } from './visible-range';

describe('visibleRange', () => {
  // Rows 32 high in a 320-high viewport: ten rows in sight at a time.
  it.each([
    ['at the top', 0, 100, 0, { start: 0, end: 10 }],
    ['a row and a half down', 48, 100, 0, { start: 1, end: 12 }],
    ['with overscan, clamped at the top', 0, 100, 4, { start: 0, end: 14 }],
    ['with overscan in the middle', 1600, 100, 4, { start: 46, end: 64 }],
    ['with overscan, clamped at the end', 2880, 100, 4, { start: 86, end: 100 }],
    ['at the end', 2880, 100, 0, { start: 90, end: 100 }],
    ['a short list', 0, 3, 6, { start: 0, end: 3 }],
    ['an empty list', 0, 0, 6, { start: 0, end: 0 }],
    ['a list that starts 100 px below the top', -100, 100, 0, { start: 0, end: 7 }],
    ['a list that starts below the viewport', -400, 100, 6, { start: 0, end: 0 }],
    ['a list scrolled past entirely', 3300, 100, 6, { start: 0, end: 0 }],
  ])('%s', (_, scrollTop, count, overscan, expected) => {
    expect(visibleRange({ scrollTop, height: 320, rowHeight: 32, count, overscan })).toEqual(expected);
  });

  it('draws nothing before the viewport has a height', () => {
    expect(visibleRange({ scrollTop: 0, height: 0, rowHeight: 32, count: 5000, overscan: 6 })).toEqual({ start: 0, end: 0 });
  });

  it('draws a bounded number of rows however long the list', () => {
    for (const scrollTop of [0, 12_345, 159_000]) {
      const { start, end } = visibleRange({ scrollTop, height: 600, rowHeight: 32, count: 5000, overscan: 6 });
      expect(end - start).toBeLessThanOrEqual(Math.ceil(600 / 32) + 1 + 12);
    }
  });
});
