// The settings' identity: user.name and user.email for every repository and, while a repository
// tab is open, for that repository only. Each scope is saved on its own; an empty field removes
// the value from that scope.

import type { AppModel } from '../../model/app.svelte';
import { errorText } from '../../model/host';
import { translate } from '../../strings';

export type IdentityScope = 'global' | 'local';

/** Why a name and e-mail cannot be saved, or null; empty values are allowed (they remove one). */
export function identityFieldsProblem(name: string, email: string): string | null {
  return /[<>\r\n]/.test(name + email) ? translate('identity.badCharacters') : null;
}

export class IdentityForm {
  readonly app: AppModel;
  /** The repository whose own identity the form shows; null when no tab is open. */
  readonly repo: string | null;
  readonly repoName: string | null;
  global = $state({ name: '', email: '' });
  local = $state({ name: '', email: '' });
  loaded = $state(false);
  /** The scope just saved, for the "Saved" note beside its button. */
  saved = $state<IdentityScope | null>(null);

  constructor(app: AppModel) {
    this.app = app;
    this.repo = app.active?.path ?? null;
    this.repoName = app.active?.name ?? null;
  }

  async load(): Promise<void> {
    try {
      const found = await this.app.host.identity(this.repo);
      this.global = { ...found.global };
      if (found.local) this.local = { ...found.local };
      this.loaded = true;
    } catch (error) {
      this.app.toast(errorText(error));
    }
  }

  async save(scope: IdentityScope): Promise<boolean> {
    const values = scope === 'global' ? this.global : this.local;
    const name = values.name.trim();
    const email = values.email.trim();
    const problem = identityFieldsProblem(name, email);
    if (problem) {
      this.app.toast(problem);
      return false;
    }
    try {
      await this.app.host.setIdentity(this.repo, scope === 'local', name, email);
    } catch (error) {
      this.app.toast(errorText(error));
      return false;
    }
    this.saved = scope;
    return true;
  }
}
