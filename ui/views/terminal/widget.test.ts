import { describe, expect, it } from 'vitest';
import { applyTheme, contrastRatio, palettes, type Mode } from '../../model/themes';
import { terminalColors } from './widget';

const ansi = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
const names = [...ansi, ...ansi.map((c) => `bright${c[0].toUpperCase()}${c.slice(1)}`)];

/** The theme variables applyTheme sets for a palette and mode, as the widget would read them. */
function themed(palette: string, mode: Mode) {
  const vars = new Map<string, string>();
  applyTheme(palette, mode, null, { root: { style: { setProperty: (n, v) => vars.set(n, v) } }, prefersDark: () => false });
  return terminalColors((name) => vars.get(name) ?? '');
}

describe('terminalColors', () => {
  it.each(palettes.map((p) => p.id))('%s light: every terminal colour stands out from the background (3:1)', (palette) => {
    const theme = themed(palette, 'light') as Record<string, string>;
    for (const name of names) {
      expect(theme[name], name).toMatch(/^#[0-9a-f]{6}$/);
      expect(contrastRatio(theme[name], theme.background), name).toBeGreaterThanOrEqual(3);
    }
  });

  it.each(['light', 'dark'] as const)('%s: background, text and cursor follow the theme', (mode) => {
    const theme = themed('fjord', mode);
    expect(theme.background).toBe(mode === 'light' ? '#eceff4' : '#07080d');
    expect(theme.foreground).toBe(mode === 'light' ? '#111827' : '#eef0f5');
    expect(theme.cursor).toBe(theme.foreground);
  });

  it("keeps the widget's own colours, made for a dark background, in dark mode", () => {
    const theme = themed('ibis', 'dark') as Record<string, string>;
    for (const name of names) expect(theme[name], name).toBeUndefined();
  });
});
