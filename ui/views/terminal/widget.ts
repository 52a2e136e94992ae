// The terminal widget's configuration: font, scrollback and the colours taken from the theme.

import type { ITerminalOptions, ITheme } from '@xterm/xterm';

export const terminalFont = "'Geist Mono Variable', ui-monospace, monospace";
export const terminalFontSize = 13;

/** Everything but the colours, which follow the theme. */
export const terminalOptions: ITerminalOptions = {
  cursorBlink: true,
  fontFamily: terminalFont,
  fontSize: terminalFontSize,
  scrollback: 5000,
};

/** The widget's colours from the theme variables now on the root element. */
export function terminalTheme(root: Element = document.documentElement): ITheme {
  const style = getComputedStyle(root);
  const variable = (name: string) => style.getPropertyValue(name).trim();
  const text = variable('--text');
  return {
    background: variable('--deep'),
    foreground: text,
    cursor: text,
    selectionBackground: 'rgba(128, 128, 128, 0.35)',
  };
}

/** Waits (briefly) for the terminal font, so the widget measures its cells in the real font. */
export async function terminalFontReady(): Promise<void> {
  const fonts = (globalThis as { document?: Document }).document?.fonts;
  if (!fonts) return;
  const font = `${terminalFontSize}px ${terminalFont}`;
  if (fonts.check(font)) return;
  await Promise.race([fonts.load(font).catch(() => []), new Promise((resolve) => setTimeout(resolve, 1000))]);
}
