// Pure rules of the history search: what a query is, which row the next match is on, and the
// status line's text.

export type SearchField = 'message' | 'author' | 'hash' | 'path' | 'content';
export type SearchMode = 'filter' | 'highlight';

export const searchFields: readonly SearchField[] = ['message', 'author', 'hash', 'path', 'content'];

/** Typing waits this long after the last key before a search starts. */
export const searchDelay = 200;

/** What one search asks the host for. */
export interface SearchQuery {
  text: string;
  field: SearchField;
  regex: boolean;
  ignoreCase: boolean;
}

/** Two queries give the same answer. */
export function sameQuery(a: SearchQuery | null, b: SearchQuery | null): boolean {
  if (!a || !b) return a === b;
  return a.text === b.text && a.field === b.field && a.regex === b.regex && a.ignoreCase === b.ignoreCase;
}

/** The text as searched: hashes and paths lose the spaces around them; only spaces is nothing. */
export function queryText(text: string, field: SearchField): string {
  if (text.trim() === '') return '';
  return field === 'hash' || field === 'path' ? text.trim() : text;
}

/** A text that reads as a commit hash: 7 to 40 hexadecimal digits (a whole SHA-256 hash is 64). */
export function looksLikeHash(text: string): boolean {
  return /^[0-9a-fA-F]{7,40}$|^[0-9a-fA-F]{64}$/.test(text.trim());
}

/** The one loaded commit whose hash starts with `prefix`; null when none or several do. */
export function uniqueHashMatch(hashes: readonly string[], prefix: string): string | null {
  const p = prefix.trim().toLowerCase();
  let found: string | null = null;
  for (const hash of hashes) {
    if (!hash.startsWith(p)) continue;
    if (found !== null) return null;
    found = hash;
  }
  return found;
}

/**
 * The index of the next (`step` 1) or previous (-1) row after `from` that `isHit` marks, going
 * round the end once when `wrap`; -1 when there is none. `from` -1 starts before the first row (or,
 * going back, after the last).
 */
export function nextHit(count: number, from: number, step: 1 | -1, isHit: (index: number) => boolean, wrap: boolean): number {
  if (count === 0) return -1;
  let start = from;
  if (start < 0) start = step === 1 ? -1 : count;
  for (let i = start + step; i >= 0 && i < count; i += step) if (isHit(i)) return i;
  if (!wrap) return -1;
  for (let i = step === 1 ? 0 : count - 1; i !== start && i >= 0 && i < count; i += step) if (isHit(i)) return i;
  return -1;
}

/** The status line: searching with the count so far, the final count, none, or the failure. */
export type SearchStatus =
  | { kind: 'idle' }
  | { kind: 'searching'; found: number }
  | { kind: 'done'; found: number }
  | { kind: 'failed'; error: string };

/** What the file history dialog's search looks in. */
export type FileSearchField = 'message' | 'author';

/** Whether a commit's subject (or its author's name or e-mail) holds the text, in any case. */
export function commitMatches(
  commit: { subject: string; author: string; email: string },
  text: string,
  field: FileSearchField,
): boolean {
  const needle = text.trim().toLocaleLowerCase();
  if (needle === '') return true;
  const haystacks = field === 'message' ? [commit.subject] : [commit.author, commit.email];
  return haystacks.some((h) => h.toLocaleLowerCase().includes(needle));
}
