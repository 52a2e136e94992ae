// The context menu of a file in the conflicts list.

import { translate } from '../../strings';
import type { MenuItem } from '../../model/types';

export interface ConflictMenuActions {
  openMerge(path: string): unknown;
  keep(path: string, side: 'ours' | 'theirs'): unknown;
  copyPath(path: string): unknown;
}

/** Open merge editor, then the whole-file choices, then Copy path. */
export function conflictMenuItems(path: string, actions: ConflictMenuActions): MenuItem[] {
  return [
    { label: translate('merge.open'), action: () => actions.openMerge(path) },
    { label: translate('changes.ours'), divider: true, action: () => actions.keep(path, 'ours') },
    { label: translate('changes.theirs'), action: () => actions.keep(path, 'theirs') },
    { label: translate('common.copyPath'), divider: true, action: () => actions.copyPath(path) },
  ];
}
