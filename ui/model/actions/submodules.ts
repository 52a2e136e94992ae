// Submodules: update (initialising and recursing) and sync, for all or for one. git takes only
// top-level submodules as paths, so a nested one is reached through the top-level one holding it.

import type { ActionContext } from '../types';
import type { Submodule } from '../records';
import { translate } from '../../strings';

/** The top-level submodule that holds `path` (itself when it is top-level). */
export function topLevelOf(submodules: readonly Submodule[], path: string): string {
  const holders = submodules.filter((s) => path === s.path || path.startsWith(`${s.path}/`));
  // The shortest holder is the outermost one.
  return holders.reduce((best, s) => (s.path.length < best.length ? s.path : best), path);
}

export function updateSubmodulesVector(path?: string): string[] {
  return ['submodule', 'update', '--init', '--recursive', '--progress', ...(path === undefined ? [] : ['--', path])];
}

export function syncSubmodulesVector(path?: string): string[] {
  return ['submodule', 'sync', '--recursive', ...(path === undefined ? [] : ['--', path])];
}

/** The submodule's folder, for a tab of its own. */
export function submoduleFolder(repoPath: string, path: string): string {
  return `${repoPath.replace(/[/\\]+$/, '')}/${path}`;
}

export class SubmoduleActions {
  readonly #tab: ActionContext;
  readonly #list: () => readonly Submodule[];

  constructor(tab: ActionContext, list: () => readonly Submodule[]) {
    this.#tab = tab;
    this.#list = list;
  }

  /** Every submodule, or the one at `path` (with the ones inside it). */
  update(path?: string): Promise<boolean> {
    const top = path === undefined ? undefined : topLevelOf(this.#list(), path);
    return this.#tab.run(updateSubmodulesVector(top), translate('busy.submoduleUpdate'));
  }

  sync(path?: string): Promise<boolean> {
    const top = path === undefined ? undefined : topLevelOf(this.#list(), path);
    return this.#tab.run(syncSubmodulesVector(top), translate('busy.submoduleSync'));
  }

  open(submodule: Submodule): Promise<void> {
    return this.#tab.open(submoduleFolder(this.#tab.path, submodule.path));
  }
}
