// Who changed each line: the records `blame` streams and the pure arithmetic the blame view needs
// (which line belongs to which range, blocks of consecutive lines of one commit, age shades).

import { displayPath } from './paths';

/** A commit's details; the host sends them with the first range of each commit only. */
export interface BlameCommitInfo {
  author: string;
  email: string;
  /** Author date in seconds. */
  time: number;
  tz: string;
  summary: string;
  /** The oldest commit git looked at (a root commit). */
  boundary: boolean;
}

/** `count` lines from final line `line` (1-based), which were line `orig` of `path` in `hash`. */
export interface BlameRange {
  hash: string;
  orig: number;
  line: number;
  count: number;
  /** In the escaped form of file names, as the host sends them back. */
  path: string;
  /** The commit before this change and the file's path there; null for a file's first commit. */
  previous: string | null;
  previousPath: string | null;
  commit: BlameCommitInfo | null;
}

/** What `blame` sends on its channel: the file's lines first, then ranges as git finds them. */
export type BlameMessage = { text: string[] } | { records: BlameRange[] };

/** The answer once git has ended. */
export interface BlameResult {
  lines: number;
}

/** The hash git gives lines that differ from the last commit. */
export const notCommittedHash = '0000000000000000000000000000000000000000';

/** Consecutive lines (0-based `start`, exclusive `end`) of one range's commit; hash null: not attributed yet. */
export interface BlameBlock {
  start: number;
  end: number;
  hash: string | null;
  /** Index into the ranges of the block's first line, -1 when not attributed. */
  range: number;
}

/**
 * The lines of one file and the ranges that attribute them. Ranges are added as they arrive;
 * `owner` is one typed array, so a 20 000-line file costs 80 kB, not 20 000 objects.
 */
export class BlameLines {
  readonly ranges: BlameRange[] = [];
  readonly commits = new Map<string, BlameCommitInfo>();
  readonly owner: Int32Array;
  attributed = 0;

  constructor(readonly text: readonly string[]) {
    this.owner = new Int32Array(text.length).fill(-1);
  }

  /** Stores the ranges; lines outside the text are ignored. */
  add(ranges: readonly BlameRange[]): void {
    for (const range of ranges) {
      const index = this.ranges.length;
      this.ranges.push(range);
      if (range.commit && !this.commits.has(range.hash)) this.commits.set(range.hash, range.commit);
      const end = Math.min(this.owner.length, range.line - 1 + range.count);
      for (let i = Math.max(0, range.line - 1); i < end; i++) {
        if (this.owner[i] < 0) this.attributed++;
        this.owner[i] = index;
      }
    }
  }

  rangeOf(line: number): BlameRange | null {
    const index = this.owner[line] ?? -1;
    return index >= 0 ? this.ranges[index] : null;
  }

  /** The commit's details, once the range that carries them has arrived. */
  commitOf(hash: string): BlameCommitInfo | null {
    return this.commits.get(hash) ?? null;
  }

  /** Runs of lines with the same commit (a commit's adjacent ranges form one block). */
  blocks(): BlameBlock[] {
    const out: BlameBlock[] = [];
    let current: BlameBlock | null = null;
    for (let i = 0; i < this.owner.length; i++) {
      const index = this.owner[i];
      const hash = index >= 0 ? this.ranges[index].hash : null;
      if (current && current.hash === hash) {
        current.end = i + 1;
        continue;
      }
      current = { start: i, end: i + 1, hash, range: index };
      out.push(current);
    }
    return out;
  }

  /** The oldest and newest author dates among the commits seen so far. */
  timeSpan(): { oldest: number; newest: number } {
    let oldest = Infinity;
    let newest = -Infinity;
    for (const [hash, info] of this.commits) {
      if (hash === notCommittedHash) continue;
      oldest = Math.min(oldest, info.time);
      newest = Math.max(newest, info.time);
    }
    return Number.isFinite(oldest) ? { oldest, newest } : { oldest: 0, newest: 0 };
  }
}

/** The block that holds `line`, by binary search over blocks in line order; -1 when none. */
export function blockAt(blocks: readonly BlameBlock[], line: number): number {
  let lo = 0;
  let hi = blocks.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid].end <= line) lo = mid + 1;
    else if (blocks[mid].start > line) hi = mid - 1;
    else return mid;
  }
  return -1;
}

/** Arrow keys between blocks: a step from `index`, stopping at the ends. */
export function stepBlock(index: number, count: number, step: number): number {
  if (count === 0) return -1;
  if (index < 0) return step > 0 ? 0 : count - 1;
  return Math.min(count - 1, Math.max(0, index + step));
}

/**
 * How new a commit is within the file's span, 0 (oldest) to 100 (newest), for the age shade; lines
 * not yet committed are the newest.
 */
export function agePercent(time: number, span: { oldest: number; newest: number }, hash?: string): number {
  if (hash === notCommittedHash) return 100;
  if (span.newest <= span.oldest) return 100;
  const share = (time - span.oldest) / (span.newest - span.oldest);
  return Math.round(Math.min(1, Math.max(0, share)) * 100);
}

/** Where "blame before this change" leads: the range's previous commit at the path it had there. */
export function walkBackTarget(range: BlameRange | null): { rev: string; path: string } | null {
  if (!range || !range.previous || range.previousPath === null) return null;
  return { rev: range.previous, path: range.previousPath };
}

/** Text as drawn: a CR before the line end is not shown, bytes that are not UTF-8 read \\xHH. */
export function lineText(line: string): string {
  return displayPath(line.endsWith('\r') ? line.slice(0, -1) : line);
}
