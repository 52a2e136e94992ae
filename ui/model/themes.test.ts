import { describe, expect, it } from 'vitest';
import {
  applyTheme,
  contrastRatio,
  fitAccent,
  fitText,
  laneColors,
  lineTintShare,
  mixOver,
  palettes,
  ramps,
  readableStatus,
  readSystemAccent,
  relativeLuminance,
  statusColors,
  surfaces,
  textOnAccent,
  wordColors,
  type Mode,
  type ThemeTarget,
} from './themes';

function fakeRoot(dark: boolean) {
  const vars: Record<string, string> = {};
  const target: ThemeTarget = {
    root: { style: { setProperty: (name, value) => void (vars[name] = value) } },
    prefersDark: () => dark,
  };
  return { vars, target };
}

describe('colour functions', () => {
  it('measure WCAG luminance and contrast', () => {
    expect(relativeLuminance('#000000')).toBe(0);
    expect(relativeLuminance('#ffffff')).toBeCloseTo(1, 10);
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 10);
    expect(contrastRatio('#f0803c', '#fafafa')).toBeCloseTo(2.56, 2);
    expect(contrastRatio('#d87336', '#fafafa')).toBeCloseTo(3.13, 2);
    expect(contrastRatio('#fafafa', '#f0803c')).toBe(contrastRatio('#f0803c', '#fafafa'));
  });

  it('puts dark text on every palette accent, white on a deep one', () => {
    for (const p of palettes) expect(textOnAccent(p.accent)).toBe('#141415');
    expect(textOnAccent('#0000ff')).toBe('#ffffff');
  });

  it.each([
    ['#fafafa', '#f0803c', 'light', '#d87336'],
    ['#141415', '#f0803c', 'dark', '#f0803c'],
    ['#141415', '#0000ff', 'dark', '#4c4cff'],
    ['#fafafa', '#fafafa', 'light', '#7d7d7d'],
    ['#ffffff', '#ffffff', 'dark', '#ffffff'],
  ] as const)('fitAccent on %s of %s (%s) gives %s', (bg, accent, mode, want) => {
    const got = fitAccent(bg, accent, mode);
    expect(got).toBe(want);
    if (want !== '#ffffff') expect(contrastRatio(got, bg)).toBeGreaterThanOrEqual(3);
  });

  it('refuses what is not a #rrggbb colour', () => {
    expect(() => relativeLuminance('red')).toThrow(/Not a colour/);
  });
});

describe('readSystemAccent', () => {
  it.each([
    ['#3584E4', '#3584e4'],
    [null, null],
    ['blue', null],
  ])('host answer %j gives %j', async (answer, want) => {
    await expect(readSystemAccent({ systemAccent: async () => answer })).resolves.toBe(want);
  });

  it('a failing command counts as no accent', async () => {
    await expect(readSystemAccent({ systemAccent: () => Promise.reject('ServiceUnknown') })).resolves.toBeNull();
  });
});

describe('applyTheme', () => {
  it('sets every variable of a palette in the given mode', () => {
    const { vars, target } = fakeRoot(true);
    expect(applyTheme('fjord', 'light', null, target)).toBe('light');
    expect(vars).toEqual({
      ...ramps.ink.light,
      '--accent': '#5b9dee',
      '--on-accent': '#141415',
      '--accent-ink': 'color-mix(in oklab, #5b9dee 72%, black)',
      '--pos': '#107535',
      '--neg': '#c62222',
      '--warn': '#a64c08',
      ...wordColors({ '--pos': '#107535', '--neg': '#c62222', '--warn': '#a64c08' }, ramps.ink.light, 'light'),
      '--lane-0': '#5b9dee',
      ...Object.fromEntries(laneColors.light.map((c, i) => [`--lane-${i + 1}`, c])),
      'color-scheme': 'light',
    });
  });

  it('dark mode uses the accent itself as accent ink', () => {
    const { vars, target } = fakeRoot(false);
    applyTheme('cedar', 'dark', null, target);
    expect(vars['--bg']).toBe('#161513');
    expect(vars['--accent-ink']).toBe('#d9a441');
    expect(vars['--lane-1']).toBe('#5b9dee');
    expect(vars['--pos']).toBe('#4cc38a');
    expect(vars['color-scheme']).toBe('dark');
  });

  it.each([
    ['unknown id', 'no-such', 'dark', null, false, 'dark', '#f0803c', '#141415'],
    ['mode from the system', 'taiga', 'system', null, true, 'dark', '#6fae7c', '#141415'],
    ['system palette, light, no accent', 'system', 'dark', null, false, 'light', '#d87336', '#fafafa'],
    ['system palette, dark, no accent', 'system', 'light', null, true, 'dark', '#f0803c', '#141415'],
    ['system palette, dark, blue accent', 'system', 'light', '#0000ff', true, 'dark', '#4c4cff', '#141415'],
  ] as const)('%s', (_, palette, mode, accent, prefersDark, resolved, wantAccent, bg) => {
    const { vars, target } = fakeRoot(prefersDark);
    expect(applyTheme(palette, mode, accent, target)).toBe(resolved);
    expect(vars['--accent']).toBe(wantAccent);
    expect(vars['--lane-0']).toBe(wantAccent);
    expect(vars['--bg']).toBe(bg);
    expect(vars['color-scheme']).toBe(resolved);
  });
});

/** Hue in degrees of "#rrggbb" (0 for a grey). */
function hue(color: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  if (d === 0) return 0;
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}

describe('light palettes read', () => {
  it.each([
    // A grey muted text just short of 4.5:1 on the sidebar's surface, a red, one that already reads.
    ['#737373', ramps.graphite.light, '#696969'],
    ['#dc2626', ramps.graphite.light, '#ca2323'],
    ['#171717', ramps.graphite.light, '#171717'],
  ] as const)('fitText moves %s the least amount to 4.5:1, keeping its hue', (color, ramp, want) => {
    const on = surfaces(ramp);
    const got = fitText(color, on, 'light');
    expect(got).toBe(want);
    expect(Math.min(...on.map((bg) => contrastRatio(got, bg)))).toBeGreaterThanOrEqual(4.5);
    expect(Math.abs(hue(got) - hue(color))).toBeLessThan(1.5);
  });

  it.each(Object.keys(ramps) as (keyof typeof ramps)[])('the %s ramp\'s text and status colours reach 4.5:1 on every surface', (name) => {
    const colors = ramps[name].light;
    const status = readableStatus(statusColors.light, colors, 'light');
    const text = [colors['--text'], colors['--text-2'], colors['--text-3'], ...Object.values(status)];
    for (const fg of text) for (const bg of surfaces(colors)) expect(contrastRatio(fg, bg), `${fg} on ${bg}`).toBeGreaterThanOrEqual(4.5);
    // Least amount: each status colour one step lighter would not reach it.
    for (const [key, fg] of Object.entries(status)) {
      const lighter = '#' + [1, 3, 5].map((i) => Math.min(255, parseInt(fg.slice(i, i + 2), 16) + 3).toString(16).padStart(2, '0')).join('');
      if (fg !== statusColors.light[key as keyof typeof status]) {
        expect(Math.min(...surfaces(colors).map((bg) => contrastRatio(lighter, bg)))).toBeLessThan(4.5);
      }
    }
  });

  it('leaves the dark palettes as they are', () => {
    const { vars, target } = fakeRoot(true);
    applyTheme('ibis', 'dark', null, target);
    expect(vars['--neg']).toBe(statusColors.dark['--neg']);
    expect(vars['--text-3']).toBe('#85858b');
  });
});

describe('changed words in a diff line', () => {
  it('mixes as CSS color-mix in sRGB does', () => {
    expect(mixOver('#ffffff', 0.5, '#000000')).toBe('#808080');
    expect(mixOver('#4cc38a', 0.13, '#19191b')).toBe('#202f29');
    expect(mixOver('#123456', 1, '#ffffff')).toBe('#123456');
  });

  const cases = (Object.keys(ramps) as (keyof typeof ramps)[]).flatMap((name) => (['dark', 'light'] as Mode[]).map((mode) => [name, mode] as const));
  it.each(cases)('the %s ramp (%s): the mark reaches 3:1 on the line tint and its own, the text 4.5:1 on the words', (name, mode) => {
    const colors = ramps[name][mode];
    const status = mode === 'light' ? readableStatus(statusColors.light, colors, 'light') : statusColors.dark;
    const words = wordColors(status, colors, mode);
    for (const [kind, key] of [['add', '--pos'], ['del', '--neg']] as const) {
      const mark = words[`--word-${kind}`];
      const bg = words[`--word-${kind}-bg`];
      for (const surface of [colors['--bg'], colors['--card']]) {
        const tint = mixOver(status[key], lineTintShare, surface);
        expect(contrastRatio(mark, tint), `${kind} mark ${mark} on ${tint}`).toBeGreaterThanOrEqual(3);
      }
      expect(contrastRatio(mark, bg), `${kind} mark ${mark} on ${bg}`).toBeGreaterThanOrEqual(3);
      for (const text of [colors['--text']]) expect(contrastRatio(text, bg), `${text} on ${bg}`).toBeGreaterThanOrEqual(4.5);
      // The mark keeps the status hue.
      expect(Math.abs(hue(mark) - hue(status[key]))).toBeLessThan(3);
    }
  });

  it('are set by applyTheme in both modes', () => {
    for (const dark of [true, false]) {
      const { vars, target } = fakeRoot(dark);
      applyTheme('ibis', 'system', null, target);
      for (const key of ['--word-add', '--word-del', '--word-add-bg', '--word-del-bg']) expect(vars[key]).toMatch(/^#[0-9a-f]{6}$/);
    }
  });
});
