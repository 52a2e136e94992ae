// Where a popup box goes: at the pointer, pushed back inside the window.

/** The gap kept between a popup and the window's edges. */
export const edgeMargin = 8;

export interface Placement {
  left: number;
  top: number;
}

/**
 * The box opens at (x, y); where it would overflow the window it moves back inside with
 * `edgeMargin` to spare, and a box larger than the window sticks to the top-left margin.
 */
export function placeBox(x: number, y: number, width: number, height: number, viewWidth: number, viewHeight: number): Placement {
  return {
    left: Math.max(edgeMargin, Math.min(x, viewWidth - width - edgeMargin)),
    top: Math.max(edgeMargin, Math.min(y, viewHeight - height - edgeMargin)),
  };
}
