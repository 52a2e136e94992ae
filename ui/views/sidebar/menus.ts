// What right-clicking a sidebar row offers; the branch menus also serve the history's ref badges.
// Every menu here and in the other views is built one way: (tab, what was clicked) -> MenuItem[].

import type { MenuItem } from '../../model/types';
import type { Branch, Stash, Submodule, Worktree } from '../../model/records';
import type { RepoTab } from '../../model/repo-tab.svelte';
import { translate } from '../../strings';
import { headName } from '../../model/actions/branches';
import { worktreeOf } from '../../model/actions/worktrees';

export type SidebarRow =
  | { kind: 'branch'; branch: Branch }
  | { kind: 'remote'; name: string }
  | { kind: 'tag'; name: string }
  | { kind: 'stash'; stash: Stash }
  | { kind: 'worktree'; worktree: Worktree }
  | { kind: 'submodule'; submodule: Submodule };

export function tagMenu(tab: RepoTab, tag: string): MenuItem[] {
  const noRemote = (tab.overview?.remotes.length ?? 0) === 0;
  return [
    { label: translate('tag.checkout'), action: () => tab.tags.checkout(tag) },
    { label: translate('compare.with'), action: () => tab.askCompare(tag) },
    { label: translate('tag.push'), divider: true, disabled: noRemote, action: () => tab.tags.push(tag) },
    { label: translate('tag.deleteRemote'), danger: true, disabled: noRemote, action: () => tab.tags.deleteRemote(tag) },
    { label: translate('common.copyName'), divider: true, action: () => tab.app.copy(tag) },
    // A tag is cheap to make again, so it goes without a question.
    { label: translate('common.delete'), danger: true, action: () => tab.tags.delete(tag) },
  ];
}

export function stashMenu(tab: RepoTab, stash: Stash): MenuItem[] {
  return [
    { label: translate('stash.apply'), action: () => tab.stashes.apply(stash.name) },
    { label: translate('stash.pop'), action: () => tab.stashes.pop(stash.name) },
    { label: translate('common.delete'), danger: true, action: () => tab.stashes.drop(stash.name) },
  ];
}

export function sidebarRowMenu(tab: RepoTab, row: SidebarRow): MenuItem[] {
  switch (row.kind) {
    case 'branch':
      return branchMenu(tab, row.branch);
    case 'remote':
      return remoteBranchMenu(tab, row.name);
    case 'tag':
      return tagMenu(tab, row.name);
    case 'stash':
      return stashMenu(tab, row.stash);
    case 'worktree':
      return worktreeMenu(tab, row.worktree);
    case 'submodule':
      return submoduleMenu(tab, row.submodule);
  }
}

/** A local branch: the sidebar row and the history's branch badge. */
export function branchMenu(tab: RepoTab, branch: Branch): MenuItem[] {
  const overview = tab.overview;
  const head = headName(overview);
  const operation = tab.status.state !== null;
  const upstream = tab.remotes.split(branch.upstream);
  const { name, current, elsewhere } = branch;
  // git refuses to check out a branch another worktree has; that worktree can be opened instead.
  const away = elsewhere ? worktreeOf(tab.worktrees, name) : undefined;
  return [
    away
      ? { label: translate('branch.openWorktree'), action: () => tab.worktreeActions.open(away) }
      : { label: translate('branch.checkout'), disabled: current || elsewhere || operation, action: () => tab.branches.checkout(name) },
    { label: translate('branch.mergeInto', { name: head }), disabled: current || operation, action: () => tab.branches.merge(name) },
    { label: translate('branch.rebaseOnto', { name: head }), disabled: current || operation, action: () => tab.branches.rebase(name) },
    {
      label: 'Pull',
      divider: true,
      disabled: !current && (!upstream || elsewhere),
      action: () => (current ? tab.remotes.pull() : tab.remotes.pullBranch(branch)),
    },
    { label: 'Push', action: () => tab.remotes.push(name) },
    { label: translate('branch.newHere'), divider: true, action: () => tab.branches.create(name) },
    { label: translate('graph.newTag'), action: () => tab.tags.create(name) },
    { label: translate('branch.rename'), action: () => tab.branches.rename(name) },
    {
      label: translate('branch.setUpstream'),
      disabled: (overview?.remote_branches.length ?? 0) === 0,
      action: () => tab.branches.setUpstream(branch),
    },
    { label: translate('branch.unsetUpstream'), disabled: branch.upstream === '', action: () => tab.branches.unsetUpstream(name) },
    { label: translate('compare.with'), action: () => tab.askCompare(name) },
    { label: translate('common.copyName'), divider: true, action: () => tab.app.copy(name) },
    { label: translate('common.delete'), danger: true, disabled: current || elsewhere, action: () => tab.branches.delete(name) },
    {
      label: translate('branch.deleteRemote', { name: branch.upstream || `origin/${name}` }),
      danger: true,
      disabled: !upstream,
      action: () => tab.remotes.deleteBranch(branch.upstream),
    },
  ];
}

/** A remote branch: the sidebar row and the history's remote badge. */
export function remoteBranchMenu(tab: RepoTab, ref: string): MenuItem[] {
  const head = headName(tab.overview);
  const operation = tab.status.state !== null;
  const split = tab.remotes.split(ref);
  const hasLocal = split !== null && (tab.overview?.branches ?? []).some((b) => b.name === split.branch);
  return [
    { label: translate('branch.track'), disabled: operation || hasLocal, action: () => tab.remotes.track(ref) },
    { label: translate('branch.fetchLocal'), disabled: !split || hasLocal, action: () => tab.remotes.fetchLocal(ref) },
    { label: translate('branch.mergeInto', { name: head }), disabled: operation, action: () => tab.branches.merge(ref) },
    { label: translate('branch.rebaseOnto', { name: head }), disabled: operation, action: () => tab.branches.rebase(ref) },
    { label: translate('branch.newHere'), divider: true, action: () => tab.branches.create(ref) },
    { label: translate('compare.with'), action: () => tab.askCompare(ref) },
    { label: translate('common.copyName'), divider: true, action: () => tab.app.copy(ref) },
    { label: translate('branch.deleteRemote', { name: ref }), danger: true, action: () => tab.remotes.deleteBranch(ref) },
    ...(split ? remoteMenu(tab, split.remote, true) : []),
  ];
}

/** One remote (not a branch of it): rename, change URL, prune, remove. */
export function remoteMenu(tab: RepoTab, remote: string, divider = false): MenuItem[] {
  return [
    { label: translate('remote.renameItem', { name: remote }), divider, action: () => tab.remoteSetup.rename(remote) },
    { label: translate('remote.urlItem', { name: remote }), action: () => tab.remoteSetup.setUrl(remote) },
    { label: translate('remote.pruneItem', { name: remote }), action: () => tab.remoteSetup.prune(remote) },
    { label: translate('remote.removeItem', { name: remote }), danger: true, action: () => tab.remoteSetup.remove(remote) },
  ];
}

/** The Remotes section's header: add a remote, then each remote's own entries. */
export function remotesHeaderMenu(tab: RepoTab): MenuItem[] {
  const remotes = tab.overview?.remotes ?? [];
  return [{ label: translate('remote.addItem'), action: () => tab.remoteSetup.add() }, ...remotes.flatMap((r) => remoteMenu(tab, r, true))];
}

/** A worktree row: open it, lock or unlock it, remove it. The main one and the tab's own stay. */
export function worktreeMenu(tab: RepoTab, worktree: Worktree): MenuItem[] {
  const own = worktree.path === tab.path;
  const keep = worktree.main ? translate('worktree.isMain') : own ? translate('worktree.isThis') : undefined;
  const actions = tab.worktreeActions;
  return [
    { label: translate('worktree.open'), disabled: own || worktree.prunable || worktree.bare, action: () => actions.open(worktree) },
    worktree.locked
      ? { label: translate('worktree.unlock'), divider: true, action: () => actions.unlock(worktree) }
      : { label: translate('worktree.lock'), divider: true, disabled: worktree.main, action: () => actions.lock(worktree) },
    { label: translate('common.copyPath'), action: () => tab.app.copy(worktree.path) },
    {
      label: translate('worktree.remove'),
      danger: true,
      divider: true,
      disabled: keep !== undefined || worktree.locked,
      title: keep ?? (worktree.locked ? translate('worktree.unlockFirst') : undefined),
      action: () => actions.remove(worktree),
    },
  ];
}

/** The Worktrees section's own menu. */
export function worktreesMenu(tab: RepoTab): MenuItem[] {
  return [
    { label: translate('worktree.add'), action: () => tab.worktreeActions.add() },
    {
      label: translate('worktree.prune'),
      disabled: !tab.worktrees.some((w) => w.prunable && !w.locked),
      action: () => tab.worktreeActions.prune(),
    },
  ];
}

/** A submodule row: update it (with what it holds), open it, sync its URL. */
export function submoduleMenu(tab: RepoTab, submodule: Submodule): MenuItem[] {
  const actions = tab.submoduleActions;
  const absent = submodule.state === 'uninitialized';
  return [
    { label: translate('submodule.update'), action: () => actions.update(submodule.path) },
    {
      label: translate('submodule.open'),
      disabled: absent,
      title: absent ? translate('submodule.notCheckedOut') : undefined,
      action: () => actions.open(submodule),
    },
    { label: translate('submodule.sync'), action: () => actions.sync(submodule.path) },
    { label: translate('common.copyPath'), divider: true, action: () => tab.app.copy(submodule.path) },
  ];
}

/** The Submodules section's own menu. */
export function submodulesMenu(tab: RepoTab): MenuItem[] {
  return [
    { label: translate('submodule.updateAll'), action: () => tab.submoduleActions.update() },
    { label: translate('submodule.syncAll'), action: () => tab.submoduleActions.sync() },
  ];
}
