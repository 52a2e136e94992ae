// What the settings dialog does: each choice written to the settings, applied at once and saved;
// GitHub sign-in and sign-out; the SSH keys. One instance lives while the dialog is open.

import type { AppModel } from '../../model/app.svelte';
import { errorText } from '../../model/host';
import type { SshKey } from '../../model/records';
import type { Settings } from '../../model/settings';
import { setLanguage, translate, type LanguageSetting, type StringKey } from '../../strings';
import { palettes, systemPalette, systemPaletteName, type ModeSetting, type PaletteId } from '../../model/themes';

/** The text GitHub sign-in fails with when it was cancelled; it is not an error to show. */
export const cancelledText = 'cancelled';

/** The card of one palette choice. */
export interface PaletteCard {
  id: PaletteId | typeof systemPalette;
  name: StringKey;
  /** The swatch: the palette's accent (the system's, or the first palette's, for "From system"). */
  swatch: string;
}

export function paletteCards(systemAccent: string | null): PaletteCard[] {
  return [
    ...palettes.map((p) => ({ id: p.id, name: p.name, swatch: p.accent })),
    { id: systemPalette, name: systemPaletteName, swatch: systemAccent ?? palettes[0].accent },
  ];
}

/** The hint under the palette cards while the palette is "system". */
export function systemPaletteHint(systemAccent: string | null): StringKey {
  return systemAccent ? 'settings.systemHint' : 'settings.systemNoAccent';
}

export type AccountState = 'signedIn' | 'waiting' | 'signIn';

export function accountState(signedIn: boolean, signingIn: boolean): AccountState {
  return signedIn ? 'signedIn' : signingIn ? 'waiting' : 'signIn';
}

/** Sign-in is possible with the program's own GitHub app, or with a Client ID the user typed. */
export function canSignIn(builtIn: boolean, clientId: string): boolean {
  return builtIn || clientId.trim() !== '';
}

/** The title a public key gets on GitHub. */
export function githubKeyTitle(name: string): string {
  return `Ibis Git ${name}`;
}

// A cancel is asked again this often while the sign-in has not ended.
const cancelEvery = 200;
const cancelRepeats = 50;

export class SettingsForm {
  readonly app: AppModel;
  /** The program has its own GitHub app (until the host says otherwise). */
  builtIn = $state(true);
  /** The own app's secret: typed for one sign-in, never saved. */
  clientSecret = $state('');
  signingIn = $state(false);
  keys = $state.raw<SshKey[]>([]);
  appVersion = $state('');

  constructor(app: AppModel) {
    this.app = app;
  }

  get settings(): Settings {
    return this.app.settings;
  }

  /** The dialog opened: the keys, the built-in app and the version are read afresh. */
  open(): void {
    void this.loadKeys();
    this.app.host.githubBuiltIn().then(
      (builtIn) => (this.builtIn = builtIn),
      () => {},
    );
    this.app.shell.appVersion().then(
      (version) => (this.appVersion = version),
      () => {},
    );
  }

  /** The dialog closed: a sign-in still waiting for the browser is cancelled. */
  close(): void {
    if (this.signingIn) void this.cancelSignIn();
  }

  chooseLanguage(lang: LanguageSetting): void {
    this.settings.lang = lang;
    setLanguage(lang);
    this.app.save();
  }

  async chooseSystemTitleBar(on: boolean): Promise<void> {
    this.settings.systemTitleBar = on;
    await this.app.applyTitleBar();
    this.app.save();
  }

  chooseCheckUpdates(on: boolean): void {
    this.settings.checkUpdates = on;
    this.app.save();
  }

  /** Takes effect for tabs opened from now on. */
  chooseCommitGraph(on: boolean): void {
    this.settings.commitGraph = on;
    this.app.save();
  }

  choosePalette(palette: Settings['palette']): void {
    this.settings.palette = palette;
    this.app.theme();
    this.app.save();
  }

  chooseMode(mode: ModeSetting): void {
    this.settings.mode = mode;
    this.app.theme();
    this.app.save();
  }

  async signIn(): Promise<void> {
    if (this.signingIn || !canSignIn(this.builtIn, this.settings.clientId)) return;
    this.app.save();
    this.signingIn = true;
    try {
      await this.app.host.githubLogin(this.settings.clientId.trim(), this.clientSecret.trim(), translate('auth.done'));
      this.clientSecret = '';
      this.app.user = await this.app.host.githubUser();
    } catch (error) {
      const text = errorText(error);
      if (text !== cancelledText) this.app.toast(text);
    } finally {
      this.signingIn = false;
    }
  }

  /**
   * The host's sign-in sees only the cancels made after it began waiting, and on a busy machine a
   * click can come first: ask again until the sign-in has ended (for ten seconds at most).
   */
  async cancelSignIn(): Promise<void> {
    for (let asked = 0; asked < cancelRepeats; asked++) {
      await this.app.host.githubLoginCancel().catch(() => {});
      if (!this.signingIn) return;
      await new Promise((resolve) => setTimeout(resolve, cancelEvery));
      if (!this.signingIn) return;
    }
  }

  async signOut(): Promise<void> {
    try {
      await this.app.host.githubLogout();
    } catch (error) {
      this.app.toast(errorText(error));
    }
    this.app.user = null;
  }

  async loadKeys(): Promise<void> {
    try {
      this.keys = await this.app.host.sshKeys();
    } catch (error) {
      this.app.toast(errorText(error));
    }
  }

  copyKey(key: SshKey): Promise<void> {
    return this.app.copy(key.public_key);
  }

  async uploadKey(key: SshKey): Promise<void> {
    try {
      await this.app.host.githubAddSshKey(githubKeyTitle(key.name), key.public_key);
      this.app.toast(translate('ssh.added', { name: key.name }), 'info');
    } catch (error) {
      this.app.toast(errorText(error));
    }
  }

  async testSsh(): Promise<void> {
    try {
      const greeting = await this.app.track(translate('busy.sshTest'), false, () => this.app.host.sshTest());
      this.app.toast(greeting, 'info');
    } catch (error) {
      this.app.toast(errorText(error));
    }
  }

  async createKey(): Promise<void> {
    const answers = await this.app.ask({
      title: translate('ssh.newTitle'),
      message: translate('ssh.newMessage'),
      fields: [
        { key: 'name', label: translate('ssh.fileName'), value: 'id_ed25519' },
        { key: 'comment', label: translate('ssh.comment'), value: 'ibis-git' },
      ],
      confirm: translate('common.create'),
    });
    if (!answers) return;
    try {
      await this.app.track(translate('busy.sshGenerate'), true, () =>
        this.app.host.sshGenerate(String(answers.name ?? ''), String(answers.comment ?? '')),
      );
    } catch (error) {
      this.app.toast(errorText(error));
    }
    // Also after a failure: the folder may hold more (or other) keys than the list shows.
    await this.loadKeys();
  }
}
