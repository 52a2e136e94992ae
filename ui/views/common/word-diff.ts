// Changes within a line: a removed line and the added line that replaces it are split into words,
// and the words that differ are marked, so a one-letter fix does not read as a rewritten line.

import type { DiffLine } from './diff';

/** A piece of a line's text, marked when it differs from the line it is paired with. */
export interface Segment {
  text: string;
  changed: boolean;
}

/** Longer lines are left unmarked: comparing them costs more than it tells. */
export const wordDiffLineLimit = 500;

/** Runs of removed and added lines longer than this are not paired. */
export const wordDiffRunLimit = 200;

// A Han, kana or Hangul character is a word of its own (these scripts do not separate words with
// spaces); a run of other letters, digits and marks is one word; white space runs; an emoji with its
// modifiers and joined parts is one; anything else is one code point (never half a surrogate pair).
const cjk = String.raw`\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}`;
const tokenPattern = new RegExp(
  [
    `[${cjk}]`,
    `(?:(?![${cjk}])[\\p{L}\\p{N}\\p{M}_])+`,
    String.raw`\s+`,
    String.raw`\p{Extended_Pictographic}(?:\p{M}|\u{FE0F}|[\u{1F3FB}-\u{1F3FF}]|\u200D\p{Extended_Pictographic})*`,
    String.raw`\p{Regional_Indicator}{1,2}`,
    '.',
  ].join('|'),
  'gsu',
);

// The same split for a line of ASCII alone, several times quicker than the one above.
const asciiPattern = /[A-Za-z0-9_]+|\s+|./gs;
const nonAscii = /[^\x00-\x7f]/;

/** The words of a line, in order; joined they give the line back. */
export function tokenize(text: string): string[] {
  return text.match(nonAscii.test(text) ? tokenPattern : asciiPattern) ?? [];
}

/** Above this many cells the middle of two lines counts as changed as a whole. */
const tableLimit = 100 * 100;

/** The cells one hunk's lines may fill in all; the pairs after that are left unmarked (a diff has thousands). */
export const wordDiffHunkBudget = 1_000_000;

/**
 * Which tokens of `a` and of `b` are not in their longest common subsequence. The common start and
 * end are taken off first, so a small change in a long line compares only its middle.
 */
function changedTokens(a: readonly string[], b: readonly string[], budget: { cells: number }): { a: boolean[]; b: boolean[] } | null {
  const outA = a.map(() => false);
  const outB = b.map(() => false);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const n = endA - start;
  const m = endB - start;
  if (n * m > budget.cells) return null;
  budget.cells -= n * m;
  if (n === 0 || m === 0 || n * m > tableLimit) {
    for (let i = start; i < endA; i++) outA[i] = true;
    for (let j = start; j < endB; j++) outB[j] = true;
    return { a: outA, b: outB };
  }
  // Tokens as numbers, so the table compares numbers, not strings.
  const ids = new Map<string, number>();
  const idOf = (token: string) => {
    let id = ids.get(token);
    if (id === undefined) ids.set(token, (id = ids.size));
    return id;
  };
  const x = Int32Array.from({ length: n }, (_, i) => idOf(a[start + i]));
  const y = Int32Array.from({ length: m }, (_, j) => idOf(b[start + j]));
  // lengths[i][j]: the longest common subsequence of the middles from i and from j on.
  const width = m + 1;
  const lengths = new Uint16Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lengths[i * width + j] = x[i] === y[j] ? lengths[(i + 1) * width + j + 1] + 1 : Math.max(lengths[(i + 1) * width + j], lengths[i * width + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (x[i] === y[j]) {
      i++;
      j++;
    } else if (lengths[(i + 1) * width + j] >= lengths[i * width + j + 1]) {
      outA[start + i++] = true;
    } else {
      outB[start + j++] = true;
    }
  }
  for (; i < n; i++) outA[start + i] = true;
  for (; j < m; j++) outB[start + j] = true;
  return { a: outA, b: outB };
}

/** Neighbouring tokens of the same kind joined into one segment. */
function segments(tokens: readonly string[], changed: readonly boolean[]): Segment[] {
  const out: Segment[] = [];
  tokens.forEach((text, i) => {
    const last = out.at(-1);
    if (last && last.changed === changed[i]) last.text += text;
    else out.push({ text, changed: changed[i] });
  });
  return out;
}

/**
 * The segments of a removed line and of the added line paired with it, or null when marking would
 * not help: a line too long, nothing changed, or nothing but white space in common (a rewritten
 * line is marked by its tint alone).
 */
export function wordDiff(
  removed: string,
  added: string,
  budget = { cells: wordDiffHunkBudget },
): { removed: Segment[]; added: Segment[] } | null {
  if (removed.length > wordDiffLineLimit || added.length > wordDiffLineLimit || removed === added) return null;
  const a = tokenize(removed);
  const b = tokenize(added);
  const changed = changedTokens(a, b, budget);
  if (!changed) return null;
  const kept = a.some((token, i) => !changed.a[i] && token.trim() !== '');
  if (!kept) return null;
  return { removed: segments(a, changed.a), added: segments(b, changed.b) };
}

/**
 * The marked segments of each line of a hunk (null for a line left unmarked). A run of removed
 * lines followed by a run of added lines pairs them in order: the first removed with the first
 * added, and so on; the lines of the longer run left over stay unmarked. A note line ("No newline
 * at end of file") inside the runs is passed over. Runs of very different or very great lengths are
 * a rewrite, not an edit, and stay unmarked, and so do the pairs after the hunk's budget is spent.
 * `show` turns a line's text into what is drawn.
 */
export function hunkWordDiff(lines: readonly DiffLine[], show: (text: string) => string = (t) => t): (Segment[] | null)[] {
  const out: (Segment[] | null)[] = lines.map(() => null);
  const budget = { cells: wordDiffHunkBudget };
  let i = 0;
  while (i < lines.length) {
    if (lines[i].kind !== 'del') {
      i++;
      continue;
    }
    const removed: number[] = [];
    const added: number[] = [];
    while (i < lines.length && (lines[i].kind === 'del' || lines[i].kind === 'note')) {
      if (lines[i].kind === 'del') removed.push(i);
      i++;
    }
    while (i < lines.length && (lines[i].kind === 'add' || lines[i].kind === 'note')) {
      if (lines[i].kind === 'add') added.push(i);
      i++;
    }
    const fewer = Math.min(removed.length, added.length);
    const more = Math.max(removed.length, added.length);
    if (fewer === 0 || more > wordDiffRunLimit || more > 2 * fewer + 2) continue;
    for (let k = 0; k < fewer; k++) {
      const pair = wordDiff(show(lines[removed[k]].text), show(lines[added[k]].text), budget);
      if (!pair) continue;
      out[removed[k]] = pair.removed;
      out[added[k]] = pair.added;
    }
  }
  return out;
}
