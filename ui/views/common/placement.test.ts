import { describe, expect, it } from 'vitest';
import { placeBox } from './placement';

describe('placeBox', () => {
  // A 220 × 300 menu in a 1360 × 860 window.
  it.each([
    ['opens at the pointer', 100, 100, { left: 100, top: 100 }],
    ['20 px from the right edge: right edge 8 px inside', 1340, 100, { left: 1360 - 220 - 8, top: 100 }],
    ['near the bottom: moved up, not flipped', 100, 800, { left: 100, top: 860 - 300 - 8 }],
    ['bottom-right corner: both', 1359, 859, { left: 1132, top: 552 }],
    ['at the very top-left: the margin', 0, 0, { left: 8, top: 8 }],
    ['exactly fitting at the edge stays', 1132, 552, { left: 1132, top: 552 }],
  ])('%s', (_, x, y, expected) => {
    expect(placeBox(x, y, 220, 300, 1360, 860)).toEqual(expected);
  });

  it('sticks to the top-left margin when the box is larger than the window', () => {
    expect(placeBox(500, 400, 2000, 1200, 960, 600)).toEqual({ left: 8, top: 8 });
  });
});
