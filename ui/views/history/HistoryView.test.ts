// @vitest-environment happy-dom
// The history view inside the frame against the real model and a fake host: the empty list, paging,
// the selection's scrolling, the menus and the details pane's answers.
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Commit } from '../../model/records';
import { logPageSize as page } from '../../model/host';
import { commitsFixture, deferred, overviewFixture } from '../../model/testing/fake-host';
import { click, mountApp, press, type Mounted } from '../testing/mount';

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.destroy();
  mounted = undefined;
});

async function start(commits: Commit[], overview = overviewFixture({ head_hash: commits[0]?.hash ?? null })) {
  const m = mountApp({ roots: [{ root: '/w/repo', commits, overview }], stored: { tabs: ['/w/repo'], active: '/w/repo' } });
  mounted = m;
  await m.started;
  await vi.waitFor(() => expect(m.app.active?.log.length ?? -1).toBe(Math.min(page, commits.length)), { timeout: 10_000 });
  // The rows come before the overview, which the badges and the HEAD commit's menu read.
  await vi.waitFor(() => expect(m.app.active?.overview ?? null).not.toBeNull(), { timeout: 10_000 });
  flushSync();
  return m;
}

// The commit list, not the sidebar's lists.
const list = () => document.querySelector<HTMLElement>('.commit-list')!;
const options = () => [...list().querySelectorAll<HTMLElement>('[role="option"]')];
const scroll = (top: number) => {
  list().scrollTop = top;
  list().dispatchEvent(new Event('scroll'));
  flushSync();
};

describe('the history view', { timeout: 30_000 }, () => {
  it('says so when the repository has no commits', async () => {
    await start([]);
    expect(document.querySelector('[data-view="history"]')?.textContent?.trim()).toBe('This repository has no commits yet');
    expect(document.querySelector('[data-view="history"] [role="listbox"]')).toBeNull();
  });

  it('builds only the rows around the viewport and asks for the next page near the end', async () => {
    const { host } = await start(commitsFixture(2 * page + 500));
    expect(options().length).toBeLessThan(40);
    expect(options()[0].getAttribute('aria-setsize')).toBe(String(page));
    expect(host.argsOf('log_open')).toEqual([{ repo: '/w/repo', skip: 0, count: page }]);

    scroll(page * 32 - 300);
    // A jump this far is a fling: only the rows in sight (from ten rows before the end) are built for now.
    expect(options()[0].getAttribute('aria-posinset')).toBe(String(page - 9));
    await vi.waitFor(() => expect(options()[0].getAttribute('aria-setsize')).toBe(String(2 * page)), { timeout: 10_000 });
    expect(host.argsOf('log_next')).toEqual([{ session: 1, count: page }]);
    expect(options().length).toBeLessThan(40);
    // Once the list has settled (two frames on), eight rows above the first one in sight are built too.
    await vi.waitFor(() => expect(options()[0].getAttribute('aria-posinset')).toBe(String(page - 17)), { timeout: 10_000 });
  });

  it('toasts a failed page and asks for no other until the next refresh', async () => {
    const { host, app } = await start(commitsFixture(2 * page + 500));
    host.fail('log_next', 'fatal: bad object');
    scroll(page * 32 - 300);
    await vi.waitFor(() => expect(app.toasts.map((t) => t.text)).toEqual(['fatal: bad object']), { timeout: 10_000 });
    scroll(page * 32 - 310);
    expect(host.argsOf('log_next')).toHaveLength(1);
  });

  it('scrolls a newly selected commit a third of the way down, and leaves a not loaded one alone', async () => {
    const { app } = await start(commitsFixture(page + 1000));
    const repo = app.active!;
    // happy-dom measures nothing, so the list counts as the initial 600 px high.
    Object.defineProperty(list(), 'clientHeight', { configurable: true, value: 600 });
    repo.selected = 'c1500';
    flushSync();
    expect(list().scrollTop).toBe(1500 * 32 - 200);
    const selected = options().find((o) => o.getAttribute('aria-selected') === 'true');
    expect(selected?.getAttribute('aria-posinset')).toBe('1501');
    expect(list().getAttribute('aria-activedescendant')).toBe(selected?.id);

    repo.selected = 'c1505';
    flushSync();
    expect(list().scrollTop).toBe(1500 * 32 - 200);
    repo.selected = `c${page + 999}`;
    flushSync();
    expect(list().scrollTop).toBe(1500 * 32 - 200);
  });

  it('moves the selection with the arrows from the clicked row and opens its menu from the keyboard', async () => {
    const { app } = await start(commitsFixture(50));
    click(options()[0]);
    expect(app.active?.selected).toBe('c0');
    list().focus();
    press('ArrowDown', list());
    press('ArrowDown', list());
    press('ArrowDown', list());
    expect(app.active?.selected).toBe('c3');
    press('F10', list(), { shiftKey: true });
    expect(app.menu?.items.map((i) => i.label)[0]).toBe('Check out commit');
    app.closeMenu();
    flushSync();
    click(options().find((o) => o.getAttribute('aria-selected') === 'true'));
    expect(app.active?.selected).toBeNull();
  });

  it('shows the answer for the commit still selected, not a late one for an earlier selection', async () => {
    const { app, host } = await start(commitsFixture(10));
    const slow = deferred<unknown>();
    host.answer('commit_show', ({ hash }) =>
      hash === 'c1'
        ? (slow.promise as never)
        : { hash, parents: [], author: 'A', email: 'a@x', time: 0, message: `message of ${hash}\n`, files: [] },
    );
    app.active!.selected = 'c1';
    flushSync();
    app.active!.selected = 'c2';
    await vi.waitFor(() => expect(document.querySelector('.commit-details .message')?.textContent).toBe('message of c2'));
    slow.resolve({ hash: 'c1', parents: [], author: 'A', email: 'a@x', time: 0, message: 'message of c1', files: [] });
    await new Promise((r) => setTimeout(r, 10));
    flushSync();
    expect(document.querySelector('.commit-details .message')?.textContent).toBe('message of c2');
    expect(document.querySelector('.commit-details')?.textContent).toContain('No files changed in this commit');
  });

  it('caps a commit\'s badges at five and "+N more", with every name in the tooltip and the details', async () => {
    const commits = commitsFixture(3);
    const tags = Array.from({ length: 3000 }, (_, i) => `v${i}`);
    commits[1] = { ...commits[1], refs: tags.map((t) => `tag: ${t}`).join(', ') };
    const { app, host } = await start(commits);
    host.answer('commit_show', ({ hash }) => ({ hash, parents: [], author: 'A', email: 'a@x', time: 0, message: 'm', files: [] }));
    const row = options()[1];
    const badges = [...row.querySelectorAll<HTMLElement>('.badge')].map((b) => b.textContent?.trim());
    expect(badges).toEqual(['v0', 'v1', 'v2', 'v3', 'v4', '+2995 more']);
    expect(row.querySelector<HTMLElement>('.badge.more')?.title).toBe(tags.join(', '));
    expect(row.getAttribute('aria-label')).toMatch(/, v4, \+2995 more, A, /);
    app.active!.selected = 'c1';
    await vi.waitFor(() => expect(document.querySelector('.commit-details .refs')?.textContent).toBe(tags.join(', ')));
  });

  it('selects one file of a commit at a time and opens a folder\'s menu for its first file', async () => {
    const { app, host } = await start(commitsFixture(10));
    const files = [
      { path: 'docs/a.md', code: 'M', old_path: null },
      { path: 'docs/b.md', code: 'A', old_path: null },
      { path: 'src/x.ts', code: 'M', old_path: null },
    ];
    host.answer('commit_show', ({ hash }) => ({ hash, parents: [], author: 'A', email: 'a@x', time: 0, message: 'Root\n', files }));
    host.answer('commit_file_diff', ({ path }) => `diff --git a/${path} b/${path}\n--- a/${path}\n+++ b/${path}\n@@ -1 +1 @@\n-old ${path}\n+new ${path}\n`);
    app.active!.selected = 'c3';
    const region = (path: string) => document.querySelector(`.commit-details [role="region"][aria-label="${path}"]`);
    await vi.waitFor(() => expect(region('docs/a.md')?.textContent).toContain('new docs/a.md'));
    // A root commit is diffed against no parent.
    expect(host.argsOf('commit_file_diff')).toEqual([{ repo: '/w/repo', hash: 'c3', parent: null, path: 'docs/a.md', oldPath: null }]);

    const fileRow = (name: string) => document.querySelector<HTMLElement>(`.commit-details .files [aria-label="${name}"]`)!;
    const selected = () =>
      [...document.querySelectorAll('.commit-details .files [aria-selected="true"]')].map((r) => r.getAttribute('aria-label'));
    // Ctrl and Shift pick that file alone.
    fileRow('src/x.ts').dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
    flushSync();
    expect(selected()).toEqual(['src/x.ts']);
    fileRow('docs/b.md').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
    flushSync();
    expect(selected()).toEqual(['docs/b.md']);
    await vi.waitFor(() => expect(region('docs/b.md')?.textContent).toContain('new docs/b.md'));

    // As folders: a folder's menu is the first file's, and the selection stays.
    app.settings.fileView = 'tree';
    flushSync();
    fileRow('docs').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    flushSync();
    expect(app.menu?.items.map((i) => i.label)).toEqual(['Blame', 'File history', 'Copy path', 'Open', 'Open folder', 'Copy full path']);
    app.menu!.items[1].action();
    expect(app.history?.path).toBe('docs/a.md');
    expect(selected()).toEqual(['docs/b.md']);
  });

  it('asks for a commit\'s file diff as the tab\'s white-space choice says, and changes it from the diff\'s head', async () => {
    const { app, host } = await start(commitsFixture(10));
    const files = [{ path: 'a.txt', code: 'M', old_path: null }];
    host.answer('commit_show', ({ hash }) => ({ hash, parents: ['p'], author: 'A', email: 'a@x', time: 0, message: 'One\n', files }));
    host.answer('commit_file_diff', ({ whitespace }) => (whitespace === 'amount' ? '' : 'diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-a b\n+a  b\n'));
    app.active!.setDiffWhitespace('amount');
    app.active!.selected = 'c3';
    const region = () => document.querySelector('.commit-details [role="region"][aria-label="a.txt"]');
    await vi.waitFor(() => expect(region()?.textContent).toBe('Only white space changed'));
    expect(host.argsOf('commit_file_diff').at(-1)).toEqual({ repo: '/w/repo', hash: 'c3', parent: 'p', path: 'a.txt', oldPath: null, whitespace: 'amount' });

    const select = document.querySelector<HTMLSelectElement>('.commit-details select[aria-label="White space"]')!;
    expect(select.value).toBe('amount');
    select.value = 'exact';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    await vi.waitFor(() => expect(region()?.querySelector('.line.add .word')?.textContent).toBe('  '));
    expect(app.active!.diffWhitespace).toBe('exact');
    // The commit's diff has no staging, so nothing is said about it.
    expect(document.querySelector('.commit-details .blocked')).toBeNull();
  });
});

describe('the graph in words', { timeout: 30_000 }, () => {
  it('describes each row by the branches at it, what a merge joined and the line it is on', async () => {
    const commit = (hash: string, parents: string[], refs = '') => ({ hash, parents, author: 'A', email: 'a@x', time: 1_700_000_000, refs, subject: hash });
    // m merges feature (f1) into main; f1 sits on feature's line, c1 on main's.
    const commits = [commit('m', ['c1', 'f1'], 'HEAD -> main, tag: v2'), commit('f1', ['c1'], 'feature'), commit('c1', ['c0']), commit('c0', [])];
    await start(commits, overviewFixture({ head_hash: 'm' }));
    const description = (i: number) => {
      const id = options()[i].getAttribute('aria-describedby');
      return id ? document.getElementById(id)?.textContent : null;
    };
    expect(description(0)).toBe('Tip of main. Tagged v2. Merge of feature into main');
    expect(description(1)).toBe('Tip of feature');
    expect(description(2)).toBe('On the line of main');
  });
});

describe('the commit details', { timeout: 30_000 }, () => {
  it('right-clicking a row selects it first; the header names author, e-mail, date, hash and parents that select them', async () => {
    const commits = commitsFixture(4);
    const { app, host } = await start(commits);
    host.answer('commit_show', ({ hash }) => ({
      hash,
      parents: hash === 'c0' ? ['c1', 'c3'] : ['c2'],
      author: 'Ann Example',
      email: 'ann@example.test',
      time: 1_700_000_000,
      message: 'Subject line\n\nBody text\nmore body\n',
      files: [],
    }));
    options()[0].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    flushSync();
    expect(app.active!.selected).toBe('c0');
    expect(app.menu?.items.map((i) => i.label)[0]).toBe('Undo this commit');
    app.closeMenu();
    flushSync();

    const details = () => document.querySelector<HTMLElement>('.commit-details')!;
    await vi.waitFor(() => expect(details()?.querySelector('.head')).toBeTruthy());
    const head = details().querySelector('.head')!;
    expect(head.textContent).toContain('Ann Example');
    expect(head.textContent).toContain('<ann@example.test>');
    // The header comes before the message, and the body is not drawn as the subject.
    expect(head.compareDocumentPosition(details().querySelector('.message')!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(details().querySelector('.subject')?.textContent).toBe('Subject line');
    expect(details().querySelector('.body')?.textContent).toBe('Body text\nmore body');
    const parents = [...details().querySelectorAll<HTMLButtonElement>('.parent')];
    expect(parents.map((p) => p.textContent)).toEqual(['c1', 'c3']);
    expect(parents[1].getAttribute('aria-label')).toBe('Select parent c3');
    click(parents[1]);
    expect(app.active!.selected).toBe('c3');
  });
});

describe('comparing and signatures', { timeout: 30_000 }, () => {
  it('Ctrl+click picks a second commit, the details compare the two, Swap turns them round, Shift+arrows move the end', async () => {
    const { app, host } = await start(commitsFixture(6));
    host.answer('commit_show', ({ hash }) => ({ hash, parents: [], author: 'A', email: 'a@x', time: 0, message: 'm', files: [] }));
    host.answer('commit_signature', { kind: null, verdict: 'none', signer: '', key: '', fingerprint: '', message: '' });
    host.answer('compare_files', ({ from, to }) => ({ from, to, files: [{ path: 'a.txt', old_path: null, code: 'M' }] }));
    host.answer('compare_file_diff', ({ from, to }) => `diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-${from}\n+${to}\n`);
    const ctrlClick = (row: Element) => {
      row.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
      flushSync();
    };
    click(options()[1]);
    expect(list().getAttribute('aria-multiselectable')).toBeNull();
    ctrlClick(options()[4]);
    const selected = () => options().filter((o) => o.getAttribute('aria-selected') === 'true').map((o) => o.dataset.index);
    expect(selected()).toEqual(['1', '4']);
    expect(list().getAttribute('aria-multiselectable')).toBe('true');
    const title = () => document.querySelector('.compare-details h2')?.textContent;
    await vi.waitFor(() => expect(title()).toBe('Comparing c4 … c1'));
    const region = () => document.querySelector('.compare-details [role="region"][aria-label="a.txt"]')?.textContent ?? '';
    // The removed line (the older side's text) above the added one.
    await vi.waitFor(() => expect(region()).toMatch(/c4.*c1/s));

    click([...document.querySelectorAll('.compare-details button')].find((b) => b.textContent?.trim() === 'Swap'));
    await vi.waitFor(() => expect(title()).toBe('Comparing c1 … c4'));
    await vi.waitFor(() => expect(region()).toMatch(/c1.*c4/s));
    expect(host.argsOf('compare_files').map((a) => [a.from, a.to])).toEqual([
      ['c4', 'c1'],
      ['c1', 'c4'],
    ]);

    // The keyboard moves the second end; back on the first, one commit's details again.
    press('ArrowUp', list(), { shiftKey: true });
    expect(selected()).toEqual(['1', '3']);
    expect(list().getAttribute('aria-activedescendant')).toBe(options()[3].id);
    press('ArrowUp', list(), { shiftKey: true });
    press('ArrowUp', list(), { shiftKey: true });
    expect(selected()).toEqual(['1']);
    expect(app.active!.compare).toBeNull();
    await vi.waitFor(() => expect(document.querySelector('.commit-details')).toBeTruthy());
  });

  it('shows the signature once it is checked, cancelling the check of a commit left', async () => {
    const { app, host } = await start(commitsFixture(3));
    host.answer('commit_show', ({ hash }) => ({ hash, parents: [], author: 'A', email: 'a@x', time: 0, message: 'm', files: [] }));
    const slow = deferred<never>();
    host.answer('commit_signature', ({ hash }) =>
      hash === 'c0'
        ? slow.promise
        : { kind: 'ssh', verdict: 'unknown', signer: '', key: '', fingerprint: 'SHA256:abc', message: '' },
    );
    host.answer('cancel', null);
    app.active!.selected = 'c0';
    await vi.waitFor(() => expect(host.argsOf('commit_signature')).toHaveLength(1));
    app.active!.selected = 'c1';
    const line = () => document.querySelector('.commit-details .signature')?.textContent ?? '';
    await vi.waitFor(() => expect(line()).toContain('Good signature, key of unknown validity (SSH)'));
    expect(line()).toContain('Key SHA256:abc');
    expect(host.argsOf('cancel')).toEqual([{ id: String(host.argsOf('commit_signature')[0].cancel.id) }]);
  });
});
