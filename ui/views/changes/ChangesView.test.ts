// @vitest-environment happy-dom
// The changes view's own rules, against the real model and a fake host: empty states, which list
// holds the selection, the hunk buttons that follow the open file, the file menu's counts, Ctrl+A,
// the commit box's keys and paste, and the conflict banner.
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Status, StatusEntry } from '../../model/records';
import { deferred, statusFixture } from '../../model/testing/fake-host';
import { button, click, mountApp, press, type Mounted } from '../testing/mount';

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.destroy();
  mounted = undefined;
});

const entry = (path: string, code = 'M', old_path: string | null = null): StatusEntry => ({ path, code, old_path });
const diffOf = (path: string) =>
  `diff --git a/${path} b/${path}\n--- a/${path}\n+++ b/${path}\n@@ -1,2 +1,2 @@ top\n-a\n+b\n c\n@@ -9 +9 @@\n-x\n+y\n`;

async function open(status: Partial<Status>) {
  const m = mountApp({ roots: ['/w/repo'], stored: { tabs: ['/w/repo'], active: '/w/repo' } });
  mounted = m;
  m.host.answer('status', statusFixture(status)).answer('file_diff', ({ path }) => diffOf(path));
  await m.started;
  await vi.waitFor(() => expect(m.app.active).not.toBeNull());
  m.app.active!.view = 'changes';
  flushSync();
  return m;
}

const list = (name: string) => document.querySelector<HTMLElement>(`section[aria-labelledby] [aria-labelledby="${headingId(name)}"]`)!;
const headingId = (name: string) => [...document.querySelectorAll('h2')].find((h) => h.textContent === name)!.id;
const row = (name: string, path: string) => list(name).querySelector<HTMLElement>(`[aria-label="${path}"]`)!;
const selectedPaths = (name: string) => [...list(name).querySelectorAll('[aria-selected="true"]')].map((r) => r.getAttribute('aria-label'));
const groupButton = (name: string, label: string) => button(document.getElementById(headingId(name))!.parentElement!, label)!;

function clickRow(element: HTMLElement, init: MouseEventInit = {}) {
  element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ...init }));
  flushSync();
}

describe('the changes view', () => {
  it('with no changes shows empty groups with disabled buttons and says the working copy is clean', async () => {
    const { target } = await open({});
    expect([...target.querySelectorAll('.group-head .count')].map((c) => c.textContent)).toEqual(['0', '0']);
    expect(['Select all', 'Stage all'].map((l) => groupButton('Unstaged', l).disabled)).toEqual([true, true]);
    expect(['Select all', 'Unstage all'].map((l) => groupButton('Staged', l).disabled)).toEqual([true, true]);
    expect(target.querySelector('.banner')).toBeNull();
    expect(target.textContent).not.toContain('Conflicts');
    expect(target.querySelector('.main .hint')?.textContent).toBe('The working copy is clean');
    expect(button(target, 'Commit')!.disabled).toBe(true);
  });

  it('moves the selection to the list clicked last and gives the open file the buttons of its side', async () => {
    const { target, host, app } = await open({
      unstaged: [entry('a.txt'), entry('b.txt'), entry('new.txt', '?')],
      staged: [entry('s.txt')],
    });
    expect(target.querySelector('.main .hint')?.textContent).toBe('Select a file to see its changes');
    // An untracked file shows as "A" in the positive colour.
    const untracked = row('Unstaged', 'new.txt').querySelector('.code')!;
    expect([untracked.getAttribute('data-text'), untracked.classList.contains('pos')]).toEqual(['A', true]);

    clickRow(row('Unstaged', 'a.txt'));
    clickRow(row('Unstaged', 'b.txt'), { ctrlKey: true });
    expect(selectedPaths('Unstaged')).toEqual(['a.txt', 'b.txt']);
    await vi.waitFor(() => expect(target.querySelector('.diff-head')?.textContent).toBe('b.txt'));
    expect([...target.querySelectorAll('.hunk-btn')].map((b) => b.textContent)).toEqual(['Revert hunk', 'Stage hunk', 'Revert hunk', 'Stage hunk']);

    clickRow(row('Staged', 's.txt'));
    expect(selectedPaths('Unstaged')).toEqual([]);
    expect(selectedPaths('Staged')).toEqual(['s.txt']);
    await vi.waitFor(() => expect(target.querySelector('.diff-head')?.textContent).toBe('s.txt'));
    expect([...target.querySelectorAll('.hunk-btn')].map((b) => b.textContent)).toEqual(['Unstage hunk', 'Unstage hunk']);
    expect(host.argsOf('file_diff').at(-1)).toMatchObject({ path: 's.txt', staged: true, untracked: false });

    clickRow(row('Unstaged', 'new.txt'));
    await vi.waitFor(() => expect(target.querySelector('.diff-head')?.textContent).toBe('new.txt'));
    expect(host.argsOf('file_diff').at(-1)).toMatchObject({ path: 'new.txt', staged: false, untracked: true });
    expect(target.querySelectorAll('.hunk-btn')).toHaveLength(0);
    expect(app.active!.file).toMatchObject({ path: 'new.txt', staged: false, untracked: true });
  });

  it('opens the menu for every selected file with the count, or for the one file right-clicked', async () => {
    const { app } = await open({ unstaged: [entry('a.txt'), entry('b.txt'), entry('c.txt'), entry('d.md')] });
    clickRow(row('Unstaged', 'a.txt'));
    clickRow(row('Unstaged', 'c.txt'), { shiftKey: true });
    row('Unstaged', 'b.txt').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 60 }));
    flushSync();
    expect(app.menu?.items.map((i) => i.label)).toEqual(['Stage (3)', 'Ignore 3 files', 'Ignore *.txt', 'Revert (3)']);

    app.closeMenu();
    row('Unstaged', 'd.md').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    flushSync();
    expect(selectedPaths('Unstaged')).toEqual(['d.md']);
    expect(app.menu?.items.map((i) => i.label)).toEqual(['Stage', 'Blame', 'File history', 'Copy path', 'Open', 'Open folder', 'Copy full path', 'Ignore /d.md', 'Ignore *.md', 'Revert']);
    expect(app.active!.file?.path).toBe('d.md');
  });

  it('selects every file of the list that holds the selection with Ctrl+A, but not inside the summary', async () => {
    const { target } = await open({ unstaged: [entry('a'), entry('b')], staged: [entry('x'), entry('y'), entry('z')] });
    const ctrlA = (on: Element) => press('a', on, { ctrlKey: true });
    expect(ctrlA(document.body).defaultPrevented).toBe(true);
    expect(selectedPaths('Unstaged')).toEqual(['a', 'b']);
    clickRow(row('Staged', 'y'));
    ctrlA(document.body);
    expect(selectedPaths('Staged')).toEqual(['x', 'y', 'z']);
    expect(selectedPaths('Unstaged')).toEqual([]);

    clickRow(row('Staged', 'y'));
    const summary = target.querySelector<HTMLInputElement>('input[aria-label="Summary"]')!;
    expect(ctrlA(summary).defaultPrevented).toBe(false);
    expect(selectedPaths('Staged')).toEqual(['y']);
  });

  it('commits only with a summary and something to commit; Enter goes to the description; a pasted message splits', async () => {
    const { target, app, host } = await open({ staged: [entry('s.txt')] });
    const repo = app.active!;
    const commit = button(target, 'Commit')!;
    const summary = target.querySelector<HTMLInputElement>('input[aria-label="Summary"]')!;
    const description = target.querySelector<HTMLTextAreaElement>('textarea[aria-label="Description"]')!;

    repo.draft.summary = '   ';
    flushSync();
    expect(commit.disabled).toBe(true);
    repo.draft.summary = 'Fix';
    flushSync();
    expect(commit.disabled).toBe(false);

    summary.focus();
    expect(press('Enter', summary).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(description);

    repo.draft.summary = '';
    const data = new DataTransfer();
    data.setData('text/plain', 'Fix the parser\r\n\r\nIt dropped the last line.');
    const pasted = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data });
    summary.dispatchEvent(pasted);
    flushSync();
    expect(pasted.defaultPrevented).toBe(true);
    expect([repo.draft.summary, repo.draft.description]).toEqual(['Fix the parser', 'It dropped the last line.']);

    host.answer('git_action', () => '');
    press('Enter', description, { ctrlKey: true });
    await vi.waitFor(() => expect(host.argsOf('git_action')).toHaveLength(1));
    expect(host.argsOf('git_action')[0].args).toEqual(['commit', '-m', 'Fix the parser', '-m', 'It dropped the last line.']);
  });

  it('during a merge with a conflict shows the banner with Continue disabled, the conflict with its sides, and no commit', async () => {
    const { target, host, app } = await open({
      conflicted: [entry('src/app.ts', 'U')],
      staged: [entry('README.md')],
      state: 'merge',
    });
    host.answer('conflict_diff', {
      ours: { name: 'HEAD', time: 1_700_000_000, commit: 'abc1234 Greet politely', size: 1536 },
      theirs: { name: 'MERGE_HEAD', time: null, commit: null, size: null },
      diff: '',
    });
    app.active!.draft.summary = 'Merge';
    flushSync();
    expect(target.querySelector('.banner')?.textContent).toContain('Merge in progress');
    expect(button(target, 'Continue')!.disabled).toBe(true);
    expect(button(target, 'Commit')!.disabled).toBe(true);
    expect(button(target, 'Ours')).not.toBeNull();

    clickRow(row('Conflicts', 'src/app.ts'));
    await vi.waitFor(() => expect(target.querySelector('.conflict')).not.toBeNull());
    const sides = [...target.querySelectorAll('.conflict .side')].map((s) => s.textContent?.replace(/\s+/g, ' ').trim());
    expect(sides[0]).toMatch(/^− Current: main 1\.5 KB · .+ abc1234 Greet politely$/);
    expect(sides[1]).toBe('+ Incoming: MERGE_HEAD Deleted on this side');
    expect(target.querySelector('.conflict .hint')?.textContent).toBe('One side deleted the file, so there is nothing to compare');
  });

  it('during a rebase offers Skip beside Abort and Continue, and names the commit being applied', async () => {
    const { target, host } = await open({ conflicted: [entry('src/app.ts', 'U')], state: 'rebase' });
    host.answer('conflict_diff', {
      ours: { name: 'HEAD', time: null, commit: null, size: 3 },
      theirs: { name: 'REBASE_HEAD', time: null, commit: null, size: 4 },
      diff: '',
      incoming: { hash: 'abc1234', subject: 'Greet politely', branches: [] },
    });
    flushSync();
    expect([...target.querySelectorAll('.banner button')].map((b) => b.textContent)).toEqual(['Abort', 'Skip', 'Continue']);
    clickRow(row('Conflicts', 'src/app.ts'));
    await vi.waitFor(() => expect(target.querySelector('.conflict')).not.toBeNull());
    expect(target.querySelectorAll('.conflict .side-title')[1].textContent?.replace(/\s+/g, ' ').trim()).toBe('+ Incoming: Greet politely (abc1234)');

    host.answer('git_action', () => '');
    click(button(target, 'Skip'));
    await vi.waitFor(() => expect(host.argsOf('git_action').map((a) => a.args)).toEqual([['rebase', '--skip']]));
  });

  it('names the sides of a stash that did not apply cleanly as git does', async () => {
    const { target, host } = await open({ conflicted: [entry('f.txt', 'U')] });
    host.answer('conflict_diff', {
      ours: { name: 'HEAD', time: null, commit: null, size: 3 },
      theirs: { name: 'MERGE_HEAD', time: null, commit: null, size: 4 },
      diff: '',
      incoming: null,
    });
    flushSync();
    expect(target.querySelector('.banner')).toBeNull();
    clickRow(row('Conflicts', 'f.txt'));
    await vi.waitFor(() => expect(target.querySelector('.conflict')).not.toBeNull());
    expect([...target.querySelectorAll('.conflict .side-title')].map((t) => t.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      '− Updated upstream',
      '+ Stashed changes',
    ]);
  });
});

describe('a name that is not UTF-8', () => {
  it('shows one readable form in the list, the diff and the menus, and never puts a NUL on the page', async () => {
    const raw = 'caf\u0000E9.txt';
    const { app, host } = await open({ unstaged: [entry(raw)] });
    const shown = 'caf\\xE9.txt';
    const found = () => [...list('Unstaged').querySelectorAll<HTMLElement>('[aria-label]')].find((r) => r.getAttribute('aria-label') === shown)!;
    await vi.waitFor(() => expect(found()).toBeTruthy());
    expect(found().textContent).toContain(shown);
    clickRow(found());
    await vi.waitFor(() => expect(document.querySelector('.diff-head')?.textContent).toBe(shown));
    // The host gets the name exactly as it sent it.
    expect(host.argsOf('file_diff').at(-1)).toMatchObject({ path: raw });
    found().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    flushSync();
    const labels = app.menu!.items.map((i) => i.label);
    expect(labels).toContain('Ignore /caf\\xE9.txt');
    const page = document.body.outerHTML;
    expect(page.includes('\u0000')).toBe(false);
    expect(page).not.toContain('\\u0000');
  });
});

describe('the diff of the open file', () => {
  const chosen = () => [...document.querySelectorAll('.lines [aria-selected="true"]')].map((r) => r.querySelector('.text')?.textContent);

  it('keeps the chosen lines when a reload brings the same text, and drops them when it changes', async () => {
    const { target, host, app } = await open({ unstaged: [entry('a.txt')] });
    clickRow(row('Unstaged', 'a.txt'));
    await vi.waitFor(() => expect(target.querySelectorAll('.lines .line.add')).toHaveLength(2));
    clickRow(target.querySelectorAll<HTMLElement>('.lines .line.add')[0]);
    expect(chosen()).toEqual(['b']);

    const asked = host.argsOf('file_diff').length;
    app.active!.revision++;
    flushSync();
    await vi.waitFor(() => expect(host.argsOf('file_diff').length).toBe(asked + 1));
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
    expect(chosen()).toEqual(['b']);

    host.answer('file_diff', ({ path }) => diffOf(path).replace('+b\n', '+B\n'));
    app.active!.revision++;
    flushSync();
    await vi.waitFor(() => expect(target.querySelector('.lines .line.add .text')?.textContent).toBe('B'));
    expect(chosen()).toEqual([]);
  });

  it('asks for the diff ignoring white space when chosen, and then stages no part of the file, saying why', async () => {
    const { target, host, app } = await open({ unstaged: [entry('a.txt')] });
    clickRow(row('Unstaged', 'a.txt'));
    await vi.waitFor(() => expect(target.querySelectorAll('.hunk')).toHaveLength(2));
    const select = target.querySelector<HTMLSelectElement>('select[aria-label="White space"]')!;
    expect([...select.options].map((o) => o.textContent)).toEqual(['Show all white space changes', 'Ignore changes in amount of whitespace', 'Ignore whitespace']);
    expect(target.querySelector('.blocked')).toBeNull();

    host.answer('file_diff', ({ path, whitespace }) => (whitespace === 'all' ? diffOf(path).split('@@ -9')[0] : diffOf(path)));
    select.value = 'all';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(app.active!.diffWhitespace).toBe('all');
    await vi.waitFor(() => expect(target.querySelectorAll('.hunk')).toHaveLength(1));
    expect(host.argsOf('file_diff').at(-1)).toMatchObject({ path: 'a.txt', whitespace: 'all' });
    const reason = target.querySelector('.blocked')!;
    expect(reason.textContent).toBe('Turn off ignoring whitespace to stage parts of this file');
    const buttons = [...target.querySelectorAll<HTMLButtonElement>('.hunk-btn')];
    expect(buttons.map((b) => [b.textContent, b.getAttribute('aria-disabled')])).toEqual([
      ['Revert hunk', 'true'],
      ['Stage hunk', 'true'],
    ]);
    expect(buttons[1].getAttribute('aria-describedby')).toContain(reason.id);
    click(buttons[1]);
    clickRow(target.querySelector<HTMLElement>('.lines .line.add')!);
    press('s', target.querySelector('.lines'));
    await new Promise((r) => setTimeout(r, 0));
    expect(host.argsOf('git_action')).toEqual([]);

    // Back to the exact diff: both hunks, and the buttons work again.
    select.value = 'exact';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    await vi.waitFor(() => expect(target.querySelectorAll('.hunk')).toHaveLength(2));
    expect(host.argsOf('file_diff').at(-1)).not.toHaveProperty('whitespace');
    expect(target.querySelector('.blocked')).toBeNull();
    expect(target.querySelector('.hunk-btn')!.getAttribute('aria-disabled')).toBeNull();
  });
});

describe('hunk actions one at a time', () => {
  it('drops a second press in the same diff while the first runs, and runs one chosen in the next diff after it', async () => {
    const { target, host, app } = await open({ unstaged: [entry('a.txt')] });
    let gate = deferred<string>();
    host.answer('git_action', () => gate.promise);
    clickRow(row('Unstaged', 'a.txt'));
    await vi.waitFor(() => expect(target.querySelectorAll('.hunk')).toHaveLength(2));
    const stageButtons = () => [...target.querySelectorAll<HTMLButtonElement>('.hunk-btn')].filter((b) => b.textContent === 'Stage hunk');
    const applied = () => host.argsOf('git_action').filter((a) => a.args.join(' ') === 'apply --cached --recount -').length;

    click(stageButtons()[0]);
    click(stageButtons()[1]);
    await vi.waitFor(() => expect(host.argsOf('git_action').length).toBeGreaterThan(0));

    // The refresh in between brings a diff of one hunk; its button waits for the running action.
    host.answer('file_diff', ({ path }) => diffOf(path).split('@@ -9')[0]);
    app.active!.revision++;
    flushSync();
    await vi.waitFor(() => expect(target.querySelectorAll('.hunk')).toHaveLength(1));
    click(stageButtons()[0]);
    const asked = host.argsOf('git_action').length;
    await new Promise((r) => setTimeout(r, 20));
    expect(host.argsOf('git_action').length).toBe(asked);
    const released = gate;
    gate = deferred<string>();
    gate.resolve('');
    released.resolve('');
    await vi.waitFor(() => expect(applied()).toBe(2));
    await new Promise((r) => setTimeout(r, 50));
    expect(applied()).toBe(2);
  });
});
