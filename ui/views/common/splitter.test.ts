import { describe, expect, it } from 'vitest';
import { dragValue, keyValue, type SplitterDrag } from './splitter';

describe('dragValue', () => {
  const sidebar: SplitterDrag = { start: 256, origin: 300, divisor: 1, min: 180, max: 480 };
  const log: SplitterDrag = { start: 200, origin: 600, divisor: -1, min: 96, max: 516 };
  const share: SplitterDrag = { start: 0.42, origin: 500, divisor: 800, min: 0.2, max: 0.75 };

  it.each([
    ['pixels follow the pointer', sidebar, 340, 296],
    ['whole pixels for a divisor of 1', sidebar, 340.6, 297],
    ['stops at the upper bound', sidebar, 2000, 480],
    ['stops at the lower bound', sidebar, -500, 180],
    ['-1 grows as the pointer moves up', log, 500, 300],
    ['-1 shrinks as the pointer moves down', log, 650.4, 150],
    ['-1 stops at both bounds (up)', log, 0, 516],
    ['-1 stops at both bounds (down)', log, 900, 96],
    ['a pane size gives a fraction, not rounded', share, 580, 0.52],
    ['a fraction stops at its bounds', share, 2000, 0.75],
    ['no movement keeps the start value', sidebar, 300, 256],
  ])('%s', (_, drag, pointer, value) => {
    expect(dragValue(drag, pointer)).toBeCloseTo(value, 10);
  });

  it('corrects nothing outside a drag: a stored value beyond the bounds stays until the pointer moves', () => {
    // The window shrank since the value was stored; the start value is taken as it is.
    const narrow: SplitterDrag = { start: 470, origin: 0, divisor: 1, min: 180, max: 320 };
    expect(dragValue(narrow, 0)).toBe(320);
    expect(narrow.start).toBe(470);
  });

  it('lets min win when the window is too small for both bounds', () => {
    expect(dragValue({ start: 200, origin: 0, divisor: 1, min: 180, max: 120 }, 50)).toBe(180);
  });
});

describe('keyValue', () => {
  it.each([
    ['ArrowRight', 'x', 1, 256, 272],
    ['ArrowLeft', 'x', 1, 256, 240],
    ['ArrowDown', 'x', 1, 256, null],
    ['ArrowUp', 'y', -1, 200, 216],
    ['ArrowDown', 'y', -1, 200, 184],
    ['ArrowDown', 'y', 800, 0.5, 0.52],
    ['Home', 'x', 1, 256, 100],
    ['End', 'x', 1, 256, 480],
    ['ArrowLeft', 'x', 1, 105, 100],
    ['a', 'x', 1, 256, null],
  ] as const)('%s on axis %s (divisor %d) from %d', (key, axis, divisor, value, expected) => {
    const result = keyValue(key, axis, value, divisor, divisor === 800 ? 0.15 : 100, divisor === 800 ? 0.85 : 480);
    if (expected === null) expect(result).toBeNull();
    else expect(result).toBeCloseTo(expected, 10);
  });
});
