// A tab's watch: changes refresh the active tab, a folder that goes away is said once, with the
// tab's state showing it, and a folder that cannot be watched is logged.
import { describe, expect, it } from 'vitest';
import { actionHarness, root, toasted } from './testing/action-harness';
import { deferred } from './testing/fake-host';
import type { WatchMessage } from './host';
import type { Channel } from './transport';

async function watched() {
  const h = await actionHarness();
  const ended = deferred<null>();
  let events: Channel<WatchMessage> | undefined;
  h.host.answer('watch_open', (args) => {
    events = args.events;
    return ended.promise;
  });
  h.host.answer('watch_close', () => {
    ended.resolve(null);
    return null;
  });
  h.host.answer('folder_list', { path: root, parent: '/w', repo: true, folders: [] });
  h.app.tabs = [h.tab];
  h.app.active = h.tab;
  h.tab.watch();
  const send = async (m: WatchMessage) => {
    events!.onmessage(m);
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return { ...h, send };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the watch of a tab', () => {
  it('refreshes the active tab on a change, and stops watching a tab no longer shown', async () => {
    const h = await watched();
    expect(h.host.argsOf('watch_open')).toEqual([expect.objectContaining({ id: 1, repo: root })]);
    await h.send({ kind: 'watching', folders: 3, ms: 1 });
    expect(h.tab.watched).toBe(true);
    const before = h.refreshes();
    await h.send({ kind: 'changed' });
    await settle();
    expect(h.refreshes()).toBe(before + 1);
    h.app.active = null;
    expect(h.host.argsOf('watch_close')).toEqual([{ id: 1 }]);
    await h.send({ kind: 'changed' });
    await settle();
    expect(h.refreshes()).toBe(before + 1);
  });

  it('shows the missing folder with one toast however many refreshes fail after', async () => {
    const h = await watched();
    h.host.fail('status', 'fatal: cannot change to /w/repo: No such file or directory');
    h.host.fail('folder_list', `No such folder: ${root}`);
    await h.send({ kind: 'gone' });
    expect(h.tab.missing).toBe(true);
    await h.app.refreshActive();
    await h.app.selectTab(h.tab);
    await h.app.onFocus();
    expect(toasted(h.app)).toEqual([['error', `The folder ${root} no longer exists`]]);
  });

  it('finds a folder gone when a refresh fails, and is itself again once the folder is back', async () => {
    const h = await watched();
    h.host.fail('status', 'fatal: cannot change to /w/repo: No such file or directory');
    h.host.fail('folder_list', `No such folder: ${root}`);
    await h.app.selectTab(h.tab);
    expect(h.tab.missing).toBe(true);
    expect(toasted(h.app)).toEqual([['error', `The folder ${root} no longer exists`]]);
    h.host.answer('status', { staged: [], unstaged: [], conflicted: [], state: null, message: null });
    await h.app.refreshActive();
    expect(h.tab.missing).toBe(false);
  });

  it('toasts another refresh failure as it is when the folder is there', async () => {
    const h = await watched();
    h.host.fail('status', 'fatal: index file corrupt');
    await h.app.refreshActive();
    expect(h.tab.missing).toBe(false);
    expect(toasted(h.app)).toEqual([['error', 'fatal: index file corrupt']]);
  });

  it('logs why a folder is not watched', async () => {
    const h = await watched();
    await h.send({ kind: 'unavailable', reason: 'a network file system' });
    expect(h.app.log.entries.at(-1)).toMatchObject({
      level: 'warning',
      text: `Changes in ${root} are not watched (a network file system); the tab refreshes when the window gains focus`,
    });
  });

  it('ends the watch when the tab is closed', async () => {
    const h = await watched();
    h.app.closeTab(h.tab);
    expect(h.host.argsOf('watch_close')).toEqual([{ id: 1 }]);
  });
});
