import { describe, expect, it } from 'vitest';
import { dragTo, moveFocus, noSelection, pickOf, pickRow, toggleFocus, type LineSelection } from './line-selection';

// Rows: 0 context, 1-3 changed, 4 context, 5-6 changed, 7 a "\ No newline" note.
const selectable = [false, true, true, true, false, true, true, false];
const at = (selected: number[], anchor: number | null = selected[0] ?? null, focus: number | null = anchor): LineSelection => ({
  selected: new Set(selected),
  anchor,
  focus,
});
const rows = (s: LineSelection) => [...s.selected].sort((a, b) => a - b);

describe('pickRow', () => {
  it.each([
    ['a click chooses one line', at([2, 3], 2), 5, 'only', [5], 5],
    ['Shift+click extends from the anchor over changed lines only', at([2], 2), 6, 'extend', [2, 3, 5, 6], 2],
    ['Shift+click upwards', at([6], 6), 1, 'extend', [1, 2, 3, 5, 6], 6],
    ['Shift+click with no anchor chooses one line', noSelection, 3, 'extend', [3], 3],
    ['Ctrl+click adds a line', at([2], 2), 5, 'toggle', [2, 5], 5],
    ['Ctrl+click removes a chosen line', at([2, 5], 2), 2, 'toggle', [5], 2],
    ['a click on a context line changes nothing', at([2], 2), 4, 'only', [2], 2],
  ] as const)('%s', (_, state, row, how, selected, anchor) => {
    const next = pickRow(state, row, how, selectable);
    expect(rows(next)).toEqual(selected);
    expect(next.anchor).toBe(anchor);
  });

  it.each([
    [{ shiftKey: true, ctrlKey: true, metaKey: false }, 'extend'],
    [{ shiftKey: false, ctrlKey: true, metaKey: false }, 'toggle'],
    [{ shiftKey: false, ctrlKey: false, metaKey: true }, 'toggle'],
    [{ shiftKey: false, ctrlKey: false, metaKey: false }, 'only'],
  ])('modifiers %o pick %s', (event, how) => expect(pickOf(event)).toBe(how));
});

describe('dragTo', () => {
  it.each([
    ['down across a context line', at([1], 1), 5, [1, 2, 3, 5]],
    ['back up to the start', at([1, 2, 3], 1, 3), 1, [1]],
    ['with no anchor it starts there', noSelection, 3, [3]],
  ])('%s', (_, state, row, selected) => expect(rows(dragTo(state, row, selectable))).toEqual(selected));
});

describe('moveFocus', () => {
  it.each([
    ['Down from nothing goes to the first changed line', noSelection, 1, false, [1], 1],
    ['Up from nothing goes to the last changed line', noSelection, -1, false, [6], 6],
    ['Down skips context', at([3]), 1, false, [5], 5],
    ['Up skips context', at([5]), -1, false, [3], 3],
    ['Down at the last changed line stays', at([6]), 1, false, [6], 6],
    ['Up at the first changed line stays', at([1]), -1, false, [1], 1],
    ['Shift+Down extends from the anchor', at([2]), 1, true, [2, 3], 3],
    ['Shift+Down again crosses context', at([2, 3], 2, 3), 1, true, [2, 3, 5], 5],
    ['Shift+Up shrinks back', at([2, 3, 5], 2, 5), -1, true, [2, 3], 3],
    ['Home', at([5]), 'first', false, [1], 1],
    ['Shift+End', at([2]), 'last', true, [2, 3, 5, 6], 6],
  ] as const)('%s', (_, state, step, extend, selected, focus) => {
    const next = moveFocus(state, step, extend, selectable);
    expect(rows(next)).toEqual(selected);
    expect(next.focus).toBe(focus);
  });

  it('a diff without changed lines has nothing to move to', () => {
    expect(moveFocus(noSelection, 1, false, [false, false])).toBe(noSelection);
  });
});

describe('toggleFocus', () => {
  it.each([
    ['Space takes the focused line out', at([2, 3], 2, 3), [2]],
    ['Space puts it back', at([2], 2, 3), [2, 3]],
    ['Space with no focus chooses the first changed line', noSelection, [1]],
  ])('%s', (_, state, selected) => expect(rows(toggleFocus(state, selectable))).toEqual(selected));
});
