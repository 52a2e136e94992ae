import { describe, expect, it } from 'vitest';
import { orderedSides, sideName, toggleCommit, type CommitSelection } from './compare.svelte';
import { actionHarness } from './testing/action-harness';
import { commitsFixture, deferred, overviewFixture } from './testing/fake-host';
import type { CompareResult } from './records';

const sel = (selected: string | null, second: string | null = null): CommitSelection => ({ selected, second });

describe('Ctrl+click on a commit', () => {
  it.each([
    ['selects it when nothing is', sel(null), 'a', sel('a')],
    ['adds a second one', sel('a'), 'b', sel('a', 'b')],
    ['lets the second one go', sel('a', 'b'), 'b', sel('a')],
    ['lets the first one go, keeping the second', sel('a', 'b'), 'a', sel('b')],
    ['lets the only one go', sel('a'), 'a', sel(null)],
    ['replaces the second with a third', sel('a', 'b'), 'c', sel('a', 'c')],
  ])('%s', (_, before, hash, after) => {
    expect(toggleCommit(before, hash)).toEqual(after);
  });
});

describe('the sides of two picked commits', () => {
  const list = ['new', 'mid', 'old'];
  const indexOf = (h: string) => list.indexOf(h);
  it.each([
    ['older picked second', 'new', 'old', { from: 'old', to: 'new' }],
    ['older picked first', 'old', 'mid', { from: 'old', to: 'mid' }],
    ['one not listed keeps the picking order', 'new', 'gone', { from: 'new', to: 'gone' }],
  ])('%s', (_, a, b, sides) => {
    expect(orderedSides(a, b, indexOf)).toEqual(sides);
  });

  it.each([
    ['a full hash is shortened', 'c0ffee0000000000000000000000000000000001', 'c0ffee0'],
    ['a name stays', 'feature/x', 'feature/x'],
    ['a short hash stays', 'abc1234', 'abc1234'],
    ['null is the working tree', null, 'working tree'],
  ])('%s', (_, side, shown) => {
    expect(sideName(side, 'working tree')).toBe(shown);
  });
});

const result = (from: string | null, to: string | null, paths: [string, string | null][]): CompareResult => ({
  from,
  to,
  files: paths.map(([path, old_path]) => ({ path, old_path, code: old_path ? 'R' : 'M' })),
});

describe('comparing in a tab', () => {
  it('compares two Ctrl-picked commits oldest first, shows a file and swaps', async () => {
    const h = await actionHarness({ commits: commitsFixture(5) });
    h.host.answer('compare_files', ({ from, to }) =>
      result(from, to, from === 'c3' ? [['new.txt', 'old.txt'], ['b.txt', null]] : [['b.txt', null], ['old.txt', 'new.txt']]),
    );
    h.host.answer('compare_file_diff', ({ path }) => `diff of ${path}`);
    h.tab.selected = 'c1';
    await h.tab.toggleCommit('c3');
    expect(h.tab.second).toBe('c3');
    const compare = h.tab.compare!;
    expect(h.host.argsOf('compare_files')[0]).toEqual({ repo: '/w/repo', from: 'c3', to: 'c1' });
    expect([compare.from, compare.to, compare.selectedPath]).toEqual(['c3', 'c1', 'new.txt']);
    expect(await compare.fileDiff(compare.selectedFile!)).toBe('diff of new.txt');
    expect(h.host.argsOf('compare_file_diff')).toEqual([{ repo: '/w/repo', from: 'c3', to: 'c1', path: 'new.txt', oldPath: 'old.txt' }]);

    // The renamed file stays selected under the name it has the other way round.
    await compare.swap();
    expect(h.host.argsOf('compare_files')[1]).toEqual({ repo: '/w/repo', from: 'c1', to: 'c3' });
    expect([compare.from, compare.to, compare.selectedPath]).toEqual(['c1', 'c3', 'old.txt']);

    // A plain choice of a commit ends the comparison.
    h.tab.selected = 'c2';
    expect([h.tab.second, h.tab.compare]).toEqual([null, null]);
  });

  it('Shift moves the second end and back on the first ends the comparison', async () => {
    const h = await actionHarness({ commits: commitsFixture(5) });
    h.host.answer('compare_files', ({ from, to }) => result(from, to, []));
    h.tab.selected = 'c2';
    h.tab.extendTo('c3');
    expect([h.tab.selected, h.tab.second, h.tab.compare?.from, h.tab.compare?.to]).toEqual(['c2', 'c3', 'c3', 'c2']);
    h.tab.extendTo('c0');
    expect([h.tab.selected, h.tab.second, h.tab.compare?.from, h.tab.compare?.to]).toEqual(['c2', 'c0', 'c2', 'c0']);
    h.tab.extendTo('c2');
    expect([h.tab.selected, h.tab.second, h.tab.compare]).toEqual(['c2', null, null]);
  });

  it('drops a list that comes after a newer one', async () => {
    const h = await actionHarness({ commits: commitsFixture(3) });
    const first = deferred<CompareResult>();
    let calls = 0;
    h.host.answer('compare_files', ({ from, to }) => (calls++ === 0 ? first.promise : result(from, to, [['b.txt', null]])));
    const opening = h.tab.compareWith('c2', null);
    const compare = h.tab.compare!;
    await compare.swap();
    first.resolve(result('c2', null, [['stale.txt', null]]));
    await opening;
    expect(compare.files.value?.files.map((f) => f.path)).toEqual(['b.txt']);
    expect([compare.from, compare.to]).toEqual([null, 'c2']);
  });

  it('compares with the working tree from the commit menu', async () => {
    const h = await actionHarness({ commits: commitsFixture(3) });
    h.host.answer('compare_files', ({ from, to }) => result(from, to, [['a.txt', null]]));
    h.tab.view = 'changes';
    await h.tab.compareWith('c1', null);
    expect(h.tab.view).toBe('history');
    expect(h.host.argsOf('compare_files')).toEqual([{ repo: '/w/repo', from: 'c1', to: null }]);
    expect(h.tab.compare?.files.value?.files.map((f) => f.path)).toEqual(['a.txt']);
  });

  it('"Compare with…" offers the refs, asks again while git knows no such commit, then compares', async () => {
    const h = await actionHarness({
      overview: overviewFixture({ head: 'main', tags: ['v1'], remote_branches: ['origin/main'] }),
      commits: commitsFixture(3),
    });
    h.host.answer('compare_files', ({ from, to }) => {
      if (to === 'nope') throw 'Unknown revision: nope';
      return result(from, to, []);
    });
    const typed = ['nope', 'v1'];
    h.questions.respond = (_, answers) => ({ ...answers, other: typed.shift()! });
    await h.tab.askCompare('topic');
    const [first, again] = h.questions.asked;
    expect(first.title).toBe('Compare topic with');
    expect(first.fields![0]).toMatchObject({ value: 'main', suggestions: ['main', 'origin/main', 'v1'] });
    expect(again.message).toBe('Unknown revision: nope');
    expect([h.tab.compare?.from, h.tab.compare?.to]).toEqual(['topic', 'v1']);
  });
});
