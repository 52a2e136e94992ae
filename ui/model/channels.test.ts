import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { ChannelReceiver, ChannelRegistry, EventHub, receiveBatch } from './channels';
import { Channel } from './transport';

/** A deterministic shuffle, so a failure names its seed. */
function shuffled<T>(items: T[], seed: number): T[] {
  const out = [...items];
  let s = seed;
  for (let i = out.length - 1; i > 0; i--) {
    s = (s * 1103515245 + 12345) % 2147483648;
    const j = s % (i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

describe('ChannelReceiver', () => {
  it.each([1, 2, 3, 4, 5])('releases shuffled messages in index order (seed %i)', (seed) => {
    const got: unknown[] = [];
    const receiver = new ChannelReceiver((m) => got.push(m));
    const indexes = shuffled([...Array(300).keys()], seed);
    for (const i of indexes) receiver.push(i, `line ${i}`);
    receiver.end(300);
    expect(got).toEqual([...Array(300).keys()].map((i) => `line ${i}`));
    expect(receiver.done).toBe(true);
  });

  it('holds early messages back until the missing one arrives', () => {
    const got: unknown[] = [];
    const receiver = new ChannelReceiver((m) => got.push(m));
    receiver.push(2, 'c');
    receiver.push(1, 'b');
    expect(got).toEqual([]);
    expect(receiver.holding).toBe(2);
    receiver.push(0, 'a');
    expect(got).toEqual(['a', 'b', 'c']);
    expect(receiver.holding).toBe(0);
  });

  it('drops duplicates, negative or fractional indexes and anything past the end marker', () => {
    const got: unknown[] = [];
    const receiver = new ChannelReceiver((m) => got.push(m));
    receiver.push(0, 'a');
    receiver.push(0, 'again');
    receiver.push(-1, 'negative');
    receiver.push(1.5, 'fraction');
    receiver.push(3, 'past the end');
    receiver.end(2);
    receiver.push(1, 'b');
    receiver.push(2, 'also past the end');
    expect(got).toEqual(['a', 'b']);
    expect(receiver.done).toBe(true);
  });

  it('is not done at the end marker while messages before it are missing', async () => {
    const got: unknown[] = [];
    const receiver = new ChannelReceiver((m) => got.push(m));
    receiver.push(1, 'b');
    receiver.end(2);
    expect(receiver.done).toBe(false);
    let settled = false;
    const wait = receiver.whenReleased(2).then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    receiver.push(0, 'a');
    await wait;
    expect(got).toEqual(['a', 'b']);
  });

  it('keeps releasing when a handler throws', () => {
    const got: unknown[] = [];
    const errors = console.error;
    console.error = () => {};
    try {
      const receiver = new ChannelReceiver((m) => {
        if (m === 'bad') throw new Error('handler failed');
        got.push(m);
      });
      receiver.push(1, 'after');
      receiver.push(0, 'bad');
      expect(got).toEqual(['after']);
      expect(receiver.released).toBe(2);
    } finally {
      console.error = errors;
    }
  });

  it('lets waiters go when the connection is abandoned', async () => {
    const receiver = new ChannelReceiver(() => {});
    const wait = receiver.whenReleased(5);
    receiver.abandon();
    await expect(wait).resolves.toBeUndefined();
  });
});

describe('ChannelRegistry', () => {
  it('routes envelopes to the channels of a call and settles on the counts of the reply', async () => {
    const registry = new ChannelRegistry();
    const events = new EventHub();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const first = new Channel((m) => a.push(m));
    const second = new Channel((m) => b.push(m));
    const channels = registry.attach({ repo: '/r', progress: first, output: second });
    expect(channels).toEqual([first, second]);

    receiveBatch(
      [
        { c: second.id, i: 0, m: 'x' },
        { c: first.id, i: 1, m: 'two' },
        { c: 999, i: 0, m: 'unknown channel' },
      ],
      registry,
      events,
    );
    let settled = false;
    const settle = registry
      .settle(channels, { [first.id]: 2, [second.id]: 1 })
      .then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    receiveBatch({ c: first.id, i: 0, m: 'one' }, registry, events);
    await settle;
    expect(a).toEqual(['one', 'two']);
    expect(b).toEqual(['x']);
    expect(registry.size).toBe(0);
  });

  it('hands events to their listeners and reports the socket id', () => {
    const registry = new ChannelRegistry();
    const events = new EventHub();
    const seen: unknown[] = [];
    const off = events.on('drop', (v) => seen.push(v));
    expect(receiveBatch([{ ev: 'drop', v: ['/a'] }, { socket: 4 }], registry, events)).toBe(4);
    off();
    receiveBatch([{ ev: 'drop', v: ['/b'] }], registry, events);
    expect(seen).toEqual([['/a']]);
  });
});

describe('ChannelReceiver properties', () => {
  it('releases exactly 0..n-1 in order, whatever the arrival order, repeats and end marker position', () => {
    fc.assert(
      fc.property(
        fc.integer({ min: 0, max: 40 }).chain((n) =>
          fc.record({
            n: fc.constant(n),
            arrivals: fc.shuffledSubarray([...Array(n).keys(), ...Array(n).keys()], { minLength: 0 }),
            endAt: fc.integer({ min: 0, max: 2 * n }),
          }),
        ),
        ({ n, arrivals, endAt }) => {
          // Every index arrives at least once: missing ones come last, as a late transport would.
          const order = [...arrivals, ...[...Array(n).keys()].filter((i) => !arrivals.includes(i))];
          const got: unknown[] = [];
          const receiver = new ChannelReceiver((m) => got.push(m));
          order.forEach((index, k) => {
            if (k === endAt) receiver.end(n);
            receiver.push(index, `m${index}`);
          });
          receiver.end(n);
          receiver.push(n, 'past the end');
          expect(got).toEqual([...Array(n).keys()].map((i) => `m${i}`));
          expect(receiver.done).toBe(true);
          expect(receiver.holding).toBe(0);
        },
      ),
    );
  });

  it('ignores indexes and counts that are not whole numbers from 0', () => {
    const bad = fc.oneof(
      fc.double().filter((d) => !Number.isInteger(d)),
      fc.integer({ min: -5, max: -1 }),
      fc.constantFrom(Number.MAX_SAFE_INTEGER + 2, Infinity, NaN),
    );
    fc.assert(
      fc.property(fc.array(bad), (values) => {
        const got: unknown[] = [];
        const receiver = new ChannelReceiver((m) => got.push(m));
        for (const v of values) {
          receiver.push(v, 'x');
          receiver.end(v);
        }
        receiver.push(0, 'first');
        expect(got).toEqual(['first']);
        expect(receiver.done).toBe(false);
      }),
    );
  });
});
