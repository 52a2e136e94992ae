import { describe, expect, it } from 'vitest';
import {
  buildPlan,
  dropRows,
  editsMessage,
  fixupRows,
  initialRows,
  moveRow,
  planProblem,
  rewordRows,
  rewritesPushed,
  rowProblem,
  setAction,
  setMessage,
  squashIntoParentRows,
  swapRows,
  type EditAction,
  type EditRow,
  type HistoryRange,
} from './history-edit';

const hash = (c: string) => c.repeat(40);
const range = (pushed = 0): HistoryRange => ({
  base: hash('0'),
  commits: ['a', 'b', 'c', 'd'].map((c, i) => ({
    hash: hash(c),
    subject: `add ${c}`,
    message: `add ${c}\n\nwhy ${c}`,
    pushed: i < pushed,
  })),
});

/** Rows with the given actions, in the range's order. */
function withActions(actions: EditAction[], r = range()): EditRow[] {
  return actions.reduce((rows, action, i) => setAction(rows, i, action), initialRows(r));
}

const letters = (rows: EditRow[]) => rows.map((r) => r.commit.subject.slice(4)).join('');

describe('history edit rows', () => {
  it('start as picks oldest first, and an unchanged plan cannot start', () => {
    const rows = initialRows(range());
    expect(letters(rows)).toBe('abcd');
    expect(rows.every((r) => r.action === 'pick')).toBe(true);
    expect(planProblem(rows, range())).toBe('edit.unchanged');
  });

  it.each([
    [['squash', 'pick', 'pick', 'pick'], 0, 'edit.nothingBefore'],
    [['drop', 'fixup', 'pick', 'pick'], 1, 'edit.nothingBefore'],
    [['pick', 'squash', 'pick', 'pick'], 1, null],
    [['drop', 'drop', 'drop', 'drop'], 0, null],
  ] as [EditAction[], number, string | null][])('explain why a row cannot stay: %j', (actions, index, problem) => {
    expect(rowProblem(withActions(actions), index)).toBe(problem);
  });

  it.each([
    // Only a reword and the last squash of a run edit a message.
    [['pick', 'reword', 'pick', 'pick'], [false, true, false, false]],
    [['pick', 'squash', 'squash', 'pick'], [false, false, true, false]],
    [['pick', 'squash', 'fixup', 'squash'], [false, false, false, true]],
    [['pick', 'squash', 'drop', 'fixup'], [false, true, false, false]],
  ] as [EditAction[], boolean[]][])('edit the message where the result needs one: %j', (actions, shown) => {
    const rows = withActions(actions);
    expect(rows.map((_, i) => editsMessage(rows, i))).toEqual(shown);
  });

  it('join the messages of a run of squashes into its last one', () => {
    const rows = withActions(['pick', 'squash', 'squash', 'pick']);
    expect(rows[2].message).toBe('add a\n\nwhy a\n\nadd b\n\nwhy b\n\nadd c\n\nwhy c');
    // A reworded commit gives its new message to the joined one.
    const reworded = setAction(setMessage(setAction(initialRows(range()), 0, 'reword'), 0, 'Neu ä'), 1, 'squash');
    expect(reworded[1].message).toBe('Neu ä\n\nadd b\n\nwhy b');
  });

  it('reorder with Alt+Up and Alt+Down and stay put at either end', () => {
    const rows = initialRows(range());
    expect(letters(moveRow(rows, 2, -1))).toBe('acbd');
    expect(letters(moveRow(rows, 1, 1))).toBe('acbd');
    expect(letters(moveRow(rows, 0, -1))).toBe('abcd');
    expect(letters(moveRow(rows, 3, 1))).toBe('abcd');
    expect(letters(moveRow(rows, 3, -3))).toBe('dabc');
    expect(planProblem(moveRow(rows, 2, -1), range())).toBeNull();
  });

  it('build the plan: each step with its message, none for the rest', () => {
    let rows = withActions(['pick', 'squash', 'drop', 'pick']);
    rows = setMessage(rows, 1, 'a und b\n\nÜber alles');
    rows = moveRow(rows, 3, -3);
    rows = setAction(rows, 0, 'reword');
    rows = setMessage(rows, 0, 'd zuerst');
    expect(buildPlan(rows, range())).toEqual({
      base: hash('0'),
      steps: [`reword ${hash('d')}`, `pick ${hash('a')}`, `squash ${hash('b')}`, `drop ${hash('c')}`],
      messages: ['d zuerst', '', 'a und b\n\nÜber alles', ''],
    });
    const fromRoot = { ...range(), base: null };
    expect(buildPlan(initialRows(fromRoot), fromRoot).base).toBe('');
  });

  it('an empty message is refused', () => {
    const rows = setMessage(withActions(['pick', 'reword', 'pick', 'pick']), 1, '  \n');
    expect(planProblem(rows, range())).toBe('edit.emptyMessage');
  });

  it.each([
    [0, ['pick', 'pick', 'pick', 'drop'], false],
    [3, ['pick', 'pick', 'pick', 'drop'], false],
    [4, ['pick', 'pick', 'pick', 'drop'], true],
    [2, ['pick', 'reword', 'pick', 'pick'], true],
    [1, ['reword', 'pick', 'pick', 'pick'], true],
  ] as [number, EditAction[], boolean][])('warn when %i pushed commits are rewritten by %j', (pushed, actions, warned) => {
    expect(rewritesPushed(withActions(actions, range(pushed)), range(pushed))).toBe(warned);
  });
});

describe('one-step edits', () => {
  const steps = (rows: EditRow[]) => buildPlan(rows, range()).steps.map((s) => s.split(' ')[0] + ' ' + s.slice(-1));

  it.each([
    ['reword', rewordRows, ['reword a', 'pick b', 'pick c', 'pick d']],
    ['squash into parent', squashIntoParentRows, ['pick a', 'squash b', 'pick c', 'pick d']],
    ['drop', dropRows, ['drop a', 'pick b', 'pick c', 'pick d']],
    ['move', swapRows, ['pick b', 'pick a', 'pick c', 'pick d']],
    ['fixup into the oldest', fixupRows, ['pick a', 'fixup d', 'pick b', 'pick c']],
  ] as [string, (r: HistoryRange) => EditRow[], string[]][])('%s', (_, make, expected) => {
    const rows = make(range());
    expect(steps(rows)).toEqual(expected);
    expect(rows.every((_, i) => rowProblem(rows, i) === null)).toBe(true);
  });

  it('squash into parent keeps both messages', () => {
    expect(buildPlan(squashIntoParentRows(range()), range()).messages[1]).toBe('add a\n\nwhy a\n\nadd b\n\nwhy b');
  });

  it('fixup of a commit right after its target', () => {
    const two = { ...range(), commits: range().commits.slice(0, 2) };
    expect(buildPlan(fixupRows(two), two).steps).toEqual([`pick ${hash('a')}`, `fixup ${hash('b')}`]);
  });
});
