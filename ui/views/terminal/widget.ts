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

/**
 * The sixteen terminal colours on a light background. The widget's own are made for a dark one:
 * its yellow, white and bright greens and cyans all but vanish on a light background, and git
 * prints hashes and tags in yellow. These come from the theme's text, status and lane colours.
 */
const lightAnsi: Record<string, string> = {
  black: '--text',
  red: '--neg',
  green: '--lane-2',
  yellow: '--lane-3',
  blue: '--lane-1',
  magenta: '--lane-4',
  cyan: '--lane-5',
  white: '--text-3',
  brightBlack: '--text-2',
  brightRed: '--neg',
  brightGreen: '--lane-2',
  brightYellow: '--warn',
  brightBlue: '--lane-1',
  brightMagenta: '--lane-6',
  brightCyan: '--lane-5',
  brightWhite: '--text-2',
};

/** The widget's colours from the theme's variables (and its `color-scheme`), read by `read`. */
export function terminalColors(read: (name: string) => string): ITheme {
  const text = read('--text');
  const theme: ITheme = {
    background: read('--deep'),
    foreground: text,
    cursor: text,
    selectionBackground: 'rgba(128, 128, 128, 0.35)',
  };
  if (read('color-scheme') === 'light') {
    const ansi = theme as Record<string, string>;
    for (const [colour, variable] of Object.entries(lightAnsi)) ansi[colour] = read(variable);
  }
  return theme;
}

/** The widget's colours from the theme variables now on the root element. */
export function terminalTheme(root: Element = document.documentElement): ITheme {
  const style = getComputedStyle(root);
  return terminalColors((name) => style.getPropertyValue(name).trim());
}

/** Waits (briefly) for the terminal font, so the widget measures its cells in the real font. */
export async function terminalFontReady(): Promise<void> {
  const fonts = (globalThis as { document?: Document }).document?.fonts;
  if (!fonts) return;
  const font = `${terminalFontSize}px ${terminalFont}`;
  if (fonts.check(font)) return;
  await Promise.race([fonts.load(font).catch(() => []), new Promise((resolve) => setTimeout(resolve, 1000))]);
}
