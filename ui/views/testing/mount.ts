// Mounting the whole frame in happy-dom against the real model, a fake host and a fake window shell:
// the starting point of every view test.

import { flushSync, mount, unmount } from 'svelte';
import { vi } from 'vitest';
import { setLanguage } from '../../strings';
import { AppModel } from '../../model/app.svelte';
import { LogStore } from '../../model/log.svelte';
import { settingsKey, type Settings } from '../../model/settings';
import { FakeHost, serveRepos, type FakeRepo } from '../../model/testing/fake-host';
import { FakeShell } from '../../model/testing/fake-shell';
import AppShell from '../AppShell.svelte';
import { appKey } from '../app-context';

export interface Mounted {
  host: FakeHost;
  shell: FakeShell;
  app: AppModel;
  target: HTMLElement;
  /** Unmounts the frame and empties the page. */
  destroy(): void;
}

export interface MountOptions {
  /** Repositories the fake host knows (and can open): roots, or roots with their records. */
  roots?: (string | FakeRepo)[];
  /** Settings stored before start; the automatic update check is off unless set. */
  stored?: Partial<Settings>;
  /** What `launch_path` answers. */
  launch?: Promise<string | null> | string | null;
  /** Inside the window (true) or browser mode. */
  native?: boolean;
}

/**
 * Mounts `AppShell`; `started` waits until the frame is drawn and every tab start-up placed has
 * opened (its rows, overview and status are in).
 */
export function mountApp(options: MountOptions = {}): Mounted & { started: Promise<void> } {
  setLanguage('en');
  const host = serveRepos(
    new FakeHost(),
    (options.roots ?? []).map((repo) => (typeof repo === 'string' ? { root: repo } : repo)),
  )
    .answer('github_user', null)
    .answer('system_accent', null)
    .answer('launch_path', () => options.launch ?? null)
    .answer('update_check', null);
  const shell = new FakeShell();
  shell.native = options.native ?? true;
  shell.storage.setItem(settingsKey, JSON.stringify({ checkUpdates: false, ...options.stored }));
  const app = new AppModel({ transport: host, shell, log: new LogStore() });
  const target = document.createElement('div');
  document.body.append(target);
  const component = mount(AppShell, { target, context: new Map([[appKey, app]]) });
  let destroyed = false;
  const destroy = () => {
    if (destroyed) return;
    destroyed = true;
    unmount(component);
    document.body.innerHTML = '';
  };
  // Generous: a loaded machine may take seconds to start the frame.
  const started = vi.waitFor(
    () => {
      if (!target.querySelector('.app')) throw new Error('not started');
      if (!app.framed || !app.tabs.every((tab) => tab.opened)) throw new Error('tabs still opening');
    },
    { timeout: 10_000 },
  );
  return { host, shell, app, target, destroy, started };
}

/** Clicks an element and lets Svelte redraw. */
export function click(element: Element | null | undefined): void {
  if (!element) throw new Error('nothing to click');
  (element as HTMLElement).click();
  flushSync();
}

/** Presses a key on an element (the focused one by default) and lets Svelte redraw. */
export function press(key: string, target: Element | null = document.activeElement, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  (target ?? document.body).dispatchEvent(event);
  flushSync();
  return event;
}

/** The button with this accessible name (`aria-label`, else its text). */
export function button(root: ParentNode, name: string): HTMLButtonElement | null {
  return (
    root.querySelector<HTMLButtonElement>(`button[aria-label="${name}"]`) ??
    [...root.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.trim() === name) ??
    null
  );
}
