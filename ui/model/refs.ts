// Ref names: splitting a remote branch name and the ref labels of a commit row from git's decoration text.

export interface RemoteRef {
  remote: string;
  branch: string;
}

/** Splits origin/main into remote and branch; the longest remote name that fits wins. */
export function remoteRef(ref: string | null | undefined, remotes: readonly string[]): RemoteRef | null {
  if (!ref) return null;
  const byLength = [...remotes].sort((a, b) => b.length - a.length);
  const remote = byLength.find((r) => ref.startsWith(`${r}/`));
  return remote === undefined ? null : { remote, branch: ref.slice(remote.length + 1) };
}

export type RefKind = 'head' | 'tag' | 'branch' | 'remote';

export interface RefLabel {
  name: string;
  kind: RefKind;
  /** A local branch whose namesake on a remote points at the same commit. */
  synced: boolean;
}

/**
 * Labels for a decoration text such as "HEAD -> main, origin/main, tag: v1": head, tag and branch
 * labels in text order, then the remote labels. A remote branch of the same name as a local label
 * on the commit marks that label synced instead of getting its own.
 */
export function parseRefs(refs: string | null | undefined, remotes: readonly string[]): RefLabel[] {
  if (!refs) return [];
  const labels: RefLabel[] = [];
  const remoteItems: string[] = [];
  for (const item of refs.split(', ')) {
    if (item === 'HEAD') continue;
    if (item.startsWith('HEAD -> ')) {
      labels.push({ name: item.slice(8), kind: 'head', synced: false });
    } else if (item.startsWith('tag: ')) {
      labels.push({ name: item.slice(5), kind: 'tag', synced: false });
    } else if (remoteRef(item, remotes)) {
      remoteItems.push(item);
    } else {
      labels.push({ name: item, kind: 'branch', synced: false });
    }
  }
  const remoteLabels: RefLabel[] = [];
  for (const item of remoteItems) {
    if (item.endsWith('/HEAD')) continue;
    const local = remoteRef(item, remotes)!.branch;
    const match = labels.find((l) => (l.kind === 'head' || l.kind === 'branch') && l.name === local);
    if (match) match.synced = true;
    else remoteLabels.push({ name: item, kind: 'remote', synced: false });
  }
  return labels.concat(remoteLabels);
}

/** Badges drawn on one commit row before the rest are summed up as "+N more". */
export const badgeLimit = 5;

/** The labels a row draws and how many it leaves to the "+N more" badge. */
export function capLabels(labels: readonly RefLabel[], limit = badgeLimit): { shown: RefLabel[]; more: number } {
  // A "+1 more" badge would take the place of the one label it hides.
  if (labels.length <= limit + 1) return { shown: [...labels], more: 0 };
  return { shown: labels.slice(0, limit), more: labels.length - limit };
}
