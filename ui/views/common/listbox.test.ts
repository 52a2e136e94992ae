import { describe, expect, it } from 'vitest';
import { isTextField, listboxMove, optionAttributes, scrollToRow } from './listbox';
import { paneStep } from './panes';

describe('listboxMove', () => {
  it.each([
    ['ArrowDown', 3, 10, 4],
    ['ArrowUp', 3, 10, 2],
    ['ArrowDown at the end stays (no wrap)', 9, 10, 9],
    ['ArrowUp at the start stays (no wrap)', 0, 10, 0],
    ['Home', 7, 10, 0],
    ['End', 2, 10, 9],
    ['PageDown', 2, 100, 12],
    ['PageDown near the end', 95, 100, 99],
    ['PageUp near the start', 4, 100, 0],
    ['ArrowDown with nothing selected', -1, 10, 0],
    ['ArrowUp with nothing selected', -1, 10, 0],
    ['End with nothing selected', -1, 10, 9],
    ['ArrowDown past a list that shrank', 40, 10, 0],
    ['Enter is not a move', 3, 10, null],
    ['x is not a move', 3, 10, null],
    ['ArrowDown in an empty list', -1, 0, null],
  ])('%s', (name, index, count, expected) => {
    expect(listboxMove(name.split(' ')[0], index, count)).toBe(expected);
  });

  it('uses the given page size, at least one row', () => {
    expect(listboxMove('PageDown', 0, 100, 25)).toBe(25);
    expect(listboxMove('PageDown', 0, 100, 0)).toBe(1);
  });
});

describe('rows of a virtual list', () => {
  it('say their position and the list size', () => {
    expect(optionAttributes(2, 2000, true)).toEqual({ role: 'option', 'aria-selected': true, 'aria-posinset': 3, 'aria-setsize': 2000 });
  });

  it.each([
    ['visible: unchanged', 5, 0, 0],
    ['above: scrolls up to its top', 2, 200, 56],
    ['below: scrolls until its bottom shows', 20, 0, 21 * 28 - 280],
    ['partly below', 9, 0, 10 * 28 - 280],
  ])('scrollToRow %s', (_, index, scrollTop, expected) => {
    expect(scrollToRow(index, 28, scrollTop, 280)).toBe(expected);
  });
});

describe('isTextField', () => {
  const element = (tag: string, props: Record<string, unknown> = {}) => ({ tagName: tag.toUpperCase(), isContentEditable: false, ...props }) as unknown as EventTarget;
  it.each([
    [element('input', { type: 'text' }), true],
    [element('input', { type: 'search' }), true],
    [element('input', { type: 'checkbox' }), false],
    [element('textarea'), true],
    [element('select'), true],
    [element('div', { isContentEditable: true }), true],
    [element('button'), false],
    [null, false],
  ])('%#', (target, expected) => {
    expect(isTextField(target)).toBe(expected);
  });
});

describe('paneStep', () => {
  it.each([
    ['ArrowRight', 0, 3, 1],
    ['ArrowRight', 2, 3, null],
    ['ArrowLeft', 1, 3, 0],
    ['ArrowLeft', 0, 3, null],
    ['ArrowDown', 1, 3, null],
    ['ArrowRight', -1, 3, null],
  ])('%s from %d of %d', (key, index, count, expected) => {
    expect(paneStep(key, index, count)).toBe(expected);
  });
});
