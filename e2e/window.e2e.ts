// The real window under Xvfb, driven by WebKitWebDriver: the page loads from the embedded files,
// reaches the host through the native transport, paints, and receives long channels in order.
// Runs only with IBIS_E2E_WINDOW=1 inside xvfb-run and dbus-run-session (see host/shell/shell.cmake).

import { execFileSync } from 'node:child_process';
import { existsSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, program } from './server';
import { git, identity, makeRepo, patchAdding } from './repositories';
import { Key, pngColours, WebDriver, type Session } from './webdriver';

let home: ReturnType<typeof makeHome>;
let repo: string;
let driver: WebDriver;
let session: Session;

beforeAll(async () => {
  home = makeHome();
  repo = makeRepo(home.dir, home.env);
  driver = await WebDriver.start(home.env);
  session = await driver.session(program, ['--automation', repo]);
});

afterAll(async () => {
  await session?.close().catch(() => {});
  // Closing the session closes the window; the program must then exit on its own.
  const exited = (await driver?.programsGone()) ?? true;
  await driver?.stop();
  home?.remove();
  expect(exited, 'the program exits when its window closes').toBe(true);
});

/** Posts one request to the host's script message handler and returns the reply text. */
function post(request: unknown): Promise<string> {
  return session.executeAsync<string>(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.ibis.postMessage(JSON.stringify(arguments[0])).then(done, (e) => done('rejected: ' + e));`,
    [request],
  );
}

describe('the window', () => {
  it('is titled "Ibis Git" and opens the path it was started with in a tab', async () => {
    await expect(session.title()).resolves.toBe('Ibis Git');
    await expect(session.url()).resolves.toBe('ibis://app/index.html');
    const tab = await session.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       const wait = () => { const t = document.querySelector('.tab.active .name'); t ? done(t.textContent) : setTimeout(wait, 50); };
       wait();`,
    );
    expect(tab).toBe('repo');
  });

  it('answers commands and shell calls through the native transport', async () => {
    expect(JSON.parse(await post({ call: 'launch_path', args: {} }))).toEqual([1, repo, {}]);
    // The page learns the same version the program prints.
    const version = execFileSync(program, ['--version'], { encoding: 'utf8' }).replace(/^Ibis Git /, '').trim();
    expect(JSON.parse(await post({ shell: 'version' }))).toEqual([1, version, {}]);
    expect(JSON.parse(await post({ call: 'no_such_command', args: {} }))).toEqual([0, 'Unknown command: no_such_command', {}]);
  });

  it('paints the page: the screenshot has the theme and the accent', async () => {
    // The theme follows the system's light or dark preference: take the colours the page chose.
    const theme = await session.execute<string[]>(
      `const style = getComputedStyle(document.documentElement);
       return ['--bg', '--accent'].map((name) => style.getPropertyValue(name).trim());`,
    );
    const [bg, accent] = theme.map((hex) => Number.parseInt(hex.replace('#', ''), 16));
    expect(theme.every((hex) => /^#[0-9a-f]{6}$/i.test(hex)), theme.join(' ')).toBe(true);
    // The first frame may still be on its way on a loaded machine, where one screenshot alone can
    // take seconds: look again until it is there, for a time rather than a number of tries.
    const deadline = Date.now() + 60_000;
    let colours = pngColours(await session.screenshot());
    while (colours.size <= 20 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 250));
      colours = pngColours(await session.screenshot());
    }
    expect(colours.size, 'colours in the screenshot after a minute').toBeGreaterThan(20);
    expect(colours.has(bg)).toBe(true);
    expect(colours.has(accent)).toBe(true); // the logo
  }, 120_000);

  it('delivers a channel of many messages complete and in order before the reply', async () => {
    const count = 1500;
    const result = await session.executeAsync<{ reply: string; envelopes: { c: number; i?: number; m?: string; e?: number }[] }>(
      `const [repo, patch, done] = arguments;
       const envelopes = [];
       const original = window.__ibisDeliver;
       window.__ibisDeliver = (batch) => {
         for (const e of batch) if (e.c === 777001) envelopes.push(e);
         original && original(batch);
       };
       window.webkit.messageHandlers.ibis
         .postMessage(JSON.stringify({ call: 'git_action', args: { repo, args: ['apply', '-v', '--check', '-'], stdin: patch, progress: { __channel__: 777001 } } }))
         .then((reply) => { window.__ibisDeliver = original; done({ reply, envelopes }); });`,
      [repo, patchAdding(count)],
    );
    expect(JSON.parse(result.reply)).toEqual([1, '', { '777001': count }]);
    const messages = result.envelopes.filter((e) => e.i !== undefined);
    expect(messages.map((e) => e.i)).toEqual([...Array(count).keys()]);
    expect(messages.map((e) => e.m)).toEqual([...Array(count).keys()].map((i) => `Checking patch f${i}.txt...`));
    expect(result.envelopes.at(-1)).toEqual({ c: 777001, e: count });
  });

  it('drops what was meant for a page that has gone, and serves the reloaded one', async () => {
    const origin = await session.execute<number>(
      `const [repo, patch] = arguments;
       window.webkit.messageHandlers.ibis.postMessage(JSON.stringify({ call: 'git_action', args: { repo, args: ['apply', '-v', '--check', '-'], stdin: patch, progress: { __channel__: 777002 } } }));
       const origin = performance.timeOrigin;
       setTimeout(() => location.reload(), 0);
       return origin;`,
      [repo, patchAdding(3000)],
    );
    // Wait for the new page (scripts may fail while the old one unloads).
    for (let tries = 0; ; tries++) {
      const ready = await session
        .execute<boolean>(`return performance.timeOrigin !== arguments[0] && document.querySelector('.app') !== null;`, [origin])
        .catch(() => false);
      if (ready) break;
      if (tries > 200) throw new Error('the page did not come back');
      await new Promise((r) => setTimeout(r, 50));
    }
    const stale = await session.executeAsync<number>(
      `const done = arguments[arguments.length - 1];
       let stale = 0;
       const original = window.__ibisDeliver;
       window.__ibisDeliver = (batch) => { for (const e of batch) if (e.c === 777002) stale++; original && original(batch); };
       setTimeout(() => { window.__ibisDeliver = original; done(stale); }, 1000);`,
    );
    expect(stale).toBe(0);
    expect(JSON.parse(await post({ call: 'launch_path', args: {} }))).toEqual([1, repo, {}]);
  });

  it('keeps local storage (the UI settings) in its profile across restarts', async () => {
    // Written after start-up has finished, so the UI itself saves nothing more before the close.
    await session.execute(`localStorage.setItem('ibis-git.settings', JSON.stringify({ palette: 'fjord', tabs: [arguments[0]] }));`, [repo]);
    await session.close();
    expect(await driver.programsGone()).toBe(true);
    session = await driver.session(program, ['--automation', repo]);
    // The restarted UI reads the record, reopens the tab and writes the record back whole.
    const stored = await session.executeAsync<{ palette: string; tabs: string[]; active: string }>(
      `const done = arguments[arguments.length - 1];
       const wait = () => {
         const s = JSON.parse(localStorage.getItem('ibis-git.settings') || '{}');
         s.active ? done(s) : setTimeout(wait, 50);
       };
       wait();`,
    );
    expect(stored).toMatchObject({ palette: 'fjord', tabs: [repo], active: repo });
  });

  it('stays on the embedded page and keeps outside connections out', async () => {
    const outcome = await session.executeAsync<{ url: string; violated: string }>(
      `const done = arguments[arguments.length - 1];
       let violated = '';
       document.addEventListener('securitypolicyviolation', (e) => { violated = e.effectiveDirective; });
       fetch('http://127.0.0.1:9/').catch(() => {});
       location.href = 'https://example.com/';
       setTimeout(() => done({ url: location.href, violated }), 500);`,
    );
    expect(outcome).toEqual({ url: 'ibis://app/index.html', violated: 'connect-src' });
  });
});

describe('the frame in the window', () => {
  const buttonCount = (name: string) => session.execute<number>(`return document.querySelectorAll('header button[aria-label="' + arguments[0] + '"]').length;`, [name]);
  const settingsButton = `document.querySelector('button[aria-label="Settings"]')`;
  const titleBarCheck = `[...document.querySelectorAll('[role="dialog"] label')].find((l) => l.textContent.trim() === 'Use the system title bar').querySelector('input')`;

  /** Clicks the middle of the element the expression finds, as a person would. */
  async function clickOn(expression: string) {
    const [x, y] = await session.waitFor<[number, number]>(
      `const e = ${expression}; if (!e) return null; e.scrollIntoView({ block: 'center' });
       const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`,
    );
    await session.click(x, y);
  }

  async function openSettings() {
    await clickOn(settingsButton);
    await session.waitFor(`return document.querySelector('[role="dialog"]') !== null;`);
  }

  async function closeSettings() {
    await session.keys(Key.Escape);
    await session.waitFor(`return document.querySelector('[role="dialog"]') === null;`);
  }

  it('draws its own window buttons only while the system title bar is off, chosen in the settings', async () => {
    await session.waitFor(`return document.querySelector('.tab.active') !== null;`);
    for (const name of ['Minimize', 'Maximize', 'Close']) expect(await buttonCount(name), name).toBe(1);

    await openSettings();
    await clickOn(titleBarCheck);
    await session.waitFor(`return document.querySelectorAll('button[aria-label="Minimize"]').length === 0;`);
    for (const name of ['Minimize', 'Maximize', 'Close']) expect(await buttonCount(name), name).toBe(0);
    await closeSettings();

    // The choice is kept: a reloaded page starts with the system title bar.
    const origin = await session.execute<number>(`setTimeout(() => location.reload(), 0); return performance.timeOrigin;`);
    await session.waitFor(`return performance.timeOrigin !== arguments[0] && document.querySelector('.tab.active') !== null;`, [origin]);
    expect(await buttonCount('Minimize')).toBe(0);

    await openSettings();
    expect(await session.execute<boolean>(`return ${titleBarCheck}.checked;`)).toBe(true);
    await clickOn(titleBarCheck);
    await session.waitFor(`return document.querySelectorAll('button[aria-label="Minimize"]').length === 1;`);
    for (const name of ['Minimize', 'Maximize', 'Close']) expect(await buttonCount(name), name).toBe(1);
    expect(await session.execute<boolean>(`return JSON.parse(localStorage.getItem('ibis-git.settings')).systemTitleBar;`)).toBe(false);
    // The window took both changes without complaint.
    expect(await session.execute<number>(`return document.querySelectorAll('[role="alert"]').length;`)).toBe(0);
    await closeSettings();
  });

  it('opens a context menu on a right-click, moves with the arrows and closes on Escape', async () => {
    const [x, y] = await session.execute<[number, number]>(
      `const r = document.querySelector('.tab.active').getBoundingClientRect(); return [r.left + 30, r.top + r.height / 2];`,
    );
    await session.click(x, y, 2);
    const items = await session.waitFor<string[]>(
      `const m = document.querySelector('[role="menu"]'); return m && [...m.querySelectorAll('[role="menuitem"]')].map((i) => i.textContent);`,
    );
    expect(items).toEqual(['Copy path', 'Open in terminal', 'Open folder', 'Close tab']);
    await session.keys(Key.ArrowDown);
    expect(await session.execute<string>(`return document.activeElement.textContent;`)).toBe('Open in terminal');
    await session.keys(Key.Escape);
    await session.waitFor(`return document.querySelector('[role="menu"]') === null;`);
    expect(await session.execute<number>(`return document.querySelectorAll('.tab').length;`)).toBe(1);
  });

  it('opens a dialog that keeps the focus and closes on Escape', async () => {
    await clickOn(settingsButton);
    await session.waitFor(`const d = document.querySelector('[role="dialog"]'); return d && d.contains(document.activeElement);`);
    await session.keys(Key.Tab, Key.Tab);
    expect(await session.execute<boolean>(`return document.querySelector('[role="dialog"]').contains(document.activeElement);`)).toBe(true);
    await session.keys(Key.Escape);
    await session.waitFor(`return document.querySelector('[role="dialog"]') === null;`);
  });
});

describe('the terminal in the window', () => {
  const screen = `[...document.querySelectorAll('.terminal-panel [data-terminal] .xterm-rows > div')].map((r) => r.textContent).join('\\n')`;

  it('opens a shell in the repository, runs what is typed and closes on exit', async () => {
    const [x, y] = await session.execute<[number, number]>(
      `const r = document.querySelector('button[aria-label="Terminal"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`,
    );
    await session.click(x, y);
    // The pane takes the keyboard; the keys go through WebKit's own key events to the shell.
    await session.waitFor(`const p = document.querySelector('.terminal-panel [data-terminal]'); return p && p.contains(document.activeElement);`);
    // Unshifted keys only: the driver types the key, not the shifted character.
    await session.keys(...'pwd; expr 44 - 2; git status'.split(''), Key.Enter);
    const text = await session.waitFor<string>(`const t = ${screen}; return t.includes('On branch main') && t;`, [], 15_000);
    expect(text).toContain(repo);
    expect(text.split('\n')).toContain('42');

    await session.keys(...'exit'.split(''), Key.Enter);
    await session.waitFor(`return document.querySelector('.terminal-panel').hidden;`);
    expect(await session.execute<string | null>(`return document.querySelector('button[aria-label="Terminal"]').getAttribute('aria-pressed');`)).toBe('false');
  });

  it('holds a flooding shell while the page is behind, then shows all of its output', async () => {
    // 588 KB of output, far more than the host keeps for a page that is behind.
    writeFileSync(path.join(repo, 'flood.sh'), 'seq 1 100000\ntouch flood-done\n');
    const done = path.join(repo, 'flood-done');
    const [x, y] = await session.execute<[number, number]>(
      `const r = document.querySelector('button[aria-label="Terminal"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`,
    );
    await session.click(x, y);
    await session.waitFor(`const p = document.querySelector('.terminal-panel [data-terminal]'); return p && p.contains(document.activeElement);`);
    await session.keys(...'expr 40 - 1'.split(''), Key.Enter);
    await session.waitFor(`return ${screen}.split('\\n').includes('39');`, [], 15_000);
    // The page takes the next batch and then does not finish with it: the host must not read on.
    await session.execute(
      `const original = window.__ibisDeliver;
       const waiting = [];
       window.__ibisDeliver = (batch) => { original(batch); return new Promise((resolve) => waiting.push(resolve)); };
       window.__floodRelease = () => { window.__ibisDeliver = original; for (const resolve of waiting) resolve(); };`,
    );
    await session.keys(...'sh flood.sh'.split(''), Key.Enter);
    await new Promise((r) => setTimeout(r, 1500));
    expect(existsSync(done), 'the shell waits while the page is behind').toBe(false);
    await session.execute(`window.__floodRelease();`);
    // Then everything arrives, in order: the last screen is the end of the numbers, then the prompt.
    const text = await session.waitFor<string>(
      `const t = ${screen}; return t.split('\\n').map((l) => l.trim()).includes('100000') && t;`,
      [],
      60_000,
    );
    const rows = text.split('\n').map((l) => l.trim());
    const numbers = rows.slice(0, rows.indexOf('100000') + 1).filter((l) => /^\d+$/.test(l)).map(Number);
    expect(numbers.length).toBeGreaterThan(10);
    expect(numbers).toEqual(numbers.map((_, i) => 100000 - numbers.length + 1 + i));
    await expect.poll(() => existsSync(done)).toBe(true);

    await session.keys(...'exit'.split(''), Key.Enter);
    await session.waitFor(`return document.querySelector('.terminal-panel').hidden;`);
    rmSync(done);
    rmSync(path.join(repo, 'flood.sh'));
  });
});

describe('the sidebar in the window', () => {
  it('checks a branch out on a double-click', async () => {
    git(repo, home.env, ['branch', 'topic']);
    // Focus reloads the tab; a reload is the sure way to see the new branch here.
    const origin = await session.execute<number>(`setTimeout(() => location.reload(), 0); return performance.timeOrigin;`);
    const [x, y] = await session.waitFor<[number, number]>(
      `if (performance.timeOrigin === arguments[0]) return null;
       const row = [...document.querySelectorAll('nav [role="option"]')].find((o) => o.textContent.trim() === 'topic');
       if (!row) return null;
       const r = row.getBoundingClientRect();
       return [r.left + 30, r.top + r.height / 2];`,
      [origin],
    );
    const click = [
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ];
    await session.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }, ...click, ...click],
      },
    ]);
    const deadline = Date.now() + 15_000;
    while (git(repo, home.env, ['rev-parse', '--abbrev-ref', 'HEAD']).trim() !== 'topic' && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    expect(git(repo, home.env, ['rev-parse', '--abbrev-ref', 'HEAD']).trim()).toBe('topic');
    // The row then shows the branch as the current one.
    await session.waitFor(`return [...document.querySelectorAll('nav [role="option"] .current')].some((n) => n.textContent === 'topic');`);
  });
});

describe('the changes view in the window', () => {
  /** The centre of the element the expression finds, once it is there. */
  const centre = (find: string) =>
    session.waitFor<[number, number]>(`const e = ${find}; if (!e) return null; const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);

  it('stages a changed file by double-click and commits it', async () => {
    // The window's git does not see the test's identity variables; the repository carries its own.
    git(repo, home.env, ['config', 'user.name', identity.name]);
    git(repo, home.env, ['config', 'user.email', identity.email]);
    writeFileSync(path.join(repo, 'README.md'), 'hello\nworld\n');
    // Choosing the tab again reads the working tree anew.
    await session.click(...(await centre(`document.querySelector('.tab.active .name')`)));
    await session.click(...(await centre(`[...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.trim().startsWith('Changes'))`)));

    const [x, y] = await centre(`document.querySelector('[role="option"][aria-label="README.md"]')`);
    const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    await session.actions([
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' }, ...press, ...press] },
    ]);
    await expect.poll(() => git(repo, home.env, ['diff', '--cached', '--name-only']).trim(), { timeout: 10_000 }).toBe('README.md');

    await session.click(...(await centre(`document.querySelector('input[aria-label="Summary"]')`)));
    await session.keys(...'say world');
    await session.click(...(await centre(`document.querySelector('button.primary[type="submit"]')`)));
    await session.waitFor(`return document.querySelector('input[aria-label="Summary"]').value === '';`);
    expect(git(repo, home.env, ['log', '-1', '--format=%s']).trim()).toBe('say world');
    expect(git(repo, home.env, ['status', '--porcelain']).trim()).toBe('');
  });
});
