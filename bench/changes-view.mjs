#!/usr/bin/env node
// The changes view with a large working tree, in Chromium against `ibis-git --serve`: how long the
// view takes to show 20 000 changed files, how many rows it builds, how long scrolling, Ctrl+A and
// staging them all (in chunks, with the percentage) take, and how long a 50 000-line diff takes to
// open, with the longest main-thread task of each step.
//
//   node bench/changes-view.mjs [BUILD=build] [files=20000] [diffLines=50000]
//
// playwright-core comes from e2e/node_modules; the browser is Debian's Chromium.

import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(root, 'e2e', 'package.json'))('playwright-core');
const build = path.resolve(root, process.argv[2] ?? 'build');
const fileCount = Number(process.argv[3] ?? 20_000);
const diffLines = Number(process.argv[4] ?? 50_000);
const program = path.join(build, 'ibis-git');

const home = mkdtempSync(path.join(tmpdir(), 'ibis-bench-changes-'));
const env = {
  ...process.env,
  HOME: home,
  XDG_DATA_HOME: path.join(home, 'data'),
  GIT_CONFIG_NOSYSTEM: '1',
  GIT_CONFIG_GLOBAL: path.join(home, 'gitconfig'),
  LC_ALL: 'C',
  GIT_AUTHOR_NAME: 'Bench',
  GIT_AUTHOR_EMAIL: 'bench@example.com',
  GIT_COMMITTER_NAME: 'Bench',
  GIT_COMMITTER_EMAIL: 'bench@example.com',
};
writeFileSync(env.GIT_CONFIG_GLOBAL, '');

/** A repository with `count` new files in 100 folders and one file of `lines` new lines. */
function makeRepo(name, count, lines) {
  const dir = path.join(home, name);
  mkdirSync(dir);
  const git = (...args) => execFileSync('git', args, { cwd: dir, env, encoding: 'utf8' });
  git('init', '-q', '-b', 'main');
  writeFileSync(path.join(dir, 'README.md'), 'bench\n');
  git('add', 'README.md');
  git('commit', '-q', '-m', 'start');
  for (let i = 0; i < count; i++) {
    const folder = path.join(dir, 'src', `area${i % 100}`);
    if (i < 100) mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, `file${i}.txt`), `${i}\n`);
  }
  if (lines > 0) {
    let text = '';
    for (let i = 0; i < lines; i++) text += `line ${i} of a long generated file, with some text to make it wider\n`;
    writeFileSync(path.join(dir, 'big.txt'), text);
  }
  return dir;
}

function serve(launch) {
  const child = spawn(program, ['--serve', '--port', '0', launch], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.once('exit', (code) => reject(new Error(`ibis-git --serve exited with ${code}`)));
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /^(http:\/\/\S+)\n/.exec(out);
      if (match) resolve({ url: match[1], child });
    });
  });
}

/** In the page: the time until `ready()` holds and two frames have been painted, and the longest task meanwhile. */
const measureIn = `(async (readyText, timeout) => {
  const ready = new Function('return (' + readyText + ')()');
  const tasks = [];
  const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration)));
  observer.observe({ type: 'longtask', buffered: false });
  const start = performance.now();
  while (!ready()) {
    if (performance.now() - start > timeout) throw new Error('timed out: ' + readyText);
    await new Promise((r) => setTimeout(r, 5));
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const ms = performance.now() - start;
  await new Promise((r) => setTimeout(r, 50));
  observer.disconnect();
  return { ms, longest: Math.max(0, ...tasks) };
})`;

async function step(page, label, act, ready, timeout = 600_000) {
  const measuring = page.evaluate(`${measureIn}(${JSON.stringify(ready.toString())}, ${timeout})`);
  // A failing action must be the error reported, not the measurement it leaves waiting.
  measuring.catch(() => {});
  await act();
  const { ms, longest } = await measuring;
  console.log(`${label.padEnd(52)} ${ms.toFixed(0).padStart(8)} ms   longest task ${longest.toFixed(0).padStart(5)} ms`);
  return ms;
}

const started = Date.now();
const dir = makeRepo('wide', fileCount, diffLines);
console.log(`repository: ${fileCount} new files and a ${diffLines}-line new file (${((Date.now() - started) / 1000).toFixed(1)} s to make)`);
const { url, child } = await serve(dir);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  chromiumSandbox: false,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
  await context.addInitScript(() => localStorage.setItem('ibis-git.settings', JSON.stringify({ checkUpdates: false, lang: 'en' })));
  const page = await context.newPage();
  await page.goto(url);
  await page.getByRole('tab', { name: 'wide', selected: true }).waitFor({ timeout: 120_000 });
  const total = fileCount + (diffLines > 0 ? 1 : 0);

  await step(
    page,
    `show the changes view (${total} files)`,
    () => page.getByRole('tab', { name: 'Changes' }).click(),
    () => document.querySelectorAll('.group [role="option"]').length > 0,
  );
  const list = page.getByRole('listbox', { name: 'Unstaged' });
  const rows = await list.getByRole('option').count();
  console.log(`${'rows built for the unstaged list'.padEnd(52)} ${String(rows).padStart(8)}`);
  await step(
    page,
    'scroll to the middle of the list',
    () => list.evaluate((l) => (l.parentElement.scrollTop = l.scrollHeight / 2)),
    () => [...document.querySelectorAll('.group [role="option"]')].some((o) => o.getAttribute('aria-posinset') === String(Math.floor(document.querySelector('.group [role="option"]').getAttribute('aria-setsize') / 2))),
  );
  await list.evaluate((l) => (l.parentElement.scrollTop = 0));
  await list.locator('[role="option"]').first().click();
  await step(
    page,
    'select all (Ctrl+A)',
    () => page.keyboard.press('Control+a'),
    // Only the rows in sight exist: all of them selected means the whole list is.
    () => [...document.querySelectorAll('.group [role="listbox"]')[0].querySelectorAll('[role="option"]')].every((o) => o.getAttribute('aria-selected') === 'true'),
  );

  await step(
    page,
    `open the ${diffLines}-line diff (first 6000 lines built)`,
    () => page.getByRole('option', { name: 'big.txt' }).click({ modifiers: [] }),
    () => document.querySelectorAll('.diff .line').length > 0,
  );
  console.log(`${'diff rows built'.padEnd(52)} ${String(await page.locator('.diff .line').count()).padStart(8)}`);

  // Staging everything: one "add" per 200 paths, the busy bar advancing by command.
  const percents = new Set();
  await page.exposeFunction('benchPercent', (p) => percents.add(p));
  await page.evaluate(() => {
    // Only a new width crosses to the bench; every row's style change would flood the binding.
    let last = '';
    new MutationObserver(() => {
      const width = document.querySelector('.track .bar')?.style.width ?? '';
      if (width && width !== last) window.benchPercent((last = width));
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['style'] });
  });
  await step(
    page,
    `stage all ${total} files (${Math.ceil(total / 200)} git runs)`,
    () => page.getByRole('button', { name: 'Stage all', exact: true }).click(),
    // The staged group is the last one; the unstaged group has no rows left.
    () => {
      const groups = [...document.querySelectorAll('.group')];
      const rows = (g) => (g ? g.querySelectorAll('[role="option"]').length : 0);
      return groups.length > 0 && rows(groups[groups.length - 1]) > 0 && groups.slice(0, -1).every((g) => rows(g) === 0);
    },
  );
  console.log(`${'distinct busy-bar widths seen while staging'.padEnd(52)} ${String(percents.size).padStart(8)}`);
  const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  if (heap) console.log(`${'page JS heap after staging'.padEnd(52)} ${(heap / 1048576).toFixed(1).padStart(8)} MB`);
} finally {
  // The host first: a browser that died mid-run makes close() throw.
  child.kill();
  await browser.close().catch(() => {});
  rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
}
