import { describe, expect, it } from 'vitest';
import { terminalKeyAction, type TerminalKey, type TerminalKeyAction } from './key-filter';

function key(spec: string, type = 'keydown'): TerminalKey {
  // "Ctrl+Shift+c" or "Ctrl+с@KeyC" (a key text typed on another layout, with its physical key).
  const [combo, code] = spec.split('@');
  const parts = combo.split('+');
  const k = parts[parts.length - 1];
  return {
    type,
    key: k,
    code: code ?? (/^[a-z]$/i.test(k) ? `Key${k.toUpperCase()}` : k),
    ctrlKey: parts.includes('Ctrl'),
    shiftKey: parts.includes('Shift'),
    altKey: parts.includes('Alt'),
    metaKey: parts.includes('Meta'),
  };
}

describe('terminalKeyAction', () => {
  const table: [string, boolean, TerminalKeyAction][] = [
    // Copy: Ctrl+Shift+C always, Ctrl+C only over a selection.
    ['Ctrl+Shift+C', false, 'copy'],
    ['Ctrl+Shift+C', true, 'copy'],
    ['Ctrl+c', true, 'copy'],
    ['Ctrl+c', false, 'widget'], // the interrupt
    ['Ctrl+C', false, 'widget'], // Caps Lock on: still the interrupt
    // Paste: with or without Shift, selection or not.
    ['Ctrl+v', false, 'paste'],
    ['Ctrl+Shift+V', true, 'paste'],
    // A Russian layout: the letters come from the physical keys.
    ['Ctrl+с@KeyC', true, 'copy'],
    ['Ctrl+с@KeyC', false, 'widget'],
    ['Ctrl+м@KeyV', false, 'paste'],
    // Everything else reaches the shell through the widget.
    ['c', true, 'widget'],
    ['Shift+C', true, 'widget'],
    ['Ctrl+d', false, 'widget'],
    ['Ctrl+a', true, 'widget'],
    ['Ctrl+l', false, 'widget'],
    ['Ctrl+Shift+D', false, 'widget'],
    ['Ctrl+Alt+c', true, 'widget'],
    ['Ctrl+Alt+v', false, 'widget'],
    ['Meta+c', true, 'widget'],
    ['Ctrl+Meta+v', false, 'widget'],
    ['Ctrl+Enter', true, 'widget'],
    ['Ctrl+Control', true, 'widget'],
  ];
  it.each(table)('%s with selection %s: %s', (spec, selection, action) => {
    expect(terminalKeyAction(key(spec), selection)).toBe(action);
  });

  it('filters key-down only; the key-up and key-press of a shortcut go to the widget', () => {
    for (const type of ['keyup', 'keypress']) {
      expect(terminalKeyAction(key('Ctrl+Shift+C', type), true)).toBe('widget');
      expect(terminalKeyAction(key('Ctrl+v', type), false)).toBe('widget');
    }
  });
});
