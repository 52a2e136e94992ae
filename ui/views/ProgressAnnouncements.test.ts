// @vitest-environment happy-dom
// Long actions are announced through a polite live region: start, quarters, end; short ones are not.
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { BusyTask } from '../model/app.svelte';
import { mountApp, type Mounted } from './testing/mount';

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.destroy();
  mounted = undefined;
});

describe('progress announcements', () => {
  it('say a long action and the update download at start, each quarter and end', async () => {
    const m = mountApp();
    mounted = m;
    await m.started;
    const { app } = m;
    const region = () => document.querySelector('[data-announcements]')!;
    expect(region().getAttribute('aria-live')).toBe('polite');

    const quick = new BusyTask('Checking out main');
    app.task = quick;
    flushSync();
    expect(region().textContent).toBe('');

    const task = new BusyTask('Fetching all remotes');
    task.announce = true;
    app.task = task;
    flushSync();
    expect(region().textContent).toBe('Fetching all remotes: started');
    const heard: string[] = [];
    for (const percent of [5, 30, 40, 55, 100, 10]) {
      task.percent = percent;
      flushSync();
      heard.push(region().textContent ?? '');
    }
    expect(heard).toEqual([
      'Fetching all remotes: started',
      'Fetching all remotes: 25%',
      'Fetching all remotes: 25%',
      'Fetching all remotes: 50%',
      'Fetching all remotes: 75%',
      'Fetching all remotes: 75%',
    ]);
    task.done = true;
    flushSync();
    expect(region().textContent).toBe('Fetching all remotes: done');

    app.update = { version: '2.0.0', installable: true, progress: 0, installed: false };
    flushSync();
    expect(region().textContent).toBe('Downloading the update: started');
    app.update!.progress = 52;
    flushSync();
    expect(region().textContent).toBe('Downloading the update: 50%');
    app.update!.progress = null;
    app.update!.installed = true;
    flushSync();
    expect(region().textContent).toBe('Downloading the update: done');
  });
});
