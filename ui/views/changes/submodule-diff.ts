// A submodule's diff as `git diff --submodule=log` writes it: the commits between the recorded and
// the checked-out commit, and whether files changed inside, instead of a patch.

export interface SubmoduleDiff {
  path: string;
  /** Short hashes; empty when only the submodule's files changed. */
  from: string;
  to: string;
  /** Commits the new commit has that the recorded one lacks, newest first. */
  added: string[];
  /** Commits the recorded one has that the new one lacks (a rewind). */
  removed: string[];
  /** Files changed (or untracked files added) inside the submodule. */
  dirty: boolean;
}

const range = /^Submodule (.+) ([0-9a-f]+)\.\.\.?([0-9a-f]+)(?: \([^)]*\))?:?$/;
const content = /^Submodule (.+) contains (?:modified|untracked) content$/;

/** The submodule's diff, or null when the text is not one (an ordinary patch). */
export function parseSubmoduleDiff(text: string): SubmoduleDiff | null {
  if (!text.startsWith('Submodule ')) return null;
  const out: SubmoduleDiff = { path: '', from: '', to: '', added: [], removed: [], dirty: false };
  for (const line of text.split('\n')) {
    const r = range.exec(line);
    const c = r ? null : content.exec(line);
    if (r) {
      [out.path, out.from, out.to] = [r[1], r[2], r[3]];
    } else if (c) {
      out.path ||= c[1];
      out.dirty = true;
    } else if (line.startsWith('  > ')) {
      out.added.push(line.slice(4));
    } else if (line.startsWith('  < ')) {
      out.removed.push(line.slice(4));
    } else if (line !== '') {
      // Anything else (a patch after all) is not ours to draw.
      return null;
    }
  }
  return out.path === '' ? null : out;
}
