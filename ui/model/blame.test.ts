import { describe, expect, it } from 'vitest';
import {
  agePercent,
  BlameLines,
  blockAt,
  lineText,
  notCommittedHash,
  stepBlock,
  walkBackTarget,
  type BlameRange,
} from './blame';
import { actionHarness } from './testing/action-harness';
import type { HostCommands } from './host';

const a = 'a'.repeat(40);
const b = 'b'.repeat(40);

function range(hash: string, line: number, count: number, extra: Partial<BlameRange> = {}): BlameRange {
  return { hash, orig: line, line, count, path: 'f.txt', previous: null, previousPath: null, commit: null, ...extra };
}

const info = (time: number, summary = 's') => ({ author: 'Ada', email: 'a@x', time, tz: '+0000', summary, boundary: false });

describe('blame lines', () => {
  it('groups consecutive lines of one commit into blocks as ranges arrive in any order', () => {
    const lines = new BlameLines(['1', '2', '3', '4', '5', '6']);
    const shape = () => lines.blocks().map((x) => `${x.start}-${x.end}:${x.hash?.[0] ?? '-'}`);
    expect(shape()).toEqual(['0-6:-']);
    lines.add([range(b, 5, 2, { commit: info(20) })]);
    expect(shape()).toEqual(['0-4:-', '4-6:b']);
    // Two ranges of one commit next to each other are one block.
    lines.add([range(a, 1, 2, { commit: info(10) }), range(a, 3, 1), range(b, 4, 1)]);
    expect(shape()).toEqual(['0-3:a', '3-6:b']);
    expect(lines.attributed).toBe(6);
    expect(lines.commitOf(a)?.time).toBe(10);
    expect(lines.rangeOf(2)?.line).toBe(3);
    expect(lines.timeSpan()).toEqual({ oldest: 10, newest: 20 });
  });

  it('ignores ranges past the end of the text', () => {
    const lines = new BlameLines(['only']);
    lines.add([range(a, 1, 5), range(b, 9, 1)]);
    expect(lines.attributed).toBe(1);
    expect(lines.blocks()).toHaveLength(1);
  });

  it('finds the block of a line', () => {
    const blocks = [
      { start: 0, end: 3, hash: a, range: 0 },
      { start: 3, end: 4, hash: b, range: 1 },
      { start: 4, end: 9, hash: a, range: 2 },
    ];
    expect([0, 2, 3, 4, 8, 9, -1].map((line) => blockAt(blocks, line))).toEqual([0, 0, 1, 2, 2, -1, -1]);
    expect(blockAt([], 0)).toBe(-1);
  });

  it.each([
    [-1, 5, 1, 0],
    [-1, 5, -1, 4],
    [0, 5, -1, 0],
    [4, 5, 1, 4],
    [2, 5, 1, 3],
    [0, 0, 1, -1],
  ])('steps from block %i of %i by %i to %i', (index, count, step, expected) => {
    expect(stepBlock(index, count, step)).toBe(expected);
  });

  it.each([
    [10, 10, 20, undefined, 0],
    [20, 10, 20, undefined, 100],
    [15, 10, 20, undefined, 50],
    [5, 10, 20, undefined, 0],
    [7, 7, 7, undefined, 100],
    [0, 10, 20, notCommittedHash, 100],
  ])('age of time %i within %i..%i', (time, oldest, newest, hash, expected) => {
    expect(agePercent(time, { oldest, newest }, hash)).toBe(expected);
  });

  it('walks back to the previous commit at its own path', () => {
    expect(walkBackTarget(range(a, 1, 1, { previous: b, previousPath: 'old.txt' }))).toEqual({ rev: b, path: 'old.txt' });
    expect(walkBackTarget(range(a, 1, 1))).toBeNull();
    expect(walkBackTarget(null)).toBeNull();
  });

  it.each([
    ['plain', 'plain'],
    ['crlf\r', 'crlf'],
    ['caf\u0000E9', 'caf\\xE9'],
  ])('draws %j as %j', (line, shown) => {
    expect(lineText(line)).toBe(shown);
  });
});

describe('the blame model', () => {
  it('ends git when the view closes mid-run, and a cancelled run shows no failure', async () => {
    const { tab, host } = await actionHarness();
    let reject: (text: string) => void = () => {};
    host.answer('cancel', () => {
      reject('Cancelled');
      return null;
    });
    host.answer('blame', () => new Promise((_, no) => (reject = no)) as never);
    const run = tab.openBlame('f.txt');
    const blame = tab.blame!;
    blame.stop();
    await run;
    expect(host.argsOf('cancel')).toHaveLength(1);
    expect(blame.error).toBeNull();
    expect(blame.running).toBe(false);
  });

  type BlameArgs = HostCommands['blame']['args'];

  it('fills in lines as records arrive, walks back and comes back, and re-runs with options', async () => {
    const { tab, host } = await actionHarness();
    const calls: BlameArgs[] = [];
    host.answer('blame', (args) => {
      calls.push(args);
      args.lines.onmessage({ text: ['x', 'y'] });
      args.lines.onmessage({
        records: [range(a, 1, 1, { commit: info(10) }), range(b, 2, 1, { commit: info(20), previous: a, previousPath: 'old.txt' })],
      });
      return { lines: 2 };
    });
    await tab.openBlame('f.txt');
    const blame = tab.blame!;
    expect(blame.lines?.attributed).toBe(2);
    expect(blame.blocks.map((x) => x.hash)).toEqual([a, b]);
    expect(blame.running).toBe(false);

    blame.choose(1);
    expect(tab.selected).toBe(b);
    expect(blame.canWalkBack).toBe(true);
    await blame.walkBack();
    expect(blame.target).toEqual({ path: 'old.txt', rev: a });
    expect(blame.trail).toHaveLength(1);
    await blame.back();
    expect(blame.target).toEqual({ path: 'f.txt', rev: null });
    await blame.setIgnoreWhitespace(true);
    await blame.setDetectMoves(true);
    expect(calls.map((c) => [c.path, c.rev, c.ignoreWhitespace, c.detectMoves])).toEqual([
      ['f.txt', null, false, false],
      ['old.txt', a, false, false],
      ['f.txt', null, false, false],
      ['f.txt', null, true, false],
      ['f.txt', null, true, true],
    ]);
    tab.closeBlame();
    expect(tab.blame).toBeNull();
    // Every run had finished: nothing was cancelled.
    expect(host.argsOf('cancel')).toEqual([]);
  });

  it('shows the failure text and drops what an older run sends late', async () => {
    const { tab, host } = await actionHarness();
    let late: ((m: unknown) => void) | null = null;
    host.answer('blame', (args) => {
      if (args.path === 'slow.txt') {
        late = args.lines.onmessage as (m: unknown) => void;
        return new Promise(() => {}) as never;
      }
      return Promise.reject('image.png is a binary file; blame shows text files only') as never;
    });
    host.answer('cancel', null);
    void tab.openBlame('slow.txt');
    const first = tab.blame!;
    const slowKey = host.argsOf('blame')[0].cancel;
    await tab.openBlame('image.png');
    expect(tab.blame?.error).toBe('image.png is a binary file; blame shows text files only');
    // The older run's git was told to end.
    expect(host.argsOf('cancel')).toEqual([{ id: slowKey.id }]);
    late!({ text: ['stale'] });
    expect(first.lines).toBeNull();
    expect(tab.blame?.lines).toBeNull();
  });

  it('does not select lines not yet committed in the history', async () => {
    const { tab, host } = await actionHarness();
    host.answer('blame', (args) => {
      args.lines.onmessage({ text: ['x'] });
      args.lines.onmessage({ records: [range(notCommittedHash, 1, 1, { commit: info(30) })] });
      return { lines: 1 };
    });
    await tab.openBlame('f.txt');
    tab.selected = null;
    tab.blame!.choose(0);
    expect(tab.selected).toBeNull();
    expect(tab.blame!.canWalkBack).toBe(false);
  });
});
