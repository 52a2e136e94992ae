// The arithmetic behind every drag handle: a pointer offset turned into a pane size or share.

/** What one drag fixes when it starts. */
export interface SplitterDrag {
  /** The bound value when the drag started. */
  start: number;
  /** The pointer's coordinate on the splitter's axis when the drag started. */
  origin: number;
  /**
   * Pointer pixels per unit of value: 1 for pixel sizes, -1 for sizes that grow as the pointer
   * moves up or left, a pane's size in pixels for a share of it.
   */
  divisor: number;
  min: number;
  /** Read once, when the drag starts. */
  max: number;
}

/** The value for the pointer at `pointer`: whole pixels for a divisor of ±1, kept within the bounds. */
export function dragValue(drag: SplitterDrag, pointer: number): number {
  let candidate = drag.start + (pointer - drag.origin) / drag.divisor;
  if (Math.abs(drag.divisor) === 1) candidate = Math.round(candidate);
  return clamp(candidate, drag.min, drag.max);
}

/** The larger of `min` and the smaller of `max` and the value; `min` wins when the bounds cross. */
export function clamp(value: number, min: number, max: number): number {
  return Math.max(min, Math.min(max, value));
}

/** Pointer pixels one arrow key press stands for. */
export const keyStepPixels = 16;

/**
 * The value after a key on a focused splitter, or null for a key it ignores. Arrows move the handle
 * by `keyStepPixels` in their direction (the direction that matches the axis), Home and End go to the
 * bounds; like a drag, the result stays within the bounds.
 */
export function keyValue(key: string, axis: 'x' | 'y', value: number, divisor: number, min: number, max: number): number | null {
  const forward = axis === 'x' ? 'ArrowRight' : 'ArrowDown';
  const back = axis === 'x' ? 'ArrowLeft' : 'ArrowUp';
  if (key === 'Home') return min;
  if (key === 'End') return max;
  if (key !== forward && key !== back) return null;
  const drag: SplitterDrag = { start: value, origin: 0, divisor, min, max };
  return dragValue(drag, key === forward ? keyStepPixels : -keyStepPixels);
}
