// Accessibility scans of a page with axe-core.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import { applyTheme, type Mode } from '../ui/model/themes';
import { settingsKey } from '../ui/model/settings';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export interface AxeFinding {
  /** The theme the page was drawn in. */
  theme: Mode;
  id: string;
  impact: string | null;
  help: string;
  nodes: string[];
}

/**
 * Runs axe-core on the page (or the part `selector` names) in the theme it shows, then checks the
 * colours again in the other theme, and returns the serious and critical findings of both, each with
 * the offending elements and what is wrong with them. Expect it to be empty.
 *
 * The other theme is the same palette's variables set on the page for the second scan and put back
 * afterwards: the same page, no reload, and only the contrast rule runs again (nothing else a theme
 * changes is checked by axe).
 */
export async function axeFindings(page: Page, selector = 'body'): Promise<AxeFinding[]> {
  // Measure the resting look: no hover tint under a pointer left where the last click was (the
  // window's top-left corner holds nothing that reacts to it), and no box half faded in.
  await page.mouse.move(0, 0);
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
  // Through the debugging protocol, so the page's script policy does not block it.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);

  const shown: Mode = (await page.evaluate(() => document.documentElement.style.getPropertyValue('color-scheme'))) === 'light' ? 'light' : 'dark';
  const other: Mode = shown === 'dark' ? 'light' : 'dark';
  const findings = (await runAxe(page, selector, null)).map((f) => ({ theme: shown, ...f }));

  const palette = await page.evaluate((key) => {
    try {
      return (JSON.parse(localStorage.getItem(key) ?? '{}') as { palette?: unknown }).palette;
    } catch {
      return undefined;
    }
  }, settingsKey);
  const vars: Record<string, string> = {};
  const target = { root: { style: { setProperty: (name: string, value: string) => void (vars[name] = value) } }, prefersDark: () => other === 'dark' };
  applyTheme(typeof palette === 'string' ? palette : 'ibis', other, null, target);
  const before = await switchTheme(page, vars);
  try {
    findings.push(...(await runAxe(page, selector, ['color-contrast'])).map((f) => ({ theme: other, ...f })));
  } finally {
    await switchTheme(page, before);
  }
  return findings;
}

/** Sets the theme variables at once (no colour transitions) and returns the ones they replaced. */
function switchTheme(page: Page, vars: Record<string, string>): Promise<Record<string, string>> {
  return page.evaluate((next) => {
    const still = new CSSStyleSheet();
    still.replaceSync('*, *::before, *::after { transition: none !important; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, still];
    const style = document.documentElement.style;
    const previous: Record<string, string> = {};
    for (const [name, value] of Object.entries(next)) {
      previous[name] = style.getPropertyValue(name);
      style.setProperty(name, value);
    }
    // Draw the new colours before the transitions come back.
    void document.body.offsetHeight;
    getComputedStyle(document.body).color;
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== still);
    return previous;
  }, vars);
}

type Finding = Omit<AxeFinding, 'theme'>;

function runAxe(page: Page, selector: string, rules: string[] | null): Promise<Finding[]> {
  return page.evaluate(
    async ({ context, rules }) => {
      type Result = {
        violations: { id: string; impact: string | null; help: string; nodes: { target: string[]; failureSummary?: string }[] }[];
      };
      const axe = (window as unknown as { axe: { run(c: string, o: object): Promise<Result> } }).axe;
      const options = rules ? { resultTypes: ['violations'], runOnly: { type: 'rule', values: rules } } : { resultTypes: ['violations'] };
      const result = await axe.run(context, options);
      return result.violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => ({
          id: v.id,
          impact: v.impact,
          help: v.help,
          nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${(n.failureSummary ?? '').replace(/\s+/g, ' ').trim()}`),
        }));
    },
    { context: selector, rules },
  );
}
