// Commit graph layout: the lane, colour and line of every commit and the pieces between rows.
//
// Real histories keep ~70 lanes open at once, so storing every row's pass-through pieces as
// objects costs millions of objects. The layout keeps per-row numbers in typed arrays, the parent
// pieces in flat arrays, and snapshots of the lane slots every `checkpointEvery` rows; a row's
// pass-through pieces are rebuilt from the nearest snapshot when the view asks for that row.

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

export class GraphLayout {
  /** Number of rows (one per commit). */
  readonly length: number;
  /** Lanes the drawing needs: the most slots ever in use, at least 1. */
  readonly width: number;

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

  // Replay cursor: the slot state before row #cursor; lookups of nearby rows continue from it.
  #cursor = -1;
  #occupied: Uint8Array;
  #slotColor: Uint8Array;
  #slotLine: Int32Array;

  /** @internal Built by `layoutGraph`. */
  constructor(parts: {
    width: number;
    lane: Int32Array;
    color: Uint8Array;
    line: Int32Array;
    pStart: Uint32Array;
    pTo: Int32Array;
    pColor: Uint8Array;
    pLine: Int32Array;
    cpStart: Uint32Array;
    cpSlot: Int32Array;
    cpColor: Uint8Array;
    cpLine: Int32Array;
  }) {
    this.length = parts.lane.length;
    this.width = parts.width;
    this.#lane = parts.lane;
    this.#color = parts.color;
    this.#line = parts.line;
    this.#pStart = parts.pStart;
    this.#pTo = parts.pTo;
    this.#pColor = parts.pColor;
    this.#pLine = parts.pLine;
    this.#cpStart = parts.cpStart;
    this.#cpSlot = parts.cpSlot;
    this.#cpColor = parts.cpColor;
    this.#cpLine = parts.cpLine;
    this.#occupied = new Uint8Array(parts.width);
    this.#slotColor = new Uint8Array(parts.width);
    this.#slotLine = new Int32Array(parts.width);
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

/** Lays out the commits (newest first, children before parents) on lanes. One pass. */
export function layoutGraph(commits: readonly GraphCommit[]): GraphLayout {
  const n = commits.length;
  let pieceCount = 0;
  for (let i = 0; i < n; i++) pieceCount += commits[i].parents.length;

  const lane = new Int32Array(n);
  const color = new Uint8Array(n);
  const line = new Int32Array(n);
  const pStart = new Uint32Array(n + 1);
  const pTo = new Int32Array(pieceCount);
  const pColor = new Uint8Array(pieceCount);
  const pLine = new Int32Array(pieceCount);
  const checkpoints = Math.ceil(n / checkpointEvery);
  const cpStart = new Uint32Array(checkpoints + 1);
  const cpSlot: number[] = [];
  const cpColor: number[] = [];
  const cpLine: number[] = [];

  // Lane slots: the hash each waits for (null when free), with its line's colour and id.
  const waitsFor: (string | null)[] = [];
  const slotColor: number[] = [];
  const slotLine: number[] = [];
  // At most one slot waits for a given hash, so a map finds it without scanning the slots.
  const waiting = new Map<string, number>();
  let colorCounter = 0;
  let lineCounter = 0;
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

  let piece = 0;
  for (let i = 0; i < n; i++) {
    if (i % checkpointEvery === 0) {
      for (let s = 0; s < waitsFor.length; s++) {
        if (waitsFor[s] !== null) {
          cpSlot.push(s);
          cpColor.push(slotColor[s]);
          cpLine.push(slotLine[s]);
        }
      }
      cpStart[i / checkpointEvery + 1] = cpSlot.length;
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

  return new GraphLayout({
    width: Math.max(1, waitsFor.length),
    lane,
    color,
    line,
    pStart,
    pTo,
    pColor,
    pLine,
    cpStart,
    cpSlot: Int32Array.from(cpSlot),
    cpColor: Uint8Array.from(cpColor),
    cpLine: Int32Array.from(cpLine),
  });
}
