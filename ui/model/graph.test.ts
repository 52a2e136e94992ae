import { describe, expect, it } from 'vitest';
import { checkpointEvery, layoutGraph, type GraphCommit, type GraphLayout, type GraphRow, type GraphSegment } from './graph';

const c = (hash: string, ...parents: string[]): GraphCommit => ({ hash, parents });

function rows(layout: GraphLayout): GraphRow[] {
  return Array.from({ length: layout.length }, (_, i) => layout.row(i));
}

const seg = (from: number, to: number, color: number, line: number) => ({ from, to, color, line });

describe('layoutGraph worked examples', () => {
  it('merge of two branches from one root', () => {
    const g = layoutGraph([c('M', 'C', 'B'), c('C', 'A'), c('B', 'A'), c('A')]);
    expect(rows(g)).toEqual([
      { lane: 0, color: 0, line: 0, segments: [seg(0, 0, 0, 0), seg(0, 1, 1, 1)] },
      { lane: 0, color: 0, line: 0, segments: [seg(1, 1, 1, 1), seg(0, 0, 0, 0)] },
      { lane: 1, color: 1, line: 1, segments: [seg(0, 0, 0, 0), seg(1, 0, 0, 0)] },
      { lane: 0, color: 0, line: 0, segments: [] },
    ]);
    expect(g.width).toBe(2);
  });

  it('reuses a freed slot with a new colour and line, never compacting lanes', () => {
    const g = layoutGraph([c('X', 'P'), c('Y', 'Q'), c('P', 'Q'), c('Z', 'Q'), c('Q')]);
    expect(rows(g)).toEqual([
      { lane: 0, color: 0, line: 0, segments: [seg(0, 0, 0, 0)] },
      { lane: 1, color: 1, line: 1, segments: [seg(0, 0, 0, 0), seg(1, 1, 1, 1)] },
      { lane: 0, color: 0, line: 0, segments: [seg(1, 1, 1, 1), seg(0, 1, 1, 1)] },
      { lane: 0, color: 2, line: 2, segments: [seg(1, 1, 1, 1), seg(0, 1, 1, 1)] },
      { lane: 1, color: 1, line: 1, segments: [] },
    ]);
    expect(g.width).toBe(2);
  });
});

describe('layoutGraph edge cases', () => {
  it('empty list: no rows, width 1', () => {
    const g = layoutGraph([]);
    expect(g.length).toBe(0);
    expect(g.width).toBe(1);
  });

  it('single root commit', () => {
    const g = layoutGraph([c('A')]);
    expect(rows(g)).toEqual([{ lane: 0, color: 0, line: 0, segments: [] }]);
    expect(g.width).toBe(1);
  });

  it('linear history stays on lane 0 with one straight piece per row', () => {
    const n = 600; // crosses snapshot boundaries
    const list = Array.from({ length: n }, (_, i) => (i < n - 1 ? c(`h${i}`, `h${i + 1}`) : c(`h${i}`)));
    const g = layoutGraph(list);
    expect(g.width).toBe(1);
    for (let i = 0; i < n; i++) {
      expect(g.row(i)).toEqual({
        lane: 0,
        color: 0,
        line: 0,
        segments: i < n - 1 ? [seg(0, 0, 0, 0)] : [],
      });
    }
  });

  it('the ninth lane wraps to colour 0 with a new line id', () => {
    // Nine branch tips whose parents are beyond the loaded list: each opens its own lane.
    const g = layoutGraph(Array.from({ length: 9 }, (_, i) => c(`t${i}`, `missing${i}`)));
    expect(g.lane(8)).toBe(8);
    expect(g.color(8)).toBe(0);
    expect(g.line(8)).toBe(8);
    expect(g.color(7)).toBe(7);
    expect(g.width).toBe(9);
  });

  it('octopus merge with three unawaited parents', () => {
    const g = layoutGraph([c('O', 'P1', 'P2', 'P3'), c('P1'), c('P2'), c('P3')]);
    expect(g.row(0)).toEqual({
      lane: 0,
      color: 0,
      line: 0,
      segments: [seg(0, 0, 0, 0), seg(0, 1, 1, 1), seg(0, 2, 2, 2)],
    });
    expect([g.lane(1), g.lane(2), g.lane(3)]).toEqual([0, 1, 2]);
    expect(g.width).toBe(3);
  });

  it('a list cut off by paging keeps the waiting lanes running on the last row', () => {
    const g = layoutGraph([c('M', 'A', 'B'), c('A', 'A0'), c('B', 'B0')]);
    expect(g.row(2)).toEqual({
      lane: 1,
      color: 1,
      line: 1,
      segments: [seg(0, 0, 0, 0), seg(1, 1, 1, 1)],
    });
  });

  it('a second child of an awaited parent joins that lane instead of opening one', () => {
    const g = layoutGraph([c('X', 'P'), c('Y', 'Z', 'P'), c('Z', 'P'), c('P')]);
    // Y's second parent P is awaited by slot 0: the piece bends into it with that line's colour.
    expect(g.row(1).segments).toEqual([seg(0, 0, 0, 0), seg(1, 1, 1, 1), seg(1, 0, 0, 0)]);
  });

  it('out-of-range rows are refused', () => {
    const g = layoutGraph([c('A')]);
    expect(() => g.segments(1)).toThrow(RangeError);
    expect(() => g.lane(-1)).toThrow(RangeError);
  });
});

/** The layout rules written the plain way: the reference the compact layout must match. */
function naiveLayout(commits: readonly GraphCommit[]): { rows: GraphRow[]; width: number } {
  const slots: { wait: string | null; color: number; line: number }[] = [];
  let colors = 0;
  let lines = 0;
  let width = 1;
  const open = () => {
    let s = slots.findIndex((x) => x.wait === null);
    if (s < 0) {
      slots.push({ wait: null, color: 0, line: 0 });
      s = slots.length - 1;
    }
    slots[s].color = colors++ % 8;
    slots[s].line = lines++;
    return s;
  };
  const out: GraphRow[] = [];
  for (const commit of commits) {
    let own = slots.findIndex((x) => x.wait === commit.hash);
    if (own < 0) own = open();
    const { color, line } = slots[own];
    slots[own].wait = null;
    const segments = slots.flatMap((x, s) => (x.wait !== null ? [{ from: s, to: s, color: x.color, line: x.line }] : []));
    commit.parents.forEach((p, k) => {
      let t = slots.findIndex((x) => x.wait === p);
      if (t < 0) t = k === 0 ? own : open();
      slots[t].wait = p;
      segments.push({ from: own, to: t, color: slots[t].color, line: slots[t].line });
    });
    out.push({ lane: own, color, line, segments });
    width = Math.max(width, slots.length);
  }
  return { rows: out, width };
}

// Rows as short texts: comparing thousands of rows of up to ~80 pieces as objects, one expect each,
// takes seconds (more than a test's time on a busy machine); one list of texts compares at once
// and still shows the rows that differ.
const segmentsText = (segments: readonly GraphSegment[]) => segments.map((x) => `${x.from} ${x.to} ${x.color} ${x.line}`).join(',');
const rowText = (r: GraphRow) => `${r.lane} ${r.color} ${r.line}|${segmentsText(r.segments)}`;

/** A seeded generator so failures can be replayed. */
function rng(seed: number) {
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
 * A random history, newest first with every commit before its parents: built oldest first on a
 * set of branch tips with forks, merges (also octopus) and new roots, then reversed. Some
 * parents are dropped from the list to act like a page boundary.
 */
function randomHistory(seed: number, size: number, maxTips: number, cut: number): GraphCommit[] {
  const rand = rng(seed);
  const made: GraphCommit[] = [];
  const tips: string[] = [];
  for (let i = 0; i < size; i++) {
    const hash = `c${seed}-${i}`;
    const parents: string[] = [];
    const roll = rand();
    if (tips.length === 0 || roll < 0.03) {
      // a new root
    } else if (roll < 0.2 && tips.length > 1) {
      const count = rand() < 0.15 ? 3 : 2;
      for (let k = 0; k < count; k++) {
        const p = tips[Math.floor(rand() * tips.length)];
        if (!parents.includes(p)) parents.push(p);
      }
    } else {
      parents.push(tips[Math.floor(rand() * tips.length)]);
    }
    for (const p of parents) {
      if (rand() < 0.7) tips.splice(tips.indexOf(p), 1); // the parent stops being a tip
    }
    if (rand() < 0.1 && made.length > 0) parents.push(made[Math.floor(rand() * made.length)].hash); // old fork point
    made.push({ hash, parents: [...new Set(parents)] });
    tips.push(hash);
    while (tips.length > maxTips) tips.shift();
  }
  return made.reverse().slice(0, size - cut);
}

describe('layoutGraph over generated histories', () => {
  const cases = [
    { seed: 1, size: 40, tips: 3, cut: 0 },
    { seed: 2, size: 300, tips: 12, cut: 30 },
    { seed: 3, size: 1500, tips: 30, cut: 200 },
    { seed: 4, size: 2000, tips: 80, cut: 0 },
  ];

  it.each(cases)('matches the plain rules row by row (seed $seed)', ({ seed, size, tips, cut }) => {
    const commits = randomHistory(seed, size, tips, cut);
    const want = naiveLayout(commits);
    const g = layoutGraph(commits);
    expect(g.width).toBe(want.width);
    // Forward, then backward and jumping, so both the cursor and the snapshots are used.
    expect(Array.from({ length: commits.length }, (_, i) => rowText(g.row(i)))).toEqual(want.rows.map(rowText));
    const back: number[] = [];
    for (let i = commits.length - 1; i >= 0; i -= 7) back.push(i);
    back.push(...[commits.length - 1, 0, checkpointEvery, checkpointEvery - 1, 5].filter((i) => i < commits.length));
    expect(back.map((i) => segmentsText(g.segments(i)))).toEqual(back.map((i) => segmentsText(want.rows[i].segments)));
  });

  it.each(cases)('every parent edge reaches its parent’s lane or runs to the bottom (seed $seed)', ({ seed, size, tips, cut }) => {
    const commits = randomHistory(seed, size, tips, cut);
    const g = layoutGraph(commits);
    const index = new Map(commits.map((x, i) => [x.hash, i]));
    const faults: string[] = [];
    // Which hash each slot waits for between row r and r + 1, traced from the pieces alone.
    let waits = new Map<number, string>();
    for (let r = 0; r < commits.length; r++) {
      const at = `row ${r}`;
      const lane = g.lane(r);
      let awaitedBy: number | undefined;
      for (const [slot, hash] of waits) if (hash === commits[r].hash) awaitedBy = slot;
      if (awaitedBy !== undefined && awaitedBy !== lane) faults.push(`${at}: awaited on ${awaitedBy}, drawn on ${lane}`);
      if (awaitedBy === undefined && waits.has(lane)) faults.push(`${at}: opened lane ${lane} is in use`);
      if (lane >= g.width) faults.push(`${at}: lane ${lane} beyond width ${g.width}`);

      const segments = g.segments(r);
      const parents = commits[r].parents;
      const passing = segments.slice(0, segments.length - parents.length);
      if (passing.length !== waits.size - (awaitedBy === undefined ? 0 : 1)) faults.push(`${at}: pass-through count`);
      const next = new Map<number, string>();
      for (const s of passing) {
        if (s.from !== s.to || !waits.has(s.from)) faults.push(`${at}: stray piece ${s.from}->${s.to}`);
        else next.set(s.to, waits.get(s.from)!);
      }
      parents.forEach((p, k) => {
        const s = segments[passing.length + k];
        if (s.from !== lane) faults.push(`${at}: parent piece starts on ${s.from}`);
        const holder = next.get(s.to);
        if (holder !== undefined && holder !== p) faults.push(`${at}: parent ${p} joins a lane waiting for ${holder}`);
        next.set(s.to, p);
        if ((index.get(p) ?? Infinity) <= r) faults.push(`${at}: parent ${p} listed above its child`);
      });
      if (new Set(next.values()).size !== next.size) faults.push(`${at}: two slots wait for one hash`);
      waits = next;
    }
    // What still waits after the last row are exactly the parents that are not loaded.
    for (const h of waits.values()) if (index.has(h)) faults.push(`loaded ${h} still awaited at the bottom`);
    expect(faults).toEqual([]);
  });
});

describe('layoutGraph continued page by page', () => {
  // Many lanes open at once, merges and forks reaching across every split below.
  const commits = randomHistory(4, 2000, 80, 0);
  const dump = (layout: GraphLayout) => Array.from({ length: layout.length }, (_, i) => rowText(layout.row(i)));
  const whole = layoutGraph(commits);
  const wholeRows = dump(whole);
  const prefixRows = (n: number) => wholeRows.slice(0, n);
  const sums = (sizes: number[]) => sizes.map((_, k) => sizes.slice(0, k + 1).reduce((a, b) => a + b, 0));

  it.each([
    ['pages of 2000 cut short', [500, 500, 500, 500]],
    ['a single first row', [1, 1999]],
    ['a single last row', [1999, 1]],
    ['splits on and beside snapshot rows', [checkpointEvery, 1, checkpointEvery - 1, checkpointEvery + 1, 2000 - 3 * checkpointEvery - 1]],
    ['an empty page between', [700, 0, 1300]],
    ['uneven pages', [333, 77, 1024, 566]],
  ])('equals the layout made in one go: %s', (_, sizes) => {
    const layouts: GraphLayout[] = [];
    let layout: GraphLayout | undefined;
    for (const end of sums(sizes)) {
      layout = layoutGraph(commits.slice(0, end), layout);
      layouts.push(layout);
    }
    expect(layout!.length).toBe(whole.length);
    expect(layout!.width).toBe(whole.width);
    expect(dump(layout!)).toEqual(wholeRows);
    // Each earlier layout still reads its own rows after the later ones appended to the shared arrays.
    for (const earlier of layouts) {
      expect(dump(earlier)).toEqual(prefixRows(earlier.length));
      expect(earlier.width).toBe(layoutGraph(commits.slice(0, earlier.length)).width);
    }
  });

  it('continues one layout twice without either run disturbing the other', () => {
    const base = layoutGraph(commits.slice(0, 900));
    const short = layoutGraph(commits.slice(0, 1200), base);
    const long = layoutGraph(commits, base);
    const again = layoutGraph(commits.slice(0, 1200), short);
    expect(dump(long)).toEqual(wholeRows);
    expect(dump(short)).toEqual(prefixRows(1200));
    expect(dump(again)).toEqual(prefixRows(1200));
    expect(dump(base)).toEqual(prefixRows(900));
  });
});
