// Ignoring files: the patterns the changes view offers for a selection, and which files need more
// than a new .gitignore line once the host has written it.

import { translate } from '../../strings';
import { displayPath } from '../paths';
import type { Status } from '../records';

export interface IgnoreSuggestion {
  label: string;
  patterns: string[];
}

/** Characters that are special in ignore patterns. */
const escapeSpecials = (text: string) => text.replace(/[\\*?[]/g, (c) => `\\${c}`);

/** The pattern that ignores exactly this path, anchored at the repository root. */
export function ignorePattern(path: string): string {
  const escaped = escapeSpecials(path);
  // A trailing space would be dropped by git unless escaped.
  return `/${escaped.endsWith(' ') ? `${escaped.slice(0, -1)}\\ ` : escaped}`;
}

/** The extension after the last ".", or "" when there is none (".env" has "env"). */
function extension(path: string): string {
  const dot = path.lastIndexOf('.');
  if (dot < 0) return '';
  const ext = path.slice(dot + 1);
  return ext.includes('/') ? '' : ext;
}

/** The selection itself, then its common file type, then its common folders, deepest first. */
export function ignoreSuggestions(paths: readonly string[]): IgnoreSuggestion[] {
  if (paths.length === 0) return [];
  const out: IgnoreSuggestion[] = [];
  if (paths.length === 1) {
    const pattern = ignorePattern(paths[0]);
    out.push({ label: displayPath(pattern), patterns: [pattern] });
  } else {
    out.push({ label: translate('ignore.files', { n: paths.length }), patterns: paths.map(ignorePattern) });
  }

  const ext = extension(paths[0]);
  if (ext !== '' && paths.every((p) => extension(p) === ext)) {
    const pattern = `*.${escapeSpecials(ext)}`;
    out.push({ label: displayPath(pattern), patterns: [pattern] });
  }

  const folders = paths.map((p) => p.split('/').slice(0, -1));
  let common = 0;
  while (common < folders[0].length && folders.every((f) => f.length > common && f[common] === folders[0][common])) {
    common++;
  }
  for (let n = common; n >= 1; n--) {
    const pattern = `${ignorePattern(folders[0].slice(0, n).join('/'))}/`;
    out.push({ label: displayPath(pattern), patterns: [pattern] });
  }
  return out;
}

/** The distinct paths of every changed file that ignoring looks at (conflicts excluded). */
export function ignoreCandidates(status: Status): string[] {
  return [...new Set([...status.staged, ...status.unstaged].map((e) => e.path))];
}

/**
 * What is left to do once the new patterns are written and `ignored` are the candidates they hide:
 * files added in this commit leave the index without a question; files already in the repository
 * stay tracked unless the user agrees; untracked files need nothing.
 */
export function ignoreFollowUp(status: Status, ignored: readonly string[]): { added: string[]; tracked: string[] } {
  const hidden = new Set(ignored);
  const added = [...new Set(status.staged.filter((e) => e.code === 'A' && hidden.has(e.path)).map((e) => e.path))];
  const quiet = new Set([...added, ...status.unstaged.filter((e) => e.code === '?').map((e) => e.path)]);
  const tracked = [...new Set(ignored)].filter((p) => !quiet.has(p));
  return { added, tracked };
}
