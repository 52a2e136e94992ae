// Commit graph layout: the lane, colour and line of every commit and the pieces between rows.
//
// Real histories keep ~70 lanes open at once, so storing every row's pass-through pieces as
// objects costs millions of objects. The layout keeps per-row numbers in typed arrays, the parent
// pieces in flat arrays, and snapshots of the lane slots every `checkpointEvery` rows; a row's
// pass-through pieces are rebuilt from the nearest snapshot when the view asks for that row.
//
// Pages of the log arrive one after another: a layout keeps the lane slots it ended with, so the
// next page continues from there instead of laying out every loaded commit again, and appends to
// the same packed arrays (each layout reads only its own prefix of them).

export interface GraphSegment {
  /** Lane on this row. */
  from: number;
  /** Lane on the next row. */
  to: number;
  color: number;
  line: number;
}

export interface GraphRow {
  lane: number;
  /** Colour index 0 to 7; the view paints it with the theme's `--lane-<k>`. */
  color: number;
  /** Identity of the line the commit sits on. */
  line: number;
  /** Pieces from this row to the next: pass-through pieces in slot order, then parent pieces. */
  segments: GraphSegment[];
}

/** What the layout needs of a commit. */
export interface GraphCommit {
  hash: string;
  parents: readonly string[];
}

export const laneColorCount = 8;

/** Rows between two snapshots of the lane slots: bounds the replay work of one row lookup. */
export const checkpointEvery = 256;

/** Where a layout stopped: what each lane slot waits for and the counters, so the next page continues. */
interface EndState {
  waitsFor: (string | null)[];
  slotColor: number[];
  slotLine: number[];
  colorCounter: number;
  lineCounter: number;
}

type Typed = Int32Array | Uint32Array | Uint8Array;

/** A copy at least `need` long (doubling, so appending pages costs linear time) holding the first `used` entries. */
function grown<T extends Typed>(array: T, need: number, used: number): T {
  if (array.length >= need) return array;
  const out = new (array.constructor as new (n: number) => T)(Math.max(need, array.length * 2, 16));
  out.set(array.subarray(0, used));
  return out;
}

/**
 * The packed arrays, shared by a layout and those continued from it. `rows`, `pieces`, `snapshots`
 * and `checkpoints` say how much is written; a layout may append in place only when it is the one
 * that wrote last, else it copies its prefix first.
 */
class Packed {
  lane = new Int32Array(0);
  color = new Uint8Array(0);
  line = new Int32Array(0);
  pStart = new Uint32Array(1);
  pTo = new Int32Array(0);
  pColor = new Uint8Array(0);
  pLine = new Int32Array(0);
  cpStart = new Uint32Array(1);
  cpSlot = new Int32Array(0);
  cpColor = new Uint8Array(0);
  cpLine = new Int32Array(0);
  rows = 0;
  pieces = 0;
  checkpoints = 0;
  snapshots = 0;

  /** A fresh store with this one's first `rows` rows. */
  prefix(rows: number): Packed {
    const out = new Packed();
    const pieces = this.pStart[rows];
    const checkpoints = Math.ceil(rows / checkpointEvery);
    const snapshots = this.cpStart[checkpoints];
    out.lane = this.lane.slice(0, rows);
    out.color = this.color.slice(0, rows);
    out.line = this.line.slice(0, rows);
    out.pStart = this.pStart.slice(0, rows + 1);
    out.pTo = this.pTo.slice(0, pieces);
    out.pColor = this.pColor.slice(0, pieces);
    out.pLine = this.pLine.slice(0, pieces);
    out.cpStart = this.cpStart.slice(0, checkpoints + 1);
    out.cpSlot = this.cpSlot.slice(0, snapshots);
    out.cpColor = this.cpColor.slice(0, snapshots);
    out.cpLine = this.cpLine.slice(0, snapshots);
    Object.assign(out, { rows, pieces, checkpoints, snapshots });
    return out;
  }
}

export class GraphLayout {
  /** Number of rows (one per commit). */
  readonly length: number;
  /** Lanes the drawing needs: the most slots ever in use, at least 1. */
  readonly width: number;

  // This layout's views of the packed arrays (they stay valid when a continuation reallocates).
  readonly #lane: Int32Array;
  readonly #color: Uint8Array;
  readonly #line: Int32Array;
  // Parent pieces of row i are entries pStart[i] .. pStart[i + 1] - 1; they start on the row's lane.
  readonly #pStart: Uint32Array;
  readonly #pTo: Int32Array;
  readonly #pColor: Uint8Array;
  readonly #pLine: Int32Array;
  // Snapshot k holds the waiting slots before row k * checkpointEvery: entries cpStart[k] .. cpStart[k + 1] - 1.
  readonly #cpStart: Uint32Array;
  readonly #cpSlot: Int32Array;
  readonly #cpColor: Uint8Array;
  readonly #cpLine: Int32Array;
  readonly #packed: Packed;
  readonly #end: EndState;

  // Replay cursor: the slot state before row #cursor; lookups of nearby rows continue from it.
  #cursor = -1;
  #occupied: Uint8Array;
  #slotColor: Uint8Array;
  #slotLine: Int32Array;

  /** @internal Built by `layoutGraph`. */
  constructor(packed: Packed, end: EndState) {
    this.length = packed.rows;
    this.width = Math.max(1, end.waitsFor.length);
    this.#lane = packed.lane;
    this.#color = packed.color;
    this.#line = packed.line;
    this.#pStart = packed.pStart;
    this.#pTo = packed.pTo;
    this.#pColor = packed.pColor;
    this.#pLine = packed.pLine;
    this.#cpStart = packed.cpStart;
    this.#cpSlot = packed.cpSlot;
    this.#cpColor = packed.cpColor;
    this.#cpLine = packed.cpLine;
    this.#packed = packed;
    this.#end = end;
    this.#occupied = new Uint8Array(this.width);
    this.#slotColor = new Uint8Array(this.width);
    this.#slotLine = new Int32Array(this.width);
  }

  /** @internal For `layoutGraph`: the arrays to append to (shared when nothing was appended after this layout) and a copy of the end state. */
  continuation(): { packed: Packed; end: EndState } {
    const packed = this.#packed.rows === this.length ? this.#packed : this.#packed.prefix(this.length);
    const e = this.#end;
    return {
      packed,
      end: { ...e, waitsFor: [...e.waitsFor], slotColor: [...e.slotColor], slotLine: [...e.slotLine] },
    };
  }

  #check(i: number): void {
    if (!Number.isInteger(i) || i < 0 || i >= this.length) {
      throw new RangeError(`Graph row ${i} is outside 0..${this.length - 1}`);
    }
  }

  lane(i: number): number {
    this.#check(i);
    return this.#lane[i];
  }

  color(i: number): number {
    this.#check(i);
    return this.#color[i];
  }

  line(i: number): number {
    this.#check(i);
    return this.#line[i];
  }

  /** The pieces from row i to row i + 1, made on demand (cheap for runs of nearby rows). */
  segments(i: number): GraphSegment[] {
    this.#check(i);
    this.#seek(i);
    const lane = this.#lane[i];
    const out: GraphSegment[] = [];
    const occupied = this.#occupied;
    for (let s = 0; s < occupied.length; s++) {
      if (occupied[s] && s !== lane) {
        out.push({ from: s, to: s, color: this.#slotColor[s], line: this.#slotLine[s] });
      }
    }
    for (let j = this.#pStart[i]; j < this.#pStart[i + 1]; j++) {
      out.push({ from: lane, to: this.#pTo[j], color: this.#pColor[j], line: this.#pLine[j] });
    }
    return out;
  }

  row(i: number): GraphRow {
    return { lane: this.lane(i), color: this.#color[i], line: this.#line[i], segments: this.segments(i) };
  }

  /** Brings the replay state to "before row i", from the cursor when it is on the way, else from a snapshot. */
  #seek(i: number): void {
    const base = i - (i % checkpointEvery);
    if (this.#cursor < base || this.#cursor > i) {
      const k = base / checkpointEvery;
      this.#occupied.fill(0);
      for (let j = this.#cpStart[k]; j < this.#cpStart[k + 1]; j++) {
        const s = this.#cpSlot[j];
        this.#occupied[s] = 1;
        this.#slotColor[s] = this.#cpColor[j];
        this.#slotLine[s] = this.#cpLine[j];
      }
      this.#cursor = base;
    }
    for (; this.#cursor < i; this.#cursor++) {
      const r = this.#cursor;
      this.#occupied[this.#lane[r]] = 0;
      for (let j = this.#pStart[r]; j < this.#pStart[r + 1]; j++) {
        const t = this.#pTo[j];
        this.#occupied[t] = 1;
        this.#slotColor[t] = this.#pColor[j];
        this.#slotLine[t] = this.#pLine[j];
      }
    }
  }
}

/**
 * Lays out the commits (newest first, children before parents) on lanes. One pass; with `previous`,
 * a layout of the first `previous.length` of these same commits, only the rest is laid out.
 */
export function layoutGraph(commits: readonly GraphCommit[], previous?: GraphLayout): GraphLayout {
  const { packed, end } = previous
    ? previous.continuation()
    : { packed: new Packed(), end: { waitsFor: [], slotColor: [], slotLine: [], colorCounter: 0, lineCounter: 0 } as EndState };
  const from = packed.rows;
  const n = commits.length;
  if (n < from) throw new RangeError(`Cannot continue a layout of ${from} rows with ${n} commits`);
  let pieceCount = packed.pieces;
  for (let i = from; i < n; i++) pieceCount += commits[i].parents.length;

  const checkpoints = Math.ceil(n / checkpointEvery);
  packed.lane = grown(packed.lane, n, from);
  packed.color = grown(packed.color, n, from);
  packed.line = grown(packed.line, n, from);
  packed.pStart = grown(packed.pStart, n + 1, from + 1);
  packed.pTo = grown(packed.pTo, pieceCount, packed.pieces);
  packed.pColor = grown(packed.pColor, pieceCount, packed.pieces);
  packed.pLine = grown(packed.pLine, pieceCount, packed.pieces);
  packed.cpStart = grown(packed.cpStart, checkpoints + 1, packed.checkpoints + 1);
  const { lane, color, line, pStart, pTo, pColor, pLine, cpStart } = packed;

  // Lane slots: the hash each waits for (null when free), with its line's colour and id.
  const { waitsFor, slotColor, slotLine } = end;
  // At most one slot waits for a given hash, so a map finds it without scanning the slots.
  const waiting = new Map<string, number>();
  for (let s = 0; s < waitsFor.length; s++) {
    const hash = waitsFor[s];
    if (hash !== null) waiting.set(hash, s);
  }
  let colorCounter = end.colorCounter;
  let lineCounter = end.lineCounter;
  let lowestFree = 0; // no free slot lies below this index

  const open = (): number => {
    let s = lowestFree;
    while (s < waitsFor.length && waitsFor[s] !== null) s++;
    if (s === waitsFor.length) {
      waitsFor.push(null);
      slotColor.push(0);
      slotLine.push(0);
    }
    lowestFree = s + 1;
    slotColor[s] = colorCounter % laneColorCount;
    colorCounter++;
    slotLine[s] = lineCounter++;
    return s;
  };

  let piece = packed.pieces;
  let snapshot = packed.snapshots;
  for (let i = from; i < n; i++) {
    if (i % checkpointEvery === 0) {
      let waitingNow = 0;
      for (let s = 0; s < waitsFor.length; s++) if (waitsFor[s] !== null) waitingNow++;
      packed.cpSlot = grown(packed.cpSlot, snapshot + waitingNow, snapshot);
      packed.cpColor = grown(packed.cpColor, snapshot + waitingNow, snapshot);
      packed.cpLine = grown(packed.cpLine, snapshot + waitingNow, snapshot);
      for (let s = 0; s < waitsFor.length; s++) {
        if (waitsFor[s] !== null) {
          packed.cpSlot[snapshot] = s;
          packed.cpColor[snapshot] = slotColor[s];
          packed.cpLine[snapshot] = slotLine[s];
          snapshot++;
        }
      }
      cpStart[i / checkpointEvery + 1] = snapshot;
    }

    const commit = commits[i];
    let own = waiting.get(commit.hash);
    if (own === undefined) {
      own = open();
    } else {
      waiting.delete(commit.hash);
    }
    lane[i] = own;
    color[i] = slotColor[own];
    line[i] = slotLine[own];
    waitsFor[own] = null;
    if (own < lowestFree) lowestFree = own;

    pStart[i] = piece;
    const parents = commit.parents;
    for (let k = 0; k < parents.length; k++) {
      const parent = parents[k];
      let target = waiting.get(parent);
      if (target === undefined) {
        // The first parent continues the commit's own line; further ones start new lines.
        target = k === 0 ? own : open();
        waitsFor[target] = parent;
        waiting.set(parent, target);
      }
      pTo[piece] = target;
      pColor[piece] = slotColor[target];
      pLine[piece] = slotLine[target];
      piece++;
    }
  }
  pStart[n] = piece;
  packed.rows = n;
  packed.pieces = piece;
  packed.checkpoints = checkpoints;
  packed.snapshots = snapshot;

  return new GraphLayout(packed, { waitsFor, slotColor, slotLine, colorCounter, lineCounter });
}
