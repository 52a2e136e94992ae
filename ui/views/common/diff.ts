// A unified diff of one file split into its header and hunks, numbered for display, and the rule
// that keeps a huge diff from building more rows than a page can take.

export type DiffLineKind = 'add' | 'del' | 'ctx' | 'note';

export interface DiffLine {
  kind: DiffLineKind;
  /** Line number in the old file (`del`, `ctx`). */
  oldNo: number | null;
  /** Line number in the new file (`add`, `ctx`). */
  newNo: number | null;
  /** The line without its first character (and without the CR of a CRLF line). */
  text: string;
}

export interface DiffHunk {
  /** The function or section context after the closing "@@", trimmed; often empty. */
  title: string;
  /** The "@@" line and the hunk's lines exactly as git wrote them, each followed by LF. */
  raw: string;
  lines: DiffLine[];
}

export interface ParsedDiff {
  /** Every line before the first hunk, each followed by LF ("" when there is none). */
  header: string;
  binary: boolean;
  hunks: DiffHunk[];
}

/** At most this many line rows are built for one diff. */
export const diffLineLimit = 6000;

const hunkLine = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@(.*)$/;

export function parseDiff(text: string): ParsedDiff {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  let first = lines.findIndex((l) => l.startsWith('@@ '));
  if (first < 0) first = lines.length;
  const headerLines = lines.slice(0, first);
  const header = headerLines.length > 0 ? `${headerLines.join('\n')}\n` : '';
  const binary = headerLines.some((l) => l.startsWith('Binary files') || l === 'GIT binary patch');

  const hunks: DiffHunk[] = [];
  let hunk: DiffHunk | null = null;
  let raw: string[] = [];
  let oldNo = 0;
  let newNo = 0;
  const close = () => {
    if (hunk) hunk.raw = raw.length > 0 ? `${raw.join('\n')}\n` : '';
  };
  for (let i = first; i < lines.length; i++) {
    const line = lines[i];
    const match = hunkLine.exec(line);
    if (match) {
      close();
      oldNo = Number(match[1]);
      newNo = Number(match[2]);
      hunk = { title: match[3].trim(), raw: '', lines: [] };
      raw = [line];
      hunks.push(hunk);
      continue;
    }
    raw.push(line);
    if (!hunk) continue;
    // git keeps a CRLF file's CR at the end of each line: the patch needs it, the screen does not.
    const body = line.endsWith('\r') ? line.slice(1, -1) : line.slice(1);
    const mark = line[0];
    if (mark === '+') hunk.lines.push({ kind: 'add', oldNo: null, newNo: newNo++, text: body });
    else if (mark === '-') hunk.lines.push({ kind: 'del', oldNo: oldNo++, newNo: null, text: body });
    else if (mark === '\\') hunk.lines.push({ kind: 'note', oldNo: null, newNo: null, text: body });
    else hunk.lines.push({ kind: 'ctx', oldNo: oldNo++, newNo: newNo++, text: body });
  }
  close();
  return { header, binary, hunks };
}

export interface ShownDiff {
  /** How many lines of each hunk are shown; hunks past the limit are left out. */
  shown: { hunk: DiffHunk; count: number }[];
  /** Some lines or hunks are not shown. */
  cut: boolean;
}

/** The hunks and lines to draw: whole hunks while they fit, the first part of the one that does not. */
export function limitDiff(diff: ParsedDiff, limit = diffLineLimit): ShownDiff {
  const shown: ShownDiff['shown'] = [];
  let budget = limit;
  for (const hunk of diff.hunks) {
    if (budget <= 0) break;
    shown.push({ hunk, count: Math.min(hunk.lines.length, budget) });
    budget -= hunk.lines.length;
  }
  return { shown, cut: budget < 0 || shown.length < diff.hunks.length };
}

/** What a hunk action is given: the file's header and the whole hunk, also when the display cut it. */
export function hunkPatchOf(diff: ParsedDiff, hunk: DiffHunk): string {
  return diff.header + hunk.raw;
}

/**
 * A diff line for the screen: the host escapes each byte that is not UTF-8 as a NUL and two
 * hexadecimal digits; such bytes show as their Latin-1 letters (most often what they are), or as
 * "\xNN" where Latin-1 has no printable letter.
 */
export function readableText(text: string): string {
  if (!text.includes('\0')) return text;
  return text.replace(/\0([0-9A-F]{2})/g, (_, hex: string) => {
    const byte = parseInt(hex, 16);
    return byte >= 0xa0 ? String.fromCharCode(byte) : `\\x${hex}`;
  });
}

/** The string key naming each white-space choice of a diff. */
export const whitespaceLabelKeys = { exact: 'diff.whitespaceExact', amount: 'diff.whitespaceAmount', all: 'diff.whitespaceAll' } as const;
