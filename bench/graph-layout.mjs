#!/usr/bin/env node
// Commit graph layout on a generated wide history: time and retained heap of `layoutGraph`,
// and the cost of drawing one screen of rows.
//
//   node --expose-gc bench/graph-layout.mjs [commits=100000] [branches=70]
//
// ui/model/graph.ts is compiled on the fly with the esbuild or TypeScript of ui/node_modules.

import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const uiDir = join(root, 'ui');
const source = join(uiDir, 'model', 'graph.ts');

function loadCompiler() {
  const require = createRequire(join(uiDir, 'package.json'));
  const paths = [uiDir, process.cwd()];
  try {
    const esbuild = require(require.resolve('esbuild', { paths }));
    return (code) => esbuild.transformSync(code, { loader: 'ts', format: 'esm', target: 'es2022' }).code;
  } catch {
    const ts = require(require.resolve('typescript', { paths }));
    return (code) =>
      ts.transpileModule(code, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } })
        .outputText;
  }
}

const js = loadCompiler()(readFileSync(source, 'utf8'));
const { layoutGraph } = await import('data:text/javascript;base64,' + Buffer.from(js).toString('base64'));

const total = Number(process.argv[2] ?? 100_000);
const branchCount = Number(process.argv[3] ?? 70);

/** Seeded so every run measures the same history. */
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * About `branches` long-lived branches committing in turn; now and then one is merged into
 * another and replaced by a fresh branch forked from a recent commit. Built oldest first, then
 * reversed into log order (newest first, children before parents).
 */
function generate(count, branches) {
  const rand = rng(7);
  const hex = (i) => ((i * 2654435761) >>> 0).toString(16).padStart(8, '0') + i.toString(16).padStart(32, '0');
  const commits = [];
  const tips = [];
  for (let i = 0; i < count; i++) {
    const hash = hex(i);
    const parents = [];
    if (tips.length < branches && (tips.length === 0 || rand() < 0.5)) {
      // a new branch, forked from a recent commit (the very first commit is a root)
      if (commits.length) parents.push(commits[commits.length - 1 - Math.floor(rand() * Math.min(50, commits.length))].hash);
      tips.push(hash);
    } else {
      const b = Math.floor(rand() * tips.length);
      parents.push(tips[b]);
      tips[b] = hash;
      if (rand() < 0.02 && tips.length > 1) {
        // merge another branch in; that branch ends here
        const other = (b + 1 + Math.floor(rand() * (tips.length - 1))) % tips.length;
        parents.push(tips[other]);
        tips.splice(other, 1);
      }
    }
    commits.push({ hash, parents, author: 'A U Thor', email: 'a@example.com', time: 0, refs: '', subject: 'change' });
  }
  return commits.reverse();
}

const gc = globalThis.gc;
if (!gc) console.warn('run with --expose-gc for heap figures');
// Typed arrays keep their contents outside the JS heap proper, so count those bytes too.
const used = () => {
  const m = process.memoryUsage();
  return m.heapUsed + m.arrayBuffers;
};
const heap = () => {
  gc?.();
  gc?.();
  return used();
};
const mb = (bytes) => (bytes / 1048576).toFixed(1) + ' MB';

// Through JSON, as the host delivers it: every hash its own flat string.
const commits = JSON.parse(JSON.stringify(generate(total, branchCount)));

// Wall time, and CPU time of the process, which other load on the machine disturbs less.
const cpuMs = (start) => {
  const u = process.cpuUsage(start);
  return (u.user + u.system) / 1000;
};

const before = heap();
let t0 = performance.now();
let c0 = process.cpuUsage();
let layout = layoutGraph(commits);
const firstMs = performance.now() - t0;
const firstCpu = cpuMs(c0);
const unreclaimed = used() - before;
const retained = heap() - before;

const times = [];
const cpus = [];
for (let run = 0; run < 7; run++) {
  layout = null;
  heap();
  t0 = performance.now();
  c0 = process.cpuUsage();
  layout = layoutGraph(commits);
  times.push(performance.now() - t0);
  cpus.push(cpuMs(c0));
}
times.sort((a, b) => a - b);
cpus.sort((a, b) => a - b);

// Lanes open: pass-through pieces per row, sampled.
let passSum = 0;
let passMax = 0;
let samples = 0;
for (let i = 0; i < layout.length; i += 97) {
  const segments = layout.segments(i);
  const pass = segments.filter((s) => s.from === s.to).length;
  passSum += pass;
  passMax = Math.max(passMax, pass);
  samples++;
}

// One screen: 40 rows drawn with one row above, at spread-out positions.
const screens = 200;
t0 = performance.now();
let pieces = 0;
for (let k = 0; k < screens; k++) {
  const first = Math.floor((k * 7919) % Math.max(1, layout.length - 41));
  for (let i = Math.max(0, first - 1); i < Math.min(layout.length, first + 40); i++) pieces += layout.segments(i).length;
}
const screenMs = (performance.now() - t0) / screens;

console.log(`commits            ${layout.length}`);
console.log(`width (lanes)      ${layout.width}`);
console.log(`lanes open per row ~${(passSum / samples).toFixed(1)} (max seen ${passMax})`);
console.log(`layout, first run  ${firstMs.toFixed(1)} ms (CPU ${firstCpu.toFixed(1)} ms)`);
console.log(
  `layout, median     ${times[3].toFixed(1)} ms (min ${times[0].toFixed(1)}, max ${times[6].toFixed(1)}; CPU median ${cpus[3].toFixed(1)} ms)`,
);
console.log(`heap retained      ${mb(retained)} (JS heap and typed arrays)`);
console.log(`heap after layout  ${mb(unreclaimed)} (before collecting garbage)`);
console.log(`one screen of rows ${screenMs.toFixed(2)} ms (${Math.round(pieces / screens)} pieces)`);
