// The entries every file menu ends with: the file opened by the desktop, its folder shown, its full path.

import { translate } from '../../strings';
import type { MenuItem } from '../../model/types';
import type { RepoTab } from '../../model/repo-tab.svelte';

/** The repository folder and a path in it, joined the way the repository's own path is written. */
export function fullPath(repo: string, path: string): string {
  if (path === '') return repo;
  const separator = repo.includes('\\') && !repo.includes('/') ? '\\' : '/';
  const base = repo.endsWith('/') || repo.endsWith('\\') ? repo.slice(0, -1) : repo;
  return base + separator + (separator === '\\' ? path.replaceAll('/', '\\') : path);
}

/** "Open", "Open folder" and "Copy full path" for `path` (relative to the repository). */
export function openItems(tab: RepoTab, path: string): MenuItem[] {
  return [
    { label: translate('files.open'), divider: true, action: () => tab.openItem(path, false) },
    { label: translate('files.openFolder'), action: () => tab.openItem(path, true) },
    { label: translate('files.copyFullPath'), action: () => tab.app.copy(fullPath(tab.path, path)) },
  ];
}
