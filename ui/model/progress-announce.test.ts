import { describe, expect, it } from 'vitest';
import { ProgressAnnouncer } from './progress-announce';

describe('ProgressAnnouncer', () => {
  it('says the start, each quarter once (across git phases) and the end', () => {
    const announcer = new ProgressAnnouncer();
    const key = {};
    const at = (percent: number | null, done = false) => announcer.next({ key, label: 'Fetching', percent, done });
    const said = [at(null), at(3), at(10), at(26), at(27), at(49), at(100), at(0), at(30), at(80), at(99), at(100, true), at(100, true)];
    expect(said).toEqual([
      'Fetching: started',
      null,
      null,
      'Fetching: 25%',
      null,
      null,
      'Fetching: 75%',
      null,
      null,
      null,
      null,
      'Fetching: done',
      null,
    ]);
  });

  it('starts again for a new action and stays quiet when one disappears unfinished', () => {
    const announcer = new ProgressAnnouncer();
    const first = {};
    expect(announcer.next({ key: first, label: 'Pushing', percent: 60, done: false })).toBe('Pushing: started');
    expect(announcer.next({ key: first, label: 'Pushing', percent: 60, done: false })).toBe('Pushing: 50%');
    expect(announcer.next(null)).toBeNull();
    expect(announcer.next({ key: {}, label: 'Pulling', percent: null, done: false })).toBe('Pulling: started');
    expect(announcer.next({ key: {}, label: 'Cloning', percent: 100, done: true })).toBe('Cloning: done');
  });
});
