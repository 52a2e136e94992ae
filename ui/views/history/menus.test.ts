import { describe, expect, it } from 'vitest';
import type { MenuItem } from '../../model/types';
import type { RefLabel } from '../../model/refs';
import { actionHarness } from '../../model/testing/action-harness';
import type { Commit } from '../../model/records';
import { overviewFixture, statusFixture } from '../../model/testing/fake-host';
import { commitFileMenu, commitMenu, refMenu } from './menus';

const head = 'c0ffee0000000000000000000000000000000001';
const other = 'abcdef1234567890000000000000000000000002';

const overview = () =>
  overviewFixture({
    head_hash: head,
    branches: [{ name: 'main', upstream: 'origin/main', ahead: 1, behind: 0, hash: head, current: true, elsewhere: false }],
    remote_branches: ['origin/main'],
    remotes: ['origin'],
  });

const shape = (items: MenuItem[]) => items.map((i) => [i.label, !!i.divider, !!i.danger, !!i.disabled]);

const root = '0000000000000000000000000000000000000003';
const line = (): Commit[] =>
  [
    [head, other],
    [other, root],
    [root, null],
  ].map(([hash, parent]) => ({
    hash: hash!,
    parents: parent ? [parent] : [],
    author: 'A',
    email: 'a@example.test',
    time: 1,
    refs: '',
    subject: `subject ${hash!.slice(0, 4)}`,
  }));

const editItems = (items: MenuItem[]) =>
  items.slice(items.findIndex((i) => i.label === 'Edit history from here…')).slice(0, 6).map((i) => [i.label, i.title ?? null]);

describe('the history edits of the commit menu', () => {
  it('are offered on the current branch, with the reason as the tooltip where one cannot run', async () => {
    const { tab } = await actionHarness({ overview: overview(), commits: line() });
    expect(editItems(commitMenu(tab, other))).toEqual([
      ['Edit history from here…', null],
      ['Reword…', null],
      ['Squash into parent', null],
      ['Move up', null],
      ['Move down', null],
      ['Drop commit', null],
    ]);
    expect(editItems(commitMenu(tab, head))[3]).toEqual(['Move up', 'This is the newest commit of the branch']);
    expect(editItems(commitMenu(tab, root)).filter(([, title]) => title !== null)).toEqual([
      ['Squash into parent', 'This is the first commit'],
      ['Move down', 'This is the first commit'],
    ]);
  });

  it.each([
    ['a detached HEAD', { overview: { ...overview(), head: null, branches: [] } }, 'HEAD is detached: check out a branch to edit its history'],
    ['an operation in progress', { status: statusFixture({ state: 'rebase' }) }, 'Finish or abort the operation in progress first'],
  ])('are disabled for %s', async (_, over, reason) => {
    const { tab } = await actionHarness({ overview: overview(), commits: line(), ...over });
    const items = commitMenu(tab, other).filter((i) => i.title !== undefined);
    expect(items.map((i) => [i.label, i.disabled, i.title])).toEqual(
      ['Edit history from here…', 'Reword…', 'Squash into parent', 'Move up', 'Move down', 'Drop commit'].map((l) => [l, true, reason]),
    );
  });
});

describe('the commit menu', () => {
  it('offers undo only on the checked-out commit, with a divider after it', async () => {
    const { tab } = await actionHarness({ overview: overview() });
    expect(shape(commitMenu(tab, head)).slice(0, 3)).toEqual([
      ['Undo this commit', false, false, false],
      ['Check out commit', true, false, false],
      ['New branch from here', false, false, false],
    ]);
    expect(shape(commitMenu(tab, other))).toEqual([
      ['Check out commit', false, false, false],
      ['New branch from here', false, false, false],
      ['New tag', false, false, false],
      ['Cherry-pick', false, false, false],
      ['Revert commit', false, false, false],
      ['Edit history from here…', true, false, true],
      ['Reword…', false, false, true],
      ['Squash into parent', false, false, true],
      ['Move up', false, false, true],
      ['Move down', false, false, true],
      ['Drop commit', false, true, true],
      ['Compare with…', true, false, false],
      ['Compare with working tree', false, false, false],
      ['Reset branch here (soft)', true, false, false],
      ['Reset branch here (mixed)', false, false, false],
      ['Reset branch here (hard)', false, true, false],
      ['Copy hash abcdef12', false, false, false],
    ]);
  });

  it('runs each entry on the commit it was opened for', async () => {
    const h = await actionHarness({ overview: overview() });
    const items = commitMenu(h.tab, other);
    const run = (label: string) => items.find((i) => i.label === label)!.action();
    await run('Check out commit');
    await run('Cherry-pick');
    await run('Revert commit');
    await run('Reset branch here (mixed)');
    expect(h.vectors()).toEqual([
      ['checkout', other],
      ['cherry-pick', other],
      ['revert', '--no-edit', other],
      ['reset', '--mixed', other],
    ]);
    await run('Copy hash abcdef12');
    expect(h.app.shell).toMatchObject({ clipboard: other });
  });
});

describe('the menu of a ref badge', () => {
  const label = (name: string, kind: RefLabel['kind']): RefLabel => ({ name, kind, synced: false });

  it.each<[string, RefLabel, string]>([
    ['a local branch: its branch menu', label('main', 'head'), 'Check out'],
    ['a remote branch apart from the local one: the remote-branch menu', label('origin/main', 'remote'), 'Check out as local branch'],
    ['a branch label with no local branch: the remote-branch menu', label('gone', 'branch'), 'Check out as local branch'],
    ['a tag: the commit menu', label('v1.0', 'tag'), 'Undo this commit'],
  ])('%s', async (_, badge, firstItem) => {
    const { tab } = await actionHarness({ overview: overview() });
    expect(refMenu(tab, { label: badge, hash: head })[0].label).toBe(firstItem);
  });
});

describe('the file menu', () => {
  it('opens the file history and copies the path', async () => {
    const { tab, app } = await actionHarness();
    const [blame, history, copy] = commitFileMenu(tab, 'src/app.ts');
    expect([blame.label, history.label, copy.label]).toEqual(['Blame', 'File history', 'Copy path']);
    history.action();
    expect(app.history).toEqual({ repo: tab, path: 'src/app.ts' });
    await copy.action();
    expect(app.shell).toMatchObject({ clipboard: 'src/app.ts' });
  });
});
