// What right-clicking a sidebar row offers. Branch and remote-branch menus are the model's own
// lists; tags and stashes have their short menus here.

import type { MenuItem } from '../../model/app.svelte';
import type { Branch, Stash } from '../../model/records';
import type { RepoTab } from '../../model/repo-tab.svelte';
import { translate } from '../../strings';

export type SidebarRow =
  | { kind: 'branch'; branch: Branch }
  | { kind: 'remote'; name: string }
  | { kind: 'tag'; name: string }
  | { kind: 'stash'; stash: Stash };

export function tagItems(tab: RepoTab, tag: string): MenuItem[] {
  return [
    { label: translate('tag.checkout'), action: () => tab.checkoutTag(tag) },
    { label: translate('common.copyName'), action: () => tab.app.copy(tag) },
    // A tag is cheap to make again, so it goes without a question.
    { label: translate('common.delete'), danger: true, action: () => tab.deleteTag(tag) },
  ];
}

export function stashItems(tab: RepoTab, stash: Stash): MenuItem[] {
  return [
    { label: translate('stash.apply'), action: () => tab.stashApply(stash.name) },
    { label: translate('stash.pop'), action: () => tab.stashPop(stash.name) },
    { label: translate('common.delete'), danger: true, action: () => tab.stashDrop(stash.name) },
  ];
}

export function rowItems(tab: RepoTab, row: SidebarRow): MenuItem[] {
  switch (row.kind) {
    case 'branch':
      return tab.branchItems(row.branch);
    case 'remote':
      return tab.remoteBranchItems(row.name);
    case 'tag':
      return tagItems(tab, row.name);
    case 'stash':
      return stashItems(tab, row.stash);
  }
}
