import { describe, expect, it } from 'vitest';
import { undoStacks, type SnapshotOp } from './undo';
import { actionHarness, toasted } from './testing/action-harness';
import { cancel } from './testing/questions';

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
