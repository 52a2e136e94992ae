// Which branches a line of the graph belongs to: the first decorated commit on the line, going down
// the list, that carries a branch label names it. Tags alone name nothing.

import { parseRefs } from '../../model/refs';

/**
 * Line id → branch names, from the commits (newest first) and each row's line. Only commits with a
 * decoration are looked at, so this is one cheap pass over the list.
 */
export function lineBranchNames(
  commits: readonly { refs: string }[],
  lineOf: (index: number) => number,
  remotes: readonly string[],
): Map<number, string[]> {
  const names = new Map<number, string[]>();
  for (let i = 0; i < commits.length; i++) {
    const refs = commits[i].refs;
    if (!refs) continue;
    const line = lineOf(i);
    if (names.has(line)) continue;
    const branches = parseRefs(refs, remotes).filter((l) => l.kind !== 'tag');
    if (branches.length > 0) names.set(line, branches.map((l) => l.name));
  }
  return names;
}
