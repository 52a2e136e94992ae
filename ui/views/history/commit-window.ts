// The commit list's virtual window (built by visibleRange): its sizes, when the next page is asked
// for, and where the list scrolls when the selection changes.

/** Every commit row is this many pixels high. */
export const rowHeight = 32;
/** Rows built above and below the visible ones. */
export const overscan = 8;
/** The next page is asked for once the window comes this close (in rows) to the end. */
export const loadMoreMargin = 8;
/** Used until the list has measured its real height. */
export const initialViewportHeight = 600;

/**
 * Whether the list moved further between two scroll events than the overscan reaches (a fling, a
 * dragged scroll bar): rows built beyond those in sight would then be replaced before they are seen.
 */
export function isFling(previousTop: number, top: number): boolean {
  return Math.abs(top - previousTop) > overscan * rowHeight;
}

/** Whether a window ending at `last` should ask for older commits. */
export function needsMore(last: number, count: number): boolean {
  return count > 0 && last >= count - loadMoreMargin;
}

/**
 * The scroll offset that shows row `index` after the selection moved to it: unchanged (null) when the
 * row is fully in sight or not loaded (-1); otherwise the row a third of the way down.
 */
export function selectionScrollTop(index: number, scrollTop: number, height: number): number | null {
  if (index < 0) return null;
  const top = index * rowHeight;
  if (top >= scrollTop && top + rowHeight <= scrollTop + height) return null;
  return Math.max(0, top - height / 3);
}
