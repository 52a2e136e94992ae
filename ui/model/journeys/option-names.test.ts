// Names from outside the user's typing that begin with "-" (a branch and a tag fetched from a
// colleague's server, files in the working tree) must reach git as names, never as options.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { remoteBranchMenu } from '../../views/sidebar/menus';
import { openTab, sandbox, toastTexts, withOrigin, type Sandbox } from '../testing/real-git';

let box: Sandbox;
beforeAll(() => {
  box = sandbox();
});
afterAll(() => box.remove());

const heads = (dir: string) => box.git(dir, ['for-each-ref', '--format=%(refname:short) %(upstream:short)', 'refs/heads']);

describe('names that begin with "-"', { timeout: 90_000 }, () => {
  it('handles a fetched branch -f and tag -t: track, fetch to local, check out, merge, delete', async () => {
    const { repo, colleague, commit, origin } = withOrigin(box, 'dash');
    box.git(colleague, ['checkout', '-q', '-b', 'dash']);
    commit(colleague, 'dash.txt', 'dash\n');
    box.git(colleague, ['push', '-q', 'origin', 'HEAD:refs/heads/-f', 'HEAD:refs/tags/-t']);
    box.write(repo, { 'README.md': 'local edit\n' });
    const { app, tab } = await openTab(box, repo);
    await tab.remotes.fetch();
    expect(tab.overview!.remote_branches).toEqual(['origin/-f', 'origin/main']);
    expect(tab.overview!.tags).toEqual(['-t']);

    // git itself refuses a local branch of that name here; nothing else happens.
    const track = remoteBranchMenu(tab, 'origin/-f')[0];
    expect(track.disabled).toBeFalsy();
    expect(await tab.remotes.track('origin/-f')).toBe(false);
    expect(toastTexts(app).at(-1)).toContain("'-f' is not a valid branch name");

    expect(await tab.remotes.fetchLocal('origin/-f')).toBe(true);
    expect(heads(repo)).toBe('-f origin/-f\nmain origin/main\n');

    // A forced checkout would throw the local edit away.
    expect(await tab.branches.checkout('-f')).toBe(true);
    expect(tab.overview!.head).toBe('-f');
    expect(readFileSync(path.join(repo, 'README.md'), 'utf8')).toBe('local edit\n');

    expect(await tab.branches.checkout('main')).toBe(true);
    expect(await tab.branches.merge('-f')).toBe(true);
    expect(await tab.branches.merge('origin/-f')).toBe(true);
    expect(readFileSync(path.join(repo, 'dash.txt'), 'utf8')).toBe('dash\n');
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' M README.md\n');

    expect(await tab.tags.checkout('-t')).toBe(true);
    expect(tab.overview!.head).toBeNull();
    expect(await tab.branches.checkout('main')).toBe(true);
    expect(await tab.tags.delete('-t')).toBe(true);
    expect(tab.overview!.tags).toEqual([]);

    expect(await tab.branches.delete('-f')).toBe(true);
    expect(heads(repo)).toBe('main origin/main\n');
    expect(await tab.remotes.deleteBranch('origin/-f')).toBe(true);
    expect(box.git(origin, ['for-each-ref', '--format=%(refname)', 'refs/heads'])).toBe('refs/heads/main\n');
    expect(app.log.entries.filter((e) => e.level !== 'info').map((e) => e.text)).toEqual(["fatal: '-f' is not a valid branch name"]);
  });

  it('stages, unstages and reverts files named -n.txt and --force', async () => {
    const repo = box.repo('dash-paths');
    box.write(repo, { '--force': 'one\n' });
    box.git(repo, ['add', '--', '--force']);
    box.git(repo, ['commit', '-qm', 'odd name']);
    box.write(repo, { '--force': 'two\n', '-n.txt': 'new\n' });
    const { app, tab } = await openTab(box, repo);

    expect(await tab.tree.stage(tab.status.unstaged)).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe('M  --force\nA  -n.txt\n');
    expect(await tab.tree.unstage(tab.status.staged)).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' M --force\n?? -n.txt\n');
    expect(await tab.tree.revert(tab.status.unstaged, false)).toBe(true);
    expect(box.git(repo, ['status', '--porcelain', '--untracked-files=all'])).toBe('');
    expect(readFileSync(path.join(repo, '--force'), 'utf8')).toBe('one\n');
    expect(toastTexts(app)).toEqual([]);
  });
});
