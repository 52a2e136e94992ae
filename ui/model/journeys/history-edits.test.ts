// History edits against real git, through the built program: the dialog's plan, the one-step edits
// of the commit menu, Fixup into…, a stop shown in the changes view, and the force push offered.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setAction, setMessage } from '../history-edit';
import { openTab, sandbox, toastTexts, withOrigin, type Sandbox } from '../testing/real-git';

let box: Sandbox;
beforeAll(() => {
  box = sandbox();
});
afterAll(() => box.remove());

/** A repository with commits a, b, c after "first", one file each; answers their hashes. */
function threeCommits(name: string): { repo: string; hashes: string[] } {
  const repo = box.repo(name);
  const hashes = ['a', 'b', 'c'].map((c) => {
    box.write(repo, { [`${c}.txt`]: `${c}\n` });
    box.git(repo, ['add', '--', `${c}.txt`]);
    box.git(repo, ['commit', '-qm', `add ${c}`]);
    return box.git(repo, ['rev-parse', 'HEAD']).trim();
  });
  return { repo, hashes };
}

const subjects = (repo: string) => box.git(repo, ['log', '--format=%s']).trim().split('\n');

describe('history edits', { timeout: 60_000 }, () => {
  it('squashes two commits and rewords a third from the dialog', async () => {
    const { repo, hashes } = threeCommits('dialog');
    const { app, tab } = await openTab(box, repo);
    expect(await tab.history.open(hashes[0])).toBe(true);
    const request = app.editHistory!;
    expect(request.rows.map((r) => r.commit.subject)).toEqual(['add a', 'add b', 'add c']);
    let rows = setAction(request.rows, 1, 'squash');
    rows = setMessage(rows, 1, 'a und b\n\nÜber zwei Absätze.');
    rows = setMessage(setAction(rows, 2, 'reword'), 2, 'c, neu ✓');
    expect(await tab.history.run(request.range, rows)).toBe(true);
    expect(subjects(repo)).toEqual(['c, neu ✓', 'a und b', 'first']);
    expect(box.git(repo, ['log', '-1', '--format=%B', 'HEAD~1'])).toBe('a und b\n\nÜber zwei Absätze.\n\n');
    expect(box.git(repo, ['status', '--porcelain'])).toBe('');
    expect(tab.overview?.head_hash).toBe(box.git(repo, ['rev-parse', 'HEAD']).trim());
    expect(toastTexts(app)).toEqual([]);
  });

  it('is one operation of the undo history, which takes it back and brings it again exactly', async () => {
    const { repo, hashes } = threeCommits('undo');
    box.write(repo, { 'a.txt': 'a, changed here\n' });
    const head = box.git(repo, ['rev-parse', 'HEAD']).trim();
    const { app, tab } = await openTab(box, repo);
    await tab.history.menuItems(hashes[1]).find((i) => i.label === 'Drop commit')!.action();
    const dropped = box.git(repo, ['rev-parse', 'HEAD']).trim();
    expect(subjects(repo)).toEqual(['add c', 'add a', 'first']);
    expect(tab.undo.ops.map((o) => [o.kind, o.label, o.refs])).toEqual([['action', 'Editing the history of main', ['main']]]);
    expect(await tab.undo.undo()).toBe(true);
    expect(box.git(repo, ['rev-parse', 'HEAD']).trim()).toBe(head);
    expect(readFileSync(path.join(repo, 'a.txt'), 'utf8')).toBe('a, changed here\n');
    expect(box.git(repo, ['status', '--porcelain'])).toBe(' M a.txt\n');
    expect(await tab.undo.redo()).toBe(true);
    expect(box.git(repo, ['rev-parse', 'HEAD']).trim()).toBe(dropped);
    expect(readFileSync(path.join(repo, 'a.txt'), 'utf8')).toBe('a, changed here\n');
    expect(toastTexts(app)).toEqual(['Undone: Editing the history of main', 'Redone: Editing the history of main']);
  });

  it('drops a commit from the menu after asking, keeping local changes', async () => {
    const { repo, hashes } = threeCommits('drop');
    box.write(repo, { 'a.txt': 'a, changed here\n' });
    const { app, tab, questions } = await openTab(box, repo);
    const drop = tab.history.menuItems(hashes[1]).find((i) => i.label === 'Drop commit')!;
    expect(drop.disabled).toBeFalsy();
    await drop.action();
    expect(questions.asked.map((q) => q.title)).toEqual(['Drop commit']);
    expect(subjects(repo)).toEqual(['add c', 'add a', 'first']);
    expect(readFileSync(path.join(repo, 'a.txt'), 'utf8')).toBe('a, changed here\n');
    expect(box.git(repo, ['stash', 'list'])).toBe('');
    expect(toastTexts(app)).toEqual([]);
  });

  it('folds staged changes into an older commit', async () => {
    const { repo, hashes } = threeCommits('fixup');
    box.write(repo, { 'a.txt': 'a, fixed\n' });
    box.git(repo, ['add', 'a.txt']);
    const { app, tab, questions } = await openTab(box, repo);
    questions.respond = (question, answers) => {
      const fields = question.fields ?? [];
      const options = fields[0]?.options as string[];
      return { ...answers, commit: options.find((o) => o.endsWith('add a'))! };
    };
    expect(await tab.history.fixupInto()).toBe(true);
    expect(subjects(repo)).toEqual(['add c', 'add b', 'add a', 'first']);
    expect(box.git(repo, ['show', 'HEAD~2:a.txt'])).toBe('a, fixed\n');
    expect(box.git(repo, ['rev-parse', 'HEAD~3']).trim()).toBe(box.git(repo, ['rev-parse', `${hashes[0]}~1`]).trim());
    expect(box.git(repo, ['status', '--porcelain'])).toBe('');
    expect(toastTexts(app)).toEqual([]);
  });

  it('stops on a conflict while reordering, shows the changes view, and abort restores the branch', async () => {
    const repo = box.repo('conflict');
    for (const text of ['one\n', 'one\ntwo\n']) {
      box.write(repo, { 'f.txt': text });
      box.git(repo, ['add', 'f.txt']);
      box.git(repo, ['commit', '-qm', `f: ${text.trim().replace('\n', ' ')}`]);
    }
    const before = box.git(repo, ['rev-parse', 'HEAD']).trim();
    const { app, tab } = await openTab(box, repo);
    const move = tab.history.menuItems(box.git(repo, ['rev-parse', 'HEAD~1']).trim()).find((i) => i.label === 'Move up')!;
    await move.action();
    expect(tab.status.state).toBe('rebase');
    expect(tab.status.conflicted.map((e) => e.path)).toEqual(['f.txt']);
    expect(tab.view).toBe('changes');
    expect(toastTexts(app)).toContain('The history edit stopped: resolve or change what it asks for, then continue, skip or abort.');
    // Every edit waits for the operation to end.
    expect(tab.history.menuItems(before).every((i) => i.disabled)).toBe(true);

    expect(await tab.commits.abortOperation()).toBe(true);
    expect(box.git(repo, ['rev-parse', 'HEAD']).trim()).toBe(before);
    expect(box.git(repo, ['symbolic-ref', 'HEAD']).trim()).toBe('refs/heads/main');
    expect(readFileSync(path.join(repo, 'f.txt'), 'utf8')).toBe('one\ntwo\n');
    expect(tab.status.state).toBeNull();
  });

  it('warns about pushed commits and offers a force push with lease afterwards', async () => {
    const { repo, origin, commit } = withOrigin(box, 'pushed');
    commit(repo, 'a.txt', 'a');
    box.git(repo, ['push', '-q']);
    const { app, tab, questions } = await openTab(box, repo);
    const first = box.git(repo, ['rev-parse', 'HEAD']).trim();
    await tab.history.open(first);
    const request = app.editHistory!;
    expect(request.range.commits.map((c) => c.pushed)).toEqual([true]);
    const rows = setMessage(setAction(request.rows, 0, 'reword'), 0, 'a, reworded');
    expect(await tab.history.run(request.range, rows)).toBe(true);
    expect(questions.asked.map((q) => q.title)).toEqual(['Push the rewritten branch']);
    expect(box.git(origin, ['log', '-1', '--format=%s', 'main']).trim()).toBe('a, reworded');
    expect(toastTexts(app)).toEqual([]);
  });

  it('refuses a range with a merge in it with a clear text', async () => {
    const repo = box.repo('merge');
    const start = box.git(repo, ['rev-parse', 'HEAD']).trim();
    box.git(repo, ['switch', '-q', '-c', 'side']);
    box.write(repo, { 's.txt': 's\n' });
    box.git(repo, ['add', 's.txt']);
    box.git(repo, ['commit', '-qm', 'side']);
    box.git(repo, ['switch', '-q', 'main']);
    box.write(repo, { 'm.txt': 'm\n' });
    box.git(repo, ['add', 'm.txt']);
    box.git(repo, ['commit', '-qm', 'main']);
    box.git(repo, ['merge', '-q', '--no-ff', '-m', 'merge side', 'side']);
    const merge = box.git(repo, ['rev-parse', 'HEAD']).trim();
    const { app, tab } = await openTab(box, repo);
    expect(await tab.history.open(start)).toBe(false);
    expect(toastTexts(app)).toEqual([
      `The commits include the merge ${merge.slice(0, 8)}, and editing history across merges is not supported`,
    ]);
    expect(app.editHistory).toBeNull();
  });
});
