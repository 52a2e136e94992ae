// @vitest-environment happy-dom
// The frame against the real model with a fake host and window shell: start-up, the tab bar, the
// welcome screen and the window buttons.
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Settings } from '../model/settings';
import { settingsKey } from '../model/settings';
import { deferred } from '../model/testing/fake-host';
import { button, click, mountApp, type Mounted } from './testing/mount';

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.destroy();
  mounted = undefined;
});

async function start(roots: string[], stored: Partial<Settings> = {}, launch: Promise<string | null> | null = null, native = true) {
  mounted = mountApp({ roots, stored, launch, native });
  return mounted;
}

const tabNames = (target: HTMLElement) => [...target.querySelectorAll('.tab .name')].map((b) => b.textContent);
const activeName = (target: HTMLElement) => target.querySelector('.tab.active .name')?.textContent ?? null;

describe('AppShell', () => {
  it('draws nothing until start-up has finished, then the restored tabs', async () => {
    const launch = deferred<string | null>();
    const { target, app } = await start(['/w/a', '/w/b'], { tabs: ['/w/a', '/w/b'], active: '/w/a' }, launch.promise);
    await vi.waitFor(() => expect(app.tabs).toHaveLength(2));
    expect(target.querySelector('.app')).toBeNull();

    launch.resolve(null);
    await vi.waitFor(() => expect(target.querySelector('.app')).not.toBeNull());
    expect(tabNames(target)).toEqual(['a', 'b']);
    expect(activeName(target)).toBe('a');
    expect(target.querySelector('.tab .name')?.getAttribute('title')).toBe('/w/a');
    // A repository is shown, so no welcome screen.
    expect(target.querySelector('h1')).toBeNull();
  });

  it('selects, steps through and closes tabs, and shows the welcome screen without an active tab', async () => {
    const { target, app, shell } = await start(['/w/a', '/w/b', '/w/c'], { tabs: ['/w/a', '/w/b', '/w/c'], active: '/w/b' });
    await vi.waitFor(() => expect(tabNames(target)).toEqual(['a', 'b', 'c']));
    const saved = () => JSON.parse(shell.storage.getItem(settingsKey) ?? '{}') as Settings;

    click(button(target, 'Previous tab'));
    expect(activeName(target)).toBe('a');
    expect(button(target, 'Previous tab')?.disabled).toBe(true);
    expect(saved().active).toBe('/w/a');
    click(target.querySelectorAll('.tab .name')[2]);
    expect(activeName(target)).toBe('c');
    expect(button(target, 'Next tab')?.disabled).toBe(true);

    // "Open repository": no tab active, the welcome screen, nothing saved; Next picks the first tab.
    click(button(target, 'Open repository'));
    expect(app.active).toBeNull();
    expect(target.querySelector('h1')?.textContent).toBe('Ibis Git');
    expect(saved().active).toBe('/w/c');
    expect(button(target, 'Previous tab')?.disabled).toBe(true);
    click(button(target, 'Next tab'));
    expect(activeName(target)).toBe('a');

    click(target.querySelectorAll('.tab.active button[aria-label="Close tab"]')[0]);
    expect(tabNames(target)).toEqual(['b', 'c']);
    expect(activeName(target)).toBe('b');
    expect(saved().tabs).toEqual(['/w/b', '/w/c']);
  });

  it('opens from the welcome screen: Open asks the folder picker, a recent entry opens its path', async () => {
    const { target, app, shell } = await start(['/w/a', '/w/b'], { recent: ['/w/b', 'C:\\work\\gone'] });
    await vi.waitFor(() => expect(target.querySelector('h1')).not.toBeNull());
    const recent = [...target.querySelectorAll('.recent-entry')].map((e) => e.textContent?.trim().replace(/\s+/g, ' '));
    expect(recent).toEqual(['b /w/b', 'gone C:\\work\\gone']);

    shell.folder = '/w/a/src';
    click(target.querySelector('.btn.primary'));
    await vi.waitFor(() => expect(tabNames(target)).toEqual(['a']));
    expect(target.querySelector('h1')).toBeNull();
    // The tab shows with its first log page; the opening ends (and is remembered) after the overview.
    await vi.waitFor(() => expect(app.settings.recent[0]).toBe('/w/a'));

    click(button(target, 'Open repository'));
    click(target.querySelector('.recent-entry[title="/w/b"]'));
    await vi.waitFor(() => expect(tabNames(target)).toEqual(['a', 'b']));
    expect(activeName(target)).toBe('b');

    click(button(target, 'Open repository'));
    click([...target.querySelectorAll('.btn')].find((b) => b.textContent?.includes('Clone')));
    expect(app.cloneOpen).toBe(true);
  });

  it('draws window buttons that work the window, unless the system title bar is on or there is no window', async () => {
    const { target, app, shell } = await start([]);
    await vi.waitFor(() => expect(target.querySelector('.app')).not.toBeNull());
    click(button(target, 'Minimize'));
    click(button(target, 'Maximize'));
    await vi.waitFor(() => expect(button(target, 'Restore')).not.toBeNull());
    click(button(target, 'Restore'));
    await vi.waitFor(() => expect(button(target, 'Maximize')).not.toBeNull());
    click(button(target, 'Close'));
    expect([shell.minimized, shell.maximized, shell.closed]).toEqual([1, false, true]);

    app.settings.systemTitleBar = true;
    flushSync();
    expect(button(target, 'Minimize')).toBeNull();
    app.settings.systemTitleBar = false;
    flushSync();
    expect(button(target, 'Minimize')).not.toBeNull();
  });

  it('has no window buttons in browser mode', async () => {
    const { target } = await start([], {}, null, false);
    await vi.waitFor(() => expect(target.querySelector('.app')).not.toBeNull());
    expect(button(target, 'Minimize')).toBeNull();
  });
});
