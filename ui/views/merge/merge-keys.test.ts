import { describe, expect, it } from 'vitest';
import { conflictStep } from './merge-keys';

const press = (key: string, mods: Partial<{ shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean }> = {}) => ({
  key,
  shiftKey: false,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  ...mods,
});

describe('conflictStep', () => {
  it.each([
    [press('F7'), 1],
    [press('F7', { shiftKey: true }), -1],
    [press('ArrowDown', { altKey: true }), 1],
    [press('ArrowUp', { altKey: true }), -1],
    [press('ArrowDown'), null],
    [press('ArrowUp', { altKey: true, shiftKey: true }), null],
    [press('F7', { ctrlKey: true }), null],
    [press('F7', { altKey: true }), null],
    [press('F8'), null],
  ])('%j -> %s', (given, step) => expect(conflictStep(given)).toBe(step));
});
