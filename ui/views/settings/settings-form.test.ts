import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppModel } from '../../model/app.svelte';
import { LogStore } from '../../model/log.svelte';
import { settingsKey, type Settings } from '../../model/settings';
import { deferred, FakeHost } from '../../model/testing/fake-host';
import { FakeShell } from '../../model/testing/fake-shell';
import { language, setLanguage } from '../../strings';
import { palettes } from '../../model/themes';
import { accountState, canSignIn, paletteCards, SettingsForm, systemPaletteHint } from './settings-form.svelte';

const keyA = { name: 'id_ed25519', public_key: 'ssh-ed25519 AAAA ada@example' };
const keyB = { name: 'work', public_key: 'ssh-rsa BBBB ada@work' };

function setup(stored: Partial<Settings> = {}) {
  const host = new FakeHost()
    .answer('github_built_in', false)
    .answer('ssh_keys', [keyA])
    .answer('github_login_cancel', null)
    .answer('github_user', { login: 'ada', name: 'Ada Lovelace', avatar_url: '' });
  const shell = new FakeShell();
  shell.storage.setItem(settingsKey, JSON.stringify({ checkUpdates: false, ...stored }));
  const log = new LogStore();
  const app = new AppModel({ transport: host, shell, log });
  const form = new SettingsForm(app);
  const stored_ = () => JSON.parse(shell.storage.getItem(settingsKey) ?? '{}') as Settings;
  return { host, shell, log, app, form, stored: stored_ };
}

beforeEach(() => setLanguage('en'));
afterEach(() => {
  vi.useRealTimers();
  setLanguage('en');
});

describe('the choices', () => {
  type Row = [string, (f: SettingsForm) => unknown, Partial<Settings>];
  const rows: Row[] = [
    ['Русский', (f) => f.chooseLanguage('ru'), { lang: 'ru' }],
    ['System language', (f) => f.chooseLanguage('system'), { lang: 'system' }],
    ['system title bar on', (f) => f.chooseSystemTitleBar(true), { systemTitleBar: true }],
    ['update check off', (f) => f.chooseCheckUpdates(false), { checkUpdates: false }],
    ['update check on', (f) => f.chooseCheckUpdates(true), { checkUpdates: true }],
    ['background commit-graph off', (f) => f.chooseCommitGraph(false), { commitGraph: false }],
    ['background commit-graph on', (f) => f.chooseCommitGraph(true), { commitGraph: true }],
    ['palette Fjord', (f) => f.choosePalette('fjord'), { palette: 'fjord' }],
    ['palette from system', (f) => f.choosePalette('system'), { palette: 'system' }],
    ['mode light', (f) => f.chooseMode('light'), { mode: 'light' }],
    ['mode same as system', (f) => f.chooseMode('system'), { mode: 'system' }],
  ];
  it.each(rows)('%s is written to the settings and saved at once', async (_, choose, expected) => {
    const { app, form, stored } = setup({ lang: 'en', mode: 'dark', checkUpdates: true });
    await choose(form);
    expect(app.settings).toMatchObject(expected);
    expect(stored()).toMatchObject(expected);
  });

  it('applies each choice: language, title bar, theme', async () => {
    const { app, form, shell } = setup({ palette: 'ibis', mode: 'dark' });
    form.chooseLanguage('ru');
    expect(language()).toBe('ru');
    await form.chooseSystemTitleBar(true);
    await form.chooseSystemTitleBar(false);
    expect(shell.decorations).toEqual([true, false]);
    const revision = app.themeRevision;
    form.choosePalette('fjord');
    expect(shell.themeVars.get('--accent')).toBe('#5b9dee');
    form.chooseMode('light');
    expect(shell.themeVars.get('--deep')).toBe('#eceff4');
    expect(app.themeRevision).toBe(revision + 2);
  });
});

describe('palette cards and hints', () => {
  it('lists the palettes in order, then "From system" with the system accent or the first palette\'s', () => {
    expect(paletteCards(null).map((c) => [c.id, c.swatch])).toEqual([
      ...palettes.map((p) => [p.id, p.accent]),
      ['system', palettes[0].accent],
    ]);
    expect(paletteCards('#123456').at(-1)).toEqual({ id: 'system', name: 'settings.paletteSystem', swatch: '#123456' });
  });

  it.each([
    [null, 'settings.systemNoAccent'],
    ['#3584e4', 'settings.systemHint'],
  ])('system accent %s: %s', (accent, key) => {
    expect(systemPaletteHint(accent)).toBe(key);
  });

  it.each([
    [true, true, 'signedIn'],
    [true, false, 'signedIn'],
    [false, true, 'waiting'],
    [false, false, 'signIn'],
  ] as const)('signed in %s, signing in %s: %s', (signedIn, signingIn, state) => {
    expect(accountState(signedIn, signingIn)).toBe(state);
  });

  it.each([
    [true, '', true],
    [false, '', false],
    [false, '   ', false],
    [false, ' Iv1.abc ', true],
  ])('built-in %s, client id "%s": sign-in %s', (builtIn, clientId, enabled) => {
    expect(canSignIn(builtIn, clientId)).toBe(enabled);
  });
});

describe('opening and closing', () => {
  it('reads the keys, the built-in app and the version; failures leave the defaults', async () => {
    const { form } = setup();
    form.open();
    await vi.waitFor(() => expect(form.appVersion).toBe('0.81.0'));
    expect(form.keys).toEqual([keyA]);
    expect(form.builtIn).toBe(false);

    const failing = setup();
    failing.host.fail('github_built_in', 'no').fail('ssh_keys', 'Home folder not found');
    failing.shell.appVersion = () => Promise.reject('no version');
    failing.form.open();
    await vi.waitFor(() => expect(failing.app.toasts.map((t) => t.text)).toEqual(['Home folder not found']));
    expect(failing.form.builtIn).toBe(true);
    expect(failing.form.appVersion).toBe('');
  });
});

describe('GitHub', () => {
  it('signs in with the trimmed Client ID and secret and the done page, saves the ID but never the secret', async () => {
    const { host, app, form, stored } = setup();
    const login = deferred<null>();
    host.answer('github_login', () => login.promise);
    app.settings.clientId = ' Iv1.own ';
    form.clientSecret = ' s3cret ';
    const signing = form.signIn();
    expect(form.signingIn).toBe(true);
    expect(stored().clientId).toBe(' Iv1.own ');
    expect(JSON.stringify(stored())).not.toContain('s3cret');
    expect(host.argsOf('github_login')).toEqual([
      { clientId: 'Iv1.own', clientSecret: 's3cret', donePage: 'Done. You can close this tab and return to Ibis Git.' },
    ]);
    login.resolve(null);
    await signing;
    expect(form.signingIn).toBe(false);
    expect(form.clientSecret).toBe('');
    expect(app.user).toEqual({ login: 'ada', name: 'Ada Lovelace', avatar_url: '' });
  });

  it('does not sign in without a Client ID when the program has no app of its own', async () => {
    const { host, form } = setup();
    form.builtIn = false;
    await form.signIn();
    expect(host.argsOf('github_login')).toEqual([]);
  });

  it('closing the dialog while waiting cancels the sign-in, which shows no toast', async () => {
    const { host, app, form } = setup();
    const login = deferred<null>();
    host.answer('github_login', () => login.promise);
    form.builtIn = true;
    form.close();
    expect(host.argsOf('github_login_cancel')).toHaveLength(0); // nothing waiting yet
    const signing = form.signIn();
    form.close();
    expect(host.argsOf('github_login_cancel')).toHaveLength(1);
    login.reject('cancelled');
    await signing;
    expect(app.toasts).toEqual([]);
    expect(form.signingIn).toBe(false);
    expect(app.user).toBeNull();
  });

  it('asks again to cancel while the sign-in has not taken the first request in', async () => {
    const { host, form } = setup();
    const login = deferred<null>();
    host.answer('github_login', () => login.promise);
    form.builtIn = true;
    const signing = form.signIn();
    const cancelling = form.cancelSignIn();
    await vi.waitFor(() => expect(host.argsOf('github_login_cancel').length).toBeGreaterThan(1));
    login.reject('cancelled');
    await signing;
    await cancelling;
    const asked = host.argsOf('github_login_cancel').length;
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(host.argsOf('github_login_cancel')).toHaveLength(asked);
  });

  it('shows any other sign-in failure', async () => {
    const { host, app, form } = setup();
    host.fail('github_login', 'Timed out waiting for the browser');
    form.builtIn = true;
    await form.signIn();
    expect(app.toasts.map((t) => t.text)).toEqual(['Timed out waiting for the browser']);
    expect(form.signingIn).toBe(false);
  });

  it('signs out even when forgetting the token fails', async () => {
    const { host, app, form } = setup();
    app.user = { login: 'ada', name: null, avatar_url: '' };
    host.fail('github_logout', 'The keyring is locked');
    await form.signOut();
    expect(app.user).toBeNull();
    expect(app.toasts.map((t) => t.text)).toEqual(['The keyring is locked']);
  });
});

describe('SSH keys', () => {
  it('uploads a key under the title "Ibis Git <name>" and says so', async () => {
    const { host, app, form } = setup();
    host.answer('github_add_ssh_key', null);
    await form.uploadKey(keyB);
    expect(host.argsOf('github_add_ssh_key')).toEqual([{ title: 'Ibis Git work', key: keyB.public_key }]);
    expect(app.log.entries.at(-1)).toMatchObject({ level: 'info', text: 'Key work was added to GitHub' });
    host.fail('github_add_ssh_key', 'GitHub 422: key is already in use');
    await form.uploadKey(keyB);
    expect(app.log.entries.at(-1)).toMatchObject({ level: 'error', text: 'GitHub 422: key is already in use' });
  });

  it('copies the public key', async () => {
    const { shell, form } = setup();
    await form.copyKey(keyB);
    expect(shell.clipboard).toBe(keyB.public_key);
  });

  it('shows the SSH test answer, or its failure', async () => {
    const { host, app, form } = setup();
    host.answer('ssh_test', 'Hi ada! You\'ve successfully authenticated, but GitHub does not provide shell access.');
    await form.testSsh();
    expect(app.log.entries.at(-1)).toMatchObject({ level: 'info', text: expect.stringContaining('successfully authenticated') });
    host.fail('ssh_test', 'git@github.com: Permission denied (publickey).');
    await form.testSsh();
    expect(app.log.entries.at(-1)).toMatchObject({ level: 'error', text: 'git@github.com: Permission denied (publickey).' });
  });

  it('asks for the name and comment, creates the key, and lists the keys again even after a failure', async () => {
    const { host, app, form } = setup();
    let keys = [keyA];
    host.answer('ssh_keys', () => keys);
    host.answer('ssh_generate', ({ name }) => {
      if (name === 'id_ed25519') throw 'Key id_ed25519 already exists';
      keys = [keyA, { name, public_key: 'ssh-ed25519 CCCC ibis-git' }];
      return null;
    });

    const first = form.createKey();
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    expect(app.dialog).toMatchObject({
      title: 'New SSH key',
      message: 'An ed25519 key without a passphrase will be created in the .ssh folder.',
      fields: [
        { key: 'name', label: 'File name', value: 'id_ed25519' },
        { key: 'comment', label: 'Comment', value: 'ibis-git' },
      ],
      confirm: 'Create',
    });
    app.dialog!.resolve({ name: 'id_ed25519', comment: 'ibis-git' });
    await first;
    expect(app.toasts.map((t) => t.text)).toEqual(['Key id_ed25519 already exists']);
    expect(host.commands().filter((c) => c === 'ssh_keys')).toHaveLength(1);

    const second = form.createKey();
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    app.dialog!.resolve({ name: 'deploy', comment: '' });
    await second;
    expect(host.argsOf('ssh_generate').at(-1)).toEqual({ name: 'deploy', comment: '' });
    expect(form.keys.map((k) => k.name)).toEqual(['id_ed25519', 'deploy']);

    // Cancelled: nothing runs.
    const third = form.createKey();
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    app.dialog!.resolve(null);
    await third;
    expect(host.argsOf('ssh_generate')).toHaveLength(2);
  });
});
