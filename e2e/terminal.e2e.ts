// The terminal panel in Chromium against `ibis-git --serve`: a real shell in the repository, a real
// terminal (colours, full-screen programs, the pane's size), copy and paste, one shell per tab, the
// panel closing when the shell exits, the refresh after a command, and the height handle.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { readdirSync, readlinkSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { startJourney, type Journey } from './server';
import { git, identityEnv, makeRepo } from './repositories';
import { axeFindings } from './accessibility';

// What the shells inherit: who commits, and no history file written after the test is over.
const shellEnv = { ...identityEnv, HISTFILE: '' };

let journey: Journey;
let page: Page;
let repo: string;
let other: string;

beforeAll(async () => {
  journey = await startJourney((home, env) => {
    repo = makeRepo(home, env, 'repo');
    // An upstream, so the toolbar shows how many commits are not pushed.
    git(home, env, ['init', '-q', '--bare', '-b', 'main', 'repo-origin.git']);
    git(repo, env, ['remote', 'add', 'origin', `${home}/repo-origin.git`]);
    git(repo, env, ['push', '-q', '-u', 'origin', 'main']);
    other = makeRepo(home, env, 'other');
    return repo;
  }, shellEnv);
  page = journey.page;
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: journey.server.origin });
  await page.getByRole('tab', { name: 'repo' }).waitFor();
});

afterAll(async () => {
  if (!journey) return;
  // The shells end after the program (the pseudo-terminals hang up on them): wait for them before
  // the home folder goes.
  await journey.browser.close();
  await journey.server.stop();
  await vi.waitFor(() => expect(processesUnder(journey.home.dir)).toEqual([]), { timeout: 10_000 });
  journey.home.remove();
});

const panel = () => page.getByRole('region', { name: 'Terminal' });
const terminalButton = () => page.getByRole('button', { name: 'Terminal', exact: true });
const visiblePane = () => page.locator('.terminal-panel [data-terminal]:visible');

/** The lines the visible terminal shows. */
async function screen(): Promise<string[]> {
  return visiblePane().locator('.xterm-rows > div').allTextContents();
}

/** Waits until the visible terminal shows `text` (on one line, or a whole line with `exact`). */
async function waitForScreen(text: string, { exact = false, timeout = 15_000 } = {}): Promise<void> {
  await expect
    .poll(async () => (await screen()).some((l) => (exact ? l.trim() === text : l.includes(text))), { timeout, interval: 50 })
    .toBe(true);
}

/** Types a command line and Enter into the focused terminal. */
async function run(command: string): Promise<void> {
  await page.keyboard.type(command);
  await page.keyboard.press('Enter');
}

/** The shell answers once it reads its input; waiting for an answer avoids fixed sleeps. */
let probes = 0;
async function shellReady(): Promise<void> {
  // The shown pane takes the keyboard once its widget exists.
  await page.waitForFunction(() => {
    const pane = document.activeElement?.closest<HTMLElement>('.terminal-panel [data-terminal]');
    return !!pane && pane.offsetParent !== null;
  });
  probes++;
  await run(`echo $((${probes}*1000+7))-ready`);
  await waitForScreen(`${probes * 1000 + 7}-ready`, { exact: true });
}

/** Opens the panel when it is closed and waits for the active tab's shell. */
async function openTerminal(): Promise<void> {
  if ((await terminalButton().getAttribute('aria-pressed')) !== 'true') await terminalButton().click();
  await panel().waitFor();
  await visiblePane().locator('.xterm-helper-textarea').waitFor();
  await shellReady();
}

/** Processes whose working folder `matches` (the shells started there). */
function processesWhere(matches: (cwd: string) => boolean): number[] {
  return readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .filter((p) => {
      try {
        return matches(readlinkSync(`/proc/${p}/cwd`));
      } catch {
        return false;
      }
    })
    .map(Number);
}
const processesIn = (dir: string) => processesWhere((cwd) => cwd === dir);
const processesUnder = (dir: string) => processesWhere((cwd) => cwd.startsWith(dir));

describe('the terminal panel', () => {
  it('opens a shell in the repository that takes the keyboard, and runs git in it', async () => {
    await openTerminal();
    expect(await terminalButton().getAttribute('aria-pressed')).toBe('true');
    expect(await visiblePane().evaluate((pane) => pane.contains(document.activeElement))).toBe(true);
    await run('pwd; git status');
    await waitForScreen('nothing to commit, working tree clean');
    expect(await screen()).toContain(repo);
    expect(await screen()).toContain('On branch main');
    expect(await axeFindings(page)).toEqual([]);
  });

  it('is a real terminal: colours, the pane size and full-screen programs', async () => {
    await run(`printf '\\033[31mred\\033[0m \\033[1;32mgreen\\033[0m\\n'; stty size`);
    await waitForScreen('red green');
    expect(await visiblePane().locator('.xterm-rows span.xterm-fg-1', { hasText: 'red' }).count()).toBe(1);
    expect(await visiblePane().locator('.xterm-rows span.xterm-fg-10', { hasText: 'green' }).count()).toBe(1);
    // The shell's idea of the size is the pane's: rows fill the panel's height.
    const lines = await screen();
    const [rows, cols] = lines.find((l) => /^\d+ \d+$/.test(l.trim()))!.trim().split(' ').map(Number);
    expect(rows).toBe(lines.length);
    expect(cols).toBeGreaterThan(100);

    // less takes the whole screen (the alternate buffer) and gives it back when it quits.
    await run('seq 1 500 | less');
    await expect
      .poll(async () => {
        const lines = await screen();
        return lines[0]?.trim() === '1' && lines.some((l) => l.startsWith(':'));
      })
      .toBe(true);
    await page.keyboard.press('Space');
    await expect.poll(async () => (await screen())[0]?.trim()).not.toBe('1');
    await page.keyboard.press('q');
    await waitForScreen('red green');
    await shellReady();
  });

  it('copies the selection with Ctrl+C instead of interrupting, and pastes with Ctrl+V', async () => {
    await page.evaluate(() => navigator.clipboard.writeText('before'));
    await run('clear; echo selectme; sleep 30');
    await waitForScreen('selectme', { exact: true });
    // A double-click on the word selects it.
    const row = (await screen()).findIndex((l) => l.trim() === 'selectme');
    const point = await visiblePane()
      .locator('.xterm-rows > div')
      .nth(row)
      .evaluate((line) => {
        const range = document.createRange();
        const text = document.createTreeWalker(line, NodeFilter.SHOW_TEXT).nextNode()!;
        range.setStart(text, 3);
        range.setEnd(text, 4);
        const box = range.getBoundingClientRect();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      });
    await page.mouse.dblclick(point.x, point.y);

    await page.keyboard.press('Control+c');
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('selectme');
    // sleep still runs: the copy sent nothing. Without a selection, Ctrl+C interrupts it.
    expect((await screen()).filter((l) => l.includes('^C'))).toHaveLength(0);
    await page.keyboard.press('Control+c');
    await shellReady();
    expect((await screen()).filter((l) => l.includes('^C'))).toHaveLength(1);

    await page.evaluate(() => navigator.clipboard.writeText('echo pasted-$((2+3))'));
    await page.keyboard.press('Control+v');
    await page.keyboard.press('Enter');
    await waitForScreen('pasted-5');
  });

  it('refreshes the tab once after a command has run, and not for output alone', async () => {
    const refreshes: number[] = [];
    const count = (request: { url(): string }) => {
      if (request.url().endsWith('/api/call/status')) refreshes.push(Date.now());
    };
    page.on('request', count);
    try {
      await run('git commit -q --allow-empty -m "made in the terminal" && echo committed');
      await waitForScreen('committed');
      await expect.poll(() => refreshes.length, { timeout: 10_000 }).toBe(1);
      // Output that follows no Enter (a background job) refreshes nothing.
      await run('(sleep 2; echo tick-tock) &');
      await expect.poll(() => refreshes.length, { timeout: 10_000 }).toBe(2);
      await waitForScreen('tick-tock');
      await new Promise((r) => setTimeout(r, 1500));
      expect(refreshes).toHaveLength(2);
    } finally {
      page.off('request', count);
    }
  });

  it('gives each visited tab its own shell, keeps the hidden one running and ends it with its tab', async () => {
    await run('echo first-tab-mark');
    await waitForScreen('first-tab-mark');
    await page.getByRole('button', { name: 'Open repository' }).click();
    page.once('dialog', (dialog) => void dialog.accept(other));
    await page.getByRole('button', { name: 'Open', exact: true }).click();
    await page.getByRole('tab', { name: 'other', selected: true }).waitFor();
    await visiblePane().locator('.xterm-helper-textarea').waitFor();
    await shellReady();
    await run('pwd');
    await waitForScreen(other);
    expect((await screen()).join('\n')).not.toContain('first-tab-mark');
    expect(processesIn(other).length).toBeGreaterThan(0);

    // Back on the first tab its shell is still there with what it printed.
    await page.getByRole('tab', { name: 'repo' }).click();
    await waitForScreen('first-tab-mark');
    expect(await page.locator('.terminal-panel [data-terminal]').count()).toBe(2);

    // A hidden tab's shell that exits clears only its own terminal; the panel stays open.
    await page.getByRole('tab', { name: 'other' }).click();
    await shellReady();
    await run('sleep 1; exit');
    await page.getByRole('tab', { name: 'repo' }).click();
    await expect.poll(() => page.locator('.terminal-panel [data-terminal]').count(), { timeout: 10_000 }).toBe(1);
    expect(await panel().isVisible()).toBe(true);
    await expect.poll(() => processesIn(other)).toEqual([]);

    // Visiting it again starts a fresh shell; closing the tab ends it.
    await page.getByRole('tab', { name: 'other' }).click();
    await shellReady();
    expect(processesIn(other).length).toBeGreaterThan(0);
    await page.getByRole('tab', { name: 'other' }).press('Delete');
    await expect.poll(() => processesIn(other), { timeout: 10_000 }).toEqual([]);
    await page.getByRole('tab', { name: 'repo', selected: true }).waitFor();
    await waitForScreen('first-tab-mark');
  });

  it('resizes with its handle between 120 px and 70 % of the window, and saves the height', async () => {
    const handle = page.getByRole('separator', { name: 'Terminal height' });
    const height = async () => (await panel().boundingBox())!.height;
    const start = await height();
    const drag = async (dy: number) => {
      const box = (await handle.boundingBox())!;
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + dy, { steps: 4 });
      await page.mouse.up();
    };
    await drag(100);
    expect(await height()).toBeCloseTo(start + 100, 0);
    await drag(-2000);
    expect(await height()).toBe(120);
    await drag(2000);
    const innerHeight = await page.evaluate(() => window.innerHeight);
    expect(await height()).toBe(Math.round(innerHeight * 0.7));
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('ibis-git.settings') ?? '{}').terminalHeight);
    expect(stored).toBe(Math.round(innerHeight * 0.7));
    // The shell is told the new size.
    await visiblePane().click();
    await run('clear; stty size');
    await expect.poll(async () => /^\d+ \d+$/.test((await screen())[0].trim())).toBe(true);
    const lines = await screen();
    expect(Number(lines[0].split(' ')[0])).toBe(lines.length);
  });

  it('recolours a running terminal when the theme changes', async () => {
    const background = () => visiblePane().locator('.xterm-viewport').evaluate((e) => getComputedStyle(e).backgroundColor);
    const deep = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--deep').trim());
    const before = await background();
    await page.getByRole('button', { name: 'Settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    const target = (await deep()) === '#0f0f10' ? 'Light' : 'Dark';
    await dialog.getByRole('button', { name: target, exact: true }).click();
    await page.keyboard.press('Escape');
    await expect.poll(background).not.toBe(before);
    const [r, g, b] = (await deep()).match(/[0-9a-f]{2}/g)!.map((h) => parseInt(h, 16));
    expect(await background()).toBe(`rgb(${r}, ${g}, ${b})`);
  });

  it('closes when the shell exits; opening it again starts a fresh shell', async () => {
    await visiblePane().click();
    await run('echo old-shell-mark; exit');
    await panel().waitFor({ state: 'hidden' });
    expect(await terminalButton().getAttribute('aria-pressed')).toBe('false');
    expect(await page.locator('.terminal-panel [data-terminal]').count()).toBe(0);
    expect(git(repo, journey.home.env, ['log', '-1', '--format=%s']).trim()).toBe('made in the terminal');

    await openTerminal();
    expect((await screen()).join('\n')).not.toContain('old-shell-mark');
  });
});
