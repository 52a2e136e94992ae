// The keyboard shortcuts that are not tied to one focused control, and where each one applies.
// Keys inside a focused list, menu, dialog or the commit box are handled by those controls.

import { isTextField } from './listbox';

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/** Where the focus is when a key is pressed. */
export interface KeyPlace {
  /** A text field, text area or select has the focus. */
  textField: boolean;
  /** The terminal has the focus (its keys go to the shell). */
  terminal: boolean;
  /** A dialog or a context menu is open. */
  layer: boolean;
}

export type Shortcut = 'nextTab' | 'prevTab' | 'selectAll' | 'undo' | 'redo' | 'palette' | 'shortcuts' | 'refresh';

/**
 * The shortcut a key press means at a place, or null. Meta counts as Ctrl outside the terminal.
 * - Ctrl+Tab / Ctrl+Shift+Tab: next / previous repository tab, everywhere (also in a text field
 *   and the terminal, where Ctrl+Tab means nothing) unless a dialog or menu is open.
 * - Ctrl+PageDown / Ctrl+PageUp: the same, but not in the terminal, whose programs may use them.
 * - Ctrl+A: every file of the changed-file list, outside text fields and the terminal, with no
 *   dialog open.
 * - Ctrl+Z / Ctrl+Shift+Z (and Ctrl+Y): undo / redo the app's last action, outside text fields (whose
 *   own undo they are) and the terminal, with no dialog open.
 * - Ctrl+Shift+P and F1: the command palette, everywhere (also in the terminal) with no dialog open.
 * - ?: the keyboard shortcuts, outside text fields and the terminal.
 * - F5 and Ctrl+R: refresh the active tab (instead of reloading the page), outside the terminal,
 *   whose programs use both.
 */
export function shortcutFor(press: KeyPress, place: KeyPlace): Shortcut | null {
  if (place.layer || press.altKey) return null;
  if (press.key === 'F1' && !press.ctrlKey && !press.metaKey && !press.shiftKey) return 'palette';
  if (press.key === '?' && !press.ctrlKey && !press.metaKey) return place.textField || place.terminal ? null : 'shortcuts';
  const ctrl = press.ctrlKey || (press.metaKey && !place.terminal);
  if (!place.terminal && !press.shiftKey && (press.key === 'F5' || (ctrl && (press.key === 'r' || press.key === 'R'))))
    return 'refresh';
  if (!ctrl) return null;
  if (press.key === 'Tab') return press.shiftKey ? 'prevTab' : 'nextTab';
  if (press.shiftKey && (press.key === 'P' || press.key === 'p')) return 'palette';
  if (!place.terminal && !place.textField) {
    if (press.key === 'z' || press.key === 'Z') return press.shiftKey ? 'redo' : 'undo';
    if (!press.shiftKey && (press.key === 'y' || press.key === 'Y')) return 'redo';
  }
  if (press.shiftKey) return null;
  if (!place.terminal && press.key === 'PageDown') return 'nextTab';
  if (!place.terminal && press.key === 'PageUp') return 'prevTab';
  if (!place.terminal && !place.textField && (press.key === 'a' || press.key === 'A')) return 'selectAll';
  return null;
}

/** The attribute that marks the terminal's element. */
export const terminalAttribute = 'data-terminal';

/** Reads the place of the focused element. */
export function placeOf(target: EventTarget | null, layer: boolean): KeyPlace {
  const element = target as Element | null;
  const terminal = !!element && typeof element.closest === 'function' && element.closest(`[${terminalAttribute}]`) !== null;
  return { textField: !terminal && isTextField(target), terminal, layer };
}

/**
 * The tab index a step of +1 or -1 leads to, wrapping round as browsers do; with none active (-1)
 * forward is the first tab and back the last. Null when the step changes nothing.
 */
export function stepTab(active: number, count: number, step: 1 | -1): number | null {
  if (count === 0) return null;
  if (active < 0) return step === 1 ? 0 : count - 1;
  const next = (active + step + count) % count;
  return next === active ? null : next;
}

type Handler = () => void;
const handlers = new Map<Shortcut, Set<Handler>>();

/** A view takes a shortcut while it is mounted (the changes view takes `selectAll`). */
export function onShortcut(shortcut: Shortcut, handler: Handler): () => void {
  let set = handlers.get(shortcut);
  if (!set) handlers.set(shortcut, (set = new Set()));
  set.add(handler);
  return () => set.delete(handler);
}

/** Runs the handlers of a shortcut; false when nobody took it. */
export function runShortcut(shortcut: Shortcut): boolean {
  const set = handlers.get(shortcut);
  if (!set || set.size === 0) return false;
  for (const handler of [...set]) handler();
  return true;
}
