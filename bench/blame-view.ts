// The blame view in Chromium against `ibis-git --serve`, on a copy of the repository bench/blame
// generates (BENCH_REPO) with one line added to each file, so both are in the changes view:
//   * from the click on "Blame" to the first attributed block painted, beside bare git's first
//     output byte for the same file (the same rounds, one after the other), and to the last line;
//   * the page's JS heap (after a collection) and the view's element count with the 20 000-line
//     file blamed, against the changes view before.
// Run by bench/blame-view; prints one table. Environment: BENCH_REPO, BENCH_PATH, BENCH_BIG, IBIS_GIT, BENCH_RUNS.

import { spawn, execFileSync } from 'node:child_process';
import { appendFileSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, makeHome, serve, type Served } from '../e2e/support';

const source = process.env.BENCH_REPO ?? '';
const file = process.env.BENCH_PATH ?? 'src/blamed.c';
const big = process.env.BENCH_BIG ?? 'src/big.c';
const runs = Number(process.env.BENCH_RUNS ?? 5);
if (!source) throw new Error('BENCH_REPO names the repository to blame in');

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const f0 = (x: number) => x.toFixed(0);

let home: ReturnType<typeof makeHome>;
let server: Served;
let browser: Browser;
let page: Page;
let repo: string;

/** Milliseconds to bare git's first output byte and to its end. */
function bareGit(cwd: string, env: NodeJS.ProcessEnv, target: string): Promise<[number, number]> {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    let first = -1;
    const child = spawn('git', ['-c', 'core.quotepath=false', '-c', 'color.ui=false', 'blame', '--incremental', '--', target], {
      cwd,
      env: { ...env, LC_ALL: 'C', GIT_LITERAL_PATHSPECS: '1' },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    child.stdout.on('data', () => {
      if (first < 0) first = performance.now() - started;
    });
    child.on('error', reject);
    child.on('close', () => resolve([first, performance.now() - started]));
  });
}

/** Clicks the open menu's Blame item; resolves with ms to the first attributed block painted and to the end. */
function timeBlame(): Promise<[number, number]> {
  return new Promise((resolve, reject) => {
    const item = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((e) => e.textContent?.trim() === 'Blame');
    if (!item) return reject(new Error('no Blame item'));
    const started = performance.now();
    let first = -1;
    item.click();
    const poll = () => {
      const view = document.querySelector('[data-view="blame"]');
      if (first < 0 && view?.querySelector('.block:not(.pending)')) {
        requestAnimationFrame(() => setTimeout(() => (first = performance.now() - started), 0));
      }
      const alert = view?.querySelector('[role="alert"]');
      if (alert) return reject(new Error(alert.textContent ?? 'failed'));
      const status = view?.querySelector('.progress')?.textContent?.trim();
      if (first >= 0 && view && status === '' && !view.querySelector('.block.pending')) {
        return requestAnimationFrame(() => setTimeout(() => resolve([first, performance.now() - started]), 0));
      }
      requestAnimationFrame(poll);
    };
    requestAnimationFrame(poll);
  });
}

async function openMenu(target: string) {
  await page.getByRole('tab', { name: 'Changes' }).click();
  const row = page.getByRole('listbox', { name: 'Unstaged', exact: true }).getByRole('option', { name: target, exact: true });
  await row.click({ button: 'right' });
  await page.getByRole('menu').waitFor();
}

async function closeBlame() {
  await page.getByRole('button', { name: 'Close blame' }).click();
  await page.locator('[data-view="changes"]').waitFor();
}

async function heap(): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number };
  await cdp.detach();
  return usedSize;
}

beforeAll(async () => {
  home = makeHome();
  repo = path.join(mkdtempSync(path.join(os.tmpdir(), 'blame-bench-')), 'repo');
  execFileSync('git', ['clone', '-q', '--local', source, repo]);
  appendFileSync(path.join(repo, file), 'int not_committed;\n');
  appendFileSync(path.join(repo, big), 'int not_committed;\n');
  server = await serve(home.env, repo);
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1360, height: 860 } })).newPage();
  await page.goto(server.url);
  await page.getByRole('tab', { name: 'Changes' }).waitFor({ timeout: 120_000 });
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  home?.remove();
  if (repo) rmSync(path.dirname(repo), { recursive: true, force: true });
});

describe('blame view', () => {
  it('first attributed lines, the whole blame and memory', async () => {
    const lines = execFileSync('git', ['show', `HEAD:${file}`], { cwd: repo, maxBuffer: 1 << 28 }).toString().split('\n').length;
    const gitFirst: number[] = [];
    const gitTotal: number[] = [];
    const viewFirst: number[] = [];
    const viewTotal: number[] = [];
    await bareGit(repo, home.env, file);
    for (let i = 0; i < runs; i++) {
      const [f, t] = await bareGit(repo, home.env, file);
      gitFirst.push(f);
      gitTotal.push(t);
      await openMenu(file);
      const [vf, vt] = await page.evaluate(timeBlame);
      viewFirst.push(vf);
      viewTotal.push(vt);
      await closeBlame();
    }
    const before = await heap();
    await openMenu(big);
    await page.evaluate(timeBlame);
    const after = await heap();
    const elements = await page.locator('[data-view="blame"] *').count();
    const out = [
      `blame view, ${file} (${lines} lines) in Chromium, ${runs} runs, load ${os.loadavg()[0].toFixed(1)}`,
      '| | first lines attributed | whole blame |',
      '|---|---:|---:|',
      `| bare git blame --incremental (first byte) | ${f0(median(gitFirst))} ms | ${f0(median(gitTotal))} ms |`,
      `| blame view (painted) | ${f0(median(viewFirst))} ms | ${f0(median(viewTotal))} ms |`,
      `| view − git | +${f0(median(viewFirst) - median(gitFirst))} ms | ${(median(viewTotal) / median(gitTotal)).toFixed(2)}× |`,
      `memory with ${big} (20 001 lines) blamed: JS heap ${(before / 2 ** 20).toFixed(1)} → ${(after / 2 ** 20).toFixed(1)} MB ` +
        `(+${((after - before) / 2 ** 20).toFixed(1)} MB), ${elements} elements in the view`,
    ];
    console.log(out.join('\n'));
  });
});
