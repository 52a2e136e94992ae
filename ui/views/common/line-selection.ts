// The chosen lines of a diff: rows numbered across all hunks, of which only changed lines can be
// chosen. A click chooses one, Shift extends from the anchor, Ctrl adds or removes one; arrows
// move the focus over changed lines (Shift extends), Space toggles the focused one.

export interface LineSelection {
  readonly selected: ReadonlySet<number>;
  /** Where a Shift range starts. */
  readonly anchor: number | null;
  /** The row the keyboard is on. */
  readonly focus: number | null;
}

export const noSelection: LineSelection = { selected: new Set(), anchor: null, focus: null };

/** Rows that can be chosen between two rows, both included, in either order. */
function range(from: number, to: number, selectable: readonly boolean[]): Set<number> {
  const out = new Set<number>();
  for (let i = Math.min(from, to); i <= Math.max(from, to); i++) if (selectable[i]) out.add(i);
  return out;
}

export type Pick = 'only' | 'extend' | 'toggle';

/** A click (or the start of a drag) on row `row`; the modifier keys choose the kind. */
export function pickRow(state: LineSelection, row: number, how: Pick, selectable: readonly boolean[]): LineSelection {
  if (!selectable[row]) return state;
  if (how === 'extend' && state.anchor !== null) return { selected: range(state.anchor, row, selectable), anchor: state.anchor, focus: row };
  if (how === 'toggle') {
    const selected = new Set(state.selected);
    if (selected.has(row)) selected.delete(row);
    else selected.add(row);
    return { selected, anchor: row, focus: row };
  }
  return { selected: new Set([row]), anchor: row, focus: row };
}

/** A drag from the anchor reaches row `row`. */
export function dragTo(state: LineSelection, row: number, selectable: readonly boolean[]): LineSelection {
  if (state.anchor === null) return pickRow(state, row, 'only', selectable);
  return { selected: range(state.anchor, row, selectable), anchor: state.anchor, focus: row };
}

/** The next row that can be chosen from `from` in direction `step` (+1 or -1), or null at the end. */
function nextRow(from: number, step: 1 | -1, selectable: readonly boolean[]): number | null {
  for (let i = from + step; i >= 0 && i < selectable.length; i += step) if (selectable[i]) return i;
  return null;
}

/**
 * Arrow Up/Down (and Home/End as `to`): the focus goes to the next changed line, stopping at the
 * ends; alone it chooses only that line, with Shift it extends from the anchor.
 */
export function moveFocus(state: LineSelection, step: 1 | -1 | 'first' | 'last', extend: boolean, selectable: readonly boolean[]): LineSelection {
  let row: number | null;
  if (step === 'first') row = nextRow(-1, 1, selectable);
  else if (step === 'last') row = nextRow(selectable.length, -1, selectable);
  else if (state.focus === null) row = nextRow(step === 1 ? -1 : selectable.length, step, selectable);
  else row = nextRow(state.focus, step, selectable) ?? state.focus;
  if (row === null) return state;
  if (extend) {
    const anchor = state.anchor ?? row;
    return { selected: range(anchor, row, selectable), anchor, focus: row };
  }
  return { selected: new Set([row]), anchor: row, focus: row };
}

/** Space: the focused line in or out of the choice. */
export function toggleFocus(state: LineSelection, selectable: readonly boolean[]): LineSelection {
  if (state.focus === null) return moveFocus(state, 1, false, selectable);
  return pickRow(state, state.focus, 'toggle', selectable);
}

/** How a pointer press picks, from its modifier keys. */
export function pickOf(event: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): Pick {
  return event.shiftKey ? 'extend' : event.ctrlKey || event.metaKey ? 'toggle' : 'only';
}
