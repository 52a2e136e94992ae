#!/usr/bin/env node
// Terminal throughput: `seq 1 N` streamed from a shell through the host and the page into the
// terminal widget, in Chromium (browser mode) and in the real window (WebKitGTK under Xvfb, driven
// by WebKitWebDriver). Reports bytes per second through the pane, the page's frame times while the
// output streams, and the time a typed key takes to come back on screen.
//
//   node bench/terminal.mjs BUILD [--lines N] [--runs N] [--no-window]
//
// The window part runs itself again under xvfb-run and dbus-run-session when they are installed.

import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args[at + 1]) : fallback;
};
const build = resolve(args.find((a, i) => !a.startsWith('--') && !args[i - 1]?.startsWith('--')) ?? 'build');
const program = join(build, 'ibis-git');
const lines = option('--lines', 1_000_000);
const runs = option('--runs', 3);
const windowOnly = args.includes('--window-inner');
const marker = '42-done';
// `$((6*7))` so that the echoed command line itself never shows the marker.
const command = `seq 1 ${lines}; echo $((6*7))-done`;
const probe = 'echo $((3*4))-ready';
const probeAnswer = '12-ready';

/** Bytes `seq 1 n` sends through a terminal (each line ends in CR LF). */
function seqBytes(n) {
  let total = 0;
  for (let digits = 1, from = 1; from <= n; digits++, from *= 10) total += (Math.min(n, from * 10 - 1) - from + 1) * (digits + 2);
  return total;
}

function makeHome() {
  const dir = mkdtempSync(join(tmpdir(), 'ibis-bench-terminal-'));
  writeFileSync(join(dir, 'gitconfig'), '');
  const env = {
    ...process.env,
    HOME: dir,
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    GIT_CONFIG_NOSYSTEM: '1',
    GIT_CONFIG_GLOBAL: join(dir, 'gitconfig'),
    SHELL: '/bin/bash',
    // No history file written while the folder is being removed.
    HISTFILE: '',
  };
  const repo = join(dir, 'repo');
  mkdirSync(repo);
  const g = (...a) => execFileSync('git', a, { cwd: repo, env: { ...env, GIT_AUTHOR_NAME: 'B', GIT_AUTHOR_EMAIL: 'b@b', GIT_COMMITTER_NAME: 'B', GIT_COMMITTER_EMAIL: 'b@b' } });
  g('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'README.md'), 'bench\n');
  g('add', '.');
  g('commit', '-q', '-m', 'first');
  return { dir, env, repo, remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }) };
}

function stats(frames) {
  const sorted = [...frames].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return {
    count: frames.length,
    median: at(0.5),
    p95: at(0.95),
    max: sorted[sorted.length - 1] ?? 0,
    over50: frames.filter((f) => f > 50).length,
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
const screenIncludes = (text) => (document.querySelector('.terminal-panel .xterm-rows')?.textContent ?? '').includes(text);
function startRecording() {
  window.__benchFrames = [];
  window.__benchRecording = true;
  let last = performance.now();
  const loop = (t) => {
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

function report(where, results) {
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

async function chromiumPart() {
  const require = createRequire(join(root, 'e2e', 'package.json'));
  const { chromium } = require('playwright-core');
  const home = makeHome();
  const server = spawn(program, ['--serve', '--port', '0', home.repo], { env: home.env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolveUrl, reject) => {
    let out = '';
    server.once('exit', (code) => reject(new Error(`--serve exited with ${code}`)));
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', (c) => {
      out += c;
      const m = /^(http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)\n/.exec(out);
      if (m) resolveUrl(m[1]);
    });
  });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, chromiumSandbox: false, args: ['--disable-gpu', '--no-first-run'] });
  try {
    const page = await browser.newPage({ viewport: { width: 1360, height: 860 } });
    await page.goto(url);
    const results = [];
    for (let run = 0; run < runs; run++) {
      await page.getByRole('button', { name: 'Terminal', exact: true }).click();
      // The shell answers once it reads input: then it is ready.
      await page.locator('.terminal-panel .xterm-helper-textarea').waitFor();
      await page.keyboard.type(probe);
      await page.keyboard.press('Enter');
      await page.waitForFunction(screenIncludes, probeAnswer);
      const echo = [];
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
      await page.waitForFunction(() => document.querySelector('.terminal-panel')?.hidden !== false);
    }
    report('Chromium (browser mode)', results);
  } finally {
    await browser.close();
    const exited = new Promise((r) => server.once('exit', r));
    server.kill('SIGTERM');
    await exited;
    home.remove();
  }
}

function freePort() {
  return new Promise((res) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

async function windowPart() {
  const home = makeHome();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: home.env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const r = await fetch(base + path, { method, headers: body ? { 'Content-Type': 'application/json' } : undefined, body: body ? JSON.stringify(body) : undefined });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${json.value?.message}`);
    return json.value;
  };
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) break;
    } catch {}
    if (i > 150) throw new Error('WebKitWebDriver did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
  let session;
  try {
    session = (await call('POST', '/session', { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation', home.repo] } } } })).sessionId;
    const s = (p) => `/session/${session}${p}`;
    await call('POST', s('/window/rect'), { width: 1360, height: 860 }).catch(() => {});
    const run = (script, a = []) => call('POST', s('/execute/sync'), { script, args: a });
    const waitFor = async (expression, timeout = 300_000, every = 100) => {
      const deadline = Date.now() + timeout;
      // A page busy for longer than the driver's script time-out answers with an error: ask again.
      while (!(await run(`return ${expression};`).catch(() => false))) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
        await new Promise((r) => setTimeout(r, every));
      }
    };
    const element = async (css) => Object.values(await call('POST', s('/element'), { using: 'css selector', value: css }))[0];
    const type = async (text) => call('POST', s(`/element/${await element('.terminal-panel .xterm-helper-textarea')}/value`), { text });
    await waitFor(`document.querySelector('button[aria-label="Terminal"]') !== null`, 30_000);
    const results = [];
    for (let i = 0; i < runs; i++) {
      await call('POST', s(`/element/${await element('button[aria-label="Terminal"]')}/click`), {});
      await waitFor(`document.querySelector('.terminal-panel .xterm-helper-textarea') !== null`, 30_000);
      await type(`${probe}\uE007`);
      await waitFor(`${screenText}.includes('${probeAnswer}')`, 30_000);
      await type(command);
      await run(recordFrames);
      const t0 = performance.now();
      await type('\uE007');
      await waitFor(`${screenText}.includes('${marker}')`);
      const seconds = (performance.now() - t0) / 1000;
      const frames = await run(`return ${stopFrames};`);
      results.push({ seconds, frames: frames.slice(1), echo: [] });
      await type('exit\uE007');
      await waitFor(`document.querySelector('.terminal-panel')?.hidden !== false`, 30_000);
    }
    report('Real window (WebKitGTK, Xvfb)', results);
  } finally {
    if (session) await call('DELETE', `/session/${session}`).catch(() => {});
    driver.kill('SIGTERM');
    home.remove();
  }
}

if (windowOnly) {
  await windowPart();
} else {
  await chromiumPart();
  if (!args.includes('--no-window')) {
    const self = fileURLToPath(import.meta.url);
    const inner = [process.execPath, self, build, '--lines', String(lines), '--runs', String(runs), '--window-inner'];
    try {
      execFileSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24 -nolisten tcp', 'dbus-run-session', '--', ...inner], { stdio: 'inherit' });
    } catch (error) {
      console.log(`\nReal window: not measured (${error.message.split('\n')[0]})`);
    }
  }
}
