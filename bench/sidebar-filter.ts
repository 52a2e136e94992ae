// The sidebar with 5 000 branches and 5 000 tags in Chromium against `ibis-git --serve`: how long
// each key typed into the filter takes until the next frame is painted, and what expanding a
// section and scrolling cost. Run by bench/sidebar (see bench/README.md); prints a table and
// checks nothing.
//
// Each key is a real key press (through the browser's input pipeline). Inside the page, the time
// runs from the key event's own time stamp (so the wait before the page could handle it counts)
// to a task queued from the next animation frame, which runs after that frame's style, layout
// and paint.

import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';
import { it } from 'vitest';
import { launchChromium, makeHome, serve } from '../e2e/server';
import { Git, writePackedRefs } from '../e2e/repositories';

const branches = Number(process.env.BENCH_SIDEBAR_BRANCHES ?? 5000);
const tags = Number(process.env.BENCH_SIDEBAR_TAGS ?? 5000);
const rounds = Number(process.env.BENCH_RUNS ?? 5);
/** What is typed, one key at a time, and then erased again. */
const query = 'feature/ab-12';

const words = ['login', 'search', 'cache', 'payments', 'export', 'docs', 'ci', 'render', 'sync', 'theme'];

/** Names like a large team's: area/ticket-description, so the filter narrows step by step. */
function refName(kind: string, i: number): string {
  const area = ['feature', 'fix', 'release', 'chore'][i % 4];
  const ticket = `${String.fromCharCode(97 + (i % 26))}${String.fromCharCode(97 + ((i >> 3) % 26))}-${i}`;
  return `${kind === 'tag' ? 'v' : ''}${area}/${ticket}-${words[i % words.length]}`;
}

function makeBigRepo(home: string, env: NodeJS.ProcessEnv): string {
  const g = new Git(env);
  const dir = path.join(home, 'big');
  mkdirSync(dir);
  g.run(dir, ['init', '-q', '-b', 'main']);
  g.commit(dir, 'Start', { 'README.md': 'big\n' });
  const head = g.run(dir, ['rev-parse', 'HEAD']).trim();
  writePackedRefs(dir, head, [
    ...Array.from({ length: branches }, (_, i) => `refs/heads/${refName('branch', i)}`),
    ...Array.from({ length: tags }, (_, i) => `refs/tags/${refName('tag', i)}`),
  ]);
  return dir;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const ms = (x: number) => x.toFixed(1).padStart(7);

it('sidebar filter with many refs', async () => {
  const home = makeHome();
  const load = [loadavg()[0]];
  const server = await serve(home.env, makeBigRepo(home.dir, home.env));
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1360, height: 860 } });
    const page = await context.newPage();
    const started = Date.now();
    await page.goto(server.url);
    await page.getByRole('listbox', { name: 'Branches' }).waitFor({ timeout: 120_000 });
    const openMs = Date.now() - started;

    // Times from an event's stamp to the task after the next frame; one measurement at a time.
    await page.evaluate(() => {
      const w = window as unknown as { __frames: number[]; __pending: number };
      w.__frames = [];
      w.__pending = 0;
      const afterPaint = (since: number) => {
        w.__pending++;
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            w.__frames.push(performance.now() - since);
            w.__pending--;
          };
          channel.port2.postMessage(0);
        });
      };
      document.addEventListener('keydown', (e) => afterPaint(e.timeStamp), true);
      (window as unknown as { __afterPaint: typeof afterPaint }).__afterPaint = afterPaint;
    });
    const settle = () => page.waitForFunction(() => (window as unknown as { __pending: number }).__pending === 0);
    const take = () => page.evaluate(() => (window as unknown as { __frames: number[] }).__frames.splice(0));

    // Tags start collapsed: open them, so both long sections are drawn (the worst case).
    const tagsHeader = page.locator('nav button[aria-expanded]', { hasText: 'Tags' });
    await page.evaluate(() => {
      const head = [...document.querySelectorAll('nav button[aria-expanded]')].find((b) => b.textContent?.includes('Tags'))!;
      head.addEventListener('click', (e) => (window as unknown as { __afterPaint(t: number): void }).__afterPaint(e.timeStamp), { capture: true, once: true });
    });
    await tagsHeader.click();
    await settle();
    const [expandMs] = await take();

    // The page's main-thread CPU time (thread ticks), which a loaded machine does not inflate the
    // way it inflates the time until painted.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    const cpuNow = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      const value = (name: string) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000;
      return { task: value('TaskDuration'), script: value('ScriptDuration'), style: value('RecalcStyleDuration'), layout: value('LayoutDuration') };
    };
    type Cpu = Awaited<ReturnType<typeof cpuNow>>;
    const cpuTyping: Cpu = { task: 0, script: 0, style: 0, layout: 0 };
    const cpuErasing: Cpu = { task: 0, script: 0, style: 0, layout: 0 };
    const addSince = async (into: Cpu, since: Cpu) => {
      const now = await cpuNow();
      for (const k of Object.keys(into) as (keyof Cpu)[]) into[k] += now[k] - since[k];
    };

    const filter = page.getByRole('textbox', { name: 'Filter' });
    await filter.focus();
    const typing: number[] = [];
    const erasing: number[] = [];
    for (let round = 0; round < rounds; round++) {
      let since = await cpuNow();
      for (const key of query) {
        await page.keyboard.press(key);
        await settle();
      }
      await addSince(cpuTyping, since);
      typing.push(...(await take()));
      since = await cpuNow();
      for (let i = 0; i < query.length; i++) {
        await page.keyboard.press('Backspace');
        await settle();
      }
      await addSince(cpuErasing, since);
      erasing.push(...(await take()));
    }
    const drawn = await page.locator('nav [role="option"]').count();

    // Scrolling: one jump to the middle and one to the end, each until painted.
    const scroll = await page.evaluate(async () => {
      const column = document.querySelector<HTMLElement>('nav .sections')!;
      const times: number[] = [];
      for (const to of [column.scrollHeight / 2, column.scrollHeight]) {
        const t0 = performance.now();
        column.scrollTop = to;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        times.push(performance.now() - t0);
      }
      return { times, drawn: document.querySelectorAll('nav [role="option"]').length };
    });
    load.push(loadavg()[0]);

    const row = (label: string, xs: number[]) =>
      `${label.padEnd(34)}${ms(median(xs))}${ms(percentile(xs, 95))}${ms(Math.max(...xs))}${String(xs.filter((x) => x > 1000 / 60).length).padStart(6)} / ${xs.length}`;
    const cpuRow = (label: string, c: Cpu, keys: number) =>
      `${label.padEnd(34)}${ms(c.task / keys)}${ms(c.script / keys)}${ms(c.style / keys)}${ms(c.layout / keys)}`;
    const cpu = execFileSync('nproc', { encoding: 'utf8' }).trim();
    console.log(
      [
        '',
        `sidebar, ${branches} branches and ${tags} tags, Chromium ${browser.version()}, ${cpu} cores, load average ${load.map((l) => l.toFixed(1)).join(' -> ')}`,
        `open the repository until the sidebar shows: ${openMs} ms; rows drawn with both sections open: ${drawn}`,
        `expand Tags until painted: ${expandMs.toFixed(1)} ms; scroll to the middle / the end until painted: ${scroll.times.map((t) => t.toFixed(1)).join(' / ')} ms (rows drawn then: ${scroll.drawn})`,
        '',
        `${'key until painted, ms'.padEnd(34)} median    p95     max  >16.7 ms`,
        row(`typing "${query}" (${rounds}x)`, typing),
        row('erasing it again', erasing),
        '',
        `${'main-thread CPU per key, ms'.padEnd(34)}   task script  style layout`,
        cpuRow(`typing (${typing.length} keys)`, cpuTyping, typing.length),
        cpuRow(`erasing (${erasing.length} keys)`, cpuErasing, erasing.length),
        '',
      ].join('\n'),
    );
  } finally {
    await browser.close();
    await server.stop();
    home.remove();
  }
}, 600_000);
