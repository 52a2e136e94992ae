import { describe, expect, it } from 'vitest';
import { cloneDestination, cloneName, matchingRepos } from './clone';

describe('cloneDestination', () => {
  it.each([
    ['a web address into a Windows folder', 'https://github.com/ada/repo.git', 'C:\\work', 'C:\\work\\repo'],
    ['an SSH address with a colon and no slash', 'git@example.org:repo.git', '/home/ada', '/home/ada/repo'],
    ['an SSH address with owner', 'git@example.org:ada/engine.git', '/src', '/src/engine'],
    ['a local path', '/srv/git/project', '/tmp/x', '/tmp/x/project'],
    ['a name that only ends like .git inside', 'https://h/a/my.gitlab', '/p', '/p/my.gitlab'],
    ['surrounding space is ignored', '  https://h/a/b.git  ', '/p', '/p/b'],
    ['an address ending in a slash has no name', 'https://github.com/ada/', '/p', ''],
    ['no parent yet', 'https://h/a/b.git', '', ''],
    ['no address yet', '', '/p', ''],
  ])('%s', (_, address, parent, expected) => {
    expect(cloneDestination(address, parent)).toBe(expected);
  });

  it('takes the name after the colon without .git', () => {
    expect(cloneName('git@host:thing.git')).toBe('thing');
  });
});

describe('matchingRepos', () => {
  const repos = Array.from({ length: 100 }, (_, i) => ({
    full_name: i % 5 === 4 ? `ada/other-${i}` : `Ada/Engine-${i}`,
    clone_url: `https://h/${i}.git`,
    ssh_url: `git@h:${i}.git`,
    private: i % 2 === 0,
  }));

  it('lists at most 50 of 80 matches, in the host order, ignoring case', () => {
    const found = matchingRepos(repos, 'ENGINE');
    expect(found).toHaveLength(50);
    expect(found[0].full_name).toBe('Ada/Engine-0');
    expect(found.every((r) => r.full_name.includes('Engine'))).toBe(true);
  });

  it('lists everything for an empty search, and nothing for a miss', () => {
    expect(matchingRepos(repos.slice(0, 3), '')).toHaveLength(3);
    expect(matchingRepos(repos, 'zzz')).toEqual([]);
  });
});
