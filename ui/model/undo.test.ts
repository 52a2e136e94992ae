import { describe, expect, it } from 'vitest';
import { needsSnapshot, pruneDue, refsOnly, snapshotKeep, undoStacks, type SnapshotOp } from './undo';
import { actionHarness, toasted, type Harness } from './testing/action-harness';
import { overviewFixture, statusFixture } from './testing/fake-host';
import { cancel } from './testing/questions';
import type { HistoryRange } from './history-edit';

function op(id: string, kind: string, label: string, of = ''): SnapshotOp {
  return { id, kind, label, of, time: Number(id), ended: true, files: 0, refs: [] };
}

describe('undoStacks', () => {
  const commit = op('1', 'action', 'Commit');
  const discard = op('2', 'action', 'Discard');
  const undoDiscard = op('3', 'undo', 'Discard', '2');
  const redoDiscard = op('4', 'redo', 'Discard', '3');
  const undoCommit = op('5', 'undo', 'Commit', '1');
  const restore = op('6', 'restore', 'Restore');
  const cases: [string, SnapshotOp[], string | null, string | null][] = [
    ['nothing recorded', [], null, null],
    ['one action', [commit], '1', null],
    ['the newest action first', [discard, commit], '2', null],
    ['an undo offers the action before it and its redo', [undoDiscard, discard, commit], '1', '3'],
    ['a redo takes the undo back', [redoDiscard, undoDiscard, discard, commit], '4', null],
    ['two undos in a row', [undoCommit, undoDiscard, discard, commit], null, '5'],
    ['a new action clears the redo', [op('6', 'action', 'Stash'), undoDiscard, discard, commit], '6', null],
    ['a restore is undone like an action', [restore, commit], '6', null],
    ['pruned operations are skipped', [op('9', 'undo', 'Old', '0'), commit], '1', '9'],
  ];
  it.each(cases)('%s', (_name, ops, undo, redo) => {
    const stacks = undoStacks(ops);
    expect(stacks.undo?.id ?? null).toBe(undo);
    expect(stacks.redo?.id ?? null).toBe(redo);
  });
});

describe('snapshots around actions', () => {
  it('keeps the state before a repository-changing action and ends it after', async () => {
    const h = await actionHarness();
    await h.tab.context.run(['commit', '-m', 'x'], 'Commit');
    const order = h.host.commands().filter((c) => c.startsWith('snapshot') || c === 'git_action');
    expect(order).toEqual(['snapshot_begin', 'git_action', 'snapshot_end', 'snapshot_list']);
    expect(h.host.argsOf('snapshot_begin')[0]).toMatchObject({ repo: '/w/repo', kind: 'action', label: 'Commit' });
  });

  it('does not run the action when the snapshot fails, and says why', async () => {
    const h = await actionHarness();
    h.host.fail('snapshot_begin', 'Could not save the state for undo, so nothing was changed: disk full');
    expect(await h.tab.context.run(['reset', '--hard'], 'Reset')).toBe(false);
    expect(h.vectors()).toEqual([]);
    expect(toasted(h.app)).toContainEqual(['error', 'Could not save the state for undo, so nothing was changed: disk full']);
  });

  it('takes none for fetches and pushes', async () => {
    const h = await actionHarness();
    await h.tab.context.runAll([['fetch', 'origin'], ['push', 'origin', 'refs/heads/main:refs/heads/main']]);
    expect(h.host.commands()).not.toContain('snapshot_begin');
  });

  it('tells the host when the action only moved refs, so the files are not read again', async () => {
    const h = await actionHarness();
    await h.tab.context.run(['branch', 'fresh'], 'Creating branch fresh');
    await h.tab.context.runAll([['tag', 'v1'], ['commit', '-m', 'x']], 'Tag and commit');
    expect(h.host.argsOf('snapshot_end').map((a) => a.refsOnly)).toEqual([true, false]);
  });

  it.each<[string, string[][], boolean]>([
    ['branch and tag', [['branch', '-D', 'old'], ['tag', '-d', 'v1']], true],
    ['a stash drop', [['stash', 'drop', 'stash@{0}']], true],
    ['a stash pop', [['stash', 'pop']], false],
    ['a switch', [['switch', 'main']], false],
    ['a fetch into a branch', [['fetch', 'origin', 'refs/heads/main:refs/heads/side']], true],
  ])('refs only: %s', (_, vectors, only) => {
    expect(refsOnly(vectors)).toBe(only);
  });

  it.each<[string, string[], boolean]>([
    ['a fetch of remote branches', ['fetch', '--all', '--prune'], false],
    ['a fetch into a local branch', ['fetch', 'origin', 'refs/heads/main:refs/heads/side'], true],
    ['a forced fetch into a local branch', ['fetch', 'origin', '+refs/heads/main:refs/heads/side'], true],
    ['a fetch into a remote branch', ['fetch', 'origin', 'refs/heads/main:refs/remotes/origin/main'], false],
    ['a pull', ['pull', '--no-rebase', 'origin', 'refs/heads/main'], true],
  ])('%s: snapshot %s', (_, vector, needed) => {
    expect(needsSnapshot([vector])).toBe(needed);
  });
});

// The actions that do not go through the runner alone are one operation each, named for the history.
describe('operations besides the runner', () => {
  const range: HistoryRange = { base: 'c9', commits: [{ hash: 'c1', subject: 'one', message: 'one\n', pushed: false }] };
  const conflicted = statusFixture({ conflicted: [{ path: 'a.txt', code: 'U', old_path: null }] });
  const tracking = overviewFixture({
    branches: [
      { name: 'main', upstream: 'origin/main', ahead: 0, behind: 1, hash: 'c0', current: true, elsewhere: false },
      { name: 'side', upstream: 'origin/side', ahead: 0, behind: 1, hash: 'c2', current: false, elsewhere: false },
    ],
    remote_branches: ['origin/main', 'origin/side'],
    remotes: ['origin'],
  });
  it.each<[string, (h: Harness) => Promise<unknown>, string, string[]]>([
    ['ignore', (h) => h.tab.tree.ignore(['*.log']), 'Ignore *.log', ['ignore_paths']],
    [
      'an interactive rebase',
      (h) => h.tab.history.run(range, [{ commit: range.commits[0], action: 'reword', message: 'new\n' }]),
      'Editing the history of main',
      ['rebase_interactive'],
    ],
    ['keeping one side of a conflict', (h) => h.tab.tree.resolveConflict(conflicted.conflicted[0], 'theirs'), 'Resolving a.txt', ['git_action', 'git_action']],
    ['pull', (h) => h.tab.remotes.pull(), 'Pulling origin/main into main', ['git_action']],
    ['bringing another branch up to its upstream', (h) => h.tab.remotes.pullBranch(tracking.branches[1]), 'Pulling origin/side into side', ['git_action']],
    ['tracking with LFS', (h) => h.tab.lfs.untrack('*.psd'), 'No longer tracking *.psd with Git LFS', ['git_action']],
  ])('%s', async (_, act, label, inner) => {
    const h = await actionHarness({ overview: tracking, status: conflicted });
    h.host.answer('ignore_paths', []);
    h.host.answer('rebase_interactive', { stopped: false });
    await act(h);
    const order = h.host.commands().filter((c) => c.startsWith('snapshot') || inner.includes(c));
    expect(order).toEqual(['snapshot_begin', ...inner, 'snapshot_end', 'snapshot_list']);
    expect(h.host.argsOf('snapshot_begin')).toEqual([{ repo: '/w/repo', kind: 'action', label, of: '' }]);
  });

  it('runs nothing when the snapshot fails, and says why', async () => {
    const h = await actionHarness({ status: conflicted });
    h.host.fail('snapshot_begin', 'Could not save the state for undo, so nothing was changed: disk full');
    h.host.answer('rebase_interactive', { stopped: false });
    expect(await h.tab.tree.ignore(['*.log'])).toBe(false);
    expect(await h.tab.tree.resolveConflict(conflicted.conflicted[0], 'ours')).toBe(false);
    expect(await h.tab.history.run(range, [{ commit: range.commits[0], action: 'drop', message: '' }])).toBe(false);
    expect(h.host.commands().filter((c) => ['ignore_paths', 'git_action', 'rebase_interactive', 'snapshot_end'].includes(c))).toEqual([]);
    expect(toasted(h.app).map(([, text]) => text)).toEqual(Array(3).fill('Could not save the state for undo, so nothing was changed: disk full'));
  });
});

describe('pruning', () => {
  const now = 1_800_000_000;
  const ops = (n: number, time = now) => Array.from({ length: n }, (_, i) => op(String(1000 + i), 'action', `A${i}`)).map((o) => ({ ...o, time }));
  it.each<[string, SnapshotOp[], boolean]>([
    ['none', [], false],
    ['as many as are kept', ops(snapshotKeep), false],
    ['one more than are kept', ops(snapshotKeep + 1), true],
    ['one older than thirty days', [...ops(3), ...ops(1, now - 31 * 24 * 3600)], true],
    ['twenty-nine days old', ops(3, now - 29 * 24 * 3600), false],
  ])('is due: %s', (_, list, due) => {
    expect(pruneDue(list, now)).toBe(due);
  });

  it('asks the host to prune in the background when the list is over its limit, then reads it again', async () => {
    const h = await actionHarness();
    let pruned = false;
    h.host.answer('snapshot_list', () => ops(pruned ? snapshotKeep : snapshotKeep + 1, Date.now() / 1000));
    h.host.answer('snapshot_prune', () => {
      pruned = true;
      return null;
    });
    await h.tab.undo.load();
    expect(h.tab.undo.ops).toHaveLength(snapshotKeep + 1);
    await h.tab.undo.pruning;
    expect(h.tab.undo.ops).toHaveLength(snapshotKeep);
    expect(h.host.commands().filter((c) => c.startsWith('snapshot'))).toEqual(['snapshot_list', 'snapshot_prune', 'snapshot_list']);
  });

  it('only warns when pruning fails', async () => {
    const h = await actionHarness();
    h.host.answer('snapshot_list', () => ops(snapshotKeep + 1, Date.now() / 1000));
    h.host.fail('snapshot_prune', 'cannot lock ref');
    await h.tab.undo.load();
    await h.tab.undo.pruning;
    expect(h.tab.undo.ops).toHaveLength(snapshotKeep + 1);
    expect(h.app.log.entries.map((e) => e.text)).toContain('cannot lock ref');
    expect(toasted(h.app)).toEqual([]);
  });
});

describe('UndoModel', () => {
  const commit: SnapshotOp = { id: '1', kind: 'action', label: 'Commit', of: '', time: 1, ended: true, files: 1, refs: ['main'] };

  it('undoes the newest action, asking first when the repository changed outside', async () => {
    const h = await actionHarness();
    h.host.answer('snapshot_list', [commit]);
    await h.tab.undo.load();
    expect(h.tab.undo.stacks.undo?.label).toBe('Commit');
    h.host.answer('snapshot_restore', ({ force }) =>
      force ? { restored: true, id: '2', overwritten: [] } : { restored: false, id: '', overwritten: ['b.txt'] },
    );
    expect(await h.tab.undo.undo()).toBe(true);
    expect(h.questions.asked[0].message).toContain('b.txt');
    expect(h.host.argsOf('snapshot_restore').map((a) => [a.target, a.kind, a.of, a.force])).toEqual([
      ['1', 'undo', '1', false],
      ['1', 'undo', '1', true],
    ]);
    expect(toasted(h.app)).toContainEqual(['info', 'Undone: Commit']);
  });

  it('changes nothing when the question is cancelled', async () => {
    const h = await actionHarness();
    h.host.answer('snapshot_list', [commit]);
    await h.tab.undo.load();
    h.questions.respond = cancel;
    h.host.answer('snapshot_restore', { restored: false, id: '', overwritten: ['main'] });
    expect(await h.tab.undo.undo()).toBe(false);
    expect(h.host.argsOf('snapshot_restore')).toHaveLength(1);
  });
});
