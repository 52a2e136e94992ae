import { describe, expect, it } from 'vitest';
import {
  checkoutVector,
  deleteBranchVector,
  mergeVector,
  newBranchVector,
  rebaseVector,
  renameVector,
  setUpstreamVector,
  trackVector,
  unsetUpstreamVector,
} from './branches';
import { deleteRemoteBranchVector, fetchLocalVectors, pullBranchVector, pullVector, pushVector } from './remotes';
import { checkoutTagVector, deleteTagVector, newTagVector } from './tags';

// Branch and tag names fetched from someone else's server may begin with "-"; git must never read
// them as options. Ordinary names keep the plain vectors (see the action tests).
describe('names that look like options', () => {
  it.each<[string, string[][], string[][]]>([
    ['check out a branch', [checkoutVector('-f')], [['switch', '--end-of-options', '-f']]],
    ['check out a tag', [checkoutTagVector('-t')], [['switch', '--detach', '--end-of-options', '-t']]],
    ['track a remote branch', [trackVector('-r/x')], [['switch', '--track', '--end-of-options', '-r/x']]],
    [
      'fetch to a local branch',
      fetchLocalVectors('origin/-f', { remote: 'origin', branch: '-f' }),
      [
        ['fetch', 'origin', 'refs/heads/-f:refs/heads/-f'],
        ['branch', '--set-upstream-to=origin/-f', '--end-of-options', '-f'],
      ],
    ],
    ['merge', [mergeVector('-f', true)], [['merge', '--no-ff', '--end-of-options', '-f']]],
    ['rebase', [rebaseVector('--onto=x')], [['rebase', '--end-of-options', '--onto=x']]],
    ['delete a branch', [deleteBranchVector('-f')], [['branch', '-D', '--end-of-options', '-f']]],
    ['delete a remote branch', [deleteRemoteBranchVector({ remote: 'origin', branch: '-f' })], [['push', 'origin', '--delete', 'refs/heads/-f']]],
    ['delete on a remote named like an option', [deleteRemoteBranchVector({ remote: '-o', branch: 'x' })], [['push', '--delete', '--end-of-options', '-o', 'refs/heads/x']]],
    ['rename', [renameVector('-f', 'good')], [['branch', '-m', '--end-of-options', '-f', 'good']]],
    ['set the upstream', [setUpstreamVector('-f', 'origin/-f')], [['branch', '--set-upstream-to=origin/-f', '--end-of-options', '-f']]],
    ['remove the upstream', [unsetUpstreamVector('-f')], [['branch', '--unset-upstream', '--end-of-options', '-f']]],
    ['new branch from it, switching', [newBranchVector('fix', '-f', true, true)], [['switch', '-c', 'fix', '--no-track', '--end-of-options', '-f']]],
    ['new branch from it, not switching', [newBranchVector('fix', '-f', false, true)], [['branch', '--no-track', '--end-of-options', 'fix', '-f']]],
    ['a typed branch name that looks like an option', [newBranchVector('-D', 'main', false, true)], [['branch', '--no-track', '--end-of-options', '-D', 'main']]],
    ['tag it', [newTagVector('v1', '-f')], [['tag', '--end-of-options', 'v1', '-f']]],
    ['delete a tag', [deleteTagVector('-d')], [['tag', '-d', '--end-of-options', '-d']]],
    [
      'pull it',
      [pullVector({ remote: 'origin', source: 'origin/-f', rebase: false, stash: false })],
      [['pull', '--no-rebase', 'origin', 'refs/heads/-f']],
    ],
    ['pull into a branch not checked out', [pullBranchVector({ remote: 'origin', branch: '+f' }, 'x')], [['fetch', 'origin', 'refs/heads/+f:refs/heads/x']]],
    [
      'push it',
      [pushVector({ branch: '-f', target: { remote: 'origin', branch: '-f' }, setUpstream: true, tags: false, force: false })],
      [['push', '-u', 'origin', 'refs/heads/-f:refs/heads/-f']],
    ],
  ])('%s', (_, vectors, expected) => {
    expect(vectors).toEqual(expected);
  });
});
