import { describe, expect, it } from 'vitest';
import { dragValue } from '../common/splitter';
import { terminalHeightBounds } from './panel-height';

/** A drag of the handle from the panel's bottom edge (pixels, divisor 1), as the splitter does it. */
function dragTo(start: number, dy: number, windowHeight: number): number {
  return dragValue({ start, origin: 500, divisor: 1, min: terminalHeightBounds.min, max: terminalHeightBounds.max(windowHeight) }, 500 + dy);
}

describe('the terminal height drag', () => {
  it.each([
    // start, pointer moved, window height, height
    [320, 100, 860, 420],
    [320, -150.4, 860, 170], // whole pixels
    [320, -250, 860, 120], // stops at 120
    [320, 400, 860, 602], // stops at 70 %
    [320, 400, 857, 600], // 70 % of 857 is 599.9: the nearest whole pixel
    [320, 0, 600, 320],
    [320, 200, 600, 420],
    [320, -1000, 150, 120], // a window too small for both bounds keeps the minimum
  ])('from %d by %d in a window %d high: %d', (start, dy, windowHeight, height) => {
    expect(dragTo(start, dy, windowHeight)).toBe(height);
  });
});
