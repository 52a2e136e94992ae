// Working-tree and commit actions against real git, through the built program.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hunkPatch } from '../actions/files';
import { ignoreSuggestions } from '../actions/ignore';
import { openTab, sandbox, toastTexts, withOrigin, type Sandbox } from '../testing/real-git';

let box: Sandbox;
beforeAll(() => {
  box = sandbox();
});
afterAll(() => box.remove());

const lines = (n: number, change: (i: number) => string = (i) => `line ${i}`) =>
  Array.from({ length: n }, (_, i) => `${change(i)}\n`).join('');

describe('working tree', { timeout: 60_000 }, () => {
  it('stages one hunk of a two-hunk change, then unstages and reverts hunks', async () => {
    const repo = box.repo('hunks');
    box.write(repo, { 'a.txt': lines(30) });
    box.git(repo, ['add', 'a.txt']);
    box.git(repo, ['commit', '-qm', 'thirty lines']);
    box.write(repo, { 'a.txt': lines(30, (i) => (i === 1 || i === 27 ? `CHANGED ${i}` : `line ${i}`)) });
    const { app, tab } = await openTab(box, repo);

    const diff = await app.host.fileDiff(tab.path, 'a.txt', false, false);
    expect(await tab.tree.stageHunk(hunkPatch(diff, 1)!)).toBe(true);
    const cached = box.git(repo, ['diff', '--cached', '-U0']);
    expect(cached).toContain('+CHANGED 27');
    expect(cached).not.toContain('CHANGED 1\n');
    expect(box.git(repo, ['diff', '-U0'])).toContain('+CHANGED 1\n');

    const staged = await app.host.fileDiff(tab.path, 'a.txt', true, false);
    expect(await tab.tree.unstageHunk(hunkPatch(staged, 0)!)).toBe(true);
    expect(box.git(repo, ['diff', '--cached'])).toBe('');

    const unstaged = await app.host.fileDiff(tab.path, 'a.txt', false, false);
    expect(await tab.tree.revertHunk(hunkPatch(unstaged, 0)!, 'a.txt')).toBe(true);
    expect(readFileSync(path.join(repo, 'a.txt'), 'utf8')).toBe(lines(30, (i) => (i === 27 ? `CHANGED ${i}` : `line ${i}`)));
    expect(toastTexts(app)).toEqual([]);
  });

  it('commits, amends and undoes', async () => {
    const repo = box.repo('commits');
    box.write(repo, { 'a.txt': 'a\n' });
    const { tab } = await openTab(box, repo);
    await tab.tree.stage(tab.status.unstaged);
    tab.draft.summary = 'Add a';
    tab.draft.description = 'Why a.';
    expect(await tab.commits.commit()).toBe(true);
    expect(box.git(repo, ['log', '--format=%s|%b', '-1']).trim()).toBe('Add a|Why a.');
    expect([tab.draft.summary, tab.draft.description, tab.status.staged]).toEqual(['', '', []]);

    box.write(repo, { 'b.txt': 'b\n' });
    await tab.refresh();
    await tab.tree.stage(tab.status.unstaged);
    await tab.commits.toggleAmend(true);
    expect([tab.draft.summary, tab.draft.description]).toEqual(['Add a', 'Why a.']);
    tab.draft.summary = 'Add a and b';
    expect(await tab.commits.commit()).toBe(true);
    expect(box.git(repo, ['log', '--format=%s', '--name-only', '-1']).trim().split('\n').filter(Boolean)).toEqual([
      'Add a and b',
      'a.txt',
      'b.txt',
    ]);
    expect(box.git(repo, ['rev-list', '--count', 'HEAD']).trim()).toBe('2');

    expect(await tab.commits.undo()).toBe(true);
    expect(box.git(repo, ['log', '--format=%s', '-1']).trim()).toBe('first');
    expect(tab.status.staged.map((e) => e.path)).toEqual(['a.txt', 'b.txt']);
    expect([tab.draft.summary, tab.draft.description, tab.view]).toEqual(['Add a and b', 'Why a.', 'changes']);
  });

  it('asks before amending a commit that is on its upstream already, and amends nothing on cancel', async () => {
    const { repo } = withOrigin(box, 'amend-pushed');
    const { tab, questions } = await openTab(box, repo);
    const head = box.git(repo, ['rev-parse', 'HEAD']);
    box.write(repo, { 'late.txt': 'late\n' });
    await tab.refresh();
    await tab.tree.stage(tab.status.unstaged);
    await tab.commits.toggleAmend(true);
    questions.respond = () => null;
    expect(await tab.commits.commit()).toBe(false);
    expect(questions.asked.at(-1)?.message).toBe('This commit is already on origin/main. After amending it, pushing again will need a force push.');
    expect(box.git(repo, ['rev-parse', 'HEAD'])).toBe(head);
    expect(tab.status.staged.map((e) => e.path)).toEqual(['late.txt']);

    questions.respond = () => {};
    expect(await tab.commits.commit()).toBe(true);
    expect(box.git(repo, ['rev-parse', 'HEAD'])).not.toBe(head);
    expect(box.git(repo, ['rev-list', '--count', 'HEAD']).trim()).toBe('1');
  });

  it('resolves a merge conflict with Theirs and continues', async () => {
    const repo = box.repo('conflict');
    box.write(repo, { 'a.txt': 'base\n' });
    box.git(repo, ['add', 'a.txt']);
    box.git(repo, ['commit', '-qm', 'base']);
    box.git(repo, ['checkout', '-qb', 'feature']);
    box.write(repo, { 'a.txt': 'theirs\n' });
    box.git(repo, ['commit', '-qam', 'theirs']);
    box.git(repo, ['checkout', '-q', 'main']);
    box.write(repo, { 'a.txt': 'ours\n' });
    box.git(repo, ['commit', '-qam', 'ours']);
    const { app, tab } = await openTab(box, repo);

    expect(await tab.branches.merge('feature')).toBe(false);
    expect(toastTexts(app).join()).toContain('CONFLICT');
    expect([tab.status.state, tab.status.conflicted.map((e) => e.path)]).toEqual(['merge', ['a.txt']]);
    expect(tab.draft.summary).toBe("Merge branch 'feature'");

    expect(await tab.tree.resolveConflict(tab.status.conflicted[0], 'theirs')).toBe(true);
    expect(tab.status.conflicted).toEqual([]);
    tab.draft.summary = '';
    tab.draft.description = '';
    expect(await tab.commits.continueOperation()).toBe(true);
    expect(tab.status.state).toBeNull();
    expect(readFileSync(path.join(repo, 'a.txt'), 'utf8')).toBe('theirs\n');
    expect(box.git(repo, ['log', '--format=%s|%p', '-1']).trim()).toMatch(/^Merge branch 'feature'\|\w+ \w+$/);
  });

  it('reverts a staged rename and touches nothing else; unstaging one unstages both paths', async () => {
    const repo = box.repo('rename');
    box.write(repo, { 'old.txt': lines(20), 'other.txt': 'other\n' });
    box.git(repo, ['add', '.']);
    box.git(repo, ['commit', '-qm', 'files']);
    box.git(repo, ['mv', 'old.txt', 'new.txt']);
    box.write(repo, { 'other.txt': 'other, changed\n' });
    const { tab } = await openTab(box, repo);

    const rename = tab.status.staged.find((e) => e.code === 'R')!;
    expect(rename).toEqual({ path: 'new.txt', old_path: 'old.txt', code: 'R' });
    expect(await tab.tree.unstage([rename])).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' D old.txt\n M other.txt\n?? new.txt\n');

    box.git(repo, ['add', '-A', '--', 'old.txt', 'new.txt']);
    await tab.refresh();
    expect(await tab.tree.revert([tab.status.staged.find((e) => e.code === 'R')!], true)).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' M other.txt\n');
    expect(readFileSync(path.join(repo, 'old.txt'), 'utf8')).toBe(lines(20));
  });

  it('ignores a tracked file: .gitignore gets the line and the index loses the file, the disk keeps it', async () => {
    const repo = box.repo('ignore');
    box.write(repo, { 'build.log': 'one\n', '.gitignore': 'node_modules/' });
    box.git(repo, ['add', '.']);
    box.git(repo, ['commit', '-qm', 'log']);
    box.write(repo, { 'build.log': 'two\n', 'fresh.log': 'new\n' });
    const { tab, questions } = await openTab(box, repo);

    const byType = ignoreSuggestions(['build.log', 'fresh.log'])[1];
    expect(byType.patterns).toEqual(['*.log']);
    expect(await tab.tree.ignore(byType.patterns)).toBe(true);
    expect(questions.asked.map((q) => q.title)).toEqual(['Stop tracking files']);
    expect(readFileSync(path.join(repo, '.gitignore'), 'utf8')).toBe('node_modules/\n*.log\n');
    expect(box.git(repo, ['ls-files'])).toBe('.gitignore\nREADME.md\n');
    expect(readFileSync(path.join(repo, 'build.log'), 'utf8')).toBe('two\n');
    expect(tab.status.staged).toEqual([{ path: 'build.log', old_path: null, code: 'D' }]);
    // Writing the line and untracking are one operation, which the undo takes back byte for byte.
    expect(tab.undo.ops.map((o) => o.label)).toEqual(['Ignore *.log']);
    expect(await tab.undo.undo()).toBe(true);
    expect(readFileSync(path.join(repo, '.gitignore'), 'utf8')).toBe('node_modules/');
    expect(box.git(repo, ['ls-files'])).toBe('.gitignore\nREADME.md\nbuild.log\n');
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' M build.log\n?? fresh.log\n');
  });

  it('unstages and reverts in a repository without commits', async () => {
    const repo = box.repo('unborn', true);
    box.write(repo, { 'a.txt': 'a\n', 'b.txt': 'b\n' });
    box.git(repo, ['add', '.']);
    const { tab } = await openTab(box, repo);
    expect(await tab.tree.unstage([tab.status.staged[0]])).toBe(true);
    expect(box.git(repo, ['status', '--porcelain'])).toBe('A  b.txt\n?? a.txt\n');
    expect(await tab.tree.revert(tab.status.staged, true)).toBe(true);
    expect(box.git(repo, ['status', '--porcelain', '--untracked-files=all'])).toBe('?? a.txt\n');
  });
});
