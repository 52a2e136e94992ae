import { describe, expect, it } from 'vitest';
import { Latest } from './latest.svelte';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const state = <T>(l: Latest<T>) => ({ value: l.value, error: l.error, loading: l.loading });

describe('Latest', () => {
  it('stores an answer, and is loading while it is on its way', async () => {
    const latest = new Latest<string>();
    const answer = deferred<string>();
    const done = latest.load(() => answer.promise);
    expect(state(latest)).toEqual({ value: null, error: null, loading: true });
    answer.resolve('a');
    await done;
    expect(state(latest)).toEqual({ value: 'a', error: null, loading: false });
  });

  it('keeps the newer answer when the older one arrives last', async () => {
    const latest = new Latest<string>();
    const [older, newer] = [deferred<string>(), deferred<string>()];
    const stored: string[] = [];
    const first = latest.load(() => older.promise, (v) => stored.push(v));
    const second = latest.load(() => newer.promise, (v) => stored.push(v));
    newer.resolve('new');
    await second;
    older.resolve('old');
    await first;
    expect([latest.value, stored, latest.loading]).toEqual(['new', ['new'], false]);
  });

  it('keeps the shown value while a newer request is on its way, and the loading flag until it ends', async () => {
    const latest = new Latest<string>();
    await latest.load(async () => 'a');
    const [older, newer] = [deferred<string>(), deferred<string>()];
    const first = latest.load(() => older.promise);
    void latest.load(() => newer.promise);
    older.resolve('b');
    await first;
    expect(state(latest)).toEqual({ value: 'a', error: null, loading: true });
  });

  it.each([
    ['the newest failure counts: told once, value kept', true, ['fatal: bad object'], { value: 'a', error: 'fatal: bad object', loading: false }],
    ['a stale failure is dropped', false, [], { value: 'a', error: null, loading: true }],
  ])('%s', async (_, newest, told, expected) => {
    const errors: string[] = [];
    const latest = new Latest<string>((text) => errors.push(text));
    await latest.load(async () => 'a');
    const failing = latest.load(() => Promise.reject('fatal: bad object'));
    if (!newest) void latest.load(() => new Promise<string>(() => {}));
    await failing;
    expect([errors, state(latest)]).toEqual([told, expected]);
  });

  it('clears the error with the next answer', async () => {
    const latest = new Latest<string>();
    await latest.load(() => Promise.reject(new Error('gone')));
    expect(latest.error).toBe('gone');
    await latest.load(async () => 'b');
    expect(state(latest)).toEqual({ value: 'b', error: null, loading: false });
  });

  it('clear drops the value and any answer still on its way', async () => {
    const latest = new Latest<string>();
    await latest.load(async () => 'a');
    const answer = deferred<string>();
    const pending = latest.load(() => answer.promise);
    latest.clear();
    answer.resolve('late');
    await pending;
    expect(state(latest)).toEqual({ value: null, error: null, loading: false });
  });
});
