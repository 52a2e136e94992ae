import { describe, expect, it } from 'vitest';
import type { MenuItem } from '../../model/app.svelte';
import type { Branch, Stash } from '../../model/records';
import { actionHarness } from '../../model/testing/action-harness';
import { overviewFixture } from '../../model/testing/fake-host';
import { rowItems, type SidebarRow } from './menus';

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
    ['a tag', { kind: 'tag', name: 'v1.0' }, ['Check out tag', 'Copy name', 'Delete !']],
    ['a stash', { kind: 'stash', stash }, ['Apply', 'Apply and delete', 'Delete !']],
  ])('%s', async (_, row, expected) => {
    const h = await harness();
    expect(shape(rowItems(h.tab, row))).toEqual(expected);
  });

  it('gives branches and remote branches the model\'s own lists', async () => {
    const h = await harness();
    expect(shape(rowItems(h.tab, { kind: 'branch', branch: main }))).toEqual(shape(h.tab.branchItems(main)));
    expect(shape(rowItems(h.tab, { kind: 'remote', name: 'origin/topic' }))).toEqual(shape(h.tab.remoteBranchItems('origin/topic')));
    expect(rowItems(h.tab, { kind: 'branch', branch: main })[0]).toMatchObject({ label: 'Check out', disabled: true });
  });

  it.each<[string, SidebarRow, string, string[], string | undefined, number]>([
    ['checks a tag out', { kind: 'tag', name: 'v1.0' }, 'Check out tag', ['checkout', 'v1.0'], 'git checkout v1.0', 0],
    ['deletes a tag at once, asking nothing', { kind: 'tag', name: 'v1.0' }, 'Delete', ['tag', '-d', 'v1.0'], 'git tag -d v1.0', 0],
    ['applies a stash', { kind: 'stash', stash }, 'Apply', ['stash', 'apply', 'stash@{0}'], 'Stashing', 0],
    ['applies and drops a stash', { kind: 'stash', stash }, 'Apply and delete', ['stash', 'pop', 'stash@{0}'], 'Stashing', 0],
    ['drops a stash after a question', { kind: 'stash', stash }, 'Delete', ['stash', 'drop', 'stash@{0}'], 'git stash drop stash@{0}', 1],
  ])('%s', async (_, row, label, vector, busy, questions) => {
    const h = await harness();
    await choose(rowItems(h.tab, row), label);
    expect(h.vectors()).toEqual([vector]);
    expect(h.sent[0].label).toBe(busy);
    expect(h.questions.asked).toHaveLength(questions);
  });

  it('copies a tag name', async () => {
    const h = await harness();
    const copied: string[] = [];
    h.app.copy = async (text) => void copied.push(text);
    await choose(rowItems(h.tab, { kind: 'tag', name: 'v1.0' }), 'Copy name');
    expect([copied, h.vectors()]).toEqual([['v1.0'], []]);
  });
});
