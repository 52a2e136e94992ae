// Patches for part of a hunk: the chosen lines of a file's diff, built so that `git apply` (forward
// for staging, `--reverse` for unstaging and discarding) changes exactly those lines. The text is in
// the escaped form the diff arrived in, so bytes that are not UTF-8 go back to git unchanged.

/** Which way the patch is applied. */
export type PatchDirection = 'forward' | 'reverse';

interface Entry {
  mark: ' ' | '-' | '+';
  /** The line without its mark, CR kept. */
  body: string;
  /** A "\ No newline at end of file" follows it. */
  noEol: boolean;
}

const hunkHead = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@(.*)$/;

/** The lines of a text, each without its LF (a last empty piece after a final LF is left out). */
function linesOf(text: string): string[] {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
}

/**
 * The hunk's lines with the unselected changes taken out. Forward, the old side is what the patch
 * is applied to: an unselected removal stays as context, an unselected addition is dropped.
 * Reverse, the new side is: the other way round.
 */
function selectEntries(body: readonly string[], selected: ReadonlySet<number>, direction: PatchDirection): Entry[] {
  const out: Entry[] = [];
  let last: Entry | null = null;
  body.forEach((line, i) => {
    const mark = line[0];
    if (mark === '\\') {
      if (last) last.noEol = true;
      return;
    }
    last = null;
    const text = line.slice(1);
    let kept: Entry['mark'] | null;
    if (mark === '+') kept = selected.has(i) ? '+' : direction === 'forward' ? null : ' ';
    else if (mark === '-') kept = selected.has(i) ? '-' : direction === 'forward' ? ' ' : null;
    else kept = ' ';
    if (kept === null) return;
    last = { mark: kept, body: text, noEol: false };
    out.push(last);
  });
  return fixLineEnds(out, direction);
}

/**
 * Only the last line of each side may lack its line feed. A line that had none and is now followed
 * by more lines gets one on the side the patch produces; the side it is applied to stays as it is.
 */
function fixLineEnds(entries: Entry[], direction: PatchDirection): Entry[] {
  const out: Entry[] = [];
  entries.forEach((entry, i) => {
    const rest = entries.slice(i + 1);
    if (entry.noEol && direction === 'forward' && entry.mark === ' ' && rest.some((e) => e.mark !== '-')) {
      // Unchanged on the old side, which ends here; the new side goes on after it.
      out.push({ mark: '-', body: entry.body, noEol: true }, { mark: '+', body: entry.body, noEol: false });
      return;
    }
    if (entry.noEol && direction === 'reverse' && entry.mark === '-' && rest.some((e) => e.mark !== '+')) {
      out.push({ ...entry, noEol: false });
      return;
    }
    out.push(entry);
  });
  return out;
}

/** A "--- a/x" or "+++ b/x" line's name turned to the other side's prefix, quoted or not. */
function otherSide(line: string, from: 'a/' | 'b/', to: 'a/' | 'b/', lead: '--- ' | '+++ '): string | null {
  const name = line.slice(4);
  if (name.startsWith(from)) return lead + to + name.slice(2);
  if (name.startsWith(`"${from}`)) return `${lead}"${to}${name.slice(3)}`;
  return null;
}

/**
 * The file header for a partial patch: a new file that keeps some lines after unstaging or
 * discarding, or a deleted file that keeps some after staging, is a change of the existing file.
 */
function headerFor(header: string, direction: PatchDirection, oldCount: number, newCount: number): string {
  const lines = linesOf(header);
  const turn = (mode: string, nulled: '--- ' | '+++ ', named: '--- ' | '+++ ') => {
    if (!lines.some((l) => l.startsWith(mode))) return lines;
    const from = lines.find((l) => l.startsWith(named));
    if (from === undefined) return lines;
    const replaced = otherSide(from, named === '--- ' ? 'a/' : 'b/', named === '--- ' ? 'b/' : 'a/', nulled);
    if (replaced === null) return lines;
    return lines
      .filter((l) => !l.startsWith(mode) && !l.startsWith('index '))
      .map((l) => (l === `${nulled}/dev/null` ? replaced : l));
  };
  let out = lines;
  if (direction === 'forward' && newCount > 0) out = turn('deleted file mode', '+++ ', '--- ');
  if (direction === 'reverse' && oldCount > 0) out = turn('new file mode', '--- ', '+++ ');
  return out.map((l) => `${l}\n`).join('');
}

/** One hunk's "@@" line and body, and the indexes of its chosen lines in that body (from 0). */
export interface HunkLines {
  hunk: string;
  selected: ReadonlySet<number>;
}

function hunkBody({ hunk, selected }: HunkLines, direction: PatchDirection) {
  const [head, ...body] = linesOf(hunk);
  const match = head === undefined ? null : hunkHead.exec(head);
  if (!match) return null;
  const entries = selectEntries(body, selected, direction);
  if (!entries.some((e) => e.mark !== ' ')) return null;
  const oldCount = entries.filter((e) => e.mark !== '+').length;
  const newCount = entries.filter((e) => e.mark !== '-').length;
  // A side that had no lines starts at 0; once it has some, at 1.
  const start = (text: string, count: number) => (count > 0 ? Math.max(1, Number(text)) : Number(text));
  const lines = [`@@ -${start(match[1], oldCount)},${oldCount} +${start(match[3], newCount)},${newCount} @@${match[5]}`];
  for (const e of entries) {
    lines.push(e.mark + e.body);
    if (e.noEol) lines.push('\\ No newline at end of file');
  }
  return { text: lines.map((l) => `${l}\n`).join(''), oldCount, newCount };
}

/**
 * The patch of the chosen lines of a file's hunks: `header` is every line before the first "@@".
 * Hunks keep the positions git gave them (applying tracks the shift between them). Null when no
 * change is chosen.
 */
export function linePatch(header: string, hunks: readonly HunkLines[], direction: PatchDirection): string | null {
  const bodies = hunks.flatMap((h) => hunkBody(h, direction) ?? []);
  if (bodies.length === 0) return null;
  const oldCount = bodies.reduce((n, b) => n + b.oldCount, 0);
  const newCount = bodies.reduce((n, b) => n + b.newCount, 0);
  return headerFor(header, direction, oldCount, newCount) + bodies.map((b) => b.text).join('');
}
