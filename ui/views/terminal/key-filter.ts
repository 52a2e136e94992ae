// Which Ctrl shortcuts the terminal keeps for copy and paste, and which reach the shell.

/** The parts of a keyboard event the filter reads. */
export interface TerminalKey {
  type: string;
  key: string;
  /** The physical key ("KeyC"), which names the letter when the layout is not a Latin one. */
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/**
 * - `copy`: copy the selection (empty text when there is none) and clear it; the shell gets nothing.
 * - `paste`: the widget leaves the key alone, so the page's own paste delivers the clipboard as input.
 * - `widget`: the widget handles the key as usual (Ctrl+C then sends the interrupt).
 */
export type TerminalKeyAction = 'copy' | 'paste' | 'widget';

/** The Latin letter of the key: its own text, else its physical position (Ctrl+С on a Russian layout). */
function letterOf(event: TerminalKey): string | null {
  if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase();
  const m = /^Key([A-Z])$/.exec(event.code);
  return m ? m[1].toLowerCase() : null;
}

/** What a key event in the terminal does; only key-down with Ctrl (and no Alt or Meta) is filtered. */
export function terminalKeyAction(event: TerminalKey, hasSelection: boolean): TerminalKeyAction {
  if (event.type !== 'keydown' || !event.ctrlKey || event.altKey || event.metaKey) return 'widget';
  const letter = letterOf(event);
  if (letter === 'c' && (event.shiftKey || hasSelection)) return 'copy';
  if (letter === 'v') return 'paste';
  return 'widget';
}
