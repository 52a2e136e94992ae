import { describe, expect, it } from 'vitest';
import { fieldOptions } from '../app.svelte';
import type { DialogQuestion } from '../types';
import type { Overview } from '../records';
import { actionHarness, toasted } from '../testing/action-harness';
import { branchFixture, overviewFixture, statusFixture } from '../testing/fake-host';
import { cancel } from '../testing/questions';
import { stashFileBoxes } from './stashes';

const branch = branchFixture;

// main tracks origin/main; topic has no upstream; old's upstream is gone; wt is checked out elsewhere.
const overview = (over: Partial<Overview> = {}): Overview =>
  overviewFixture({
    head: 'main',
    head_hash: 'h-main',
    branches: [
      branch('main', { upstream: 'origin/main', current: true }),
      branch('old', { upstream: 'origin/old' }),
      branch('topic'),
      branch('wt', { upstream: 'backup/wt', elsewhere: true }),
    ],
    remote_branches: ['backup/main', 'backup/wt', 'origin/feature', 'origin/main'],
    remotes: ['origin', 'backup'],
    tags: ['v2', 'v1'],
    ...over,
  });
const detached = () => overview({ head: null, branches: overview().branches.map((b) => ({ ...b, current: false })) });
const unborn = () => overviewFixture({ head: 'main', head_hash: null, branches: [] });

/** A question's fields as key, type, current options and initial value. */
function fields(question: DialogQuestion, answers: Record<string, string | boolean> = {}) {
  return (question.fields ?? []).map((f) => [f.key, f.type ?? 'text', f.options ? fieldOptions(f, answers) : null, f.value]);
}

/** What an action sent, without the read-only checks of a typed name. */
const acts = (h: { vectors(): string[][] }) => h.vectors().filter((v) => v[0] !== 'check-ref-format');

describe('fetch', () => {
  it('fetches and prunes every remote', async () => {
    const h = await actionHarness({ overview: overview() });
    await h.tab.remotes.fetch();
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([[['fetch', '--all', '--prune'], 'Fetching all remotes']]);
  });
});

describe('pull', () => {
  it('offers the branches of the chosen remote, starting at the upstream', async () => {
    const h = await actionHarness({ overview: overview() });
    await h.tab.remotes.pull();
    const question = h.questions.asked[0];
    expect([question.title, question.message, question.confirm]).toEqual(['Pull', 'Into main', 'Pull']);
    expect(fields(question, { remote: 'origin' })).toEqual([
      ['remote', 'select', ['origin', 'backup'], 'origin'],
      ['branch', 'select', ['origin/feature', 'origin/main'], 'origin/main'],
      ['rebase', 'checkbox', null, undefined],
      ['stash', 'checkbox', null, undefined],
    ]);
    expect(fieldOptions(question.fields![1], { remote: 'backup' })).toEqual(['backup/main', 'backup/wt']);
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([
      [['pull', '--no-rebase', 'origin', 'refs/heads/main'], 'Pulling origin/main into main'],
    ]);
  });

  it.each<[string, Record<string, string | boolean>, string[]]>([
    ['rebase and stash', { rebase: true, stash: true }, ['pull', '--rebase', '--autostash', 'origin', 'refs/heads/main']],
    ['another remote: its first branch', { remote: 'backup' }, ['pull', '--no-rebase', 'backup', 'refs/heads/main']],
    ['another branch', { branch: 'origin/feature' }, ['pull', '--no-rebase', 'origin', 'refs/heads/feature']],
  ])('%s', async (_, change, vector) => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, ...change });
    await h.tab.remotes.pull();
    expect(acts(h)).toEqual([vector]);
  });

  it('says so when the pull worked but the stashed changes conflict, which stay in the stash', async () => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, stash: true });
    h.onGit = () => {
      h.repo.overview = overview({ stashes: [{ name: 'stash@{0}', hash: 's0', message: 'autostash' }] });
      h.repo.status = statusFixture({ conflicted: [{ path: 'f.txt', code: 'U', old_path: null }] });
    };
    h.tab.view = 'history';
    expect(await h.tab.remotes.pull()).toBe(true);
    expect(toasted(h.app)).toEqual([
      [
        'warning',
        'Pulled origin/main, but your stashed changes conflict with it. Resolve the files under Conflicts: "Updated upstream" is what was pulled, "Stashed changes" are yours. They stay in the stash until you drop it.',
      ],
    ]);
    expect(h.tab.view).toBe('changes');
  });

  it.each<[string, boolean, Partial<Parameters<typeof statusFixture>[0]>, number]>([
    ['without stashing', false, { conflicted: [{ path: 'f.txt', code: 'U', old_path: null }] }, 1],
    ['a clean reapply', true, {}, 0],
    ['a merge that stopped at a conflict', true, { conflicted: [{ path: 'f.txt', code: 'U', old_path: null }], state: 'merge' }, 0],
  ])('says nothing more after %s', async (_, stash, status, stashes) => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, stash });
    h.onGit = () => {
      h.repo.overview = overview({ stashes: Array.from({ length: stashes }, (_, i) => ({ name: `stash@{${i}}`, hash: `s${i}`, message: 'autostash' })) });
      h.repo.status = statusFixture(status);
    };
    await h.tab.remotes.pull();
    expect(toasted(h.app)).toEqual([]);
  });

  it('preselects the first branch of the remote when the expected one does not exist', async () => {
    const h = await actionHarness({
      overview: overview({ branches: [branch('feature', { current: true })], head: 'feature' }),
    });
    await h.tab.remotes.pull();
    expect(h.questions.answers[0]).toMatchObject({ remote: 'origin', branch: 'origin/feature' });
    const h2 = await actionHarness({ overview: overview({ branches: [branch('topic', { current: true })], head: 'topic' }) });
    await h2.tab.remotes.pull();
    expect(h2.questions.answers[0]).toMatchObject({ remote: 'origin', branch: 'origin/feature' });
  });

  it('does nothing when the chosen remote has no branches, or on cancel', async () => {
    const h = await actionHarness({ overview: overview({ remotes: ['origin', 'backup', 'empty'] }) });
    h.questions.respond = (q, a) => ({ ...a, remote: 'empty' });
    await h.tab.remotes.pull();
    h.questions.respond = cancel;
    await h.tab.remotes.pull();
    expect(h.sent).toEqual([]);
  });

  it.each([
    ['detached HEAD', detached()],
    ['no remote', overview({ remotes: [], remote_branches: [] })],
    ['no commit yet', unborn()],
  ])('needs a checked out branch and a remote: %s', async (_, o) => {
    const h = await actionHarness({ overview: o });
    await h.tab.remotes.pull();
    expect([h.questions.asked, toasted(h.app)]).toEqual([[], [['info', 'Pull needs a checked out branch and a remote']]]);
  });
});

describe('push', () => {
  it('offers the upstream first, then every remote, and pushes to the chosen one', async () => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, target: 'backup/main' });
    await h.tab.remotes.push();
    const question = h.questions.asked[0];
    expect([question.title, question.message, question.confirm]).toEqual(['Push', undefined, 'Push']);
    expect(fields(question, { branch: 'main' })).toEqual([
      ['branch', 'select', ['main', 'old', 'topic', 'wt'], 'main'],
      ['target', 'select', ['origin/main', 'backup/main'], 'origin/main'],
      ['tags', 'checkbox', null, undefined],
      ['force', 'checkbox', null, undefined],
    ]);
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([
      [['push', 'backup', 'refs/heads/main:refs/heads/main'], 'Pushing main to backup/main'],
    ]);
  });

  it.each<[string, string | undefined, Record<string, string | boolean>, string[]]>([
    ['a branch without upstream sets it', 'topic', {}, ['push', '-u', 'origin', 'refs/heads/topic:refs/heads/topic']],
    ['tags and force', undefined, { tags: true, force: true }, ['push', '--tags', '--force-with-lease', 'origin', 'refs/heads/main:refs/heads/main']],
    ['a gone upstream is not offered first', 'old', {}, ['push', 'origin', 'refs/heads/old:refs/heads/old']],
    ['another branch chosen in the question', undefined, { branch: 'wt' }, ['push', 'backup', 'refs/heads/wt:refs/heads/wt']],
  ])('%s', async (_, name, change, vector) => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, ...change });
    await h.tab.remotes.push(name);
    expect(acts(h)).toEqual([vector]);
  });

  it('preselects the first branch when detached, and says when there is nothing to push', async () => {
    const h = await actionHarness({ overview: detached() });
    h.questions.respond = cancel;
    await h.tab.remotes.push();
    expect(h.questions.asked[0].fields![0].value).toBe('main');
    const none = await actionHarness({ overview: unborn() });
    await none.tab.remotes.push();
    expect(toasted(none.app)).toEqual([['info', 'There is no branch or remote to push to']]);
    expect([h.sent, none.sent]).toEqual([[], []]);
  });
});

describe('newBranch', () => {
  it('offers the start point, HEAD, branches, remote branches and tags once each', async () => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, name: 'fix' });
    await h.tab.branches.create('v1');
    expect(h.questions.asked[0].title).toBe('New branch');
    expect(fields(h.questions.asked[0])).toEqual([
      ['name', 'text', null, undefined],
      ['from', 'select', ['v1', 'main', 'old', 'topic', 'wt', 'backup/main', 'backup/wt', 'origin/feature', 'origin/main', 'v2'], 'v1'],
      ['checkout', 'checkbox', null, true],
    ]);
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([[['checkout', '-b', 'fix', '--no-track', 'v1'], 'git checkout -b fix']]);
  });

  it.each<[string, () => Overview, Record<string, string | boolean>, string[][]]>([
    ['without switching', overview, { name: 'fix', checkout: false }, [['branch', 'fix', '--no-track', 'main']]],
    ['from HEAD when detached', detached, { name: 'fix' }, [['checkout', '-b', 'fix', '--no-track', 'HEAD']]],
    ['without a commit: no start point', unborn, { name: 'fix' }, [['checkout', '-b', 'fix']]],
    ['without a commit, not switching', unborn, { name: 'fix', checkout: false }, [['branch', 'fix']]],
    ['an empty name does nothing', overview, { name: '' }, []],
    ['a name is sent as typed', overview, { name: ' odd name ' }, [['checkout', '-b', ' odd name ', '--no-track', 'main']]],
  ])('%s', async (_, o, answers, vectors) => {
    const h = await actionHarness({ overview: o() });
    // A refused name is asked for again; that second question is cancelled.
    h.questions.respond = (q, a) => (h.questions.asked.length > 1 ? null : { ...a, ...answers });
    await h.tab.branches.create();
    expect(acts(h)).toEqual(vectors);
  });
});

describe('the other branch questions', () => {
  it('renames only to a new, non-empty name', async () => {
    const h = await actionHarness({ overview: overview() });
    // A refused name is asked for again (with the reason as its message); that question is cancelled.
    h.questions.respond = (q, a) => (q.message ? null : a);
    await h.tab.branches.rename('topic');
    h.questions.respond = (q, a) => (q.message ? null : { ...a, name: '' });
    await h.tab.branches.rename('topic');
    h.questions.respond = (q, a) => ({ ...a, name: 'topic2' });
    await h.tab.branches.rename('topic');
    expect(fields(h.questions.asked[0])).toEqual([['name', 'text', null, 'topic']]);
    expect([h.questions.asked[0].title, h.questions.asked[0].confirm]).toEqual(['Rename branch', 'Rename']);
    expect(acts(h)).toEqual([['branch', '-m', 'topic', 'topic2']]);
  });

  it('sets the upstream from the remote branches, the current one first chosen', async () => {
    const h = await actionHarness({ overview: overview() });
    await h.tab.branches.setUpstream(overview().branches[0]);
    h.questions.respond = (q, a) => ({ ...a, upstream: 'backup/main' });
    await h.tab.branches.setUpstream(overview().branches[2]);
    expect(fields(h.questions.asked[0])).toEqual([
      ['upstream', 'select', ['backup/main', 'backup/wt', 'origin/feature', 'origin/main'], 'origin/main'],
    ]);
    expect(h.questions.asked[1].fields![0].value).toBe('backup/main');
    expect(acts(h)).toEqual([
      ['branch', '--set-upstream-to=origin/main', 'main'],
      ['branch', '--set-upstream-to=backup/main', 'topic'],
    ]);
  });

  it('deletes a branch and a remote branch after asking', async () => {
    const h = await actionHarness({ overview: overview() });
    await h.tab.branches.delete('topic');
    await h.tab.remotes.deleteBranch('origin/feature');
    await h.tab.remotes.deleteBranch('nowhere/feature');
    expect(h.questions.asked.map((q) => [q.title, q.message, q.confirm, q.danger])).toEqual([
      ['Delete branch', 'Branch topic will be deleted even if its commits are not merged anywhere.', 'Delete', true],
      ['Delete branch', 'Branch origin/feature will be deleted on the remote for everyone.', 'Delete', true],
    ]);
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([
      [['branch', '-D', 'topic'], 'git branch -D topic'],
      [['push', 'origin', '--delete', 'refs/heads/feature'], 'Deleting origin/feature'],
    ]);
  });

  it('merges or rebases with the toolbar question', async () => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, noFf: true });
    await h.tab.branches.mergeOrRebase();
    h.questions.respond = (q, a) => ({ ...a, name: 'origin/feature', mode: 'Rebase main onto this' });
    await h.tab.branches.mergeOrRebase();
    expect(fields(h.questions.asked[0])).toEqual([
      ['name', 'select', ['old', 'topic', 'wt', 'backup/main', 'backup/wt', 'origin/feature', 'origin/main'], 'old'],
      ['mode', 'select', ['Merge into main', 'Rebase main onto this'], 'Merge into main'],
      ['noFf', 'checkbox', null, undefined],
    ]);
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([
      [['merge', '--no-ff', 'old'], 'Merging old into main'],
      [['rebase', 'origin/feature'], 'Rebasing main onto origin/feature'],
    ]);
  });

  it('says when there is no other branch to merge', async () => {
    const h = await actionHarness();
    await h.tab.branches.mergeOrRebase();
    expect(toasted(h.app)).toEqual([['info', 'There is no other branch']]);
  });

  it('fetches a remote branch to a local one, setting the upstream only if the fetch worked', async () => {
    const h = await actionHarness({ overview: overview() });
    await h.tab.remotes.fetchLocal('origin/feature');
    h.onGit = () => "fatal: couldn't find remote ref refs/heads/gone";
    await h.tab.remotes.fetchLocal('origin/gone');
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([
      [['fetch', 'origin', 'refs/heads/feature:refs/heads/feature'], 'Fetching feature'],
      [['branch', '--set-upstream-to=origin/feature', 'feature'], 'Fetching feature'],
      [['fetch', 'origin', 'refs/heads/gone:refs/heads/gone'], 'Fetching gone'],
    ]);
  });
});

describe('tags and stashes', () => {
  it('tags a target with the typed name, and nothing without one', async () => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => (q.message ? null : a);
    await h.tab.tags.create('main');
    h.questions.respond = (q, a) => ({ ...a, name: 'v3' });
    await h.tab.tags.create('c0ffee');
    expect([h.questions.asked[0].title, fields(h.questions.asked[0])]).toEqual([
      'New tag',
      [
        ['name', 'text', null, undefined],
        ['message', 'text', null, undefined],
      ],
    ]);
    expect(acts(h)).toEqual([['tag', 'v3', 'c0ffee']]);
  });

  it.each<[string, (h: Awaited<ReturnType<typeof actionHarness>>) => Promise<unknown>, string[], string]>([
    ['check out a tag', (h) => h.tab.tags.checkout('v1'), ['checkout', 'v1'], 'git checkout v1'],
    ['delete a tag', (h) => h.tab.tags.delete('v1'), ['tag', '-d', 'v1'], 'git tag -d v1'],
    ['apply a stash', (h) => h.tab.stashes.apply('stash@{1}'), ['stash', 'apply', 'stash@{1}'], 'Stashing'],
    ['apply and delete a stash', (h) => h.tab.stashes.pop('stash@{0}'), ['stash', 'pop', 'stash@{0}'], 'Stashing'],
    ['delete a stash', (h) => h.tab.stashes.drop('stash@{0}'), ['stash', 'drop', 'stash@{0}'], 'git stash drop stash@{0}'],
    ['check out a branch', (h) => h.tab.branches.checkout('topic'), ['checkout', 'topic'], 'Checking out topic'],
    ['remove the upstream', (h) => h.tab.branches.unsetUpstream('main'), ['branch', '--unset-upstream', 'main'], 'git branch --unset-upstream main'],
  ])('%s', async (_, action, vector, label) => {
    const h = await actionHarness({ overview: overview() });
    await action(h);
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([[vector, label]]);
  });

  it('asks before deleting a stash', async () => {
    const h = await actionHarness();
    h.questions.respond = cancel;
    await h.tab.stashes.drop('stash@{0}');
    expect(h.questions.asked.map((q) => [q.title, q.message, q.danger])).toEqual([
      ['Delete stash', 'stash@{0} will be deleted for good.', true],
    ]);
    expect(h.sent).toEqual([]);
  });

  const entry = (path: string, code = 'M') => ({ path, code, old_path: null });
  const changed = statusFixture({
    staged: [entry('a.txt'), entry('b.txt', 'A')],
    unstaged: [entry('a.txt'), entry('c.txt', '?')],
    conflicted: [entry('d.txt', 'U')],
  });

  it('offers message, new files and one ticked box per changed file', async () => {
    const h = await actionHarness({ status: changed });
    h.tab.file = { path: 'a.txt', staged: false, untracked: false, conflict: false };
    await h.tab.stashes.push();
    expect([h.questions.asked[0].title, h.questions.asked[0].confirm]).toEqual(['Stash changes', 'Stash']);
    expect(fields(h.questions.asked[0]).map(([k, t, , v]) => [k, t, v])).toEqual([
      ['message', 'text', undefined],
      ['untracked', 'checkbox', true],
      ['file:a.txt', 'checkbox', true],
      ['file:b.txt', 'checkbox', true],
      ['file:c.txt', 'checkbox', true],
    ]);
    expect(h.questions.asked[0].fields![2].label).toBe('a.txt');
    // A new file goes along, so the paths are named (git clears new files only by path here).
    expect(h.sent.filter((s) => s.args[0] !== 'check-ref-format').map((s) => [s.args, s.label])).toEqual([
      [['stash', 'push', '--include-untracked', '--', 'a.txt', 'b.txt', 'c.txt'], 'Stashing'],
    ]);
    expect(h.tab.file).toBeNull();
  });

  it.each<[string, Record<string, string | boolean>, string[] | null]>([
    ['a message, tracked files only', { message: ' wip ', untracked: false }, ['stash', 'push', '-m', 'wip']],
    ['one file unticked', { 'file:b.txt': false }, ['stash', 'push', '--include-untracked', '--', 'a.txt', 'c.txt']],
    ['nothing ticked', { 'file:a.txt': false, 'file:b.txt': false, 'file:c.txt': false }, null],
  ])('%s', async (_, change, vector) => {
    const h = await actionHarness({ status: changed });
    h.questions.respond = (q, a) => ({ ...a, ...change });
    await h.tab.stashes.push();
    expect(acts(h)).toEqual(vector ? [vector] : []);
  });

  const tracked = statusFixture({ staged: [entry('a.txt'), { path: 'new.txt', code: 'R', old_path: 'old.txt' }], unstaged: [entry('a.txt')] });
  it.each<[string, Record<string, string | boolean>, string[]]>([
    ['every tracked file: no path list', {}, ['stash', 'push', '--include-untracked']],
    ['a rename takes its old path along', { 'file:a.txt': false }, ['stash', 'push', '--include-untracked', '--', 'new.txt', 'old.txt']],
  ])('%s', async (_, change, vector) => {
    const h = await actionHarness({ status: tracked });
    h.questions.respond = (q, a) => ({ ...a, ...change });
    await h.tab.stashes.push();
    expect(acts(h)).toEqual([vector]);
  });

  it('boxes the first files only and always stashes the rest; a long list goes on standard input', async () => {
    const files = Array.from({ length: stashFileBoxes + 50 }, (_, i) => entry(`f${String(i).padStart(3, '0')}.txt`));
    const h = await actionHarness({ status: statusFixture({ unstaged: files }) });
    h.questions.respond = (q, a) => ({ ...a, 'file:f000.txt': false });
    await h.tab.stashes.push();
    expect(h.questions.asked[0].fields).toHaveLength(stashFileBoxes + 2);
    expect(acts(h)).toEqual([['stash', 'push', '--include-untracked', '--pathspec-from-file=-', '--pathspec-file-nul']]);
    expect(h.sent[0].stdin).toBe(files.slice(1).map((f) => `${f.path}\0`).join(''));
  });

  it('says when there is nothing to stash (conflicts are not offered)', async () => {
    const h = await actionHarness({ status: statusFixture({ conflicted: [entry('d.txt', 'U')] }) });
    await h.tab.stashes.push();
    expect(toasted(h.app)).toEqual([['info', 'Nothing to stash: the working copy is clean']]);
  });
});
