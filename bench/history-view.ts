// The history view on a generated 100 000-commit repository, in Chromium against `ibis-git --serve`
// and (IBIS_BENCH_WINDOW=1, under Xvfb) in the real window through WebKitWebDriver:
//   * first rows on screen after opening the tab, beside the bare `git log` page the host runs;
//   * start-up with the repository as the restored tab (Chromium): from the page's navigation start,
//     when the host's answers arrived, the frame was drawn and the first rows were painted;
//   * a fling from the top to the last commit, pages loading on the way: the time each frame's work
//     takes (scroll handler, redraw, style and layout), and the number of row elements;
//   * memory with every commit loaded: the page's JS heap (Chromium), the whole app's PSS (window).
// Run by bench/history-view; prints one table. Environment: BENCH_REPO, IBIS_GIT, BENCH_RUNS.

import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import os from 'node:os';
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, makeHome, program, serve, type Served } from '../e2e/server';
import { WebDriver, type Session } from '../e2e/webdriver';

const repo = process.env.BENCH_REPO ?? '';
const runs = Number(process.env.BENCH_RUNS ?? 5);
const inWindow = process.env.IBIS_BENCH_WINDOW === '1';
// BENCH_PARTS: "first" measures only the first rows, "start" only start-up with a restored tab,
// "fling" only the fling and memory; all three by default.
const benchParts = (process.env.BENCH_PARTS ?? 'first start fling').split(/\s+/);
// Pixels per frame: 100 rows, so every frame builds a fresh window of rows (BENCH_FLING_STEP: another
// step, e.g. 320 for a wheel's pace, where most rows stay from one frame to the next).
const flingStep = Number(process.env.BENCH_FLING_STEP ?? 3200);
// BENCH_STYLE: a style sheet added before the fling, to find out what a frame's painting costs.
const benchStyle = process.env.BENCH_STYLE ?? '';

if (!repo) throw new Error('BENCH_REPO names the generated history repository');

const load = () => os.loadavg()[0].toFixed(1);
const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s[Math.floor((s.length - 1) / 2)];
};
const pct = (xs: number[], p: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const f1 = (x: number) => (Number.isFinite(x) ? x.toFixed(1) : 'n/a');
const lines: string[] = [];
function report(line: string) {
  lines.push(line);
  console.log(line);
}

// ---- what runs inside the page (Chromium and WebKit alike): plain functions, sent as source ----

/** Clicks the repository on the welcome screen and resolves with the ms until its first rows are painted. */
function firstRows(path: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const entry = [...document.querySelectorAll<HTMLElement>('.recent-entry')].find((e) => e.title === path);
    if (!entry) return reject(new Error('no recent entry for ' + path));
    const started = performance.now();
    (window as unknown as { benchStarted: number }).benchStarted = started;
    entry.click();
    const poll = () => {
      if (document.querySelector('.commit-list [role="option"]')) {
        // Painted once the frame that shows them has been drawn.
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started), 0));
      } else {
        requestAnimationFrame(poll);
      }
    };
    requestAnimationFrame(poll);
  });
}

/** Browser mode: when the answers the tab waits for arrived, in ms after the click. */
function hostAnswers(): Record<string, number> {
  const started = (window as unknown as { benchStarted: number }).benchStarted;
  const out: Record<string, number> = {};
  for (const e of performance.getEntriesByType('resource') as PerformanceResourceTiming[]) {
    const name = /\/api\/call\/(repo_root|overview|status|log)$/.exec(e.name)?.[1];
    if (name && e.startTime >= started && !(name in out)) out[name] = e.responseEnd - started;
  }
  return out;
}

/**
 * Installed before the page's own scripts: notes (ms from navigation start) when the app's frame
 * and the first commit row were drawn, and when each host answer arrived, in `window.benchStart`.
 */
function watchStart(): void {
  const out: Record<string, number> = {};
  const poll = () => {
    if (out.frame === undefined && document.querySelector('.app')) out.frame = performance.now();
    if (!document.querySelector('.commit-list [role="option"]')) {
      requestAnimationFrame(poll);
      return;
    }
    requestAnimationFrame(() =>
      setTimeout(() => {
        out.rows = performance.now();
        for (const e of performance.getEntriesByType('resource') as PerformanceResourceTiming[]) {
          const name = /\/api\/call\/([a-z_]+)$/.exec(e.name)?.[1];
          if (name && !(name in out)) out[name] = e.responseEnd;
        }
        (window as unknown as { benchStart: Record<string, number> }).benchStart = out;
      }, 0),
    );
  };
  requestAnimationFrame(poll);
}

interface FlingResult {
  frames: number[];
  /** Each frame's work in parts: setting the offset, the view's update, the forced layout. */
  parts: [number[], number[], number[]];
  intervals: number[];
  maxRows: number;
  reached: number;
  waited: number;
  longTasks: number[];
  seconds: number;
}

/**
 * Scrolls the commit list by `step` pixels a frame until the option numbered `target` is built. Each
 * frame's work is timed from setting the offset through the view's update to a forced layout;
 * frames spent waiting for the next page at the end of what is loaded are not counted.
 */
function fling(step: number, target: number, timeoutMs: number): Promise<FlingResult> {
  return new Promise((resolve) => {
    const list = document.querySelector<HTMLElement>('.commit-list')!;
    const result: FlingResult = { frames: [], parts: [[], [], []], intervals: [], maxRows: 0, reached: 0, waited: 0, longTasks: [], seconds: 0 };
    let observer: PerformanceObserver | null = null;
    try {
      observer = new PerformanceObserver((entries) => {
        for (const e of entries.getEntries()) result.longTasks.push(e.duration);
      });
      observer.observe({ type: 'longtask', buffered: false });
    } catch {
      observer = null; // WebKit has no long-task entries
    }
    const start = performance.now();
    let last = start;
    const frame = (now: number) => {
      result.intervals.push(now - last);
      last = now;
      const options = list.querySelectorAll('[role="option"]');
      result.maxRows = Math.max(result.maxRows, options.length);
      const lastOption = options[options.length - 1];
      result.reached = Math.max(result.reached, Number(lastOption?.getAttribute('aria-posinset') ?? 0));
      if (result.reached >= target || now - start > timeoutMs) {
        observer?.disconnect();
        result.seconds = (performance.now() - start) / 1000;
        resolve(result);
        return;
      }
      const bottom = list.scrollHeight - list.clientHeight;
      if (list.scrollTop >= bottom - 1) {
        result.waited++;
        requestAnimationFrame(frame);
        return;
      }
      const t0 = performance.now();
      list.scrollTop = Math.min(bottom, list.scrollTop + step);
      list.dispatchEvent(new Event('scroll'));
      const t1 = performance.now();
      // The view redraws in a microtask after the scroll handler; measure after it, with layout.
      queueMicrotask(() =>
        queueMicrotask(() => {
          const t2 = performance.now();
          list.querySelector('[role="option"]')?.getBoundingClientRect();
          const t3 = performance.now();
          result.frames.push(t3 - t0);
          result.parts[0].push(t1 - t0);
          result.parts[1].push(t2 - t1);
          result.parts[2].push(t3 - t2);
          requestAnimationFrame(frame);
        }),
      );
    };
    requestAnimationFrame(frame);
  });
}

/** Jumps to the end of the list every frame until the option numbered `target` is built: every page loaded, few rows built. */
function jumpToEnd(target: number, timeoutMs: number): Promise<number> {
  return new Promise((resolve) => {
    const list = document.querySelector<HTMLElement>('.commit-list')!;
    const start = performance.now();
    const frame = () => {
      const options = list.querySelectorAll('[role="option"]');
      const reached = Number(options[options.length - 1]?.getAttribute('aria-posinset') ?? 0);
      if (reached >= target || performance.now() - start > timeoutMs) return resolve(reached);
      list.scrollTop = list.scrollHeight;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

/** Scrolls back to the top and waits a frame. */
function toTop(): Promise<void> {
  return new Promise((resolve) => {
    const list = document.querySelector<HTMLElement>('.commit-list')!;
    list.scrollTop = 0;
    requestAnimationFrame(() => resolve());
  });
}

// ---- outside the page ----

/** Wall time of the host's bare log page: rev-parse, then the first 2000 commits in date order. */
function bareLogMs(): number {
  const env = { ...process.env, GIT_TERMINAL_PROMPT: '0', LC_ALL: 'C', GIT_LITERAL_PATHSPECS: '1', GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: '/dev/null' };
  const fixed = ['-c', 'core.quotepath=false', '-c', 'color.ui=false'];
  const t0 = performance.now();
  spawnSync('git', [...fixed, 'rev-parse', '--verify', '-q', 'HEAD'], { cwd: repo, env, stdio: 'ignore' });
  spawnSync(
    'git',
    [...fixed, '-c', 'log.showSignature=false', 'log', '--exclude=refs/stash', '--all', '--date-order', '-n2000', '--skip=0',
      '--format=%H%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%D%x1f%s%x1e'],
    { cwd: repo, env, stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 28 },
  );
  return performance.now() - t0;
}

const total = Number(execFileSync('git', ['rev-list', '--count', '--all', '--exclude=refs/stash'], { cwd: repo, encoding: 'utf8' }).trim());
// BENCH_FLING_TO: fling only to this commit (a quicker experiment; the fresh window's memory is then skipped).
const flingTo = Math.min(total, Number(process.env.BENCH_FLING_TO ?? total));

function settingsScript(path: string, restored = false): string {
  const tabs = restored ? [path] : [];
  const settings = JSON.stringify({ checkUpdates: false, tabs, active: restored ? path : null, recent: [path], mode: 'dark', lang: 'en' });
  return `localStorage.setItem('ibis-git.settings', ${JSON.stringify(settings)});`;
}

// The functions above are sent as source; the compiler may wrap inner functions in a naming helper.
const nameShim = 'var __name = globalThis.__name || ((f) => f); globalThis.__name = __name;';

/** Alternates the bare log page and opening the tab `runs` times; reports the medians. */
async function firstRowsRuns(where: string, open: () => Promise<number>) {
  const shown: number[] = [];
  const bare: number[] = [];
  const loads: string[] = [];
  for (let i = 0; i < runs; i++) {
    loads.push(load());
    bare.push(bareLogMs());
    shown.push(await open());
  }
  report(
    `${where}: first rows ${f1(median(shown))} ms, bare git log page ${f1(median(bare))} ms, ` +
      `difference ${f1(median(shown.map((s, i) => s - bare[i])))} ms (median of ${runs}; load ${loads.join(' ')})`,
  );
}

function flingLine(where: string, r: FlingResult, loadBefore: string) {
  report(
    `${where}: fling at ${flingStep} px a frame to commit ${r.reached} of ${total} in ${f1(r.seconds)} s (load ${loadBefore} → ${load()}): ` +
      `${r.frames.length} frames, work p50 ${f1(pct(r.frames, 50))} ms, p95 ${f1(pct(r.frames, 95))} ms, max ${f1(Math.max(...r.frames))} ms ` +
      `(p50 of offset ${f1(pct(r.parts[0], 50))}, update ${f1(pct(r.parts[1], 50))}, layout ${f1(pct(r.parts[2], 50))}); ` +
      `frame interval p50 ${f1(pct(r.intervals, 50))}, p95 ${f1(pct(r.intervals, 95))} ms; ` +
      `row elements at most ${r.maxRows}; ${r.waited} frames waiting for pages` +
      (r.longTasks.length ? `; tasks over 50 ms: ${r.longTasks.length}, max ${f1(Math.max(...r.longTasks))} ms` : ''),
  );
}

describe.skipIf(inWindow)('Chromium against ibis-git --serve', () => {
  let home: ReturnType<typeof makeHome>;
  let server: Served;
  let browser: Browser;

  beforeAll(async () => {
    home = makeHome();
    server = await serve(home.env);
    browser = await launchChromium();
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    home?.remove();
  });

  async function freshPage(): Promise<Page> {
    const context = await browser.newContext({ viewport: { width: 1360, height: 860 }, colorScheme: 'dark' });
    await context.addInitScript(nameShim + settingsScript(repo));
    const page = await context.newPage();
    await page.goto(server.url);
    await page.locator('.recent-entry').first().waitFor();
    return page;
  }

  async function chromiumFirstRows() {
    const answers: Record<string, number>[] = [];
    await firstRowsRuns('Chromium', async () => {
      const page = await freshPage();
      const ms = await page.evaluate(firstRows, repo);
      answers.push(await page.evaluate(hostAnswers));
      await page.context().close();
      return ms;
    });
    report(
      `Chromium: the host's answers arrived after the click at: ` +
        ['repo_root', 'overview', 'status', 'log'].map((n) => `${n} ${f1(median(answers.map((a) => a[n] ?? NaN)))} ms`).join(', ') + ' (medians)',
    );
  }

  /** Start-up with the repository restored as the only tab, alternated with the bare log page. */
  async function chromiumStart() {
    const times: Record<string, number>[] = [];
    const bare: number[] = [];
    const loads: string[] = [];
    for (let i = 0; i < runs; i++) {
      loads.push(load());
      bare.push(bareLogMs());
      const context = await browser.newContext({ viewport: { width: 1360, height: 860 }, colorScheme: 'dark' });
      await context.addInitScript(nameShim + settingsScript(repo, true));
      await context.addInitScript(`(${watchStart.toString()})();`);
      const page = await context.newPage();
      await page.goto(server.url);
      await page.waitForFunction(() => (window as unknown as { benchStart?: unknown }).benchStart !== undefined, null, {
        timeout: 120_000,
      });
      times.push(await page.evaluate(() => (window as unknown as { benchStart: Record<string, number> }).benchStart));
      await context.close();
    }
    const names = ['system_accent', 'github_user', 'launch_path', 'repo_root', 'log', 'overview', 'status', 'frame', 'rows'];
    report(
      `Chromium start-up, restored tab (ms from navigation start, medians of ${runs}; load ${loads.join(' ')}): ` +
        names.map((n) => `${n} ${f1(median(times.map((t) => t[n] ?? NaN)))}`).join(', ') +
        `; bare git log page ${f1(median(bare))} ms`,
    );
  }

  it('first rows, fling and memory', async () => {
    report(`history view bench: ${total} commits, ${program}; ${os.cpus().length} cores`);
    // Warm-up: the page cache holds the repository for both sides alike.
    bareLogMs();
    if (benchParts.includes('first')) await chromiumFirstRows();
    if (benchParts.includes('start')) await chromiumStart();
    if (!benchParts.includes('fling')) return;
    const page = await freshPage();
    await page.evaluate(firstRows, repo);
    const cdp = await page.context().newCDPSession(page);
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1e6;
    };
    const firstPage = await heap();
    // The main thread's CPU time (thread ticks), which a loaded machine does not inflate the way it
    // inflates each frame's wall time.
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    const cpu = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      const value = (name: string) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000;
      return { task: value('TaskDuration'), script: value('ScriptDuration'), style: value('RecalcStyleDuration'), layout: value('LayoutDuration') };
    };
    if (benchStyle) {
      await page.addStyleTag({ content: benchStyle });
      report(`Chromium: with the added style ${benchStyle}`);
    }
    const cpuBefore = await cpu();
    const before = load();
    // Sent as source: the page knows nothing of this module.
    const result = (await page.evaluate(`(${fling.toString()})(${flingStep}, ${flingTo}, 600000)`)) as FlingResult;
    const cpuAfter = await cpu();
    flingLine('Chromium', result, before);
    const perFrame = (k: keyof typeof cpuAfter) => f1((cpuAfter[k] - cpuBefore[k]) / result.frames.length);
    report(
      `Chromium: main-thread CPU per scrolled frame, pages included: task ${perFrame('task')} ms, script ${perFrame('script')}, ` +
        `style ${perFrame('style')}, layout ${perFrame('layout')}`,
    );
    // Again from the top with every commit loaded: the cost of scrolling alone.
    await page.evaluate(toTop);
    const cpuLoaded = await cpu();
    const again = (await page.evaluate(`(${fling.toString()})(${flingStep}, ${flingTo}, 600000)`)) as FlingResult;
    const cpuAgain = await cpu();
    flingLine('Chromium, all loaded', again, load());
    const againFrame = (k: keyof typeof cpuAgain) => f1((cpuAgain[k] - cpuLoaded[k]) / again.frames.length);
    report(
      `Chromium, all loaded: main-thread CPU per frame: task ${againFrame('task')} ms, script ${againFrame('script')}, ` +
        `style ${againFrame('style')}, layout ${againFrame('layout')}`,
    );
    const all = await heap();
    report(`Chromium: JS heap ${f1(firstPage)} MB with the first page, ${f1(all)} MB with all ${result.reached} commits (load ${load()})`);
    await page.evaluate(toTop);
    await page.context().close();
  }, 1_800_000);
});

// ---- the real window ----

/** Sums a per-process figure over a process and all its descendants, by process name. */
function perName(root: number, read: (pid: number) => number | null): Map<string, number> {
  const parents = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(ppid, [...(parents.get(ppid) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const out = new Map<string, number>();
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop()!;
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const value = read(pid);
      if (value !== null) out.set(name, (out.get(name) ?? 0) + value);
    } catch {
      // gone meanwhile
    }
    todo.push(...(parents.get(pid) ?? []));
  }
  return out;
}

/** The proportional set size in MB, by process name. */
function pssTree(root: number): Map<string, number> {
  return perName(root, (pid) => {
    const pss = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return pss ? Number(pss[1]) / 1024 : null;
  });
}

/** CPU time (user + system) in ms, by process name: what a loaded machine does not inflate. */
function cpuTree(root: number): Map<string, number> {
  const tick = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
  return perName(root, (pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * tick;
  });
}

/** The pid of our program under the driver (the driver starts it). */
function programPid(): number | null {
  const out = spawnSync('pgrep', ['-f', '--', `${program} --automation`], { encoding: 'utf8' }).stdout.trim();
  return out ? Number(out.split('\n')[0]) : null;
}

function inPage<T>(session: Session, fn: (...args: never[]) => Promise<T>, args: unknown[]): Promise<T> {
  return session.executeAsync<T>(
    `${nameShim}
     const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (${fn.toString()})(...args).then(done, (e) => done({ error: String(e) }));`,
    args,
  );
}

/**
 * Like `inPage` for runs longer than one driver request may wait (the HTTP client gives up on a
 * response after 300 s): starts the function in the page, then asks for its result every 2 s.
 */
async function inPageLong<T>(session: Session, fn: (...args: never[]) => Promise<T>, args: unknown[]): Promise<T> {
  await session.execute(
    `${nameShim}
     const args = Array.prototype.slice.call(arguments);
     window.benchResult = undefined;
     (${fn.toString()})(...args).then((r) => (window.benchResult = { r }), (e) => (window.benchResult = { r: { error: String(e) } }));`,
    args,
  );
  for (;;) {
    await new Promise((r) => setTimeout(r, 2000));
    const done = await session.execute<{ r: T } | null>('return window.benchResult ?? null;');
    if (done) return done.r;
  }
}

describe.skipIf(!inWindow)('the real window', () => {
  let home: ReturnType<typeof makeHome>;
  let driver: WebDriver;

  beforeAll(async () => {
    home = makeHome();
    driver = await WebDriver.start(home.env);
  }, 60_000);

  afterAll(async () => {
    await driver?.stop();
    home?.remove();
  });

  async function freshSession(): Promise<Session> {
    const session = await driver.session(program, ['--automation']);
    await session.waitFor(`return document.querySelector('.app') !== null;`, [], 30_000);
    const origin = await session.execute<number>(`${settingsScript(repo)} setTimeout(() => location.reload(), 0); return performance.timeOrigin;`);
    await session.waitFor(`return performance.timeOrigin !== arguments[0] && document.querySelector('.recent-entry') !== null;`, [origin], 30_000);
    return session;
  }

  it('first rows, fling and memory', async () => {
    if (benchParts.includes('first')) {
      await firstRowsRuns('window', async () => {
        const session = await freshSession();
        const ms = await inPage(session, firstRows, [repo]);
        await session.close();
        await driver.programsGone();
        return ms;
      });
    }
    if (!benchParts.includes('fling')) return;

    const session = await freshSession();
    await inPage(session, firstRows, [repo]);
    const pid = programPid();
    const sample = () => (pid ? pssTree(pid) : new Map<string, number>());
    const sum = (m: Map<string, number>) => [...m.values()].reduce((a, b) => a + b, 0);
    const firstPage = sample();
    if (benchStyle) {
      await session.execute(`const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s);`, [benchStyle]);
      report(`window: with the added style ${benchStyle}`);
    }
    await session.scriptTimeout(1_300_000);
    const before = load();
    const result = await inPageLong(session, fling, [flingStep, flingTo, 1_200_000]);
    flingLine('window', result, before);
    // Settled: the last page laid out and the garbage of the pages collected as WebKit sees fit.
    await new Promise((r) => setTimeout(r, 5000));
    const all = sample();
    const parts = (m: Map<string, number>) => [...m.entries()].map(([n, v]) => `${n} ${f1(v)}`).join(', ');
    report(`window: PSS ${f1(sum(firstPage))} MB with the first page (${parts(firstPage)})`);
    report(`window: PSS ${f1(sum(all))} MB with all ${result.reached} commits after the fling (${parts(all)}) (load ${load()})`);
    // Again from the top with those commits loaded: the CPU each scrolled frame costs the app's
    // processes (the web process builds, lays out and paints; the host's process shows the result).
    await inPage(session, toTop, []);
    const cpu0 = pid ? cpuTree(pid) : new Map<string, number>();
    const loadAgain = load();
    const again = await inPageLong(session, fling, [flingStep, result.reached, 1_200_000]);
    const cpu1 = pid ? cpuTree(pid) : new Map<string, number>();
    flingLine('window, loaded', again, loadAgain);
    const perFrame = [...cpu1.entries()].map(([n, v]) => `${n} ${f1((v - (cpu0.get(n) ?? 0)) / again.frames.length)}`);
    report(`window, loaded: CPU per scrolled frame (ms): ${perFrame.join(', ')}`);
    await session.close();
    await driver.programsGone();
    if (flingTo < total) return;

    // A fresh window, every page loaded by jumping to the end (few rows ever built): the memory of
    // the loaded history without the garbage of a thousand frames of rows.
    const fresh = await freshSession();
    await inPage(fresh, firstRows, [repo]);
    const freshPid = programPid();
    await fresh.scriptTimeout(1_300_000);
    const jumped = await inPageLong(fresh, jumpToEnd, [total, 1_200_000]);
    await new Promise((r) => setTimeout(r, 5000));
    const loaded = freshPid ? pssTree(freshPid) : new Map<string, number>();
    report(`window: PSS ${f1(sum(loaded))} MB with all ${jumped} commits loaded by jumping to the end (${parts(loaded)})`);
    await fresh.close();
  }, 3_600_000);
});
