// Colour palettes and the CSS custom properties every view's styles read.

import type { HostClient } from './host';
import type { StringKey } from '../strings/en';

export type Mode = 'dark' | 'light';
export type ModeSetting = Mode | 'system';
export type RampName = 'graphite' | 'warm' | 'ink';
export type PaletteId = 'ibis' | 'taiga' | 'fjord' | 'cedar';

const hexColor = /^#[0-9a-fA-F]{6}$/;

/** Text needs 4.5:1 on what it is drawn on. */
export const textContrast = 4.5;

/** The seven neutral colours of one ramp in one mode, by CSS variable. */
export interface RampColors {
  '--deep': string;
  '--bg': string;
  '--card': string;
  '--raised': string;
  '--text': string;
  '--text-2': string;
  '--text-3': string;
}

function ramp(
  deep: string,
  bg: string,
  card: string,
  raised: string,
  text: string,
  text2: string,
  text3: string,
): RampColors {
  return { '--deep': deep, '--bg': bg, '--card': card, '--raised': raised, '--text': text, '--text-2': text2, '--text-3': text3 };
}

/** The surfaces text is drawn on: the sidebar, the views, cards and dialogs, fields and hovered rows. */
export function surfaces(colors: RampColors): string[] {
  // A hovered row on the deepest surface is the darkest (light) or lightest (dark) place text sits.
  const hovered = hex(channels(colors['--deep']).map((c, i) => Math.round(c * 0.95 + channels(colors['--text'])[i] * 0.05)));
  return [colors['--deep'], colors['--bg'], colors['--card'], colors['--raised'], hovered];
}

/** The ramp with each text colour moved just far enough to read as body text on every surface. */
function readable(colors: RampColors, mode: Mode): RampColors {
  const on = surfaces(colors);
  return {
    ...colors,
    '--text': fitText(colors['--text'], on, mode),
    '--text-2': fitText(colors['--text-2'], on, mode),
    '--text-3': fitText(colors['--text-3'], on, mode),
  };
}

export const ramps: Record<RampName, Record<Mode, RampColors>> = {
  graphite: {
    dark: ramp('#0f0f10', '#141415', '#19191b', '#232325', '#ededed', '#a1a1a6', '#85858b'),
    light: readable(ramp('#f4f4f5', '#fafafa', '#ffffff', '#ececee', '#171717', '#525252', '#737373'), 'light'),
  },
  warm: {
    dark: ramp('#12110f', '#161513', '#1c1a18', '#262421', '#efe9de', '#aaa398', '#8a847a'),
    light: readable(ramp('#efe9df', '#f7f4ee', '#fdfbf7', '#e8e1d5', '#1f1b16', '#5e554a', '#7b7266'), 'light'),
  },
  ink: {
    dark: ramp('#07080d', '#0b0d14', '#11141c', '#1a1e28', '#eef0f5', '#a3a9b8', '#7a8296'),
    light: readable(ramp('#eceff4', '#f5f7fa', '#ffffff', '#e3e7ee', '#111827', '#4b5565', '#6b7487'), 'light'),
  },
};

export interface Palette {
  id: PaletteId;
  ramp: RampName;
  accent: string;
  /** The string key of the name shown in the settings. */
  name: StringKey;
}

/** In settings order; the first is the default and the fallback for an unknown id. */
export const palettes: readonly Palette[] = [
  { id: 'ibis', ramp: 'graphite', accent: '#f0803c', name: 'palette.ibis' },
  { id: 'taiga', ramp: 'graphite', accent: '#6fae7c', name: 'palette.taiga' },
  { id: 'fjord', ramp: 'ink', accent: '#5b9dee', name: 'palette.fjord' },
  { id: 'cedar', ramp: 'warm', accent: '#d9a441', name: 'palette.cedar' },
];

/** The palette that takes its accent from the operating system and always follows its mode. */
export const systemPalette = 'system';
export const systemPaletteRamp: RampName = 'graphite';
export const systemPaletteName: StringKey = 'settings.paletteSystem';

/** Lane colours 1 to 7 by mode (lane colour 0 is always the accent). */
export const laneColors: Record<Mode, readonly string[]> = {
  dark: ['#5b9dee', '#4cc38a', '#d9a441', '#e5689b', '#45b8c4', '#a78bda', '#9aa86a'],
  light: ['#2f6fc4', '#16874f', '#a8740f', '#c23a74', '#0f8391', '#7a5cc0', '#66752f'],
};

export interface StatusColors {
  '--pos': string;
  '--neg': string;
  '--warn': string;
}

export const statusColors: Record<Mode, StatusColors> = {
  dark: { '--pos': '#4cc38a', '--neg': '#e5484d', '--warn': '#f0b44c' },
  light: { '--pos': '#16a34a', '--neg': '#dc2626', '--warn': '#b45309' },
};

/** The status colours as the ramp's text reads them (they colour file codes and messages). */
export function readableStatus(status: StatusColors, colors: RampColors, mode: Mode): StatusColors {
  const on = surfaces(colors);
  return {
    '--pos': fitText(status['--pos'], on, mode),
    '--neg': fitText(status['--neg'], on, mode),
    '--warn': fitText(status['--warn'], on, mode),
  };
}

/** Marks that are not text (the changed words of a diff line) need 3:1 on what is around them. */
export const markContrast = 3;

/** How strongly an added or removed diff line is tinted with its status colour, and its changed words. */
export const lineTintShare = 0.13;
export const wordTintShare = 0.3;

/** `color` at `share` over `surface`, as CSS `color-mix(in srgb, color share, surface)` draws it. */
export function mixOver(color: string, share: number, surface: string): string {
  const top = channels(color);
  const under = channels(surface);
  return hex(top.map((c, i) => Math.round(c * share + under[i] * (1 - share))));
}

export interface WordColors {
  '--word-add': string;
  '--word-del': string;
  '--word-add-bg': string;
  '--word-del-bg': string;
}

/**
 * The changed words of a diff line: a deeper tint of the line's status colour behind them (drawn
 * over the card the diff sits on) and a line under them in the status colour, moved until it reaches
 * 3:1 on the line's tint and on the words' own tint, on every surface a diff is shown on.
 */
export function wordColors(status: StatusColors, colors: RampColors, mode: Mode): WordColors {
  const card = colors['--card'];
  const one = (color: string) => {
    const on = [colors['--bg'], card].map((s) => mixOver(color, lineTintShare, s));
    const bg = mixOver(color, wordTintShare, card);
    return { mark: fitText(color, [...on, bg], mode, markContrast), bg };
  };
  const add = one(status['--pos']);
  const del = one(status['--neg']);
  return { '--word-add': add.mark, '--word-del': del.mark, '--word-add-bg': add.bg, '--word-del-bg': del.bg };
}

const darkText = '#141415';

function channels(color: string): [number, number, number] {
  if (!hexColor.test(color)) throw new Error(`Not a colour: ${color}`);
  return [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16)) as [number, number, number];
}

function hex(rgb: readonly number[]): string {
  return '#' + rgb.map((c) => c.toString(16).padStart(2, '0')).join('');
}

/**
 * Channel c moved t tenths toward target, rounded to the nearest whole number with halves to
 * the even one (so #0000ff 30 % toward white is #4c4cff). Integer arithmetic keeps halves exact.
 */
function mixTenths(c: number, target: number, t: number): number {
  const n = c * (10 - t) + target * t;
  const q = Math.floor(n / 10);
  const r = n - q * 10;
  return r > 5 || (r === 5 && q % 2 === 1) ? q + 1 : q;
}

/** WCAG 2 relative luminance of "#rrggbb". */
export function relativeLuminance(color: string): number {
  const [r, g, b] = channels(color).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** WCAG 2 contrast ratio of two colours, from 1 to 21. */
export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** White or near-black text on the accent, whichever contrasts more (a tie gives the dark one). */
export function textOnAccent(accent: string): string {
  const l = relativeLuminance(accent);
  const d = relativeLuminance(darkText);
  return 1.05 / (l + 0.05) > (l + 0.05) / (d + 0.05) ? '#ffffff' : darkText;
}

/** The accent, or its first 10 % step toward white (dark) or black (light) that reaches 3:1. */
export function fitAccent(background: string, accent: string, mode: Mode): string {
  const target = mode === 'dark' ? 255 : 0;
  const base = channels(accent);
  let current = accent;
  for (let t = 0; t <= 10 && contrastRatio(current, background) < 3; t++) {
    current = hex(base.map((c) => mixTenths(c, target, t)));
  }
  return current;
}

/**
 * The colour, or its first 1 % step toward black (light) or white (dark) that reaches `ratio` on
 * every surface. Mixing with black or white keeps the hue, so a status colour stays recognisable.
 */
export function fitText(color: string, on: readonly string[], mode: Mode, ratio = textContrast): string {
  const target = mode === 'dark' ? 255 : 0;
  const base = channels(color);
  const reads = (c: string) => on.every((bg) => contrastRatio(c, bg) >= ratio);
  for (let t = 0; t <= 100; t++) {
    const n = base.map((c) => Math.round((c * (100 - t) + target * t) / 100));
    const current = hex(n);
    if (reads(current)) return current;
  }
  return hex(base.map(() => target));
}

/** The operating system's accent colour, or null when there is none or it cannot be read. */
export async function readSystemAccent(host: Pick<HostClient, 'systemAccent'>): Promise<string | null> {
  try {
    const accent = await host.systemAccent();
    return typeof accent === 'string' && hexColor.test(accent) ? accent.toLowerCase() : null;
  } catch {
    return null;
  }
}

/** What `applyTheme` writes to and asks; the document's root element and media query by default. */
export interface ThemeTarget {
  root: { style: { setProperty(name: string, value: string): void } };
  prefersDark(): boolean;
}

function documentTarget(): ThemeTarget {
  return {
    root: document.documentElement,
    prefersDark: () => globalThis.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false,
  };
}

/** Resolves the palette and mode settings and sets every theme variable on the root element. */
export function applyTheme(
  palette: string,
  mode: ModeSetting,
  systemAccent: string | null,
  target: ThemeTarget = documentTarget(),
): Mode {
  const system = palette === systemPalette;
  const record = palettes.find((p) => p.id === palette) ?? palettes[0];
  const wanted: ModeSetting = system ? 'system' : mode;
  // Anything but an explicit "dark" or "light" (also a damaged setting) follows the system.
  const resolved: Mode =
    wanted === 'dark' || wanted === 'light' ? wanted : target.prefersDark() ? 'dark' : 'light';
  const colors = ramps[system ? systemPaletteRamp : record.ramp][resolved];
  const systemColor = systemAccent && hexColor.test(systemAccent) ? systemAccent : palettes[0].accent;
  const accent = system ? fitAccent(colors['--bg'], systemColor, resolved) : record.accent;

  // The light surfaces are pale enough that the status hues need darkening to read as text.
  const status = resolved === 'light' ? readableStatus(statusColors.light, colors, 'light') : statusColors.dark;
  const vars: Record<string, string> = {
    ...colors,
    '--accent': accent,
    '--on-accent': textOnAccent(accent),
    '--accent-ink': resolved === 'dark' ? accent : `color-mix(in oklab, ${accent} 72%, black)`,
    ...status,
    ...wordColors(status, colors, resolved),
    '--lane-0': accent,
  };
  laneColors[resolved].forEach((c, i) => (vars[`--lane-${i + 1}`] = c));

  const style = target.root.style;
  for (const [name, value] of Object.entries(vars)) style.setProperty(name, value);
  style.setProperty('color-scheme', resolved);
  return resolved;
}
