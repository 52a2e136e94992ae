// The merge editor in the real window under Xvfb, driven by WebKitWebDriver: the editor's code
// loads from the embedded files when it opens, the conflict is settled with Use theirs from the
// keyboard, and the saved file is checked with git.
// Runs only with IBIS_E2E_WINDOW=1 inside xvfb-run and dbus-run-session (see host/shell/shell.cmake).

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { git, makeDemoRepo, makeHome, program } from './support';
import { Key, WebDriver, type Session } from './webdriver';

let home: ReturnType<typeof makeHome>;
let demo: string;
let driver: WebDriver;
let session: Session;

beforeAll(async () => {
  home = makeHome();
  demo = makeDemoRepo(home.dir, home.env, 'demo', { conflict: true }).dir;
  driver = await WebDriver.start(home.env);
  session = await driver.session(program, ['--automation', demo]);
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await driver?.stop();
  home?.remove();
});

/** Clicks, at its centre with the pointer, the first element of `selector` whose name or text starts with `name`. */
async function press(selector: string, name: string) {
  const [x, y] = await session.waitFor<[number, number]>(
    `const e = [...document.querySelectorAll(arguments[0])].find((e) => (e.getAttribute('aria-label') ?? e.textContent).trim().startsWith(arguments[1]));
     if (!e) return false;
     const r = e.getBoundingClientRect();
     return r.width > 0 && [r.left + r.width / 2, r.top + r.height / 2];`,
    [selector, name],
    20_000,
  );
  await session.click(x, y);
}

describe('the merge editor in the window', () => {
  it('opens on the conflict, takes theirs from the keyboard and saves the file', async () => {
    await press('[role="tab"]', 'Changes');
    await press('.conflicts [role="option"]', 'src/app.ts');
    await press('button', 'Open merge editor');
    const left = await session.waitFor<string>(
      `return document.querySelector('[data-view="merge"] .cm-editor') && document.querySelector('[data-view="merge"] [role="status"]')?.textContent;`,
      [],
      20_000,
    );
    expect(left).toBe('1 of 1 conflicts left');
    // The first conflict's first button has the focus: Tab moves on to Use theirs.
    await session.waitFor(`return document.activeElement?.getAttribute('aria-label') === 'Use ours for conflict 1';`);
    await session.keys(Key.Tab, Key.Enter);
    await session.waitFor(`return document.querySelector('[data-view="merge"] [role="status"]')?.textContent === '0 of 1 conflicts left';`);
    await press('button', 'Save and mark resolved');
    await session.waitFor(`return document.querySelector('.conflicts') === null;`, [], 20_000);

    expect(readFileSync(path.join(demo, 'src/app.ts'), 'utf8')).toBe('export function main(): void {\n  console.log("hello, world");\n}\n');
    expect(git(demo, home.env, ['ls-files', '-u'])).toBe('');
  });
});
