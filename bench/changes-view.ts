// The changes view with a large working tree, in Chromium against `ibis-git --serve`: how long the
// view takes to show 20 000 changed files, how many rows it builds, how long scrolling, Ctrl+A and
// staging them all (in chunks, with the percentage) take, and how long a 50 000-line diff takes to
// open, with the longest main-thread task of each step. Run by bench/changes-view (see
// bench/README.md); prints its figures and checks nothing.
//
// Environment: IBIS_GIT, BENCH_CHANGES_FILES (20000), BENCH_DIFF_LINES (50000).

import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { it } from 'vitest';
import { startJourney } from '../e2e/server';
import { makeRepo } from '../e2e/repositories';

const fileCount = Number(process.env.BENCH_CHANGES_FILES ?? 20_000);
const diffLines = Number(process.env.BENCH_DIFF_LINES ?? 50_000);

/** A repository with `count` new files in 100 folders and one file of `lines` new lines. */
function makeWideRepo(home: string, env: NodeJS.ProcessEnv, count: number, lines: number): string {
  const dir = makeRepo(home, env, 'wide');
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

async function step(page: Page, label: string, act: () => Promise<unknown>, ready: () => boolean, timeout = 600_000): Promise<number> {
  const measuring = page.evaluate<{ ms: number; longest: number }>(`${measureIn}(${JSON.stringify(ready.toString())}, ${timeout})`);
  // A failing action must be the error reported, not the measurement it leaves waiting.
  measuring.catch(() => {});
  await act();
  const { ms, longest } = await measuring;
  console.log(`${label.padEnd(52)} ${ms.toFixed(0).padStart(8)} ms   longest task ${longest.toFixed(0).padStart(5)} ms`);
  return ms;
}

it('changes view with a large working tree', async () => {
  let made = 0;
  const journey = await startJourney((home, env) => {
    const started = Date.now();
    const dir = makeWideRepo(home, env, fileCount, diffLines);
    made = (Date.now() - started) / 1000;
    return dir;
  });
  console.log(`repository: ${fileCount} new files and a ${diffLines}-line new file (${made.toFixed(1)} s to make)`);
  const page = journey.page;
  try {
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
      () => list.evaluate((l) => (l.parentElement!.scrollTop = l.scrollHeight / 2)),
      () => [...document.querySelectorAll('.group [role="option"]')].some((o) => o.getAttribute('aria-posinset') === String(Math.floor(Number(document.querySelector('.group [role="option"]')!.getAttribute('aria-setsize')) / 2))),
    );
    await list.evaluate((l) => (l.parentElement!.scrollTop = 0));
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
    const percents = new Set<string>();
    await page.exposeFunction('benchPercent', (p: string) => percents.add(p));
    await page.evaluate(() => {
      // Only a new width crosses to the bench; every row's style change would flood the binding.
      let last = '';
      new MutationObserver(() => {
        const width = document.querySelector<HTMLElement>('.track .bar')?.style.width ?? '';
        if (width && width !== last) (window as unknown as { benchPercent(p: string): void }).benchPercent((last = width));
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['style'] });
    });
    await step(
      page,
      `stage all ${total} files (${Math.ceil(total / 200)} git runs)`,
      () => page.getByRole('button', { name: 'Stage all', exact: true }).click(),
      // The staged group is the last one; the unstaged group has no rows left.
      () => {
        const groups = [...document.querySelectorAll('.group')];
        const rows = (g: Element | undefined) => (g ? g.querySelectorAll('[role="option"]').length : 0);
        return groups.length > 0 && rows(groups[groups.length - 1]) > 0 && groups.slice(0, -1).every((g) => rows(g) === 0);
      },
    );
    console.log(`${'distinct busy-bar widths seen while staging'.padEnd(52)} ${String(percents.size).padStart(8)}`);
    const heap = await page.evaluate(() => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0);
    if (heap) console.log(`${'page JS heap after staging'.padEnd(52)} ${(heap / 1048576).toFixed(1).padStart(8)} MB`);
  } finally {
    // The host first: a browser that died mid-run makes close() throw.
    await journey.server.stop();
    await journey.browser.close().catch(() => {});
    journey.home.remove();
  }
});
