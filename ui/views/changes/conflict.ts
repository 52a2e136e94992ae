// How the conflict view writes a side's file size and time.

import { dateLocale, translate } from '../../strings';
import type { ConflictInfo, RepoState } from '../../model/records';

/**
 * The two sides' titles in words a person knows: the branch being merged, the commit being
 * applied (subject and short hash), or, outside any operation, the stash that did not apply cleanly
 * (git's own "Updated upstream" and "Stashed changes").
 */
export function sideTitles(state: RepoState | null, head: string | null, info: ConflictInfo): { ours: string; theirs: string } {
  if (state === null) return { ours: translate('conflict.upstream'), theirs: translate('conflict.stashed') };
  const ours = translate('conflict.ours', { name: head ?? 'HEAD' });
  const incoming = info.incoming;
  if (!incoming) return { ours, theirs: translate('conflict.theirs', { name: info.theirs.name }) };
  const commit = `${incoming.subject} (${incoming.hash})`;
  const name = state === 'merge' ? (incoming.branches[0] ?? commit) : commit;
  return { ours, theirs: translate('conflict.theirs', { name }) };
}

/** "1023 B" below a kibibyte, else kibibytes with at most one decimal in the UI's locale: "1.5 KB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  return `${new Intl.NumberFormat(dateLocale(), { maximumFractionDigits: 1 }).format(bytes / 1024)} KB`;
}

/** The locale's medium date with short time. */
export function formatSideTime(seconds: number): string {
  return new Intl.DateTimeFormat(dateLocale(), { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(seconds * 1000));
}
