import { describe, expect, it } from 'vitest';
import type { ConflictInfo, RepoState } from '../../model/records';
import { setLanguage } from '../../strings';
import { sideTitles } from './conflict';

const side = (name: string) => ({ name, time: null, commit: null, size: 1 });
const info = (theirs: string, incoming: ConflictInfo['incoming']): ConflictInfo => ({ ours: side('HEAD'), theirs: side(theirs), diff: '', incoming });
const fix = { hash: 'abc1234', subject: 'Fix the parser', branches: ['feature/login'] };

describe('sideTitles', () => {
  it.each<[string, RepoState | null, ConflictInfo, string, string]>([
    ['a merge names the branch', 'merge', info('MERGE_HEAD', fix), 'Current: main', 'Incoming: feature/login'],
    ['a merge of a bare commit names the commit', 'merge', info('MERGE_HEAD', { ...fix, branches: [] }), 'Current: main', 'Incoming: Fix the parser (abc1234)'],
    ['a rebase names the commit replayed', 'rebase', info('REBASE_HEAD', fix), 'Current: main', 'Incoming: Fix the parser (abc1234)'],
    ['a cherry-pick names the commit picked', 'cherry-pick', info('CHERRY_PICK_HEAD', fix), 'Current: main', 'Incoming: Fix the parser (abc1234)'],
    ['a stash that did not apply', null, info('MERGE_HEAD', null), 'Updated upstream', 'Stashed changes'],
    ['an older host without the commit', 'revert', info('REVERT_HEAD', undefined), 'Current: main', 'Incoming: REVERT_HEAD'],
  ])('%s', (_, state, conflict, ours, theirs) => {
    setLanguage('en');
    expect(sideTitles(state, 'main', conflict)).toEqual({ ours, theirs });
  });
});
