// The context menu of changed files in the unstaged or staged list.

import { translate } from '../../strings';
import { ignoreSuggestions } from '../../model/actions/ignore';
import { displayPath } from '../../model/paths';
import type { MenuItem } from '../../model/types';
import type { StatusEntry } from '../../model/records';
import type { RepoTab } from '../../model/repo-tab.svelte';
import { openItems } from '../common/open-menu';

/**
 * Stage (or Unstage), the single file's blame (when git has it and it is still there), its history,
 * its folder's history and its path, one entry per ignore suggestion, and Revert; the counts follow
 * the labels when the menu is for more than one file. `staged`: the files were chosen in the staged list.
 */
export function changedFilesMenu(tab: RepoTab, { files, staged }: { files: StatusEntry[]; staged: boolean }): MenuItem[] {
  const n = files.length;
  const suffix = n > 1 ? ` (${n})` : '';
  const items: MenuItem[] = [
    staged
      ? { label: translate('changes.unstage') + suffix, action: () => tab.tree.unstage(files) }
      : { label: translate('changes.stage') + suffix, action: () => tab.tree.stage(files) },
  ];
  if (n === 1) {
    const path = files[0].path;
    const code = files[0].code;
    // An untracked file has no history to blame, a deleted one no lines; "A" in the staged list is new to git.
    if (code !== '?' && code !== 'D' && !(staged && code === 'A')) {
      items.push({ label: translate('blame.open'), action: () => tab.openBlame(path) });
    }
    items.push({ label: translate('history.open'), action: () => (tab.app.history = { repo: tab, path }) });
    const slash = path.lastIndexOf('/');
    if (slash > 0) {
      const folder = path.slice(0, slash + 1);
      items.push({ label: translate('history.folder'), action: () => tab.search.showPath(folder) });
    }
    items.push({ label: translate('common.copyPath'), action: () => tab.app.copy(path) });
    items.push(...openItems(tab, path));
  }
  ignoreSuggestions(files.map((f) => f.path)).forEach((suggestion, i) =>
    items.push({
      label: translate('ignore.pattern', { pattern: displayPath(suggestion.label) }),
      divider: i === 0,
      action: () => tab.tree.ignore(suggestion.patterns),
    }),
  );
  items.push({ label: translate('changes.revertFiles') + suffix, danger: true, divider: true, action: () => tab.tree.revert(files, staged) });
  return items;
}
