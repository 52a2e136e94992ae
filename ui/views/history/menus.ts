// The history view's context menus: a commit row, a ref badge, and a file of a commit or a history.

import type { MenuItem } from '../../model/types';
import type { RefLabel } from '../../model/refs';
import type { RepoTab } from '../../model/repo-tab.svelte';
import { translate } from '../../strings';
import { branchMenu, remoteBranchMenu } from '../sidebar/menus';
import { openItems } from '../common/open-menu';

/** The commit menu; undoing is offered only on the checked-out commit. */
export function commitMenu(repo: RepoTab, hash: string): MenuItem[] {
  const head = repo.overview?.head_hash === hash;
  const items: MenuItem[] = [];
  if (head) items.push({ label: translate('graph.undo'), action: () => repo.commits.undo() });
  items.push(
    { label: translate('graph.checkout'), divider: head, action: () => repo.commits.checkout(hash) },
    { label: translate('branch.newHere'), action: () => repo.branches.create(hash) },
    { label: translate('graph.newTag'), action: () => repo.tags.create(hash) },
    { label: 'Cherry-pick', action: () => repo.commits.cherryPick(hash) },
    { label: translate('graph.revert'), action: () => repo.commits.revert(hash) },
    ...repo.history.menuItems(hash),
    { label: translate('compare.with'), divider: true, action: () => repo.askCompare(hash) },
    { label: translate('compare.withWorkingTree'), action: () => repo.compareWith(hash, null) },
    { label: translate('graph.resetSoft'), divider: true, action: () => repo.commits.reset(hash, 'soft') },
    { label: translate('graph.resetMixed'), action: () => repo.commits.reset(hash, 'mixed') },
    { label: translate('graph.resetHard'), danger: true, action: () => repo.commits.reset(hash, 'hard') },
    { label: translate('graph.copyHash', { hash: hash.slice(0, 8) }), action: () => repo.app.copy(hash) },
  );
  return items;
}

/**
 * The menu of a ref badge: a branch's menu when a local branch has the badge's name (looked up
 * unchanged, so origin/main never finds main), the remote-branch menu for any other branch or remote
 * badge, and the commit menu for a tag.
 */
export function refMenu(repo: RepoTab, { label, hash }: { label: RefLabel; hash: string }): MenuItem[] {
  if (label.kind === 'tag') return commitMenu(repo, hash);
  const local = repo.overview?.branches.find((b) => b.name === label.name);
  return local ? branchMenu(repo, local) : remoteBranchMenu(repo, label.name);
}

/** A file of a commit: who changed its lines as of that commit, its history, and its path to the clipboard. */
export function commitFileMenu(repo: RepoTab, path: string, hash?: string): MenuItem[] {
  return [
    { label: translate('blame.open'), action: () => repo.openBlame(path, hash ?? null) },
    { label: translate('history.open'), action: () => (repo.app.history = { repo, path }) },
    { label: translate('common.copyPath'), action: () => repo.app.copy(path) },
    ...openItems(repo, path),
  ];
}
