// The history view's context menus: a commit row, a ref badge, and a file of a commit or a history.

import type { MenuItem } from '../../model/app.svelte';
import type { RefLabel } from '../../model/refs';
import type { RepoTab } from '../../model/repo-tab.svelte';
import { translate } from '../../strings';

/** The commit menu; undoing is offered only on the checked-out commit. */
export function commitMenuItems(repo: RepoTab, hash: string): MenuItem[] {
  const head = repo.overview?.head_hash === hash;
  const items: MenuItem[] = [];
  if (head) items.push({ label: translate('graph.undo'), action: () => repo.undoCommit() });
  items.push(
    { label: translate('graph.checkout'), divider: head, action: () => repo.checkoutCommit(hash) },
    { label: translate('branch.newHere'), action: () => repo.newBranch(hash) },
    { label: translate('graph.newTag'), action: () => repo.newTag(hash) },
    { label: 'Cherry-pick', action: () => repo.cherryPick(hash) },
    { label: translate('graph.revert'), action: () => repo.revertCommit(hash) },
    { label: translate('graph.resetSoft'), action: () => repo.reset(hash, 'soft') },
    { label: translate('graph.resetMixed'), action: () => repo.reset(hash, 'mixed') },
    { label: translate('graph.resetHard'), danger: true, action: () => repo.reset(hash, 'hard') },
    { label: translate('graph.copyHash', { hash: hash.slice(0, 8) }), action: () => repo.app.copy(hash) },
  );
  return items;
}

/**
 * The menu of a ref badge: a branch's menu when a local branch has the badge's name (looked up
 * unchanged, so origin/main never finds main), the remote-branch menu for any other branch or remote
 * badge, and the commit menu for a tag.
 */
export function refMenuItems(repo: RepoTab, label: RefLabel, hash: string): MenuItem[] {
  if (label.kind === 'tag') return commitMenuItems(repo, hash);
  const local = repo.overview?.branches.find((b) => b.name === label.name);
  return local ? repo.branchItems(local) : repo.remoteBranchItems(label.name);
}

/** A file of a commit: who changed its lines as of that commit, its history, and its path to the clipboard. */
export function fileMenuItems(repo: RepoTab, path: string, hash?: string): MenuItem[] {
  return [
    { label: translate('blame.open'), action: () => repo.openBlame(path, hash ?? null) },
    { label: translate('history.open'), action: () => (repo.app.history = { repo, path }) },
    { label: translate('common.copyPath'), action: () => repo.app.copy(path) },
  ];
}
