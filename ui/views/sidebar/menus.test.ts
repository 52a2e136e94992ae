import { describe, expect, it } from 'vitest';
import type { MenuItem } from '../../model/types';
import type { Branch, Overview, Stash } from '../../model/records';
import { actionHarness } from '../../model/testing/action-harness';
import { branchFixture, overviewFixture, statusFixture } from '../../model/testing/fake-host';
import { branchMenu, remoteBranchMenu, remotesHeaderMenu, sidebarRowMenu, type SidebarRow } from './menus';

const main: Branch = { name: 'main', upstream: 'origin/main', ahead: 0, behind: 0, hash: 'c0', current: true, elsewhere: false };
const stash: Stash = { name: 'stash@{0}', hash: 's0', message: 'Try another answer' };

async function harness() {
  return actionHarness({
    overview: overviewFixture({
      branches: [main],
      remote_branches: ['origin/main', 'origin/topic'],
      remotes: ['origin'],
      tags: ['v1.0'],
      stashes: [stash],
    }),
  });
}

/** Label, with a "!" for a dangerous item and "(off)" for a disabled one. */
const shape = (items: MenuItem[]) =>
  items.map((i) => `${i.divider ? '— ' : ''}${i.label}${i.danger ? ' !' : ''}${i.disabled ? ' (off)' : ''}`);

async function choose(items: MenuItem[], label: string) {
  await items.find((i) => i.label === label)!.action();
}

describe('row menus', () => {
  it.each<[string, SidebarRow, string[]]>([
    ['a tag', { kind: 'tag', name: 'v1.0' }, ['Check out tag', 'Compare with…', '— Push tag…', 'Delete from remote… !', '— Copy name', 'Delete !']],
    ['a stash', { kind: 'stash', stash }, ['Apply', 'Apply and delete', 'Delete !']],
  ])('%s', async (_, row, expected) => {
    const h = await harness();
    expect(shape(sidebarRowMenu(h.tab, row))).toEqual(expected);
  });

  it('gives branches and remote branches the branch menus', async () => {
    const h = await harness();
    expect(shape(sidebarRowMenu(h.tab, { kind: 'branch', branch: main }))).toEqual(shape(branchMenu(h.tab, main)));
    expect(shape(sidebarRowMenu(h.tab, { kind: 'remote', name: 'origin/topic' }))).toEqual(shape(remoteBranchMenu(h.tab, 'origin/topic')));
    expect(sidebarRowMenu(h.tab, { kind: 'branch', branch: main })[0]).toMatchObject({ label: 'Check out', disabled: true });
  });

  it.each<[string, SidebarRow, string, string[], string | undefined, number]>([
    ['checks a tag out', { kind: 'tag', name: 'v1.0' }, 'Check out tag', ['checkout', 'v1.0'], 'git checkout v1.0', 0],
    ['deletes a tag at once, asking nothing', { kind: 'tag', name: 'v1.0' }, 'Delete', ['tag', '-d', 'v1.0'], 'git tag -d v1.0', 0],
    ['applies a stash', { kind: 'stash', stash }, 'Apply', ['stash', 'apply', 'stash@{0}'], 'Stashing', 0],
    ['applies and drops a stash', { kind: 'stash', stash }, 'Apply and delete', ['stash', 'pop', 'stash@{0}'], 'Stashing', 0],
    ['drops a stash after a question', { kind: 'stash', stash }, 'Delete', ['stash', 'drop', 'stash@{0}'], 'git stash drop stash@{0}', 1],
  ])('%s', async (_, row, label, vector, busy, questions) => {
    const h = await harness();
    await choose(sidebarRowMenu(h.tab, row), label);
    expect(h.vectors()).toEqual([vector]);
    expect(h.sent[0].label).toBe(busy);
    expect(h.questions.asked).toHaveLength(questions);
  });

  it('copies a tag name', async () => {
    const h = await harness();
    const copied: string[] = [];
    h.app.copy = async (text) => void copied.push(text);
    await choose(sidebarRowMenu(h.tab, { kind: 'tag', name: 'v1.0' }), 'Copy name');
    expect([copied, h.vectors()]).toEqual([['v1.0'], []]);
  });
});

// main tracks origin/main; topic has no upstream; old's upstream is gone; wt is checked out elsewhere.
// main tracks origin/main; topic has no upstream; old's upstream is gone; wt is checked out elsewhere.
const overview = (over: Partial<Overview> = {}): Overview =>
  overviewFixture({
    head: 'main',
    head_hash: 'h-main',
    branches: [
      branchFixture('main', { upstream: 'origin/main', current: true }),
      branchFixture('old', { upstream: 'origin/old' }),
      branchFixture('topic'),
      branchFixture('wt', { upstream: 'backup/wt', elsewhere: true }),
    ],
    remote_branches: ['backup/main', 'backup/wt', 'origin/feature', 'origin/main'],
    remotes: ['origin', 'backup'],
    tags: ['v2', 'v1'],
    ...over,
  });

describe('branch menus', () => {
  const shape = (items: MenuItem[]) =>
    items.map((i) => [i.label, i.disabled && 'disabled', i.danger && 'danger', i.divider && 'divider'].filter(Boolean).join('|'));

  it('lists every branch action with its rules', async () => {
    const h = await actionHarness({ overview: overview() });
    const items = (name: string) => branchMenu(h.tab, h.tab.overview!.branches.find((b) => b.name === name)!);
    expect(shape(items('main'))).toEqual([
      'Check out|disabled',
      'Merge into main|disabled',
      'Rebase main onto this|disabled',
      'Pull|divider',
      'Push',
      'New branch from here|divider',
      'New tag',
      'Rename',
      'Set upstream',
      'Remove upstream',
      'Compare with…',
      'Copy name|divider',
      'Delete|disabled|danger',
      'Delete origin/main|danger',
    ]);
    expect(shape(items('topic')).filter((s) => s.includes('disabled'))).toEqual([
      'Pull|disabled|divider',
      'Remove upstream|disabled',
      'Delete origin/topic|disabled|danger',
    ]);
    // A gone upstream is still recognised by its remote; only the overview's remotes count.
    expect(shape(items('old')).filter((s) => s.includes('disabled'))).toEqual([]);
    expect(shape(items('wt')).filter((s) => s.includes('disabled'))).toEqual([
      'Check out|disabled',
      'Pull|disabled|divider',
      'Delete|disabled|danger',
    ]);
  });

  it('disables checkout, merge and rebase during an operation, and upstream choice without remote branches', async () => {
    const h = await actionHarness({
      overview: overview({ remote_branches: [] }),
      status: statusFixture({ state: 'rebase' }),
    });
    const items = shape(branchMenu(h.tab, h.tab.overview!.branches[2]));
    expect(items.filter((s) => s.includes('disabled'))).toEqual([
      'Check out|disabled',
      'Merge into main|disabled',
      'Rebase main onto this|disabled',
      'Pull|disabled|divider',
      'Set upstream|disabled',
      'Remove upstream|disabled',
      'Delete origin/topic|disabled|danger',
    ]);
    expect(shape(remoteBranchMenu(h.tab, 'origin/feature')).filter((s) => s.includes('disabled'))).toEqual([
      'Check out as local branch|disabled',
      'Merge into main|disabled',
      'Rebase main onto this|disabled',
    ]);
  });

  it('lists the remote branch actions; a local twin disables checking out and fetching', async () => {
    const h = await actionHarness({ overview: overview() });
    expect(shape(remoteBranchMenu(h.tab, 'origin/feature'))).toEqual([
      'Check out as local branch',
      'Fetch to local branches',
      'Merge into main',
      'Rebase main onto this',
      'New branch from here|divider',
      'Compare with…',
      'Copy name|divider',
      'Delete origin/feature|danger',
      'Rename origin…|divider',
      'Change URL of origin…',
      'Prune origin',
      'Remove origin…|danger',
    ]);
    expect(shape(remoteBranchMenu(h.tab, 'backup/main')).slice(0, 2)).toEqual([
      'Check out as local branch|disabled',
      'Fetch to local branches|disabled',
    ]);
  });

  it('runs what each entry says', async () => {
    const h = await actionHarness({ overview: overview() });
    const run = async (items: MenuItem[], label: string) => {
      await items.find((i) => i.label === label)!.action();
    };
    const topic = h.tab.overview!.branches[2];
    const old = h.tab.overview!.branches[1];
    await run(branchMenu(h.tab, topic), 'Check out');
    await run(branchMenu(h.tab, topic), 'Merge into main');
    await run(branchMenu(h.tab, topic), 'Rebase main onto this');
    await run(branchMenu(h.tab, old), 'Pull');
    await run(remoteBranchMenu(h.tab, 'origin/feature'), 'Check out as local branch');
    await run(remoteBranchMenu(h.tab, 'origin/feature'), 'Merge into main');
    await run(branchMenu(h.tab, topic), 'Copy name');
    expect(h.sent.map((s) => [s.args, s.label])).toEqual([
      [['checkout', 'topic'], 'Checking out topic'],
      [['merge', 'topic'], 'Merging topic into main'],
      [['rebase', 'topic'], 'Rebasing main onto topic'],
      [['fetch', 'origin', 'refs/heads/old:refs/heads/old'], 'Pulling origin/old into old'],
      [['checkout', '--track', 'origin/feature'], 'Checking out origin/feature'],
      [['merge', 'origin/feature'], 'Merging origin/feature into main'],
    ]);
    expect((h.app.shell as unknown as { clipboard: string }).clipboard).toBe('topic');
  });
});

describe('the Remotes header menu', () => {
  it('adds a remote, then offers each remote its own entries', async () => {
    const h = await actionHarness({ overview: overviewFixture({ remotes: ['origin', 'backup'] }) });
    expect(shape(remotesHeaderMenu(h.tab))).toEqual([
      'Add remote…',
      '— Rename origin…',
      'Change URL of origin…',
      'Prune origin',
      'Remove origin… !',
      '— Rename backup…',
      'Change URL of backup…',
      'Prune backup',
      'Remove backup… !',
    ]);
    await choose(remotesHeaderMenu(h.tab), 'Prune backup');
    expect(h.vectors()).toEqual([['remote', 'prune', '--', 'backup']]);
  });
});
