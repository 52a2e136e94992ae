import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { capLabels, parseRefs, remoteRef, type RefLabel } from './refs';

const head = (name: string, synced = false): RefLabel => ({ name, kind: 'head', synced });
const tag = (name: string): RefLabel => ({ name, kind: 'tag', synced: false });
const branch = (name: string, synced = false): RefLabel => ({ name, kind: 'branch', synced });
const remote = (name: string): RefLabel => ({ name, kind: 'remote', synced: false });

describe('parseRefs', () => {
  const remotes = ['origin', 'upstream'];
  it.each([
    ['HEAD -> main, origin/main, origin/HEAD, tag: release-2', remotes, [head('main', true), tag('release-2')]],
    ['feature, upstream/feature, origin/dev', remotes, [branch('feature', true), remote('origin/dev')]],
    ['HEAD', remotes, []],
    ['', remotes, []],
    ['origin/dev', [], [branch('origin/dev')]],
    // remote labels come after the local ones, in text order
    ['origin/b, tag: v1, a, origin/a', remotes, [tag('v1'), branch('a', true), remote('origin/b')]],
    // a remote name must be followed by "/" to count
    ['originals, origin', remotes, [branch('originals'), branch('origin')]],
    // a local branch named team/x looks like a branch x of the remote team
    ['team/x', ['team'], [remote('team/x')]],
    ['x, team/x', ['team'], [branch('x', true)]],
    // a remote whose name contains "/": the longest remote name that fits is the remote
    ['x, team/a/x', ['team/a'], [branch('x', true)]],
    ['a/x, team/a/x', ['team/a'], [branch('a/x'), remote('team/a/x')]],
    ['x, a/x, team/a/x', ['team', 'team/a'], [branch('x', true), branch('a/x')]],
  ] as [string, string[], RefLabel[]][])('%j with remotes %j', (refs, known, want) => {
    expect(parseRefs(refs, known)).toEqual(want);
  });

  it('treats an absent text as no labels', () => {
    expect(parseRefs(undefined, ['origin'])).toEqual([]);
    expect(parseRefs(null, ['origin'])).toEqual([]);
  });
});

describe('parseRefs properties', () => {
  // Ref names as git allows them: no spaces or commas, never empty.
  const refName = fc.stringMatching(/^[A-Za-z0-9._-]+(\/[A-Za-z0-9._-]+)*$/);
  const item = fc.oneof(
    refName,
    refName.map((n) => `tag: ${n}`),
    refName.map((n) => `HEAD -> ${n}`),
    fc.constant('HEAD'),
    fc.tuple(fc.constantFrom('origin', 'up/stream'), refName).map(([r, n]) => `${r}/${n}`),
  );
  const remotes = fc.subarray(['origin', 'up/stream', 'other']);

  it('labels only names of the text, each item at most once, locals before remotes', () => {
    fc.assert(
      fc.property(fc.array(item, { maxLength: 8 }), remotes, (items, known) => {
        const labels = parseRefs(items.join(', '), known);
        expect(labels.length).toBeLessThanOrEqual(items.length);
        for (const l of labels) {
          const source = l.kind === 'tag' ? `tag: ${l.name}` : l.kind === 'head' ? `HEAD -> ${l.name}` : l.name;
          expect(items).toContain(source);
          expect(l.synced && l.kind !== 'head' && l.kind !== 'branch').toBe(false);
        }
        const firstRemote = labels.findIndex((l) => l.kind === 'remote');
        if (firstRemote >= 0) expect(labels.slice(firstRemote).every((l) => l.kind === 'remote')).toBe(true);
        expect(labels.some((l) => l.name.endsWith('/HEAD') && l.kind === 'remote')).toBe(false);
      }),
    );
  });

  it('never throws, whatever the text', () => {
    fc.assert(
      fc.property(fc.string(), fc.array(fc.string(), { maxLength: 3 }), (text, known) => {
        expect(Array.isArray(parseRefs(text, known))).toBe(true);
      }),
    );
  });
});

// The one rule for splitting a remote branch name: the longest remote name that fits.
describe('remoteRef', () => {
  it.each<[string | null, string[], ReturnType<typeof remoteRef>]>([
    ['origin/main', ['origin'], { remote: 'origin', branch: 'main' }],
    ['origin/feature/x', ['origin'], { remote: 'origin', branch: 'feature/x' }],
    ['team/a/main', ['team', 'team/a'], { remote: 'team/a', branch: 'main' }],
    ['upstream/main', ['origin'], null],
    ['origin', ['origin'], null],
    ['', ['origin'], null],
    [null, ['origin'], null],
  ])('%s', (ref, remotes, expected) => {
    expect(remoteRef(ref, remotes)).toEqual(expected);
  });
});

describe('capLabels', () => {
  const labels = (n: number): RefLabel[] => Array.from({ length: n }, (_, i) => ({ name: `t${i}`, kind: 'tag', synced: false }));
  it.each([
    [0, 0, 0],
    [5, 5, 0],
    // "+1 more" would hide one badge behind another: the sixth is drawn instead.
    [6, 6, 0],
    [7, 5, 2],
    [3000, 5, 2995],
  ])('%i labels: %i badges and %i more', (count, shown, more) => {
    const capped = capLabels(labels(count));
    expect(capped.shown).toEqual(labels(count).slice(0, shown));
    expect(capped.more).toBe(more);
  });
});
