// The rows of a long list that are worth building: those in sight plus a few on either side.
// Plain arithmetic on the scroll offset, so every virtual list shares it.

export interface VisibleRangeInput {
  /** How far the viewport is scrolled past the list's first row (negative while the list starts lower). */
  scrollTop: number;
  /** The viewport's height in pixels. */
  height: number;
  rowHeight: number;
  count: number;
  /** Extra rows built above and below the visible ones, so a fast scroll does not show blank space first. */
  overscan: number;
}

/** Rows `start` (inclusive) to `end` (exclusive); `start === end` when none is in sight. */
export interface RowRange {
  start: number;
  end: number;
}

/** The half-open range [start, end) of row indices to render; empty when no row is in sight. */
export function visibleRange({ scrollTop, height, rowHeight, count, overscan }: VisibleRangeInput): RowRange {
  const bottom = scrollTop + height;
  if (count <= 0 || height <= 0 || rowHeight <= 0 || bottom <= 0 || scrollTop >= count * rowHeight) return { start: 0, end: 0 };
  const first = Math.max(0, Math.floor(scrollTop / rowHeight));
  const last = Math.min(count, Math.ceil(bottom / rowHeight));
  return { start: Math.max(0, first - overscan), end: Math.min(count, last + overscan) };
}
