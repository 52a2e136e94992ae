// Branch, remote, tag and stash actions against real git, through the built program. `origin` is a
// bare repository on disk; a second clone plays the colleague who pushes too.

import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openTab, sandbox, toastTexts, withOrigin as originFor, type RealTab, type Sandbox } from '../testing/real-git';

let box: Sandbox;
beforeAll(() => {
  box = sandbox();
});
afterAll(() => box.remove());

const withOrigin = (name: string) => originFor(box, name);
const subjects = (dir: string, range = 'HEAD') => box.git(dir, ['log', '--format=%s', range]).trim().split('\n');
const branchOf = ({ tab }: RealTab, name: string) => tab.overview!.branches.find((b) => b.name === name)!;

describe('branches and remotes', { timeout: 90_000 }, () => {
  it('pushes a new branch with its upstream, counts ahead and behind, pulls with rebase and stash', async () => {
    const { repo, colleague, commit, origin } = withOrigin('push');
    const t = await openTab(box, repo);
    const { tab, questions } = t;

    questions.respond = (q, a) => ({ ...a, name: 'feature' });
    expect(await tab.branches.create()).toBe(true);
    questions.respond = () => {};
    expect(await tab.remotes.push()).toBe(true);
    expect(box.git(origin, ['for-each-ref', '--format=%(refname)', 'refs/heads'])).toBe('refs/heads/feature\nrefs/heads/main\n');
    expect(branchOf(t, 'feature')).toMatchObject({ current: true, upstream: 'origin/feature', ahead: 0, behind: 0 });

    box.git(colleague, ['fetch', '-q']);
    box.git(colleague, ['checkout', '-q', 'feature']);
    commit(colleague, 'theirs.txt', 'theirs');
    box.git(colleague, ['push', '-q']);
    commit(repo, 'mine.txt', 'mine');
    expect(await tab.remotes.fetch()).toBe(true);
    expect(branchOf(t, 'feature')).toMatchObject({ ahead: 1, behind: 1 });

    box.write(repo, { 'README.md': 'hello, edited\n' });
    questions.respond = (q, a) => ({ ...a, rebase: true, stash: true });
    expect(await tab.remotes.pull()).toBe(true);
    expect(subjects(repo)).toEqual(['mine.txt: mine', 'theirs.txt: theirs', 'first']);
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' M README.md\n');
    expect(branchOf(t, 'feature')).toMatchObject({ ahead: 1, behind: 0 });
    expect(toastTexts(t.app)).toEqual([]);
  });

  it('pulls with stash whose changes conflict when put back: says so, keeps the stash, names the sides', async () => {
    const { repo, colleague, commit } = withOrigin('stash-conflict');
    commit(colleague, 'README.md', 'theirs');
    box.git(colleague, ['push', '-q']);
    box.write(repo, { 'README.md': 'mine, not committed\n' });
    const t = await openTab(box, repo);
    t.questions.respond = (q, a) => ({ ...a, stash: true });
    expect(await t.tab.remotes.pull()).toBe(true);

    expect(subjects(repo)[0]).toBe('README.md: theirs');
    expect(box.git(repo, ['stash', 'list', '--format=%s'])).toContain('autostash');
    expect(box.git(repo, ['status', '--porcelain'])).toBe('UU README.md\n');
    expect(toastTexts(t.app)).toEqual([
      'Pulled origin/main, but your stashed changes conflict with it. Resolve the files under Conflicts: "Updated upstream" is what was pulled, "Stashed changes" are yours. They stay in the stash until you drop it.',
    ]);
    expect(t.tab.view).toBe('changes');
    const conflict = await t.app.host.conflictDiff(repo, 'README.md');
    expect(conflict.incoming).toBeNull();
  });

  it('fetches to a local branch, merges it with --no-ff, renames and deletes it, and deletes it on the remote', async () => {
    const { repo, colleague, commit, origin } = withOrigin('merge');
    box.git(colleague, ['checkout', '-qb', 'topic']);
    commit(colleague, 'topic.txt', 'topic');
    box.git(colleague, ['push', '-q', 'origin', 'topic']);
    const t = await openTab(box, repo);
    const { tab, questions } = t;

    await tab.remotes.fetch();
    expect(tab.overview!.remote_branches).toEqual(['origin/main', 'origin/topic']);
    expect(await tab.remotes.fetchLocal('origin/topic')).toBe(true);
    expect(branchOf(t, 'topic')).toMatchObject({ upstream: 'origin/topic', current: false, ahead: 0, behind: 0 });

    questions.respond = (q, a) => ({ ...a, name: 'topic', noFf: true });
    expect(await tab.branches.mergeOrRebase()).toBe(true);
    expect(box.git(repo, ['log', '--format=%p|%s', '-1']).trim()).toMatch(/^\w+ \w+\|Merge branch 'topic'$/);

    questions.respond = (q, a) => ({ ...a, name: 'topic2' });
    expect(await tab.branches.rename('topic')).toBe(true);
    questions.respond = () => {};
    expect(await tab.branches.delete('topic2')).toBe(true);
    expect(tab.overview!.branches.map((b) => b.name)).toEqual(['main']);
    expect(await tab.remotes.deleteBranch('origin/topic')).toBe(true);
    expect(box.git(origin, ['for-each-ref', '--format=%(refname)', 'refs/heads'])).toBe('refs/heads/main\n');
    expect(tab.overview!.remote_branches).toEqual(['origin/main']);
    expect(questions.asked.map((q) => q.title)).toEqual(['Merge or rebase', 'Rename branch', 'Delete branch', 'Delete branch']);
  });

  it('rebases onto another branch, tags a commit and pushes tags', async () => {
    const { repo, commit, origin } = withOrigin('rebase');
    box.git(repo, ['checkout', '-qb', 'side']);
    commit(repo, 'side.txt', 'side');
    box.git(repo, ['checkout', '-q', 'main']);
    commit(repo, 'main.txt', 'main');
    box.git(repo, ['checkout', '-q', 'side']);
    const t = await openTab(box, repo);
    const { tab, questions } = t;

    questions.respond = (q, a) => ({ ...a, name: 'main', mode: 'Rebase side onto this' });
    expect(await tab.branches.mergeOrRebase()).toBe(true);
    expect(subjects(repo)).toEqual(['side.txt: side', 'main.txt: main', 'first']);

    const first = box.git(repo, ['rev-list', '--max-parents=0', 'HEAD']).trim();
    questions.respond = (q, a) => ({ ...a, name: 'v1.0' });
    expect(await tab.tags.create(first)).toBe(true);
    expect(tab.overview!.tags).toEqual(['v1.0']);
    questions.respond = (q, a) => ({ ...a, branch: 'main', tags: true });
    expect(await tab.remotes.push()).toBe(true);
    expect(box.git(origin, ['rev-parse', 'refs/tags/v1.0']).trim()).toBe(first);
    expect(box.git(origin, ['rev-parse', 'main']).trim()).toBe(box.git(repo, ['rev-parse', 'main']).trim());
  });
});

describe('a repository without commits', { timeout: 90_000 }, () => {
  it('makes a new branch there and switches to it', async () => {
    const repo = box.repo('unborn', true);
    const { tab, questions } = await openTab(box, repo);
    questions.respond = (q, a) => ({ ...a, name: 'fix' });
    expect(await tab.branches.create()).toBe(true);
    expect(tab.overview!.head).toBe('fix');
    expect(tab.overview!.head_hash).toBeNull();
  });
});

describe('names git refuses', { timeout: 90_000 }, () => {
  it('asks again for a branch or tag name, keeping the text and saying why, and creates nothing until it is valid', async () => {
    const repo = box.repo('names');
    const { tab, questions, app } = await openTab(box, repo);
    const refs = () => box.git(repo, ['for-each-ref', '--format=%(refname)', 'refs/heads', 'refs/tags', 'refs/remotes']);
    const before = refs();
    const typed = ['', 'bad..name', 'main', '-x', 'good'];
    // Running out of names cancels, so a loop that never accepts one ends.
    const answer = (names: string[], extra = {}) => (q: unknown, a: Record<string, unknown>) => {
      const name = names[questions.asked.length - 1];
      return name === undefined ? null : ({ ...a, name, ...extra } as never);
    };
    questions.respond = answer(typed, { checkout: false });
    expect(await tab.branches.create()).toBe(true);
    expect(questions.asked.map((q) => q.message)).toEqual([
      undefined,
      'Type a name for the branch',
      "'bad..name' is not a valid branch name",
      'A branch named main exists already',
      "'-x' is not a valid branch name",
    ]);
    // Each question again holds what was typed the time before.
    expect(questions.asked.slice(1).map((q) => q.fields![0].value)).toEqual(['', 'bad..name', 'main', '-x']);
    expect(refs()).toBe(`${before.replace('refs/heads/main\n', 'refs/heads/good\nrefs/heads/main\n')}`);

    questions.asked.length = 0;
    const tags = ['a b', 'v1'];
    questions.respond = answer(tags);
    expect(await tab.tags.create('main')).toBe(true);
    expect(questions.asked[1].message).toMatch(/^a b is not a valid tag name/);
    expect(questions.asked[1].fields![0].value).toBe('a b');
    expect(box.git(repo, ['tag'])).toBe('v1\n');

    // Cancelling the question again creates nothing.
    questions.asked.length = 0;
    questions.respond = (q, a) => (questions.asked.length === 1 ? { ...a, name: 'x..y' } : null);
    expect(await tab.branches.create()).toBe(false);
    expect(box.git(repo, ['branch', '--list', 'x*'])).toBe('');
    expect(toastTexts(app)).toEqual([]);
  });
});

describe('stashes', { timeout: 90_000 }, () => {
  it('stashes all, two chosen files only, applies, applies and deletes, and deletes after asking', async () => {
    const repo = box.repo('stash');
    box.write(repo, { 'a.txt': 'a\n', 'b.txt': 'b\n', 'c.txt': 'c\n' });
    box.git(repo, ['add', '.']);
    box.git(repo, ['commit', '-qm', 'abc']);
    const edit = () => box.write(repo, { 'a.txt': 'a2\n', 'b.txt': 'b2\n', 'c.txt': 'c2\n', 'new.txt': 'new\n' });
    edit();
    const t = await openTab(box, repo);
    const { tab, questions, app } = t;

    questions.respond = (q, a) => ({ ...a, message: 'everything' });
    expect(await tab.stashes.push()).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe('');
    expect(tab.overview!.stashes.map((s) => s.message)).toEqual(['On main: everything']);

    edit();
    await tab.refresh();
    questions.respond = (q, a) => ({ ...a, 'file:b.txt': false, 'file:new.txt': false });
    expect(await tab.stashes.push()).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' M b.txt\n?? new.txt\n');
    expect(box.git(repo, ['stash', 'show', '--name-only', 'stash@{0}'])).toBe('a.txt\nc.txt\n');

    box.git(repo, ['checkout', '-q', '--', 'b.txt']);
    box.git(repo, ['clean', '-qf']);
    expect(await tab.stashes.apply('stash@{0}')).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' M a.txt\n M c.txt\n');
    expect(tab.overview!.stashes).toHaveLength(2);

    box.git(repo, ['checkout', '-q', '--', '.']);
    expect(await tab.stashes.pop('stash@{1}')).toBe(true);
    expect(readFileSync(path.join(repo, 'new.txt'), 'utf8')).toBe('new\n');
    expect(tab.overview!.stashes).toHaveLength(1);

    questions.respond = () => null;
    expect(await tab.stashes.drop('stash@{0}')).toBe(false);
    questions.respond = () => {};
    expect(await tab.stashes.drop('stash@{0}')).toBe(true);
    expect(tab.overview!.stashes).toEqual([]);
    // Named by its message, not only by its place in the stack.
    expect(questions.asked.at(-1)?.message).toMatch(/^“WIP on main: [0-9a-f]{7} abc” \(stash@\{0\}\) will be deleted for good\.$/);
    expect(toastTexts(app)).toEqual([]);
    expect(existsSync(path.join(repo, 'a.txt'))).toBe(true);
  });

  it('stashes a long partial selection through standard input', async () => {
    const repo = box.repo('stash-many');
    const files = Object.fromEntries(Array.from({ length: 205 }, (_, i) => [`n/f${String(i).padStart(3, '0')}.txt`, `${i}\n`]));
    box.write(repo, files);
    const { tab, questions } = await openTab(box, repo);
    expect(tab.status.unstaged).toHaveLength(205);
    questions.respond = (q, a) => ({ ...a, 'file:n/f007.txt': false });
    expect(await tab.stashes.push()).toBe(true);
    expect(box.git(repo, ['status', '--porcelain', '--untracked-files=all'])).toBe('?? n/f007.txt\n');
    expect(box.git(repo, ['stash', 'show', '--include-untracked', '--name-only']).trim().split('\n')).toHaveLength(204);
  });
});
