// @vitest-environment happy-dom
// The header's repository controls: when they show, when they are disabled, what they run.
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, overviewFixture, statusFixture } from '../model/testing/fake-host';
import { button, click, mountApp, type Mounted } from './testing/mount';

let mounted: Mounted;

afterEach(() => mounted?.destroy());

const branch = (ahead: number, behind: number) =>
  overviewFixture({ branches: [{ name: 'main', upstream: 'origin/main', ahead, behind, hash: 'c0', current: true, elsewhere: false }] });

async function start(repo: { overview?: ReturnType<typeof overviewFixture>; status?: ReturnType<typeof statusFixture> } = {}) {
  const m = mountApp({ roots: [{ root: '/w/a', ...repo }], stored: { tabs: ['/w/a'], active: '/w/a' } });
  mounted = m;
  await m.started;
  await vi.waitFor(() => expect(m.target.querySelector('.tab.active')).not.toBeNull());
  return m;
}

const header = () => document.querySelector<HTMLElement>('.toolbar')!;
const names = () => [...header().querySelectorAll('button')].map((b) => b.getAttribute('aria-label') ?? b.textContent?.trim());

describe('the toolbar', () => {
  it('shows only Log and Settings (and the window buttons) without a repository', async () => {
    const m = mountApp();
    mounted = m;
    await m.started;
    expect(names()).toEqual(['Log', 'Settings', 'Minimize', 'Maximize', 'Close']);
  });

  it('shows the counts after Pull and Push only when above 0', async () => {
    await start({ overview: branch(2, 5) });
    expect(names().slice(0, 6)).toEqual(['Fetch', 'Pull5', 'Push2', 'Branch', 'Merge', 'Stash']);
    mounted.destroy();
    await start({ overview: branch(0, 0) });
    expect(names().slice(0, 3)).toEqual(['Fetch', 'Pull', 'Push']);
  });

  it('disables Fetch, Pull, Push and Merge while a task runs; Branch and Stash stay enabled', async () => {
    const { app } = await start();
    const work = deferred<void>();
    void app.track('Pushing', false, () => work.promise);
    flushSync();
    const disabled = Object.fromEntries(['Fetch', 'Pull', 'Push', 'Branch', 'Merge', 'Stash'].map((n) => [n, button(header(), n)?.disabled]));
    expect(disabled).toEqual({ Fetch: true, Pull: true, Push: true, Branch: false, Merge: true, Stash: false });
    work.resolve();
    await vi.waitFor(() => expect(button(header(), 'Fetch')?.disabled).toBe(false));
  });

  it('disables Merge while a merge, rebase, cherry-pick or revert is in progress', async () => {
    await start({ status: statusFixture({ state: 'rebase' }) });
    expect(button(header(), 'Merge')?.disabled).toBe(true);
    expect(button(header(), 'Fetch')?.disabled).toBe(false);
  });

  it('runs the tab\'s actions: Fetch fetches, Branch asks for a name', async () => {
    const { app, host } = await start();
    host.answer('git_action', '');
    click(button(header(), 'Fetch'));
    await vi.waitFor(() => expect(host.argsOf('git_action')).toHaveLength(1));
    expect(host.argsOf('git_action')[0].args[0]).toBe('fetch');
    click(button(header(), 'Branch'));
    await vi.waitFor(() => expect(app.dialog?.title).toBe('New branch'));
  });

  it('puts the keyboard in the first text field of a question even when a click focused the button', async () => {
    const { app } = await start();
    // A click leaves the focus on the button it pressed; the dialog still takes it into its field.
    const branchButton = button(header(), 'Branch')!;
    branchButton.focus();
    click(branchButton);
    await vi.waitFor(() => expect(app.dialog?.title).toBe('New branch'));
    await vi.waitFor(() => expect((document.activeElement as HTMLInputElement | null)?.labels?.[0]?.textContent).toBe('Branch name'));
  });

  it('toggles the terminal and the log, pressed while open, and opens the settings', async () => {
    const { app } = await start();
    const terminal = button(header(), 'Terminal')!;
    click(terminal);
    expect([app.terminalOpen, terminal.getAttribute('aria-pressed')]).toEqual([true, 'true']);
    click(terminal);
    expect(app.terminalOpen).toBe(false);
    click(button(header(), 'Log'));
    expect(app.log.open).toBe(true);
    click(button(header(), 'Settings'));
    expect(app.settingsOpen).toBe(true);
  });
});
