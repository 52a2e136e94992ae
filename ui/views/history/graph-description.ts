// What the lane graph shows about a commit row, in words, for screen readers: the branches and tags
// at it, what a merge joined, and whose line it sits on.

import type { RefLabel } from '../../model/refs';
import { translate } from '../../strings';

export interface GraphFacts {
  labels: readonly RefLabel[];
  /** The branch names of the row's own line (the first-parent line it is drawn on). */
  lineNames: readonly string[] | undefined;
  /**
   * For a merge: the branch names of its second parent's line, or null when that parent is not
   * loaded or its line has no name; `mergedHash` then names it.
   */
  mergedNames?: readonly string[] | null;
  mergedHash?: string;
}

/** The sentence parts, joined by ". "; empty when the graph shows nothing worth saying. */
export function describeGraphRow({ labels, lineNames, mergedNames, mergedHash }: GraphFacts): string {
  const parts: string[] = [];
  const branches = labels.filter((l) => l.kind !== 'tag').map((l) => l.name);
  const tags = labels.filter((l) => l.kind === 'tag').map((l) => l.name);
  if (branches.length > 0) parts.push(translate('graph.describeTips', { name: branches.join(', ') }));
  if (tags.length > 0) parts.push(translate('graph.describeTags', { name: tags.join(', ') }));
  const line = lineNames && lineNames.length > 0 ? lineNames.join(', ') : null;
  if (mergedHash !== undefined) {
    const source = mergedNames && mergedNames.length > 0 ? mergedNames.join(', ') : mergedHash.slice(0, 7);
    parts.push(translate('graph.describeMerge', { source, target: line ?? branches[0] ?? '—' }));
  } else if (line && !lineNames!.every((name) => branches.includes(name))) {
    // The tip of a line is already said by its branch names.
    parts.push(translate('graph.describeLine', { name: line }));
  }
  return parts.join('. ');
}
