// The merge editor's texts: the sides as the host sends them (bytes that are not UTF-8 escaped),
// the result with conflict markers, a block's text for each choice, and the bytes written back.

import type { MergeBlock } from './merge-blocks';

/** What `conflict_stages` answers: each side in escaped form, null where the stage is absent. */
export interface ConflictStages {
  base: string | null;
  ours: string | null;
  theirs: string | null;
  binary: boolean;
}

/** Why a file cannot be merged block by block, or null when it can. */
export type MergeFallback = 'binary' | 'added' | 'deleted' | null;

export function mergeFallback(stages: ConflictStages): MergeFallback {
  if (stages.binary) return 'binary';
  if (stages.ours === null || stages.theirs === null) return 'deleted';
  if (stages.base === null) return 'added';
  return null;
}

const escapedByte = /\0([0-9A-Fa-f]{2})/g;

/** The bytes an escaped text stands for: its characters as UTF-8, each NUL + two hex digits as that byte. */
export function unescapeBytes(text: string): Uint8Array {
  const encoder = new TextEncoder();
  const parts: Uint8Array[] = [];
  let last = 0;
  for (const m of text.matchAll(escapedByte)) {
    parts.push(encoder.encode(text.slice(last, m.index)), Uint8Array.of(parseInt(m[1], 16)));
    last = m.index + m[0].length;
  }
  parts.push(encoder.encode(text.slice(last)));
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** The sides as editable text; `eightBit` when a side is not UTF-8 and every byte is one character. */
export interface MergeSides {
  base: string;
  ours: string;
  theirs: string;
  eightBit: boolean;
}

/**
 * Sides that are all UTF-8 stay as they are. Otherwise each byte becomes the character of the
 * same number (Latin-1), so every byte comes back unchanged when it is written.
 */
export function decodeSides(stages: ConflictStages): MergeSides {
  const sides = [stages.base ?? '', stages.ours ?? '', stages.theirs ?? ''];
  const eightBit = sides.some((s) => s.includes('\0'));
  const [base, ours, theirs] = eightBit
    ? sides.map((s) => {
        const bytes = unescapeBytes(s);
        let text = '';
        for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
        return text;
      })
    : sides;
  return { base, ours, theirs, eightBit };
}

const hex2 = (n: number) => n.toString(16).toUpperCase().padStart(2, '0');

/**
 * The result in escaped form for `resolve_conflict`, or null when an 8-bit file's result holds a
 * character beyond one byte.
 */
export function encodeResult(text: string, eightBit: boolean): string | null {
  if (!eightBit) return text.replaceAll('\0', '\0' + '00');
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c > 0xff) return null;
    out += c === 0 || c >= 0x80 ? '\0' + hex2(c) : text[i];
  }
  return out;
}

/** CR LF when the sides end their lines with it more often than with LF alone. */
export function lineEnding(...texts: string[]): '\n' | '\r\n' {
  let crlf = 0;
  let lf = 0;
  for (const t of texts) {
    const all = t.split('\n').length - 1;
    const withCr = t.split('\r\n').length - 1;
    crlf += withCr;
    lf += all - withCr;
  }
  return crlf > lf ? '\r\n' : '\n';
}

/** New lines typed in the editor end with LF; in a file whose sides use only CR LF they get the CR. */
export function withFileEndings(result: string, sides: readonly string[]): string {
  const onlyCrlf = sides.some((s) => s.includes('\n')) && sides.every((s) => !/(^|[^\r])\n/.test(s));
  return onlyCrlf ? result.replace(/\r?\n/g, '\r\n') : result;
}

const openMarker = '<<<<<<< ours';
const closeMarker = '>>>>>>> theirs';

/** Joins two pieces of lines; when the first lacks its final line break, one is put between. */
function joinLines(first: string, second: string, eol: string): string {
  return first !== '' && second !== '' && !first.endsWith('\n') ? first + eol + second : first + second;
}

/** A conflict as it first stands in the result: git's markers around ours and theirs. */
export function markedConflict(block: { ours: string; theirs: string }, eol: string): string {
  const ours = block.ours === '' || block.ours.endsWith('\n') ? block.ours : block.ours + eol;
  const theirs = block.theirs === '' || block.theirs.endsWith('\n') ? block.theirs : block.theirs + eol;
  return `${openMarker}${eol}${ours}=======${eol}${theirs}${closeMarker}${eol}`;
}

/** Every way a conflict block can be settled from the buttons. */
export type BlockChoice = 'ours' | 'theirs' | 'oursThenTheirs' | 'theirsThenOurs' | 'base';
export const blockChoices: readonly BlockChoice[] = ['ours', 'theirs', 'oursThenTheirs', 'theirsThenOurs', 'base'];

export function choiceText(block: { base: string; ours: string; theirs: string }, choice: BlockChoice, eol: string): string {
  switch (choice) {
    case 'ours':
      return block.ours;
    case 'theirs':
      return block.theirs;
    case 'base':
      return block.base;
    case 'oursThenTheirs':
      return joinLines(block.ours, block.theirs, eol);
    case 'theirsThenOurs':
      return joinLines(block.theirs, block.ours, eol);
  }
}

/** A conflict block with where it stands in the result text. */
export interface PlacedConflict {
  base: string;
  ours: string;
  theirs: string;
  from: number;
  to: number;
}

/** The first result: the blocks git could merge as they are, each conflict between markers. */
export function initialResult(blocks: readonly MergeBlock[], eol: string): { text: string; conflicts: PlacedConflict[] } {
  let text = '';
  const conflicts: PlacedConflict[] = [];
  for (const block of blocks) {
    if (block.kind === 'same') {
      text += block.text;
      continue;
    }
    // A side's missing final line break only matters at the end of the file.
    if (text !== '' && !text.endsWith('\n')) text += eol;
    const from = text.length;
    text += markedConflict(block, eol);
    conflicts.push({ base: block.base, ours: block.ours, theirs: block.theirs, from, to: text.length });
  }
  return { text, conflicts };
}

const markerLine = /^(<<<<<<<|>>>>>>>)( |\r?$)|^=======\r?$/m;

/** The text still holds a line that looks like a conflict marker. */
export function hasMarkers(text: string): boolean {
  return markerLine.test(text);
}
