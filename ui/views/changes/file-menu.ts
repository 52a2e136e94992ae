// The context menu of changed files in the unstaged or staged list.

import { translate } from '../../strings';
import { ignoreSuggestions } from '../../model/actions/ignore';
import type { MenuItem } from '../../model/app.svelte';
import type { StatusEntry } from '../../model/records';

/** What the entries do; each gets the files the menu is for. */
export interface FileMenuActions {
  stage(files: StatusEntry[]): unknown;
  unstage(files: StatusEntry[]): unknown;
  /** `staged`: the files were chosen in the staged list. */
  revert(files: StatusEntry[], staged: boolean): unknown;
  ignore(patterns: string[]): unknown;
  history(path: string): unknown;
  blame(path: string): unknown;
  copyPath(path: string): unknown;
}

/**
 * Stage (or Unstage), the single file's blame (when git has it and it is still there), history and path, one entry per ignore suggestion, and
 * Revert; the counts follow the labels when the menu is for more than one file.
 */
export function fileMenuItems(files: StatusEntry[], staged: boolean, actions: FileMenuActions): MenuItem[] {
  const n = files.length;
  const suffix = n > 1 ? ` (${n})` : '';
  const items: MenuItem[] = [
    staged
      ? { label: translate('changes.unstage') + suffix, action: () => actions.unstage(files) }
      : { label: translate('changes.stage') + suffix, action: () => actions.stage(files) },
  ];
  if (n === 1) {
    const path = files[0].path;
    const code = files[0].code;
    // An untracked file has no history to blame, a deleted one no lines; "A" in the staged list is new to git.
    if (code !== '?' && code !== 'D' && !(staged && code === 'A')) {
      items.push({ label: translate('blame.open'), action: () => actions.blame(path) });
    }
    items.push(
      { label: translate('history.open'), action: () => actions.history(path) },
      { label: translate('common.copyPath'), action: () => actions.copyPath(path) },
    );
  }
  ignoreSuggestions(files.map((f) => f.path)).forEach((suggestion, i) =>
    items.push({
      label: translate('ignore.pattern', { pattern: suggestion.label }),
      divider: i === 0,
      action: () => actions.ignore(suggestion.patterns),
    }),
  );
  items.push({ label: translate('changes.revertFiles') + suffix, danger: true, divider: true, action: () => actions.revert(files, staged) });
  return items;
}
