// What right-clicking a sidebar row offers; the branch menus also serve the history's ref badges.
// Every menu here and in the other views is built one way: (tab, what was clicked) -> MenuItem[].

import type { MenuItem } from '../../model/types';
import type { Branch, Stash } from '../../model/records';
import type { RepoTab } from '../../model/repo-tab.svelte';
import { translate } from '../../strings';
import { headName } from '../../model/actions/branches';

export type SidebarRow =
  | { kind: 'branch'; branch: Branch }
  | { kind: 'remote'; name: string }
  | { kind: 'tag'; name: string }
  | { kind: 'stash'; stash: Stash };

export function tagMenu(tab: RepoTab, tag: string): MenuItem[] {
  const noRemote = (tab.overview?.remotes.length ?? 0) === 0;
  return [
    { label: translate('tag.checkout'), action: () => tab.tags.checkout(tag) },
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
  }
}

/** A local branch: the sidebar row and the history's branch badge. */
export function branchMenu(tab: RepoTab, branch: Branch): MenuItem[] {
  const overview = tab.overview;
  const head = headName(overview);
  const operation = tab.status.state !== null;
  const upstream = tab.remotes.split(branch.upstream);
  const { name, current, elsewhere } = branch;
  return [
    { label: translate('branch.checkout'), disabled: current || elsewhere || operation, action: () => tab.branches.checkout(name) },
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
