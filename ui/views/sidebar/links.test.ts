import { describe, expect, it } from 'vitest';
import type { MenuItem } from '../../model/types';
import type { Submodule, Worktree } from '../../model/records';
import { actionHarness, root } from '../../model/testing/action-harness';
import { branchFixture, overviewFixture } from '../../model/testing/fake-host';
import { branchMenu, sidebarRowMenu, submodulesMenu, worktreesMenu } from './menus';
import { filterLinks, linkSections, worktreeName } from './sections';
import { topLevelOf } from '../../model/actions/submodules';
import { worktreeFolder } from '../../model/actions/worktrees';

const tree = (path: string, over: Partial<Worktree> = {}): Worktree => ({
  path,
  hash: 'c0',
  branch: null,
  main: false,
  bare: false,
  detached: false,
  locked: false,
  lock_reason: '',
  prunable: false,
  prunable_reason: '',
  ...over,
});

const sub = (path: string, over: Partial<Submodule> = {}): Submodule => ({
  path,
  recorded: 'r0',
  commit: 'r0',
  state: 'current',
  modified: false,
  ...over,
});

const worktrees = [
  tree(root, { branch: 'main', main: true }),
  tree('/w/repo-topic', { branch: 'topic' }),
  tree('/w/-odd', { detached: true, locked: true, lock_reason: 'usb' }),
  tree('/w/gone', { branch: 'gone', prunable: true }),
];
const submodules = [sub('libs/lib', { state: 'out_of_date', commit: 'r1' }), sub('libs/lib/deep'), sub('-other', { state: 'uninitialized', commit: '' })];

async function harness() {
  const h = await actionHarness({
    overview: overviewFixture({
      branches: [branchFixture('main', { current: true }), branchFixture('topic', { elsewhere: true }), branchFixture('free')],
    }),
    worktrees,
    submodules,
  });
  await h.tab.loadLinks();
  const opened: string[] = [];
  h.app.openPath = async (path) => void opened.push(path);
  return { ...h, opened };
}

const shape = (items: MenuItem[]) =>
  items.map((i) => [i.label, i.disabled && 'disabled', i.danger && 'danger'].filter(Boolean).join('|'));

const choose = async (items: MenuItem[], label: string) => items.find((i) => i.label === label)!.action();

describe('worktrees', () => {
  it('offers the branch checked out elsewhere its worktree instead of a checkout', async () => {
    const h = await harness();
    const topic = h.tab.overview!.branches[1];
    expect(shape(branchMenu(h.tab, topic))[0]).toBe('Open its worktree');
    await choose(branchMenu(h.tab, topic), 'Open its worktree');
    expect([h.opened, h.vectors()]).toEqual([['/w/repo-topic'], []]);
    expect(shape(branchMenu(h.tab, h.tab.overview!.branches[2]))[0]).toBe('Check out');
  });

  it.each<[string, number, string[]]>([
    ['the main one, open in this tab', 0, ['Open in a new tab|disabled', 'Lock|disabled', 'Copy path', 'Remove|disabled|danger']],
    ['a linked one', 1, ['Open in a new tab', 'Lock', 'Copy path', 'Remove|danger']],
    ['a locked one', 2, ['Open in a new tab', 'Unlock', 'Copy path', 'Remove|disabled|danger']],
    ['one whose folder is gone', 3, ['Open in a new tab|disabled', 'Lock', 'Copy path', 'Remove|danger']],
  ])('menu of %s', async (_, index, expected) => {
    const h = await harness();
    expect(shape(sidebarRowMenu(h.tab, { kind: 'worktree', worktree: worktrees[index] }))).toEqual(expected);
  });

  it.each<[string, number, string, string[]]>([
    ['locks', 1, 'Lock', ['worktree', 'lock', '--', '/w/repo-topic']],
    ['unlocks a path that looks like an option', 2, 'Unlock', ['worktree', 'unlock', '--', '/w/-odd']],
  ])('%s', async (_, index, label, vector) => {
    const h = await harness();
    await choose(sidebarRowMenu(h.tab, { kind: 'worktree', worktree: worktrees[index] }), label);
    expect(h.vectors()).toEqual([vector]);
  });

  it.each<[string, boolean, string[]]>([
    ['removes after asking', false, ['worktree', 'remove', '--', '/w/repo-topic']],
    ['forces only when the box is ticked', true, ['worktree', 'remove', '--force', '--', '/w/repo-topic']],
  ])('%s', async (_, force, vector) => {
    const h = await harness();
    h.questions.respond = (_q, answers) => ({ ...answers, force });
    await choose(sidebarRowMenu(h.tab, { kind: 'worktree', worktree: worktrees[1] }), 'Remove');
    expect(h.questions.asked[0].danger).toBe(true);
    expect(h.vectors()).toEqual([vector]);
  });

  it('sends nothing when the removal is cancelled, and opens a worktree in a tab', async () => {
    const h = await harness();
    h.questions.respond = () => null;
    await choose(sidebarRowMenu(h.tab, { kind: 'worktree', worktree: worktrees[1] }), 'Remove');
    await choose(sidebarRowMenu(h.tab, { kind: 'worktree', worktree: worktrees[1] }), 'Open in a new tab');
    expect([h.vectors(), h.opened]).toEqual([[], ['/w/repo-topic']]);
  });

  it.each<[string, Record<string, string>, string[][], string[]]>([
    ['adds one on a new branch beside the repository', { name: 'feature' }, [['worktree', 'add', '-b', 'feature', '--', '/w/repo-worktree']], []],
    [
      'adds one for an existing branch no worktree has',
      { mode: 'Existing branch', folder: '/x/-f' },
      [['worktree', 'add', '--', '/x/-f', 'free']],
      [],
    ],
    ['asks for a branch name', {}, [], ['Name the branch for the worktree']],
    ['asks for a folder', { folder: ' ', name: 'x' }, [], ['Choose a folder for the worktree']],
  ])('%s', async (_, given, vectors, toasts) => {
    const h = await harness();
    h.questions.respond = (_q, answers) => ({ ...answers, ...given });
    await choose(worktreesMenu(h.tab), 'Add worktree…');
    expect(h.questions.asked[0].fields?.find((f) => f.key === 'existing')?.options).toEqual(['free']);
    expect(h.vectors()).toEqual(vectors);
    expect(h.app.toasts.map((t) => t.text)).toEqual(toasts);
  });

  it('prunes only when a worktree can be pruned', async () => {
    const h = await harness();
    expect(shape(worktreesMenu(h.tab))).toEqual(['Add worktree…', 'Prune']);
    await choose(worktreesMenu(h.tab), 'Prune');
    expect(h.vectors()).toEqual([['worktree', 'prune']]);
    h.tab.worktrees = worktrees.slice(0, 2);
    expect(shape(worktreesMenu(h.tab))).toEqual(['Add worktree…', 'Prune|disabled']);
  });

  it('loads both lists after a refresh; a failing one keeps its last list and is only logged', async () => {
    const h = await harness();
    expect([h.tab.worktrees, h.tab.submodules]).toEqual([worktrees, submodules]);
    h.host.fail('worktrees', "git: 'worktree' is not a git command");
    h.repo.submodules = [];
    await h.tab.loadLinks();
    expect([h.tab.worktrees, h.tab.submodules]).toEqual([worktrees, []]);
    expect(h.app.log.entries.at(-1)).toMatchObject({ level: 'warning', text: "git: 'worktree' is not a git command" });
    expect(h.app.toasts).toEqual([]);
  });

  it('knows the tab of a linked worktree by its main one', async () => {
    const h = await harness();
    expect(h.tab.mainWorktree).toBeNull();
    h.tab.worktrees = [tree('/w/main', { main: true }), tree(root, { branch: 'main' })];
    expect(h.tab.mainWorktree).toBe('/w/main');
  });

  it.each([
    ['/w/repo', 'worktree', '/w/repo-worktree'],
    ['/w/repo/', 'x', '/w/repo-x'],
    ['C:\\w\\repo', 'x', 'C:\\w\\repo-x'],
  ])('offers %s a sibling folder', (path, suffix, expected) => {
    expect(worktreeFolder(path, suffix)).toBe(expected);
  });
});

describe('submodules', () => {
  it.each<[string, number, string, string[]]>([
    ['updates one, initialising and recursing', 0, 'Update', ['submodule', 'update', '--init', '--recursive', '--progress', '--', 'libs/lib']],
    ['updates a nested one through the top-level one', 1, 'Update', ['submodule', 'update', '--init', '--recursive', '--progress', '--', 'libs/lib']],
    ['syncs one whose path looks like an option', 2, 'Sync URLs', ['submodule', 'sync', '--recursive', '--', '-other']],
  ])('%s', async (_, index, label, vector) => {
    const h = await harness();
    await choose(sidebarRowMenu(h.tab, { kind: 'submodule', submodule: submodules[index] }), label);
    expect(h.vectors()).toEqual([vector]);
    expect(h.sent[0].label).toBe(label === 'Update' ? 'Updating submodules' : 'Syncing submodule URLs');
  });

  it('updates and syncs all from the section, and opens only a checked-out one', async () => {
    const h = await harness();
    await choose(submodulesMenu(h.tab), 'Update all');
    await choose(submodulesMenu(h.tab), 'Sync all URLs');
    expect(h.vectors()).toEqual([
      ['submodule', 'update', '--init', '--recursive', '--progress'],
      ['submodule', 'sync', '--recursive'],
    ]);
    await choose(sidebarRowMenu(h.tab, { kind: 'submodule', submodule: submodules[1] }), 'Open in a new tab');
    expect(h.opened).toEqual(['/w/repo/libs/lib/deep']);
    expect(shape(sidebarRowMenu(h.tab, { kind: 'submodule', submodule: submodules[2] }))[1]).toBe('Open in a new tab|disabled');
  });

  it('finds the outermost holder of a path', () => {
    expect(topLevelOf(submodules, 'libs/lib/deep')).toBe('libs/lib');
    expect(topLevelOf(submodules, 'libs/library')).toBe('libs/library');
  });
});

describe('the sections', () => {
  it('shows Worktrees once loaded and Submodules only when there are some', () => {
    expect(linkSections([], [])).toEqual([]);
    expect(linkSections(worktrees, [])).toEqual(['worktrees']);
    expect(linkSections(worktrees, submodules)).toEqual(['worktrees', 'submodules']);
  });

  it('filters worktrees by folder or branch and submodules by path, ignoring case', () => {
    const names = (filter: string) => {
      const l = filterLinks(worktrees, submodules, filter);
      return [l.worktrees.map((w) => worktreeName(w.path)), l.submodules.map((s) => s.path)];
    };
    expect(names('')).toEqual([['repo', 'repo-topic', '-odd', 'gone'], ['libs/lib', 'libs/lib/deep', '-other']]);
    expect(names('TOPIC')).toEqual([['repo-topic'], []]);
    expect(names('deep')).toEqual([[], ['libs/lib/deep']]);
  });
});
