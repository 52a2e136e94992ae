import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage, translate } from '../strings';
import {
  AppModel,
  BusyTask,
  defaultDownloadPage,
  initialAnswers,
  safeDirectory,
  settleAnswers,
  taskLinger,
  toastLifetime,
  updateCheckDelay,
} from './app.svelte';
import { logPageSize } from './host';
import type { DialogField } from './types';
import { LogStore } from './log.svelte';
import { settingsKey, type Settings } from './settings';
import { commitsFixture, deferred, FakeHost, overviewFixture, serveRepos, statusFixture, type FakeRepo } from './testing/fake-host';
import { FakeShell } from './testing/fake-shell';
import type { Channel } from './transport';

const repos = (...roots: string[]): FakeRepo[] => roots.map((root) => ({ root }));

function setup(roots: string[] = [], stored?: Partial<Settings>) {
  const host = serveRepos(new FakeHost(), repos(...roots))
    .answer('github_user', null)
    .answer('system_accent', null)
    .answer('launch_path', null)
    .answer('update_check', null);
  const shell = new FakeShell();
  if (stored) shell.storage.setItem(settingsKey, JSON.stringify(stored));
  const log = new LogStore();
  const app = new AppModel({ transport: host, shell, log });
  return { host, shell, log, app };
}

function storedSettings(shell: FakeShell): Settings {
  return JSON.parse(shell.storage.getItem(settingsKey) ?? '{}') as Settings;
}

beforeEach(() => {
  setLanguage('en');
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('init', () => {
  it('restores the tabs in order beside the launch path, activates the remembered one, then the launch path', async () => {
    const { host, app, shell } = setup(['/w/a', '/w/b', '/w/c', '/w/d'], {
      tabs: ['/w/a', '/w/b', '/w/gone', '/w/c'],
      active: '/w/b',
    });
    const launch = deferred<string | null>();
    host.answer('launch_path', () => launch.promise);
    const started = app.init();
    // The restored tabs do not wait for the launch path; the frame does.
    await vi.waitFor(() => expect(app.tabs.map((t) => t.path)).toEqual(['/w/a', '/w/b', '/w/c']));
    expect(app.framed).toBe(false);

    launch.resolve('/w/d/src');
    await started;
    expect(app.framed).toBe(true);
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/a', '/w/b', '/w/c', '/w/d']);
    expect(app.active?.path).toBe('/w/d');
    expect(storedSettings(shell)).toMatchObject({ tabs: ['/w/a', '/w/b', '/w/c', '/w/d'], active: '/w/d' });
    expect(host.argsOf('repo_root').map((a) => a.path)).toEqual(['/w/a', '/w/b', '/w/gone', '/w/c', '/w/d/src']);
    // The repository that no longer opens is dropped without a word.
    expect(app.toasts).toEqual([]);
    expect(app.dialog).toBeNull();
  });

  it('keeps the remembered tab when restored roots answer out of order, and the launch path is one of them', async () => {
    const { host, app } = setup(['/w/a', '/w/b', '/w/c'], { tabs: ['/w/a', '/w/b', '/w/c'], active: '/w/c' });
    const roots = new Map(['/w/a', '/w/b', '/w/c'].map((p) => [p, deferred<string>()]));
    host.answer('repo_root', ({ path }) => roots.get(path)!.promise).answer('launch_path', '/w/b');
    const started = app.init();
    for (const path of ['/w/c', '/w/a', '/w/b']) {
      roots.get(path)!.resolve(path);
      await vi.advanceTimersByTimeAsync(0);
    }
    await started;
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/a', '/w/b', '/w/c']);
    expect(app.active?.path).toBe('/w/b');
    expect(host.argsOf('repo_root')).toHaveLength(3);
  });

  it('asks for everything at once and draws the frame, then the rows, before the overview and status answer', async () => {
    const { host, app } = setup(['/w/a'], { tabs: ['/w/a'], active: '/w/a' });
    const accent = deferred<string | null>();
    const log = deferred<never>();
    const overview = deferred<never>();
    const status = deferred<never>();
    host
      .answer('system_accent', () => accent.promise)
      .answer('github_user', () => new Promise<never>(() => {}))
      .answer('log_open', () => log.promise)
      .answer('overview', () => overview.promise)
      .answer('status', () => status.promise);
    const started = app.init();
    // Nothing waits for the accent or the user: the tab's root and first page are on their way too.
    await vi.waitFor(() =>
      expect(new Set(host.commands())).toEqual(new Set(['system_accent', 'launch_path', 'github_user', 'repo_root', 'log_open'])),
    );
    expect(app.framed).toBe(false);
    accent.resolve(null);
    // The frame: the tab is there with an empty list, which is not yet "no commits".
    await vi.waitFor(() => expect(app.framed).toBe(true));
    const tab = app.active!;
    expect([tab.path, tab.log, tab.logLoaded]).toEqual(['/w/a', [], false]);

    log.resolve({ session: null, done: true, commits: commitsFixture(3) } as never);
    await vi.waitFor(() => expect(tab.log.map((c) => c.hash)).toEqual(['c0', 'c1', 'c2']));
    expect(tab.logLoaded).toBe(true);
    await vi.waitFor(() => expect(host.commands()).toContain('status'));
    expect([tab.overview, tab.revision]).toEqual([null, 0]);

    overview.resolve(overviewFixture() as never);
    status.resolve(statusFixture() as never);
    await started;
    expect(tab.revision).toBe(1);
  });

  it('keeps the last restored tab when the remembered one is gone', async () => {
    const { app } = setup(['/w/a', '/w/b'], { tabs: ['/w/a', '/w/b'], active: '/w/gone' });
    await app.init();
    expect(app.active?.path).toBe('/w/b');
  });

  it.each([
    [true, 1],
    [false, 0],
  ])('with checkUpdates %s checks %i times, a while after start', async (checkUpdates, checks) => {
    const { host, app } = setup([], { checkUpdates });
    await app.init();
    await vi.advanceTimersByTimeAsync(updateCheckDelay - 1);
    expect(host.argsOf('update_check')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.argsOf('update_check')).toHaveLength(checks);
    await vi.advanceTimersByTimeAsync(10 * updateCheckDelay);
    expect(host.argsOf('update_check')).toHaveLength(checks);
  });

  it('applies title bar, accent and theme, and follows the shell\'s events', async () => {
    const { host, app, shell } = setup(['/w/a', '/w/b'], { systemTitleBar: true, palette: 'system' });
    host.answer('system_accent', '#3366CC').answer('github_user', { login: 'u', name: null, avatar_url: '' });
    await app.init();
    expect(shell.decorations).toEqual([true]);
    expect(app.systemAccent).toBe('#3366cc');
    expect(app.themeRevision).toBe(1);
    expect(app.user?.login).toBe('u');

    shell.dark = false;
    shell.colorScheme.fire();
    expect(app.themeRevision).toBe(2);
    expect(shell.themeVars.get('color-scheme')).toBe('light');

    // Dropped folders all start opening at once.
    shell.drop.fire(['/w/a', '/w/b']);
    expect(host.argsOf('repo_root').map((a) => a.path)).toEqual(['/w/a', '/w/b']);
    await vi.waitFor(() => expect(app.tabs).toHaveLength(2));

    app.dispose();
    expect(shell.focus.size + shell.drop.size + shell.colorScheme.size).toBe(0);
  });

  it('opens each folder a later start hands over, one after another, until the host closes', async () => {
    const { host, app } = setup(['/w/a', '/w/b']);
    const handed = ['/w/a', '/w/b/src', '/w/a'];
    const closed = deferred<string | null>();
    host.answer('launch_next', () => (handed.length ? handed.shift()! : closed.promise));
    await app.init();
    await vi.waitFor(() => expect(host.argsOf('launch_next')).toHaveLength(4));
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/a', '/w/b']);
    expect(app.active?.path).toBe('/w/a');
    closed.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.argsOf('launch_next')).toHaveLength(4);
  });

  it('opens a folder dropped twice at once in one tab', async () => {
    const { app, shell } = setup(['/w/a']);
    await app.init();
    shell.drop.fire(['/w/a', '/w/a/src']);
    await vi.advanceTimersByTimeAsync(0);
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/a']);
  });
});

describe('openPath', () => {
  it('only switches to a repository that is already open', async () => {
    const { host, app } = setup(['/w/a', '/w/b']);
    await app.openPath('/w/a');
    await app.openPath('/w/b');
    const overviews = host.argsOf('overview').length;
    await app.openPath('/w/a/src/deep');
    expect(app.active?.path).toBe('/w/a');
    expect(app.tabs).toHaveLength(2);
    expect(host.argsOf('overview')).toHaveLength(overviews);
    expect(app.settings.active).toBe('/w/b');
  });

  it('keeps the twelve newest repositories in recent, without repeats', async () => {
    const roots = Array.from({ length: 13 }, (_, i) => `/w/r${i}`);
    const { app, shell } = setup(roots);
    for (const root of roots) await app.openPath(root);
    expect(app.settings.recent).toEqual(roots.slice(1).reverse());
    app.closeTab(app.tabs[5]);
    await app.openPath('/w/r5');
    expect(app.settings.recent[0]).toBe('/w/r5');
    expect(app.settings.recent.filter((p) => p === '/w/r5')).toHaveLength(1);
    expect(app.settings.recent).toHaveLength(12);
    expect(storedSettings(shell).recent).toEqual(app.settings.recent);
  });

  it('shows the rows as soon as the log answers; the opening task lasts until the overview and status', async () => {
    const { host, app } = setup(['/w/b', '/w/repo']);
    await app.openPath('/w/b');
    const overview = deferred<never>();
    const status = deferred<never>();
    const log = deferred<never>();
    host
      .answer('overview', () => overview.promise)
      .answer('status', () => status.promise)
      .answer('log_open', () => log.promise);
    // The first tab's undo list is read in the background meanwhile.
    const asked = () => host.commands().filter((c) => c !== 'snapshot_list');
    const opening = app.openPath('/w/repo');
    // The log runs alone until it answers.
    await vi.waitFor(() => expect(asked().at(-1)).toBe('log_open'));
    await vi.advanceTimersByTimeAsync(0);
    expect(asked().at(-1)).toBe('log_open');
    expect(app.active?.path).toBe('/w/b');
    log.resolve({ session: null, done: true, commits: commitsFixture(3) } as never);
    await vi.waitFor(() => expect(app.active?.path).toBe('/w/repo'));
    const tab = app.active!;
    expect(asked().slice(-3)).toEqual(['log_open', 'overview', 'status']);
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/b', '/w/repo']);
    expect(tab.log.map((c) => c.hash)).toEqual(['c0', 'c1', 'c2']);
    expect(tab.graph.length).toBe(3);
    expect([tab.overview, tab.revision, app.task?.label]).toEqual([null, 0, 'Opening repo']);
    const graph = tab.graph;

    overview.resolve(overviewFixture() as never);
    status.resolve(statusFixture() as never);
    await opening;
    expect(app.task).toBeNull();
    expect(tab.overview?.head).toBe('main');
    expect(tab.revision).toBe(1);
    // The page stored early is not laid out again.
    expect(tab.graph).toBe(graph);
    expect(app.settings.recent[0]).toBe('/w/repo');
  });

  it('asks for the first page beside repo_root and uses it when the path is the root', async () => {
    const { host, app } = setup(['/w/repo']);
    host.answer('log_open', { session: null, done: true, commits: commitsFixture(3) });
    const root = deferred<string>();
    host.answer('repo_root', () => root.promise);
    const opening = app.openPath('/w/repo');
    await vi.waitFor(() => expect(host.commands()).toEqual(['repo_root', 'log_open']));
    root.resolve('/w/repo');
    await opening;
    expect(host.commands().slice(0, 4)).toEqual(['repo_root', 'log_open', 'overview', 'status']);
    expect(host.argsOf('log_open')).toEqual([{ repo: '/w/repo', skip: 0, count: logPageSize }]);
    expect(app.active?.log.map((c) => c.hash)).toEqual(['c0', 'c1', 'c2']);
    // An open tab is only switched to: nothing is asked beside its root.
    await app.openPath('/w/repo');
    expect(host.argsOf('log_open')).toHaveLength(1);
  });

  it('drops the early page when the root is another path, even when it answers last', async () => {
    const { host, app } = setup(['/w/repo']);
    const early = deferred<never>();
    host.answer('log_open', ({ repo }) =>
      repo === '/w/repo' ? { session: null, done: true, commits: commitsFixture(2) } : early.promise,
    );
    const opening = app.openPath('/w/repo/src');
    let rowsWhenShown: string[] | undefined;
    await vi.waitFor(() => {
      expect(app.active?.path).toBe('/w/repo');
      rowsWhenShown = app.active?.log.map((c) => c.hash);
    });
    expect(rowsWhenShown).toEqual(['c0', 'c1']);
    await opening;
    early.resolve({ session: 7, done: false, commits: commitsFixture(5, 100) } as never);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.argsOf('log_open').map((a) => a.repo)).toEqual(['/w/repo/src', '/w/repo']);
    // Its listing ends unread.
    expect(host.argsOf('log_close')).toEqual([{ session: 7 }]);
    expect(app.active?.log.map((c) => c.hash)).toEqual(['c0', 'c1']);
    expect(app.settings.recent).toEqual(['/w/repo']);
  });

  it.each([
    ['fails too', (h: FakeHost) => h.fail('log_open', 'fatal: not a git repository')],
    ['answers', (h: FakeHost) => h.answer('log_open', { session: null, done: true, commits: commitsFixture(2) })],
  ])("reports repo_root's failure as before when the early page %s", async (_, arrangeLog) => {
    const { host, app } = setup();
    arrangeLog(host);
    host.fail('repo_root', "fatal: cannot change to '/w/x': Permission denied");
    await app.openPath('/w/x');
    await vi.advanceTimersByTimeAsync(0);
    expect(host.commands()).toEqual(['repo_root', 'log_open']);
    expect(app.tabs).toEqual([]);
    expect(app.toasts.map((t) => t.text)).toEqual(["fatal: cannot change to '/w/x': Permission denied"]);
  });

  it('takes a shown tab away again when its overview fails, and the one before comes back', async () => {
    const { host, app } = setup(['/w/b', '/w/repo']);
    await app.openPath('/w/b');
    const overview = deferred<never>();
    host.answer('overview', () => overview.promise);
    const opening = app.openPath('/w/repo');
    await vi.waitFor(() => expect(app.active?.path).toBe('/w/repo'));
    overview.reject('fatal: bad object refs/heads/broken');
    await opening;
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/b']);
    expect(app.active?.path).toBe('/w/b');
    expect(app.toasts.map((t) => t.text)).toEqual(['fatal: bad object refs/heads/broken']);
    expect(app.settings.recent).not.toContain('/w/repo');
  });

  it.each([
    [true, [['/w/repo']], []],
    [false, [], []],
  ])('with commitGraph %s asks the host for a commit-graph once per opened tab', async (commitGraph, calls, toasts) => {
    const { host, app, log } = setup(['/w/repo'], { commitGraph });
    await app.openPath('/w/repo');
    await app.openPath('/w/repo');
    await vi.waitFor(() => expect(host.argsOf('commit_graph').map((a) => [a.repo])).toEqual(calls));
    expect(app.toasts).toEqual(toasts);
    expect(log.entries).toEqual([]);
  });

  it('logs a written commit-graph quietly and a failed one as a warning, never as a toast', async () => {
    const { host, app, log } = setup(['/w/a', '/w/b']);
    host.answer('commit_graph', ({ repo }) => {
      if (repo === '/w/b') throw "fatal: Unable to create '/w/b/.git/objects/info/commit-graph.lock': File exists.";
      return 'written';
    });
    await app.openPath('/w/a');
    await app.openPath('/w/b');
    await vi.waitFor(() => expect(log.entries).toHaveLength(2));
    expect(log.entries.map((e) => [e.level, e.text])).toEqual([
      ['info', 'git commit-graph write --reachable --changed-paths'],
      ['warning', "fatal: Unable to create '/w/b/.git/objects/info/commit-graph.lock': File exists."],
    ]);
    expect(log.open).toBe(false);
    expect(app.toasts).toEqual([]);
  });

  it('drops failures of quiet opens', async () => {
    const { host, app } = setup();
    await app.openPath('/w/nothing', true);
    expect(app.tabs).toEqual([]);
    expect(app.toasts).toEqual([]);
    expect(host.argsOf('repos_in')).toEqual([]);
  });
});

/** A folder that is no repository until `init_repo` makes it one. */
function plainFolder(folder: string) {
  const made = setup([folder]);
  let created = false;
  made.host
    .answer('repos_in', [])
    .answer('repo_root', ({ path }) => {
      if (!created || path !== folder) throw 'fatal: not a git repository (or any of the parent directories): .git';
      return path;
    })
    .answer('init_repo', ({ path }) => {
      created = true;
      return path;
    });
  return made;
}

describe('recoverOpen', () => {
  const dubious = (tail: string) =>
    "fatal: detected dubious ownership in repository at 'C:/work/x'\n'C:/work/x' is owned by:\n\tBUILTIN/Administrators (S-1-5-32-544)\n" +
    'but the current user is:\n\tPC/user (S-1-5-21-1)\nTo add an exception for this directory, call:\n\n' +
    tail;

  it.each([
    ['a quoted folder', dubious("\tgit config --global --add safe.directory 'C:/work/x'"), 'C:/work/x'],
    ['a bare folder', dubious('\tgit config --global --add safe.directory C:/work/x\n'), 'C:/work/x'],
    ['no safe.directory hint', 'fatal: detected dubious ownership in repository', 'C:/work/x/sub'],
    ['an empty hint', dubious("\tgit config --global --add safe.directory ''"), 'C:/work/x/sub'],
  ])('asks to trust the folder named by %s', (_, message, folder) => {
    expect(safeDirectory(message) ?? 'C:/work/x/sub').toBe(folder);
  });

  it('trusts the folder on confirm and opens the path again', async () => {
    const { host, app } = setup(['C:/work/x']);
    let trusted = false;
    host
      .answer('repo_root', ({ path }) => {
        if (!trusted) throw dubious("\tgit config --global --add safe.directory 'C:/work/x'");
        return path;
      })
      .answer('trust_repo', () => {
        trusted = true;
        return null;
      });
    const opening = app.openPath('C:/work/x');
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    expect(app.dialog?.title).toBe('Trust this folder');
    expect(app.dialog?.message).toBe(
      'Git refuses to work in C:/work/x because it belongs to another user. Add it to the trusted folders?',
    );
    app.dialog?.resolve({});
    await opening;
    expect(host.argsOf('trust_repo')).toEqual([{ path: 'C:/work/x' }]);
    expect(app.tabs.map((t) => t.path)).toEqual(['C:/work/x']);
  });

  it('stops on cancel, and silently when trusting fails', async () => {
    const { host, app } = setup();
    host.fail('repo_root', 'fatal: detected dubious ownership in repository').fail('trust_repo', 'cannot lock config');
    const cancelled = app.openPath('/w/x');
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    app.dialog?.resolve(null);
    await cancelled;
    expect(host.argsOf('trust_repo')).toEqual([]);

    const failed = app.openPath('/w/x');
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    app.dialog?.resolve({});
    await failed;
    expect(host.argsOf('trust_repo')).toEqual([{ path: '/w/x' }]);
    expect(host.argsOf('repo_root')).toHaveLength(2);
    expect(app.toasts).toEqual([]);
  });

  it('asks which repository to open when the folder holds several', async () => {
    const { host, app } = setup(['/w/all/one', '/w/all/two']);
    host.answer('repos_in', ['/w/all/one', '/w/all/two']);
    const opening = app.openPath('/w/all');
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    expect(app.dialog?.title).toBe('Choose a repository');
    const fields = app.dialog!.fields!;
    const answers = initialAnswers(fields);
    expect(answers).toEqual({ repo: '/w/all/one' });
    app.dialog?.resolve({ ...answers, repo: '/w/all/two' });
    await opening;
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/all/two']);
  });

  it('opens the only repository found below the folder', async () => {
    const { host, app } = setup(['/w/all/one']);
    host.answer('repos_in', ['/w/all/one']);
    await app.openPath('/w/all');
    expect(app.dialog).toBeNull();
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/all/one']);
  });

  it('says there is no repository when the folder cannot be searched', async () => {
    const { host, app } = setup();
    host.fail('repos_in', 'Invalid folder');
    await app.openPath('/w/empty');
    expect(app.toasts.map((t) => t.text)).toEqual(['There is no Git repository in /w/empty']);
    expect(app.dialog).toBeNull();
  });

  it('offers a new repository in a plain folder: nothing on cancel, git init and a tab on confirm', async () => {
    const { host, app } = plainFolder('/w/plain');
    const cancelled = app.openPath('/w/plain');
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    expect(app.dialog?.title).toBe('Create repository');
    expect(app.dialog?.message).toBe('This folder is not a Git repository: /w/plain. Create one here?');
    app.dialog?.resolve(null);
    await cancelled;
    expect(host.argsOf('init_repo')).toEqual([]);
    expect(app.tabs).toEqual([]);
    expect(app.toasts).toEqual([]);

    const confirmed = app.openPath('/w/plain');
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    app.dialog?.resolve({ ...initialAnswers(app.dialog.fields!), gitignore: 'Rust' });
    await confirmed;
    expect(host.argsOf('init_repo')).toEqual([{ path: '/w/plain', readme: '# plain\n', gitignore: 'target/\n' }]);
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/plain']);
    expect(app.toasts).toEqual([]);
  });

  it('shows any other failure as it is', async () => {
    const { host, app } = setup();
    host.fail('repo_root', "fatal: cannot change to '/w/x': Permission denied");
    await app.openPath('/w/x');
    expect(app.toasts.map((t) => t.text)).toEqual(["fatal: cannot change to '/w/x': Permission denied"]);
  });
});

describe('tabs', () => {
  it.each([
    ['the active middle tab', ['/w/a', '/w/b', '/w/c'], 1, 1, '/w/c'],
    ['the active last tab', ['/w/a', '/w/b', '/w/c'], 2, 2, '/w/b'],
    ['the only tab', ['/w/a'], 0, 0, null],
    ['a tab that is not active', ['/w/a', '/w/b', '/w/c'], 2, 0, '/w/c'],
  ])('closing %s', async (_, roots, active, closed, expected) => {
    const { app, shell } = setup(roots);
    for (const root of roots) await app.openPath(root);
    await app.selectTab(app.tabs[active]);
    app.closeTab(app.tabs[closed]);
    expect(app.tabs.map((t) => t.path)).toEqual(roots.filter((_, i) => i !== closed));
    expect(app.active?.path ?? null).toBe(expected);
    expect(storedSettings(shell).tabs).toEqual(app.tabs.map((t) => t.path));
  });

  it('selecting a tab saves and refreshes it, toasting a failed refresh', async () => {
    const { host, app, shell } = setup(['/w/a', '/w/b']);
    await app.openPath('/w/a');
    await app.openPath('/w/b');
    host.fail('overview', 'fatal: not a git repository');
    await app.selectTab(app.tabs[0]);
    expect(storedSettings(shell).active).toBe('/w/a');
    expect(app.toasts.map((t) => t.text)).toEqual(['fatal: not a git repository']);
  });

  it('save keeps the last active path when no tab is active and writes unknown members back', async () => {
    const { app, shell } = setup(['/w/a'], { future: { x: 1 } } as Partial<Settings>);
    await app.openPath('/w/a');
    app.active = null;
    app.save();
    expect(storedSettings(shell)).toMatchObject({ active: '/w/a', tabs: ['/w/a'], future: { x: 1 } });
  });

  it('refreshes the active tab quietly on focus and follows a new accent', async () => {
    const { host, app } = setup(['/w/a']);
    await app.openPath('/w/a');
    const overviews = host.argsOf('overview').length;
    host.answer('system_accent', '#aa5500');
    await app.onFocus();
    expect(app.systemAccent).toBe('#aa5500');
    expect(app.themeRevision).toBe(1);
    expect(host.argsOf('overview')).toHaveLength(overviews + 1);
    host.fail('status', 'fatal: index.lock exists');
    await app.onFocus();
    expect(app.themeRevision).toBe(1);
    expect(app.toasts).toEqual([]);
  });
});

describe('track', () => {
  it('keeps a finished task a while only when asked to linger', async () => {
    const { app } = setup();
    let seen: BusyTask | null = null;
    const result = await app.track('Pushing', true, async (task) => {
      seen = task;
      expect(app.working).toBe(true);
      task.percent = 40;
      task.detail = 'Writing objects';
      return 7;
    });
    expect(result).toBe(7);
    expect(app.task).toBe(seen);
    expect(app.task).toMatchObject({ label: 'Pushing', done: true, percent: 100, detail: '' });
    expect(app.working).toBe(false);
    await vi.advanceTimersByTimeAsync(taskLinger - 1);
    expect(app.task).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(app.task).toBeNull();

    await app.track('git add -A', false, async () => {});
    expect(app.task).toBeNull();
  });

  it('does not let an older task clear a newer one', async () => {
    const { app } = setup();
    const older = deferred<void>();
    const first = app.track('Fetching all remotes', true, () => older.promise);
    const newer = deferred<void>();
    const second = app.track('Stashing', false, () => newer.promise);
    older.resolve();
    await first;
    expect(app.task?.label).toBe('Stashing');
    await vi.advanceTimersByTimeAsync(taskLinger);
    expect(app.task?.label).toBe('Stashing');
    expect(app.working).toBe(true);
    newer.resolve();
    await second;
    expect(app.task).toBeNull();
  });

  it('removes a failed task at once and passes the failure on', async () => {
    const { app } = setup();
    await expect(
      app.track('Pushing', true, async () => {
        throw 'rejected';
      }),
    ).rejects.toBe('rejected');
    expect(app.task).toBeNull();
  });
});

describe('toasts and the log', () => {
  it('logs every toast; an error opens the log panel, a notice does not', () => {
    const { app, log } = setup();
    app.toast('You have the latest version', 'info');
    expect(log.open).toBe(false);
    app.toast('fatal: bad revision');
    expect(log.open).toBe(true);
    expect(log.entries.map((e) => [e.level, e.text])).toEqual([
      ['info', 'You have the latest version'],
      ['error', 'fatal: bad revision'],
    ]);
    expect(app.toasts.map((t) => t.id)).toEqual([1, 2]);
  });

  it('removes each toast a while after it appeared, or when dismissed', async () => {
    const { app } = setup();
    const gap = 3000;
    app.toast('one');
    await vi.advanceTimersByTimeAsync(gap);
    app.toast('two');
    app.toast('three');
    app.dismissToast(3);
    await vi.advanceTimersByTimeAsync(toastLifetime - gap - 1);
    expect(app.toasts.map((t) => t.text)).toEqual(['one', 'two']);
    await vi.advanceTimersByTimeAsync(1);
    expect(app.toasts.map((t) => t.text)).toEqual(['two']);
    await vi.advanceTimersByTimeAsync(gap);
    expect(app.toasts).toEqual([]);
  });

  it('keeps the newest 500 log entries', () => {
    const log = new LogStore();
    vi.setSystemTime(1_700_000_000_000);
    for (let i = 1; i <= 501; i++) log.append('info', `line ${i}`);
    expect(log.entries).toHaveLength(500);
    expect(log.entries[0]).toMatchObject({ id: 2, text: 'line 2' });
    expect(log.entries[499]).toMatchObject({ id: 501, text: 'line 501', time: 1_700_000_000_000 });
    expect(log.open).toBe(false);
    log.clear();
    log.append('warning', 'warning: LF will be replaced by CRLF');
    expect(log.entries).toMatchObject([{ id: 502, level: 'warning' }]);
  });

  it('logs the git command lines the host client sends', async () => {
    const { host, app, log } = setup();
    host.answer('git_action', '');
    await app.host.git('/w/a', ['commit', '-m', 'a b']);
    expect(log.entries.map((e) => e.text)).toEqual(['git commit -m a b']);
  });
});

describe('ask', () => {
  it('shows a second question after the first is answered, answering each', async () => {
    const { app } = setup();
    const first = app.ask({ title: 'Pull', confirm: 'Pull' });
    const second = app.ask({ title: 'Push', confirm: 'Push', fields: [{ key: 'force', label: 'Force', type: 'checkbox' }] });
    expect(app.dialog?.title).toBe('Pull');
    const pull = app.dialog!;
    pull.resolve(null);
    pull.resolve({ late: true });
    expect(app.dialog?.title).toBe('Push');
    app.dialog?.resolve({ force: true });
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toEqual({ force: true });
    expect(app.dialog).toBeNull();
  });

  it('starts the answers from the fields and keeps selects on a current option', () => {
    const branches: Record<string, string[]> = { origin: ['origin/main', 'origin/dev'], fork: ['fork/x'], empty: [] };
    const fields: DialogField[] = [
      { key: 'name', label: 'Name' },
      { key: 'remote', label: 'Remote', type: 'select', options: Object.keys(branches), value: 'origin' },
      { key: 'branch', label: 'Branch', type: 'select', options: (a) => branches[a.remote as string], value: 'origin/dev' },
      { key: 'stash', label: 'Stash', type: 'checkbox' },
      { key: 'from', label: 'From', type: 'select', options: ['HEAD', 'main'], value: 'gone' },
    ];
    const answers = initialAnswers(fields);
    expect(answers).toEqual({ name: '', remote: 'origin', branch: 'origin/dev', stash: false, from: 'HEAD' });
    answers.remote = 'fork';
    settleAnswers(fields, answers);
    expect(answers.branch).toBe('fork/x');
    answers.remote = 'empty';
    settleAnswers(fields, answers);
    expect(answers.branch).toBe('');
  });
});

describe('menus, clipboard and title bar', () => {
  it('closes the menu before the chosen item runs; a disabled item does nothing', async () => {
    const { app } = setup();
    const prevented = vi.fn();
    const seen: unknown[] = [];
    const items = [
      { label: 'Off', action: () => seen.push('off'), disabled: true },
      { label: 'On', action: () => seen.push(app.menu) },
    ];
    app.showMenu({ clientX: 10, clientY: 20, preventDefault: prevented }, items);
    expect(prevented).toHaveBeenCalled();
    expect(app.menu).toMatchObject({ x: 10, y: 20 });
    app.chooseMenuItem(items[0]);
    expect(app.menu).not.toBeNull();
    app.chooseMenuItem(items[1]);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([null]);
  });

  it('copies through the shell and toasts a failed title bar change', async () => {
    const { app, shell } = setup();
    await app.copy('main');
    expect(shell.clipboard).toBe('main');
    shell.decorationsFailure = 'Cannot change decorations';
    await app.applyTitleBar();
    expect(app.toasts.map((t) => t.text)).toEqual(['Cannot change decorations']);
  });

  it("offers a new repository from the page's own folder browser when the open dialog uses it", async () => {
    const { host, app, shell } = plainFolder('/w/made');
    shell.pickFolder = () => Promise.reject(new Error('No folder dialog here'));
    const opening = app.openDialog();
    await vi.waitFor(() => expect(app.folderBrowser).not.toBeNull());
    expect(app.folderBrowser?.title).toBe('Open repository');
    app.folderBrowser?.create?.('/w/made');
    expect(app.folderBrowser).toBeNull();
    await vi.waitFor(() => expect(app.dialog).not.toBeNull());
    expect(app.dialog?.message).toBe('A new Git repository in /w/made');
    app.dialog?.resolve(initialAnswers(app.dialog.fields!));
    await opening;
    expect(host.argsOf('init_repo')).toEqual([{ path: '/w/made', readme: '# made\n', gitignore: null }]);
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/made']);

    // Any other question for a folder offers nothing of the kind.
    const other = app.pickFolder('Folder for the clone');
    await vi.waitFor(() => expect(app.folderBrowser).not.toBeNull());
    expect(app.folderBrowser?.create).toBeUndefined();
    app.folderBrowser?.resolve(null);
    await expect(other).resolves.toBeNull();
  });

  it('opens the folder the picker returns', async () => {
    const { app, shell } = setup(['/w/a']);
    await app.openDialog();
    expect(app.tabs).toEqual([]);
    shell.folder = '/w/a';
    await app.openDialog();
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/a']);
  });
});

describe('clone', () => {
  function answerClone(host: FakeHost, result: () => string) {
    host.answer('clone_repo', ({ progress }) => {
      (progress as Channel<string>).onmessage('Receiving objects:  45% (9/20)');
      return result();
    });
  }

  it('opens the new working copy and closes the dialog', async () => {
    const { host, app } = setup(['/w/new']);
    app.cloneOpen = true;
    let detail = '';
    answerClone(host, () => {
      detail = `${app.task?.label} | ${app.task?.detail} | ${app.task?.percent}`;
      return '/w/new';
    });
    await app.clone('https://example.test/new.git', '/w/new');
    expect(detail).toBe('Cloning https://example.test/new.git | Receiving objects:  45% (9/20) | 45');
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/new']);
    expect(app.cloneOpen).toBe(false);
  });

  it.each([
    ['includes submodules unless told otherwise', undefined, true],
    ['leaves them out when the box is cleared', false, false],
  ])('%s', async (_, given, sent) => {
    const { host, app } = setup(['/w/new']);
    answerClone(host, () => '/w/new');
    await app.clone('https://example.test/new.git', '/w/new', given);
    expect(host.argsOf('clone_repo').map((a) => a.submodules)).toEqual([sent]);
  });

  it('opens the destination when it already exists', async () => {
    const { host, app } = setup(['/w/old']);
    app.cloneOpen = true;
    host.fail('clone_repo', "fatal: destination path '/w/old' already exists and is not an empty directory.");
    await app.clone('https://example.test/old.git', '/w/old');
    expect(app.tabs.map((t) => t.path)).toEqual(['/w/old']);
    expect(app.cloneOpen).toBe(false);
    expect(app.toasts).toEqual([]);
  });

  it.each([
    ['with the sign-in hint', "fatal: Authentication failed for 'https://example.test/x.git/'", true],
    ['as it is', 'fatal: repository not found', false],
  ])('toasts other failures %s and keeps the dialog open', async (_, failure, hinted) => {
    const { host, app } = setup();
    app.cloneOpen = true;
    host.fail('clone_repo', failure);
    await app.clone('https://example.test/x.git', '/w/x');
    const expected = hinted ? `${failure}\n\n${translate('auth.hint')}` : failure;
    expect(app.toasts.map((t) => t.text)).toEqual([expected]);
    expect(app.cloneOpen).toBe(true);
    expect(app.tabs).toEqual([]);
  });
});

describe('updates', () => {
  it.each([
    [true, ['info', 'You have the latest version']],
    [false, null],
  ])('with no update a manual (%s) check says so, an automatic one is silent', async (manual, entry) => {
    const { app, log } = setup();
    await app.checkUpdates(manual);
    expect(app.update).toBeNull();
    expect(log.entries.map((e) => [e.level, e.text])).toEqual(entry ? [entry] : []);
    expect(app.toasts).toHaveLength(entry ? 1 : 0);
  });

  it('reports a failed check as an error when manual and only as a log warning otherwise', async () => {
    const { host, app, log } = setup();
    host.fail('update_check', 'Cannot reach the update server');
    await app.checkUpdates(false);
    expect(app.toasts).toEqual([]);
    expect(log.open).toBe(false);
    expect(log.entries.map((e) => [e.level, e.text])).toEqual([
      ['warning', 'Could not check for updates: Cannot reach the update server'],
    ]);
    await app.checkUpdates(true);
    expect(app.toasts.map((t) => t.text)).toEqual(['Could not check for updates: Cannot reach the update server']);
    expect(log.open).toBe(true);
  });

  it('sends a copy that cannot update itself to the download page', async () => {
    const { host, app, shell } = setup();
    host.answer('update_check', { version: '0.82.0', installable: false });
    await app.checkUpdates(true);
    expect(app.update).toEqual({ version: '0.82.0', installable: false, progress: null, installed: false });
    await app.installUpdate();
    expect(app.update).toBeNull();
    expect(shell.opened).toEqual([defaultDownloadPage]);
    expect(host.argsOf('update_install')).toEqual([]);
  });

  it('stores the download progress while installing, then offers the restart', async () => {
    const { host, app } = setup();
    host.answer('update_check', { version: '0.82.0', installable: true });
    let channel: Channel<number> | undefined;
    const done = deferred<null>();
    host.answer('update_install', ({ progress }) => {
      channel = progress;
      return done.promise;
    });
    await app.checkUpdates(false);
    const installing = app.installUpdate();
    expect(app.update?.progress).toBe(0);
    channel!.onmessage(37);
    expect(app.update?.progress).toBe(37);
    channel!.onmessage(100);
    done.resolve(null);
    await installing;
    channel!.onmessage(100);
    expect(app.update).toMatchObject({ installed: true, progress: null });

    host.fail('update_restart', 'Cannot start the installer');
    await app.restartForUpdate();
    expect(app.toasts.map((t) => t.text)).toEqual(['Cannot start the installer']);
  });

  it('returns to the offer after a failed download', async () => {
    const { host, app } = setup();
    host.answer('update_check', { version: '0.82.0', installable: true });
    host.fail('update_install', 'The download does not match its checksum');
    await app.checkUpdates(false);
    await app.installUpdate();
    expect(app.update).toMatchObject({ installed: false, progress: null });
    expect(app.toasts.map((t) => t.text)).toEqual(['The download does not match its checksum']);
  });
});
