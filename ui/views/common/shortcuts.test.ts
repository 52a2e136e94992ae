import { describe, expect, it } from 'vitest';
import { onShortcut, runShortcut, shortcutFor, stepTab, type KeyPlace, type KeyPress } from './shortcuts';

const press = (key: string, mods: string = ''): KeyPress => ({
  key,
  ctrlKey: mods.includes('ctrl'),
  metaKey: mods.includes('meta'),
  shiftKey: mods.includes('shift'),
  altKey: mods.includes('alt'),
});
const page: KeyPlace = { textField: false, terminal: false, layer: false };
const field: KeyPlace = { ...page, textField: true };
const terminal: KeyPlace = { ...page, terminal: true };
const dialog: KeyPlace = { ...page, layer: true };

describe('shortcutFor', () => {
  it.each([
    ['Ctrl+Tab on the page', press('Tab', 'ctrl'), page, 'nextTab'],
    ['Ctrl+Shift+Tab on the page', press('Tab', 'ctrl shift'), page, 'prevTab'],
    ['Meta+Tab counts as Ctrl', press('Tab', 'meta'), page, 'nextTab'],
    ['Ctrl+Tab in a text field', press('Tab', 'ctrl'), field, 'nextTab'],
    ['Ctrl+Tab in the terminal', press('Tab', 'ctrl'), terminal, 'nextTab'],
    ['Meta+Tab in the terminal is the shell\'s', press('Tab', 'meta'), terminal, null],
    ['Ctrl+Tab with a dialog open', press('Tab', 'ctrl'), dialog, null],
    ['plain Tab moves focus', press('Tab'), page, null],
    ['Ctrl+PageDown', press('PageDown', 'ctrl'), page, 'nextTab'],
    ['Ctrl+PageUp', press('PageUp', 'ctrl'), field, 'prevTab'],
    ['Ctrl+PageUp in the terminal is the shell\'s', press('PageUp', 'ctrl'), terminal, null],
    ['Ctrl+A on the page selects all files', press('a', 'ctrl'), page, 'selectAll'],
    ['Ctrl+A with Caps Lock', press('A', 'ctrl'), page, 'selectAll'],
    ['Meta+A', press('a', 'meta'), page, 'selectAll'],
    ['Ctrl+A in a text field selects its text', press('a', 'ctrl'), field, null],
    ['Ctrl+A in the terminal is the shell\'s', press('a', 'ctrl'), terminal, null],
    ['Ctrl+A with a dialog open', press('a', 'ctrl'), dialog, null],
    ['Ctrl+Shift+A', press('A', 'ctrl shift'), page, null],
    ['Ctrl+Alt+Tab', press('Tab', 'ctrl alt'), page, null],
    ['a alone', press('a'), page, null],
    ['Ctrl+Z on the page undoes the last action', press('z', 'ctrl'), page, 'undo'],
    ['Ctrl+Shift+Z redoes', press('Z', 'ctrl shift'), page, 'redo'],
    ['Ctrl+Y redoes', press('y', 'ctrl'), page, 'redo'],
    ['Ctrl+Z in a text field is its own undo', press('z', 'ctrl'), field, null],
    ['Ctrl+Z in the terminal is the shell\'s', press('z', 'ctrl'), terminal, null],
    ['Ctrl+Z with a dialog open', press('z', 'ctrl'), dialog, null],
    ['Ctrl+Shift+P opens the palette', press('P', 'ctrl shift'), page, 'palette'],
    ['Ctrl+Shift+P in a text field', press('P', 'ctrl shift'), field, 'palette'],
    ['Ctrl+Shift+P in the terminal', press('P', 'ctrl shift'), terminal, 'palette'],
    ['F1 opens the palette', press('F1'), field, 'palette'],
    ['F1 with a dialog open', press('F1'), dialog, null],
    ['Ctrl+P alone is not the palette', press('p', 'ctrl'), page, null],
    ['? lists the shortcuts', press('?', 'shift'), page, 'shortcuts'],
    ['? in a text field is typed', press('?', 'shift'), field, null],
    ['? in the terminal is the shell\'s', press('?', 'shift'), terminal, null],
    ['F5 refreshes', press('F5'), page, 'refresh'],
    ['F5 in a text field', press('F5'), field, 'refresh'],
    ['Ctrl+R refreshes', press('r', 'ctrl'), page, 'refresh'],
    ['Meta+R refreshes', press('R', 'meta'), field, 'refresh'],
    ['F5 in the terminal is the program\'s', press('F5'), terminal, null],
    ['Ctrl+R in the terminal searches the shell\'s history', press('r', 'ctrl'), terminal, null],
    ['F5 with a dialog open', press('F5'), dialog, null],
    ['Ctrl+Shift+R', press('R', 'ctrl shift'), page, null],
    ['r alone', press('r'), page, null],
  ])('%s', (_, key, place, expected) => {
    expect(shortcutFor(key, place)).toBe(expected);
  });
});

describe('stepTab', () => {
  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [-1, 3, 1, 0],
    [-1, 3, -1, 2],
    [0, 1, 1, null],
    [-1, 0, 1, null],
  ] as const)('from %d of %d by %d', (active, count, step, expected) => {
    expect(stepTab(active, count, step)).toBe(expected);
  });
});

describe('onShortcut', () => {
  it('runs the handlers of the mounted views until they leave', () => {
    const calls: string[] = [];
    expect(runShortcut('selectAll')).toBe(false);
    const off = onShortcut('selectAll', () => calls.push('changes'));
    expect(runShortcut('selectAll')).toBe(true);
    off();
    expect(runShortcut('selectAll')).toBe(false);
    expect(calls).toEqual(['changes']);
  });
});
