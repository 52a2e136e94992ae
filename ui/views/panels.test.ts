// @vitest-environment happy-dom
// The log panel, the busy indicator, the update notice and the clone dialog inside the frame.
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { taskLinger } from '../model/app.svelte';
import { deferred } from '../model/testing/fake-host';
import { button, click, mountApp, press, type Mounted } from './testing/mount';

let mounted: Mounted;

afterEach(() => {
  mounted?.destroy();
  vi.useRealTimers();
});

async function start(options: Parameters<typeof mountApp>[0] = {}) {
  const m = mountApp(options);
  mounted = m;
  await m.started;
  return m;
}

const counts = () =>
  [...document.querySelectorAll('.log-panel .filter')].map((b) => b.textContent?.replace(/\s+/g, ' ').trim());
const shownTexts = () => [...document.querySelectorAll('.log-panel .entry .text')].map((e) => e.textContent);

describe('the log panel', () => {
  it('opens on an error, filters with counts, keeps the filter when reopened, clears, and closes', async () => {
    const { app, target } = await start();
    app.log.append('info', 'git fetch --all');
    app.toast('You have the latest version', 'info');
    flushSync();
    expect(document.querySelector('.log-panel')).toBeNull();

    app.toast('fatal: no remote');
    app.log.append('warning', 'warning: redirecting');
    flushSync();
    const panel = document.querySelector<HTMLElement>('.log-panel')!;
    expect(panel.getAttribute('aria-labelledby')).toBeTruthy();
    expect(document.querySelector('[role="log"]')).not.toBeNull();
    expect(counts()).toEqual(['All4', 'Errors1', 'Warnings1']);
    expect(document.querySelector('.entry.error .text')?.textContent).toBe('fatal: no remote');

    click(button(panel, 'Errors1') ?? [...panel.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Errors')));
    expect(shownTexts()).toEqual(['fatal: no remote']);
    app.log.append('info', 'git status');
    flushSync();
    expect(shownTexts()).toEqual(['fatal: no remote']);
    expect(counts()[0]).toBe('All5');

    click(button(target, 'Log'));
    expect(document.querySelector('.log-panel')).toBeNull();
    click(button(target, 'Log'));
    expect(shownTexts()).toEqual(['fatal: no remote']);
    expect(button(target, 'Log')?.getAttribute('aria-pressed')).toBe('true');

    click(button(document.querySelector('.log-panel')!, 'Clear'));
    expect(counts()).toEqual(['All0', 'Errors0', 'Warnings0']);
    expect(document.querySelector('.log-panel .entries')?.textContent?.trim()).toBe('Nothing yet');
    expect(button(document.querySelector('.log-panel')!, 'Clear')?.disabled).toBe(true);
    click(button(document.querySelector('.log-panel')!, 'Close'));
    expect(app.log.open).toBe(false);
  });
});

describe('the busy indicator', () => {
  it('shows a running task with its detail, then Done; a task that ends within the delay never shows', async () => {
    const { app } = await start();
    vi.useFakeTimers();
    const work = deferred<void>();
    const running = app.track('Fetching all remotes', true, async (task) => {
      task.detail = 'Receiving objects: 50%';
      task.percent = 50;
      await work.promise;
    });
    flushSync();
    const pill = () => document.querySelector<HTMLElement>('.pill');
    expect(pill()?.textContent).toContain('Fetching all remotes');
    expect(pill()?.getAttribute('title')).toBe('Receiving objects: 50%');
    expect(document.querySelector<HTMLElement>('.track .bar')?.style.width).toBe('50%');
    vi.advanceTimersByTime(200);
    work.resolve();
    await running;
    flushSync();
    expect(pill()?.textContent).toContain('Done');
    vi.advanceTimersByTime(taskLinger);
    flushSync();
    expect(pill()).toBeNull();

    // Finished inside 0.12 s and lingering: nothing drawn, not even later.
    await app.track('Stashing', true, async () => {});
    flushSync();
    expect(pill()).toBeNull();
    vi.advanceTimersByTime(300);
    flushSync();
    expect(pill()).toBeNull();
  });
});

describe('the update notice', () => {
  it('offers, downloads without letting itself be dismissed, then offers the restart', async () => {
    const { app, host } = await start();
    const install = deferred<null>();
    host.answer('update_install', () => install.promise).answer('update_restart', null);
    app.update = { version: '0.90.0', installable: true, progress: null, installed: false } as typeof app.update;
    flushSync();
    const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
    expect(dialog()?.querySelector('h2')?.textContent).toBe('Ibis Git 0.90.0 is out');
    await vi.waitFor(() => expect(dialog()?.textContent).toContain('You have 0.81.0.'));

    click(button(dialog()!, 'Update'));
    expect(button(dialog()!, 'Downloading 0%')?.disabled).toBe(true);
    expect(dialog()?.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow')).toBe('0');
    press('Escape');
    click(button(dialog()!, 'Close'));
    expect(button(dialog()!, 'Later')?.disabled).toBe(true);
    expect(app.update).not.toBeNull();

    install.resolve(null);
    await vi.waitFor(() => expect(dialog()?.querySelector('h2')?.textContent).toBe('Ibis Git 0.90.0 is installed'));
    expect(dialog()?.textContent).toContain('The new version starts after a restart.');
    click(button(dialog()!, 'Restart now'));
    await vi.waitFor(() => expect(host.commands()).toContain('update_restart'));
    click(button(dialog()!, 'Later'));
    expect(app.update).toBeNull();
  });

  it('sends a copy that cannot update itself to the site', async () => {
    const { app, shell } = await start();
    app.update = { version: '0.90.0', installable: false, progress: null, installed: false } as typeof app.update;
    flushSync();
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    expect(dialog.textContent).toContain('This copy cannot update itself');
    click(button(dialog, 'Download from the site'));
    await vi.waitFor(() => expect(shell.opened).toHaveLength(1));
    expect(app.update).toBeNull();
  });
});

describe('the clone dialog', () => {
  const repos = Array.from({ length: 80 }, (_, i) => ({
    full_name: `ada/project-${i}`,
    clone_url: `https://example.org/ada/project-${i}.git`,
    ssh_url: `git@example.org:ada/project-${i}.git`,
    private: i === 1,
  }));

  it('lists the signed-in user\'s repositories, fills the address, and forms the destination', async () => {
    const { app, host, shell } = await start();
    host.answer('github_repos', repos);
    app.user = { login: 'ada', name: 'Ada', avatar_url: '' } as typeof app.user;
    app.cloneOpen = true;
    flushSync();
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    await vi.waitFor(() => expect(dialog.querySelectorAll('.repo')).toHaveLength(50));
    expect(dialog.querySelectorAll('.repo')[1].textContent).toContain('Private');
    const confirm = () => [...dialog.querySelectorAll<HTMLButtonElement>('button[type="submit"]')][0];
    expect(confirm().disabled).toBe(true);

    click(dialog.querySelectorAll('.repo')[3]);
    const address = dialog.querySelector<HTMLInputElement>('input.mono')!;
    expect(address.value).toBe('https://example.org/ada/project-3.git');
    // Switching SSH on changes nothing until another repository is chosen.
    click(dialog.querySelector('input[type="checkbox"]'));
    expect(address.value).toBe('https://example.org/ada/project-3.git');
    click(dialog.querySelectorAll('.repo')[4]);
    expect(address.value).toBe('git@example.org:ada/project-4.git');

    shell.folder = 'C:\\work';
    click(button(dialog, 'Choose'));
    await vi.waitFor(() => expect(dialog.querySelectorAll<HTMLInputElement>('input.mono')[1].value).toBe('C:\\work\\project-4'));
    expect(confirm().disabled).toBe(false);
  });

  it('clones with the trimmed address, showing the task on its disabled button meanwhile', async () => {
    const { app, host, shell } = await start({ roots: ['/w/new'] });
    const clone = deferred<string>();
    host.answer('clone_repo', () => clone.promise);
    app.cloneOpen = true;
    flushSync();
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    const address = dialog.querySelector<HTMLInputElement>('input.mono')!;
    address.value = '  /srv/new.git  ';
    address.dispatchEvent(new Event('input', { bubbles: true }));
    shell.folder = '/w';
    click(button(dialog, 'Choose'));
    await vi.waitFor(() => expect(dialog.querySelectorAll<HTMLInputElement>('input.mono')[1].value).toBe('/w/new'));
    dialog.querySelector('form')!.requestSubmit();
    flushSync();
    const submit = dialog.querySelector<HTMLButtonElement>('button[type="submit"]')!;
    expect(submit.textContent?.trim()).toBe('Cloning /srv/new.git');
    expect(submit.disabled).toBe(true);
    expect(host.argsOf('clone_repo')[0]).toMatchObject({ url: '/srv/new.git', dest: '/w/new' });
    clone.resolve('/w/new');
    await vi.waitFor(() => expect(app.cloneOpen).toBe(false));
    expect(app.active?.path).toBe('/w/new');
  });
});
