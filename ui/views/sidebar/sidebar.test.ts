// @vitest-environment happy-dom
// The sidebar and the Git LFS view inside the frame, on the fake host: the rules that live in the
// components (what a click, a double-click and a key do, the counts, what carries over between tabs,
// which texts the LFS view shows).
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LfsInfo, Overview } from '../../model/records';
import { branchFixture, deferred, overviewFixture, statusFixture } from '../../model/testing/fake-host';
import { click, mountApp, press, type Mounted } from '../testing/mount';

let mounted: Mounted;

afterEach(() => mounted?.destroy());

const branch = branchFixture;

const demo: Overview = overviewFixture({
  head: 'main',
  head_hash: 'h-main',
  branches: [
    branch('feature/login', { upstream: 'origin/feature/login', ahead: 2, behind: 1 }),
    branch('main', { upstream: 'origin/main', behind: 1, current: true }),
    branch('wt', { elsewhere: true }),
  ],
  remote_branches: ['origin/feature/login', 'origin/main'],
  remotes: ['origin'],
  tags: ['v1.1', 'v1.0'],
  stashes: [{ name: 'stash@{0}', hash: 's0', message: 'Try another answer' }],
});

async function start(repos: { root: string; overview?: Overview; status?: ReturnType<typeof statusFixture> }[] = [{ root: '/w/demo', overview: demo }]) {
  const m = mountApp({ roots: repos, stored: { tabs: repos.map((r) => r.root), active: repos[0].root } });
  mounted = m;
  await m.started;
  await vi.waitFor(() => expect(m.target.querySelector('[role="option"]')).not.toBeNull());
  m.host.answer('git_action', '');
  return m;
}

const nav = () => document.querySelector<HTMLElement>('nav')!;
const headers = () =>
  [...nav().querySelectorAll<HTMLButtonElement>('button[aria-expanded]')].map(
    (b) => `${b.textContent?.replace(/\s+/g, ' ').trim()} ${b.getAttribute('aria-expanded') === 'true' ? 'open' : 'closed'}`,
  );
const options = (section: string) =>
  [...nav().querySelectorAll<HTMLElement>(`#side-${section}-list [role="option"]`)].map((o) => o.textContent?.replace(/\s+/g, ' ').trim());
const option = (section: string, text: string) =>
  [...nav().querySelectorAll<HTMLElement>(`#side-${section}-list [role="option"]`)].find((o) => o.textContent?.trim().startsWith(text))!;
const tabs = () => [...nav().querySelectorAll<HTMLElement>('[role="tab"]')];
const filterBox = () => nav().querySelector<HTMLInputElement>('input')!;

function typeFilter(text: string) {
  const input = filterBox();
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

function dblclick(element: Element) {
  element.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  flushSync();
}

describe('the sidebar', () => {
  it('lists the sections with their counts, Remotes and Tags collapsed, rows with ahead and behind marks', async () => {
    await start();
    expect(headers()).toEqual(['Branches 3 open', 'Remotes 2 closed', 'Tags 2 closed', 'Stashes 1 open']);
    expect(options('branches')).toEqual(['feature/login ↑2 ↓1', 'main ↓1', 'wt']);
    expect(option('branches', 'main').title).toBe('origin/main');
    expect(option('branches', 'wt').title).toBe('No remote branch');
    expect(options('stashes')).toEqual(['Try another answer']);
    expect(option('branches', 'main').getAttribute('aria-setsize')).toBe('3');
    expect(nav().querySelector('#side-tags-list')).toBeNull();
  });

  it('filters every section, counts what passes, and shows all four headers when nothing does', async () => {
    await start();
    typeFilter('LOGIN');
    // A collapsed section with matches opens while the filter is typed.
    expect(headers()).toEqual(['Branches 1 open', 'Remotes 1 open', 'Tags 0 closed', 'Stashes 0 open']);
    expect(options('remotes')).toEqual(['origin/feature/login']);
    typeFilter('nothing like it');
    expect(headers()).toEqual(['Branches 0 open', 'Remotes 0 closed', 'Tags 0 closed', 'Stashes 0 open']);
    press('Escape', filterBox());
    expect(filterBox().value).toBe('');
    expect(options('branches')).toHaveLength(3);
    expect(headers()).toEqual(['Branches 3 open', 'Remotes 2 closed', 'Tags 2 closed', 'Stashes 1 open']);
  });

  it('lets a section opened by the filter be collapsed, until the filter is emptied', async () => {
    await start();
    typeFilter('v1');
    expect(headers()[2]).toBe('Tags 2 open');
    click(nav().querySelectorAll('button[aria-expanded]')[2]);
    expect(headers()[2]).toBe('Tags 2 closed');
    typeFilter('v1.');
    expect(headers()[2]).toBe('Tags 2 closed');
    typeFilter('');
    typeFilter('v1.0');
    expect(headers()[2]).toBe('Tags 1 open');
  });

  it('shows the commit of a clicked tag or remote branch in the history', async () => {
    const { app, host } = await start();
    const repo = app.active!;
    host.answer('commit_show', ({ hash }) => ({
      hash: hash.startsWith('refs/tags/') ? 'h-tag' : 'h-remote',
      parents: [],
      author: 'A',
      email: 'a@x',
      time: 0,
      message: 'm',
      files: [],
    }));
    repo.view = 'changes';
    click(nav().querySelectorAll('button[aria-expanded]')[2]);
    click(option('tags', 'v1.0'));
    await vi.waitFor(() => expect([repo.view, repo.selected]).toEqual(['history', 'h-tag']));
    click(nav().querySelectorAll('button[aria-expanded]')[1]);
    click(option('remotes', 'origin/main'));
    await vi.waitFor(() => expect(repo.selected).toBe('h-remote'));
    // Resolved to the commit itself, so an annotated tag is not read as one.
    expect(host.argsOf('commit_show').map((a) => a.hash)).toContain('refs/tags/v1.0^{commit}');
    expect(host.argsOf('commit_show').map((a) => a.hash)).toContain('refs/remotes/origin/main^{commit}');

    host.fail('commit_show', 'fatal: bad revision');
    click(option('tags', 'v1.1'));
    await vi.waitFor(() => expect(app.toasts.map((t) => t.text)).toEqual(['fatal: bad revision']));
  });

  it('expands and collapses a section from its header', async () => {
    await start();
    click(nav().querySelectorAll('button[aria-expanded]')[2]);
    expect(options('tags')).toEqual(['v1.1', 'v1.0']);
    click(nav().querySelectorAll('button[aria-expanded]')[0]);
    expect(headers()[0]).toBe('Branches 3 closed');
    expect(options('branches')).toEqual([]);
  });

  it('shows a branch tip or a stash in the history on click; double-click checks a branch out', async () => {
    const { app, host } = await start();
    const repo = app.active!;
    repo.view = 'changes';
    click(option('branches', 'feature/login'));
    expect([repo.view, repo.selected]).toEqual(['history', 'h-feature/login']);
    expect(option('branches', 'feature/login').getAttribute('aria-selected')).toBe('true');
    click(option('stashes', 'Try another answer'));
    expect(repo.selected).toBe('s0');

    dblclick(option('branches', 'feature/login'));
    await vi.waitFor(() => expect(host.argsOf('git_action').map((a) => a.args)).toEqual([['checkout', 'feature/login']]));
  });

  it('only selects the tip when the double-clicked branch is current or checked out elsewhere', async () => {
    const { app, host } = await start();
    for (const name of ['main', 'wt']) {
      click(option('branches', name));
      dblclick(option('branches', name));
      expect(app.active!.selected).toBe(`h-${name}`);
    }
    await Promise.resolve();
    expect(host.argsOf('git_action')).toEqual([]);
  });

  it('opens each row\'s menu on right-click and from the keyboard', async () => {
    const { app } = await start();
    option('branches', 'main').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 90 }));
    flushSync();
    expect(app.menu?.items.map((i) => i.label)[0]).toBe('Check out');
    expect([app.menu?.x, app.menu?.y]).toEqual([40, 90]);
    // The row is selected first, as a click would: the history shows the commit the menu is about.
    expect(app.active!.selected).toBe('h-main');
    app.closeMenu();

    click(nav().querySelectorAll('button[aria-expanded]')[2]);
    const tags = nav().querySelector<HTMLElement>('#side-tags-list')!;
    tags.focus();
    press('ArrowDown', tags);
    expect(tags.getAttribute('aria-activedescendant')).toBe(option('tags', 'v1.1').id);
    press('End', tags);
    expect(option('tags', 'v1.0').getAttribute('aria-selected')).toBe('true');
    press('ContextMenu', tags);
    expect(app.menu?.items.map((i) => i.label)).toEqual(['Check out tag', 'Compare with…', 'Push tag…', 'Delete from remote…', 'Copy name', 'Delete']);
  });

  it('shows the branch tip on Enter and keeps the keyboard row on its item while the filter changes', async () => {
    const { app } = await start();
    const list = nav().querySelector<HTMLElement>('#side-branches-list')!;
    list.focus();
    press('ArrowDown', list);
    press('ArrowDown', list);
    press('Enter', list);
    expect(app.active!.selected).toBe('h-main');
    typeFilter('ma');
    expect(list.getAttribute('aria-activedescendant')).toBe(option('branches', 'main').id);
  });

  it('switches the view; Git LFS loads the record, and a failure to load it becomes a toast', async () => {
    const { app, host } = await start([{ root: '/w/demo', overview: demo, status: statusFixture({ unstaged: [{ path: 'a', old_path: null, code: 'M' }] }) }]);
    const repo = app.active!;
    expect(nav().querySelector('[role="tablist"]')?.getAttribute('aria-label')).toBe('Views');
    expect(tabs().map((t) => [t.textContent?.replace(/\s+/g, ' ').trim(), t.getAttribute('aria-selected')])).toEqual([
      ['Changes 1', 'false'],
      ['History', 'true'],
      ['Git LFS', 'false'],
    ]);
    click(tabs()[0]);
    expect(repo.view).toBe('changes');
    press('ArrowDown', tabs()[0]);
    expect(repo.view).toBe('history');

    click(tabs()[2]);
    expect(repo.view).toBe('lfs');
    await vi.waitFor(() => expect(repo.lfsInfo).not.toBeNull());
    host.fail('lfs_info', 'fatal: bad config');
    click(tabs()[2]);
    await vi.waitFor(() => expect(app.toasts.map((t) => t.text)).toEqual(['fatal: bad config']));
  });

  it('keeps the filter text and the collapsed sections when another tab becomes active', async () => {
    const other = overviewFixture({ branches: [branch('main', { current: true }), branch('login-page')], tags: ['x'] });
    const { app } = await start([
      { root: '/w/demo', overview: demo },
      { root: '/w/other', overview: other },
    ]);
    typeFilter('login');
    click(nav().querySelectorAll('button[aria-expanded]')[2]);
    await app.selectTab(app.tabs[1]);
    flushSync();
    expect(filterBox().value).toBe('login');
    expect(headers()).toEqual(['Branches 1 open', 'Remotes 0 closed', 'Tags 0 open', 'Stashes 0 open']);
    expect(options('branches')).toEqual(['login-page']);
  });

  it('draws only the rows in sight of 5 000 branches', async () => {
    const many = overviewFixture({ branches: Array.from({ length: 5000 }, (_, i) => branch(`b${String(i).padStart(4, '0')}`)) });
    await start([{ root: '/w/many', overview: many }]);
    const shown = options('branches');
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThan(60);
    expect(option('branches', 'b0000').getAttribute('aria-setsize')).toBe('5000');
    const list = nav().querySelector<HTMLElement>('#side-branches-list')!;
    list.focus();
    press('End', list);
    expect(list.getAttribute('aria-activedescendant')).toBe('side-branches-list-row-4999');
    expect(option('branches', 'b4999').getAttribute('aria-posinset')).toBe('5000');
  });
});

describe('the Git LFS view', () => {
  const files = (local: boolean) => [{ path: 'assets/logo.bin', size: '12 B', local }];

  async function lfsView(info: LfsInfo | Promise<LfsInfo>) {
    const m = await start();
    m.host.answer('lfs_info', () => info);
    click(tabs()[2]);
    return m;
  }
  const view = () => document.querySelector<HTMLElement>('[data-view="lfs"]')!;
  const text = () => view().textContent?.replace(/\s+/g, ' ').trim();

  it('shows nothing before the record arrives, then its content', async () => {
    const answer = deferred<LfsInfo>();
    await lfsView(answer.promise);
    expect(text()).toBe('');
    answer.resolve({ installed: true, patterns: ['*.bin'], files: files(false) });
    await vi.waitFor(() => expect(text()).toContain('assets/logo.bin'));
    expect(text()).toBe('Git LFS Enable in repository Download files Patterns Add *.bin Files 1 assets/logo.bin 12 B Pointer');
  });

  it('shows only the not-installed text without Git LFS', async () => {
    await lfsView({ installed: false, patterns: [], files: [] });
    await vi.waitFor(() => expect(text()).toBe('Git LFS is not installed. Install it and this section will work'));
    expect(view().querySelectorAll('button')).toHaveLength(0);
  });

  it('shows both empty texts and the count 0 with no patterns and no files', async () => {
    await lfsView({ installed: true, patterns: [], files: [] });
    await vi.waitFor(() => expect(text()).toBe('Git LFS Enable in repository Download files Patterns Add No patterns yet Files 0 No LFS files yet'));
  });

  it('runs the LFS actions from its buttons and shows a downloaded file as such', async () => {
    const { host, app } = await lfsView({ installed: true, patterns: ['*.bin', '*.psd'], files: files(true) });
    await vi.waitFor(() => expect(text()).toContain('Downloaded'));
    const buttons = () => [...view().querySelectorAll<HTMLButtonElement>('button')];
    click(buttons().find((b) => b.textContent?.includes('Enable')));
    click(buttons().find((b) => b.textContent?.includes('Download')));
    const untrack = buttons().filter((b) => b.getAttribute('aria-label') === 'Stop tracking');
    expect(untrack.map((b) => b.title)).toEqual(['Stop tracking', 'Stop tracking']);
    click(untrack[1]);
    await vi.waitFor(() => expect(host.argsOf('git_action')).toHaveLength(3));
    expect(host.argsOf('git_action').map((a) => a.args)).toEqual([
      ['lfs', 'install', '--local'],
      ['lfs', 'pull'],
      ['lfs', 'untrack', '*.psd'],
    ]);
    click(buttons().find((b) => b.textContent?.includes('Add')));
    await vi.waitFor(() => expect(app.dialog?.title).toBe('Track with LFS'));
  });
});
