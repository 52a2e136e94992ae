// Three-way merge of a file's base, ours and theirs, line by line, into the blocks the merge editor
// shows: text both sides agree on (or that one side alone changed) and conflicts. Lines keep their
// own endings, so CRLF and a missing final newline survive and count as a difference.

/** Text taken as it is, or a conflict with the three versions of its lines. */
export type MergeBlock =
  | { kind: 'same'; text: string }
  | { kind: 'conflict'; base: string; ours: string; theirs: string };

/** The lines of `text`, each with its line break; the last one may have none. */
export function splitLines(text: string): string[] {
  const lines: string[] = [];
  let start = 0;
  while (start < text.length) {
    const lf = text.indexOf('\n', start);
    const end = lf < 0 ? text.length : lf + 1;
    lines.push(text.slice(start, end));
    start = end;
  }
  return lines;
}

// Beyond this many differences between two anchors the gap is taken as one change: the editor
// stays responsive and the user still sees both versions.
const maxEdits = 1000;

/** Myers' greedy algorithm on a[a0, a1) and b[b0, b1), which share no first and no last line. */
function myers(a: readonly number[], b: readonly number[], a0: number, a1: number, b0: number, b1: number, match: Int32Array): void {
  const n = a1 - a0;
  const m = b1 - b0;
  const max = Math.min(n + m, maxEdits);
  const off = max + 1;
  const v = new Int32Array(2 * max + 3);
  // Each step's diagonal ends, kept for the walk back.
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= max && found < 0; d++) {
    trace.push(v.slice(off - d, off + d + 1));
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[a0 + x] === b[b0 + y]) {
        x++;
        y++;
      }
      v[off + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return;
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const prev = trace[d]; // the ends after step d - 1, index k + d
    const k = x - y;
    const prevK = k === -d || (k !== d && prev[k - 1 + d] < prev[k + 1 + d]) ? k + 1 : k - 1;
    const prevX = prev[prevK + d];
    // The step down (k + 1) or across (k - 1), then the diagonal run to (x, y).
    const runX = prevK === k + 1 ? prevX : prevX + 1;
    while (x > runX) {
      x--;
      y--;
      match[a0 + x] = b0 + y;
    }
    x = prevX;
    y = prevX - prevK;
  }
  while (x > 0 && y > 0) {
    x--;
    y--;
    match[a0 + x] = b0 + y;
  }
}

/** Indexes into `seq` of a longest strictly increasing subsequence. */
function increasing(seq: readonly number[]): number[] {
  const tails: number[] = [];
  const back = new Int32Array(seq.length).fill(-1);
  for (let i = 0; i < seq.length; i++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (seq[tails[mid]] < seq[i]) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0) back[i] = tails[lo - 1];
    tails[lo] = i;
  }
  const out: number[] = [];
  for (let i = tails.length > 0 ? tails[tails.length - 1] : -1; i >= 0; i = back[i]) out.push(i);
  return out.reverse();
}

function matchRange(a: readonly number[], b: readonly number[], a0: number, a1: number, b0: number, b1: number, match: Int32Array): void {
  while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) match[a0++] = b0++;
  while (a1 > a0 && b1 > b0 && a[a1 - 1] === b[b1 - 1]) match[--a1] = --b1;
  if (a0 === a1 || b0 === b1) return;
  // Lines found once on each side anchor the match (patience diff); Myers fills the gaps.
  const seen = new Map<number, { a: number; b: number; countA: number; countB: number }>();
  for (let i = a0; i < a1; i++) {
    const e = seen.get(a[i]);
    if (e) e.countA++;
    else seen.set(a[i], { a: i, b: -1, countA: 1, countB: 0 });
  }
  for (let j = b0; j < b1; j++) {
    const e = seen.get(b[j]);
    if (e && ++e.countB === 1) e.b = j;
  }
  const unique = [...seen.values()].filter((e) => e.countA === 1 && e.countB === 1).sort((p, q) => p.a - q.a);
  const anchors = increasing(unique.map((e) => e.b)).map((i) => unique[i]);
  if (anchors.length === 0) return myers(a, b, a0, a1, b0, b1, match);
  let pa = a0;
  let pb = b0;
  for (const anchor of anchors) {
    matchRange(a, b, pa, anchor.a, pb, anchor.b, match);
    match[anchor.a] = anchor.b;
    pa = anchor.a + 1;
    pb = anchor.b + 1;
  }
  matchRange(a, b, pa, a1, pb, b1, match);
}

/** For each line of `a`, the line of `b` it is matched with (lines in order), or -1. */
export function matchLines(a: readonly number[], b: readonly number[]): Int32Array {
  const match = new Int32Array(a.length).fill(-1);
  matchRange(a, b, 0, a.length, 0, b.length, match);
  return match;
}

function sameLines(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((line, i) => line === b[i]);
}

/** The blocks of the three-way merge; a missing side counts as an empty file. */
export function mergeBlocks(base: string, ours: string, theirs: string): MergeBlock[] {
  const ids = new Map<string, number>();
  const intern = (lines: string[]) =>
    lines.map((line) => {
      let id = ids.get(line);
      if (id === undefined) ids.set(line, (id = ids.size));
      return id;
    });
  const b = splitLines(base);
  const o = splitLines(ours);
  const t = splitLines(theirs);
  const bIds = intern(b);
  const toOurs = matchLines(bIds, intern(o));
  const toTheirs = matchLines(bIds, intern(t));

  const blocks: MergeBlock[] = [];
  const same = (lines: string[]) => {
    if (lines.length === 0) return;
    const text = lines.join('');
    const last = blocks[blocks.length - 1];
    if (last?.kind === 'same') last.text += text;
    else blocks.push({ kind: 'same', text });
  };
  let ib = 0;
  let io = 0;
  let it = 0;
  while (ib < b.length || io < o.length || it < t.length) {
    // Lines present unchanged in all three.
    let stable = 0;
    while (ib + stable < b.length && toOurs[ib + stable] === io + stable && toTheirs[ib + stable] === it + stable) stable++;
    if (stable > 0) {
      same(b.slice(ib, ib + stable));
      ib += stable;
      io += stable;
      it += stable;
      continue;
    }
    // Up to the next base line both sides kept.
    let j = ib;
    while (j < b.length && (toOurs[j] < 0 || toTheirs[j] < 0)) j++;
    const endO = j < b.length ? toOurs[j] : o.length;
    const endT = j < b.length ? toTheirs[j] : t.length;
    const baseLines = b.slice(ib, j);
    const oursLines = o.slice(io, endO);
    const theirsLines = t.slice(it, endT);
    if (sameLines(oursLines, baseLines)) same(theirsLines);
    else if (sameLines(theirsLines, baseLines) || sameLines(oursLines, theirsLines)) same(oursLines);
    else {
      // Lines both sides begin or end the same way with are not part of the conflict.
      let head = 0;
      while (head < oursLines.length && head < theirsLines.length && oursLines[head] === theirsLines[head]) head++;
      let tail = 0;
      while (
        tail < oursLines.length - head &&
        tail < theirsLines.length - head &&
        oursLines[oursLines.length - 1 - tail] === theirsLines[theirsLines.length - 1 - tail]
      )
        tail++;
      same(oursLines.slice(0, head));
      blocks.push({
        kind: 'conflict',
        base: baseLines.join(''),
        ours: oursLines.slice(head, oursLines.length - tail).join(''),
        theirs: theirsLines.slice(head, theirsLines.length - tail).join(''),
      });
      same(oursLines.slice(oursLines.length - tail));
    }
    ib = j;
    io = endO;
    it = endT;
  }
  return blocks;
}
