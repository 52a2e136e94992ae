import { afterEach, describe, expect, it } from 'vitest';
import { describeGraphRow, type GraphFacts } from './graph-description';
import { setLanguage } from '../../strings';
import type { RefLabel } from '../../model/refs';

afterEach(() => setLanguage('en'));

const label = (name: string, kind: RefLabel['kind'] = 'branch'): RefLabel => ({ name, kind, synced: false });

describe('describeGraphRow', () => {
  it.each<[string, GraphFacts, string]>([
    ['a plain commit on a named line', { labels: [], lineNames: ['main'] }, 'On the line of main'],
    ['a commit on a line without a name', { labels: [], lineNames: undefined }, ''],
    ['the tip of its own line', { labels: [label('main', 'head'), label('origin/main', 'remote')], lineNames: ['main', 'origin/main'] }, 'Tip of main, origin/main'],
    ['a tip of another branch on the line of main', { labels: [label('topic')], lineNames: ['main'] }, 'Tip of topic. On the line of main'],
    ['tags', { labels: [label('v1', 'tag'), label('v1.0', 'tag')], lineNames: ['main'] }, 'Tagged v1, v1.0. On the line of main'],
    ['a merge whose other line is named', { labels: [], lineNames: ['main'], mergedNames: ['feature'], mergedHash: 'abcdef0123' }, 'Merge of feature into main'],
    ['a merge whose other parent is not loaded', { labels: [], lineNames: ['main'], mergedNames: null, mergedHash: 'abcdef0123' }, 'Merge of abcdef0 into main'],
    ['a merge at a tip', { labels: [label('main', 'head')], lineNames: undefined, mergedNames: ['x'], mergedHash: 'abcdef0123' }, 'Tip of main. Merge of x into main'],
  ])('%s', (_, facts, text) => {
    expect(describeGraphRow(facts)).toBe(text);
  });

  it('speaks the UI language', () => {
    setLanguage('ru');
    expect(describeGraphRow({ labels: [], lineNames: ['main'], mergedNames: ['feature'], mergedHash: 'abc' })).toBe('Слияние feature в main');
  });
});
