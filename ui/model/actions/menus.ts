// The context-menu lists of a local branch and a remote branch (sidebar rows and ref labels).

import type { MenuItem } from '../types';
import type { Branch } from '../records';
import type { RepoTab } from '../repo-tab.svelte';
import { translate } from '../../strings';
import { headName } from './branches';

export function branchItems(tab: RepoTab, branch: Branch): MenuItem[] {
  const overview = tab.overview;
  const head = headName(overview);
  const operation = tab.status.state !== null;
  const upstream = tab.remoteRef(branch.upstream);
  const { name, current, elsewhere } = branch;
  return [
    { label: translate('branch.checkout'), disabled: current || elsewhere || operation, action: () => tab.checkout(name) },
    { label: translate('branch.mergeInto', { name: head }), disabled: current || operation, action: () => tab.merge(name) },
    { label: translate('branch.rebaseOnto', { name: head }), disabled: current || operation, action: () => tab.rebase(name) },
    {
      label: 'Pull',
      divider: true,
      disabled: !current && (!upstream || elsewhere),
      action: () => (current ? tab.pull() : tab.pullBranch(branch)),
    },
    { label: 'Push', action: () => tab.push(name) },
    { label: translate('branch.newHere'), divider: true, action: () => tab.newBranch(name) },
    { label: translate('graph.newTag'), action: () => tab.newTag(name) },
    { label: translate('branch.rename'), action: () => tab.renameBranch(name) },
    {
      label: translate('branch.setUpstream'),
      disabled: (overview?.remote_branches.length ?? 0) === 0,
      action: () => tab.setUpstream(branch),
    },
    { label: translate('branch.unsetUpstream'), disabled: branch.upstream === '', action: () => tab.unsetUpstream(name) },
    { label: translate('common.copyName'), divider: true, action: () => tab.app.copy(name) },
    { label: translate('common.delete'), danger: true, disabled: current || elsewhere, action: () => tab.deleteBranch(name) },
    {
      label: translate('branch.deleteRemote', { name: branch.upstream || `origin/${name}` }),
      danger: true,
      disabled: !upstream,
      action: () => tab.deleteRemoteBranch(branch.upstream),
    },
  ];
}

export function remoteBranchItems(tab: RepoTab, ref: string): MenuItem[] {
  const head = headName(tab.overview);
  const operation = tab.status.state !== null;
  const split = tab.remoteRef(ref);
  const hasLocal = split !== null && (tab.overview?.branches ?? []).some((b) => b.name === split.branch);
  return [
    { label: translate('branch.track'), disabled: operation || hasLocal, action: () => tab.trackRemote(ref) },
    { label: translate('branch.fetchLocal'), disabled: !split || hasLocal, action: () => tab.fetchLocal(ref) },
    { label: translate('branch.mergeInto', { name: head }), disabled: operation, action: () => tab.merge(ref) },
    { label: translate('branch.rebaseOnto', { name: head }), disabled: operation, action: () => tab.rebase(ref) },
    { label: translate('branch.newHere'), divider: true, action: () => tab.newBranch(ref) },
    { label: translate('common.copyName'), divider: true, action: () => tab.app.copy(ref) },
    { label: translate('branch.deleteRemote', { name: ref }), danger: true, action: () => tab.deleteRemoteBranch(ref) },
  ];
}
