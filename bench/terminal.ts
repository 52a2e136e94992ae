// Terminal throughput: `seq 1 N` streamed from a shell through the host and the page into the
// terminal widget, in Chromium (browser mode) and in the real window (WebKitGTK under Xvfb, driven
// by WebKitWebDriver). Reports bytes per second through the pane, the page's frame times while the
// output streams, and the time a typed key takes to come back on screen. Run by bench/terminal (see
// bench/README.md), which runs it again under xvfb-run and dbus-run-session for the window.
//
// Environment: IBIS_GIT, BENCH_TERMINAL_LINES (1000000), BENCH_RUNS (3), IBIS_BENCH_WINDOW=1 for
// the window instead of Chromium.

import { it } from 'vitest';
import { makeHome, program, startJourney } from '../e2e/server';
import { makeRepo } from '../e2e/repositories';
import { WebDriver, type Session } from '../e2e/webdriver';

const lines = Number(process.env.BENCH_TERMINAL_LINES ?? 1_000_000);
const runs = Number(process.env.BENCH_RUNS ?? 3);
const inWindow = process.env.IBIS_BENCH_WINDOW === '1';
const marker = '42-done';
// `$((6*7))` so that the echoed command line itself never shows the marker.
const command = `seq 1 ${lines}; echo $((6*7))-done`;
const probe = 'echo $((3*4))-ready';
const probeAnswer = '12-ready';
/** What the shells need: bash, and no history file written while the home is being removed. */
const shellEnv = { SHELL: '/bin/bash', HISTFILE: '' };

/** Bytes `seq 1 n` sends through a terminal (each line ends in CR LF). */
function seqBytes(n: number): number {
  let total = 0;
  for (let digits = 1, from = 1; from <= n; digits++, from *= 10) total += (Math.min(n, from * 10 - 1) - from + 1) * (digits + 2);
  return total;
}

function stats(frames: number[]) {
  const sorted = [...frames].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return {
    count: frames.length,
    median: at(0.5),
    p95: at(0.95),
    max: sorted[sorted.length - 1] ?? 0,
    over50: frames.filter((f) => f > 50).length,
  };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

interface Run {
  seconds: number;
  /** Time between animation frames while the output streamed, ms. */
  frames: number[];
  /** How long each typed key took to come back on screen, ms. */
  echo: number[];
}

declare global {
  interface Window {
    __benchFrames: number[];
    __benchRecording: boolean;
  }
}

// In the page: record the time between animation frames until stopped.
const recordFrames = `(() => {
  window.__benchFrames = [];
  window.__benchRecording = true;
  let last = performance.now();
  const loop = (t) => { window.__benchFrames.push(t - last); last = t; if (window.__benchRecording) requestAnimationFrame(loop); };
  requestAnimationFrame(loop);
})()`;
const stopFrames = `(() => { window.__benchRecording = false; return window.__benchFrames; })()`;
const screenText = `(document.querySelector('.terminal-panel .xterm-rows')?.textContent ?? '')`;
// The same as functions: browser mode's content policy forbids evaluating strings.
const screenNow = () => document.querySelector('.terminal-panel .xterm-rows')?.textContent ?? '';
const screenIncludes = (text: string) => (document.querySelector('.terminal-panel .xterm-rows')?.textContent ?? '').includes(text);
function startRecording() {
  window.__benchFrames = [];
  window.__benchRecording = true;
  let last = performance.now();
  const loop = (t: number) => {
    window.__benchFrames.push(t - last);
    last = t;
    if (window.__benchRecording) requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
}
function stopRecording() {
  window.__benchRecording = false;
  return window.__benchFrames;
}

function report(where: string, results: Run[]) {
  const bytes = seqBytes(lines);
  const seconds = median(results.map((r) => r.seconds));
  const frames = stats(results.flatMap((r) => r.frames));
  console.log(`\n${where}: seq 1 ${lines} (${(bytes / 1e6).toFixed(1)} MB through the terminal), ${results.length} runs`);
  console.log(`  time to the marker after the last line: median ${seconds.toFixed(2)} s (runs: ${results.map((r) => r.seconds.toFixed(2)).join(', ')})`);
  console.log(`  throughput: ${(bytes / seconds / 1e6).toFixed(2)} MB/s`);
  console.log(
    `  frame times while streaming: ${frames.count} frames, median ${frames.median.toFixed(1)} ms, p95 ${frames.p95.toFixed(1)} ms, ` +
      `max ${frames.max.toFixed(0)} ms, ${frames.over50} over 50 ms`,
  );
  const echoes = results.flatMap((r) => r.echo);
  if (echoes.length) console.log(`  key echo: median ${median(echoes).toFixed(0)} ms, max ${Math.max(...echoes).toFixed(0)} ms`);
}

it.skipIf(inWindow)('terminal throughput in Chromium (browser mode)', async () => {
  const journey = await startJourney((home, env) => makeRepo(home, env, 'repo'), shellEnv);
  const page = journey.page;
  try {
    const results: Run[] = [];
    for (let run = 0; run < runs; run++) {
      await page.getByRole('button', { name: 'Terminal', exact: true }).click();
      // The shell answers once it reads input: then it is ready.
      await page.locator('.terminal-panel .xterm-helper-textarea').waitFor();
      await page.keyboard.type(probe);
      await page.keyboard.press('Enter');
      await page.waitForFunction(screenIncludes, probeAnswer);
      const echo: number[] = [];
      for (const ch of 'echo ') {
        const before = await page.evaluate(screenNow);
        const t = performance.now();
        await page.keyboard.type(ch);
        await page.waitForFunction((b) => (document.querySelector('.terminal-panel .xterm-rows')?.textContent ?? '') !== b, before, { polling: 'raf' });
        echo.push(performance.now() - t);
      }
      await page.keyboard.press('Control+u');
      await page.keyboard.type(command);
      await page.evaluate(startRecording);
      const t0 = performance.now();
      await page.keyboard.press('Enter');
      await page.waitForFunction(screenIncludes, marker, { polling: 100, timeout: 300_000 });
      const seconds = (performance.now() - t0) / 1000;
      const frames = await page.evaluate(stopRecording);
      results.push({ seconds, frames: frames.slice(1), echo });
      // Close the pane: the next run starts a fresh shell.
      await page.keyboard.type('exit');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector<HTMLElement>('.terminal-panel')?.hidden !== false);
    }
    report('Chromium (browser mode)', results);
  } finally {
    await journey.stop();
  }
});

it.runIf(inWindow)('terminal throughput in the real window (WebKitGTK, Xvfb)', async () => {
  const home = makeHome();
  Object.assign(home.env, shellEnv);
  const repo = makeRepo(home.dir, home.env, 'repo');
  const driver = await WebDriver.start(home.env);
  let session: Session | undefined;
  try {
    session = await driver.session(program, ['--automation', repo]);
    const s = session;
    const path = (p: string) => `/session/${s.id}${p}`;
    await driver.request('POST', path('/window/rect'), { width: 1360, height: 860 }).catch(() => {});
    const waitFor = async (expression: string, timeout = 300_000, every = 100) => {
      const deadline = Date.now() + timeout;
      // A page busy for longer than the driver's script time-out answers with an error: ask again.
      while (!(await s.execute(`return ${expression};`).catch(() => false))) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
        await new Promise((r) => setTimeout(r, every));
      }
    };
    const element = async (css: string) =>
      Object.values(await driver.request<Record<string, string>>('POST', path('/element'), { using: 'css selector', value: css }))[0];
    const type = async (text: string) => driver.request('POST', path(`/element/${await element('.terminal-panel .xterm-helper-textarea')}/value`), { text });
    await waitFor(`document.querySelector('button[aria-label="Terminal"]') !== null`, 30_000);
    const results: Run[] = [];
    for (let i = 0; i < runs; i++) {
      await driver.request('POST', path(`/element/${await element('button[aria-label="Terminal"]')}/click`), {});
      await waitFor(`document.querySelector('.terminal-panel .xterm-helper-textarea') !== null`, 30_000);
      await type(`${probe}\uE007`);
      await waitFor(`${screenText}.includes('${probeAnswer}')`, 30_000);
      await type(command);
      await s.execute(recordFrames);
      const t0 = performance.now();
      await type('\uE007');
      await waitFor(`${screenText}.includes('${marker}')`);
      const seconds = (performance.now() - t0) / 1000;
      const frames = await s.execute<number[]>(`return ${stopFrames};`);
      results.push({ seconds, frames: frames.slice(1), echo: [] });
      await type('exit\uE007');
      await waitFor(`document.querySelector('.terminal-panel')?.hidden !== false`, 30_000);
    }
    report('Real window (WebKitGTK, Xvfb)', results);
  } finally {
    await session?.close().catch(() => {});
    await driver.stop();
    home.remove();
  }
});
