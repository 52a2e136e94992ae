// The changes view in Chromium against `ibis-git --serve` on real repositories, each journey
// checked with git afterwards: hunks staged, unstaged and reverted; a folder staged from the tree;
// commit, amend and undo; ignoring; a merge with two conflicts resolved and continued; an aborted
// rebase; a reverted staged rename; chosen lines staged, discarded, and staged from a Latin-1 file;
// white space ignored in a diff; files written and a folder moved by another program; a changed
// picture shown as pictures.
// Accessibility scans on the views and dialogs they open.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { startJourney, type Journey } from './server';
import { Git, identityEnv } from './repositories';
import { axeFindings } from './accessibility';
import { png } from './png';

let journey: Journey;
let page: Page;
let g: Git;

const fifteen = Array.from({ length: 15 }, (_, i) => `l${i + 1}`).join('\n') + '\n';

/** Writes files (path → text), making folders on the way. */
function write(dir: string, files: Record<string, string>) {
  for (const [file, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
    writeFileSync(path.join(dir, file), text);
  }
}

/** A repository `name` (branch main) in the journey's home with one commit of `files`. */
function repoWith(name: string, files: Record<string, string>): string {
  const dir = path.join(journey.home.dir, name);
  g.run(journey.home.dir, ['init', '-q', '-b', 'main', dir]);
  g.commit(dir, 'Start', files);
  return dir;
}

const git = (dir: string, ...args: string[]) => g.run(dir, args);
const read = (dir: string, file: string) => readFileSync(path.join(dir, file), 'utf8');

/** Opens a repository in a new tab (browser mode asks for the folder with a prompt) and shows its changes. */
async function openChanges(dir: string) {
  await page.getByRole('button', { name: 'Open repository' }).click();
  page.once('dialog', (dialog) => void dialog.accept(dir));
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByRole('tab', { name: path.basename(dir), selected: true }).waitFor();
  await page.getByRole('tab', { name: 'Changes' }).click();
  await page.locator('[data-view="changes"]').waitFor();
}

/** Waits for a value; git runs and refreshes can take seconds on a busy machine. */
const poll = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 15_000 });

type Group = 'Unstaged' | 'Staged' | 'Conflicts';
const list = (name: Group) => page.getByRole('listbox', { name, exact: true }).or(page.getByRole('tree', { name, exact: true }));
const row = (group: Group, name: string): Locator =>
  list(group).getByRole('option', { name, exact: true }).or(list(group).getByRole('treeitem', { name, exact: true }));

/** Waits until the group lists exactly these paths (folder rows included in tree mode). */
async function expectRows(group: Group, paths: string[]) {
  await expect
    .poll(async () => (await list(group).locator('[role="option"], [role="treeitem"]').evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label')))).sort(), {
      timeout: 15_000,
    })
    .toEqual([...paths].sort());
}

async function chooseMenuItem(target: Locator, item: string) {
  await target.click({ button: 'right' });
  const menu = page.getByRole('menu');
  await menu.waitFor();
  await menu.getByRole('menuitem', { name: item, exact: true }).click();
  await menu.waitFor({ state: 'detached' });
}

/** The working tree's short status lines, sorted. */
const status = (dir: string) =>
  git(dir, 'status', '--porcelain')
    .split('\n')
    .filter((l) => l !== '')
    .sort();

beforeAll(async () => {
  // Commits made through the program need an identity; the journey's home has no configuration.
  journey = await startJourney(undefined, identityEnv);
  page = journey.page;
  g = new Git(journey.home.env);
});

afterAll(async () => {
  await journey?.stop();
});

// A failed step must not leave a dialog or menu over the next journey.
afterEach(async () => {
  for (let i = 0; i < 3 && (await page.locator('.modal, [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
});

describe('the changes view', () => {
  it('stages one hunk of two, unstages it, and reverts a hunk', async () => {
    const dir = repoWith('hunks', { 'two.txt': fifteen });
    write(dir, { 'two.txt': fifteen.replace('l2\n', 'L2\n').replace('l14\n', 'L14\n') });
    await openChanges(dir);
    await row('Unstaged', 'two.txt').click();
    const hunks = page.locator('.hunk');
    await poll(() => hunks.count()).toBe(2);
    expect(await axeFindings(page)).toEqual([]);

    await hunks.nth(0).getByRole('button', { name: 'Stage hunk' }).click();
    await expectRows('Staged', ['two.txt']);
    const cached = git(dir, 'diff', '--cached');
    expect(cached).toContain('-l2\n+L2\n');
    expect(cached).not.toContain('L14');
    expect(git(dir, 'diff')).toContain('-l14\n+L14\n');
    expect(git(dir, 'diff')).not.toContain('L2');

    // The staged side of the file: its one hunk goes back out of the index.
    await row('Staged', 'two.txt').click();
    await poll(() => page.locator('.hunk-btn').allTextContents()).toEqual(['Unstage hunk']);
    await page.getByRole('button', { name: 'Unstage hunk' }).click();
    await expectRows('Staged', []);
    expect(git(dir, 'diff', '--cached')).toBe('');

    // Reverting the second hunk leaves only the first change in the working tree.
    await row('Unstaged', 'two.txt').click();
    await poll(() => hunks.count()).toBe(2);
    await hunks.nth(1).getByRole('button', { name: 'Revert hunk' }).click();
    // It asks, as reverting the file does; nothing changes before the answer.
    const question = page.getByRole('alertdialog', { name: 'Revert changes' });
    await question.getByText('Changes in two.txt will be lost.').waitFor();
    expect(git(dir, 'diff')).toContain('-l14\n+L14\n');
    await question.getByRole('button', { name: 'Revert' }).click();
    await poll(() => read(dir, 'two.txt')).toBe(fifteen.replace('l2\n', 'L2\n'));
    await poll(() => hunks.count()).toBe(1);

    // The keyboard: the list moves with the arrows, Right goes on to the diff, Left comes back.
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('role'));
    await list('Unstaged').focus();
    await page.keyboard.press('End');
    expect(await row('Unstaged', 'two.txt').getAttribute('aria-selected')).toBe('true');
    await page.keyboard.press('ArrowRight');
    expect(await focused()).toBe('region');
    await page.keyboard.press('ArrowLeft');
    expect(await focused()).toBe('listbox');
  });

  it('stages a whole folder from the tree view, and collapses a folder', async () => {
    const dir = repoWith('folders', { 'README.md': 'hi\n' });
    write(dir, { 'src/app.ts': 'app\n', 'src/lib/util.ts': 'util\n', 'top.txt': 'top\n' });
    await openChanges(dir);
    await page.getByRole('button', { name: 'Show as folders' }).click();
    expect(await page.getByRole('button', { name: 'Show as folders' }).getAttribute('aria-pressed')).toBe('true');
    await expectRows('Unstaged', ['src', 'src/lib', 'src/lib/util.ts', 'src/app.ts', 'top.txt']);
    expect(await axeFindings(page)).toEqual([]);

    // Left and Right close and open a folder from the keyboard; a click does the same.
    await list('Unstaged').focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowLeft');
    expect(await row('Unstaged', 'src').getAttribute('aria-expanded')).toBe('false');
    await page.keyboard.press('ArrowRight');
    expect(await row('Unstaged', 'src').getAttribute('aria-expanded')).toBe('true');
    await row('Unstaged', 'src/lib').click();
    expect(await row('Unstaged', 'src/lib').getAttribute('aria-expanded')).toBe('false');
    await expectRows('Unstaged', ['src', 'src/lib', 'src/app.ts', 'top.txt']);

    await chooseMenuItem(row('Unstaged', 'src'), 'Stage (2)');
    await expectRows('Staged', ['src', 'src/lib', 'src/app.ts']);
    expect(status(dir)).toEqual(['?? top.txt', 'A  src/app.ts', 'A  src/lib/util.ts']);
    await page.getByRole('button', { name: 'Show as list' }).click();
    await expectRows('Staged', ['src/app.ts', 'src/lib/util.ts']);
  });

  it('commits with a summary and a description by Ctrl+Enter, amends the commit, and undoes it', async () => {
    const dir = repoWith('commits', { 'a.txt': 'one\n' });
    write(dir, { 'a.txt': 'two\n' });
    await openChanges(dir);
    await row('Unstaged', 'a.txt').dblclick();
    await expectRows('Staged', ['a.txt']);

    const summary = page.getByRole('textbox', { name: 'Summary' });
    const commit = page.getByRole('button', { name: 'Commit', exact: true });
    await summary.fill('Say two');
    await summary.press('Enter');
    await page.getByRole('textbox', { name: 'Description' }).pressSequentially('Because one was not enough.');
    await page.keyboard.press('Control+Enter');
    await expectRows('Staged', []);
    expect(git(dir, 'log', '-1', '--format=%B').trim()).toBe('Say two\n\nBecause one was not enough.');
    expect(await summary.inputValue()).toBe('');

    // Amend: the switch fills in the last message; the new summary replaces it.
    write(dir, { 'a.txt': 'three\n' });
    await page.getByRole('tab', { name: 'commits' }).click();
    await row('Unstaged', 'a.txt').hover();
    await row('Unstaged', 'a.txt').click();
    await page.getByRole('button', { name: 'Stage', exact: true }).click();
    await expectRows('Staged', ['a.txt']);
    await page.getByRole('checkbox', { name: 'Amend last commit' }).check();
    await poll(() => summary.inputValue()).toBe('Say two');
    await summary.fill('Say three');
    await commit.click();
    await expectRows('Staged', []);
    expect(git(dir, 'rev-list', '--count', 'HEAD').trim()).toBe('2');
    expect(git(dir, 'log', '-1', '--format=%s').trim()).toBe('Say three');
    expect(git(dir, 'show', 'HEAD:a.txt')).toBe('three\n');

    await page.getByRole('button', { name: 'Undo last commit' }).click();
    await expectRows('Staged', ['a.txt']);
    expect(git(dir, 'rev-list', '--count', 'HEAD').trim()).toBe('1');
    expect(status(dir)).toEqual(['M  a.txt']);
    expect(await summary.inputValue()).toBe('Say three');
  });

  it('ignores a file through its menu', async () => {
    const dir = repoWith('ignoring', { 'README.md': 'hi\n' });
    write(dir, { 'debug.log': 'noise\n', 'keep.txt': 'keep\n' });
    await openChanges(dir);
    await chooseMenuItem(row('Unstaged', 'debug.log'), 'Ignore /debug.log');
    await expectRows('Unstaged', ['.gitignore', 'keep.txt']);
    expect(read(dir, '.gitignore')).toBe('/debug.log\n');
    expect(status(dir)).toEqual(['?? .gitignore', '?? keep.txt']);
  });

  it('resolves a merge with two conflicts, one with Ours and one with Theirs, and continues to a merge commit', async () => {
    const dir = repoWith('merging', { 'a.txt': 'base a\n', 'b.txt': 'base b\n' });
    git(dir, 'checkout', '-q', '-b', 'feature');
    g.commit(dir, 'Theirs', { 'a.txt': 'their a\n', 'b.txt': 'their b\n' });
    git(dir, 'checkout', '-q', 'main');
    g.commit(dir, 'Ours', { 'a.txt': 'our a\n', 'b.txt': 'our b\n' });
    expect(() => git(dir, 'merge', '-q', '--no-edit', 'feature')).toThrow();
    await openChanges(dir);

    await page.getByText('Merge in progress').waitFor();
    const cont = page.getByRole('button', { name: 'Continue' });
    expect(await cont.isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Commit', exact: true }).isDisabled()).toBe(true);

    await row('Conflicts', 'a.txt').click();
    await page.getByText('Current: main').waitFor();
    // The side being merged is named by its branch.
    await page.getByText('Incoming: feature').waitFor();
    await poll(() => page.locator('.conflict .line.add .text').allTextContents()).toEqual(['their a']);
    expect(await axeFindings(page)).toEqual([]);

    await page.getByRole('group', { name: 'a.txt' }).getByRole('button', { name: 'Ours' }).click();
    await poll(() => row('Conflicts', 'a.txt').count()).toBe(0);
    await page.getByRole('group', { name: 'b.txt' }).getByRole('button', { name: 'Theirs' }).click();
    await list('Conflicts').waitFor({ state: 'detached' });
    expect(await cont.isDisabled()).toBe(false);
    await cont.click();
    await page.getByText('Merge in progress').waitFor({ state: 'detached' });

    expect(git(dir, 'rev-list', '--parents', '-n1', 'HEAD').trim().split(' ')).toHaveLength(3);
    expect([read(dir, 'a.txt'), read(dir, 'b.txt')]).toEqual(['our a\n', 'their b\n']);
    expect(status(dir)).toEqual([]);
  });

  it('aborts a rebase stopped on a conflict', async () => {
    const dir = repoWith('rebasing', { 'a.txt': 'base\n' });
    git(dir, 'checkout', '-q', '-b', 'topic');
    g.commit(dir, 'Topic', { 'a.txt': 'topic\n' });
    const topic = git(dir, 'rev-parse', 'HEAD').trim();
    git(dir, 'checkout', '-q', 'main');
    g.commit(dir, 'Main', { 'a.txt': 'main\n' });
    git(dir, 'checkout', '-q', 'topic');
    expect(() => git(dir, 'rebase', '-q', 'main')).toThrow();
    await openChanges(dir);

    await page.getByText('Rebase in progress').waitFor();
    await page.getByRole('button', { name: 'Abort' }).click();
    await page.getByText('Rebase in progress').waitFor({ state: 'detached' });
    expect(existsSync(path.join(dir, '.git', 'rebase-merge'))).toBe(false);
    expect(git(dir, 'rev-parse', 'HEAD').trim()).toBe(topic);
    expect(git(dir, 'branch', '--show-current').trim()).toBe('topic');
    expect(status(dir)).toEqual([]);
  });

  it('takes back a reverted file with Ctrl+Z, does it again with Redo, and lists both in the undo history', async () => {
    const dir = repoWith('undoing', { 'a.txt': 'one\n' });
    write(dir, { 'a.txt': 'the work of a day\n' });
    await openChanges(dir);
    await chooseMenuItem(row('Unstaged', 'a.txt'), 'Revert');
    await page.getByRole('alertdialog', { name: 'Revert changes' }).getByRole('button', { name: 'Revert' }).click();
    await expectRows('Unstaged', []);
    expect(read(dir, 'a.txt')).toBe('one\n');

    await page.getByRole('button', { name: 'Undo Reverting files (1)' }).waitFor();
    await page.keyboard.press('Control+z');
    await expectRows('Unstaged', ['a.txt']);
    expect(read(dir, 'a.txt')).toBe('the work of a day\n');
    await page.getByRole('status').filter({ hasText: 'Undone: Reverting files (1)' }).waitFor();

    await page.getByRole('button', { name: 'Redo Reverting files (1)' }).click();
    await expectRows('Unstaged', []);
    expect(read(dir, 'a.txt')).toBe('one\n');
    // The snapshots never reach the history.
    expect(git(dir, 'log', '--format=%s', 'HEAD').trim()).toBe('Start');

    await page.getByRole('button', { name: 'Undo history' }).click();
    const history = page.getByRole('dialog', { name: 'Undo history' });
    await history.getByRole('option').nth(2).waitFor();
    expect(await axeFindings(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Recover' }).click();
    const recover = page.getByRole('dialog', { name: 'Recover' });
    await recover.getByRole('option').first().waitFor();
    expect(await axeFindings(page)).toEqual([]);
    await page.keyboard.press('Escape');
  });

  it('reverts a staged rename after asking', async () => {
    const dir = repoWith('renaming', { 'old.txt': 'same\n' });
    git(dir, 'mv', 'old.txt', 'new.txt');
    await openChanges(dir);
    await chooseMenuItem(row('Staged', 'new.txt'), 'Revert');
    const question = page.getByRole('alertdialog', { name: 'Revert changes' });
    await question.waitFor();
    await question.getByText('Changes in new.txt will be lost.').waitFor();
    expect(await axeFindings(page)).toEqual([]);
    await question.getByRole('button', { name: 'Revert' }).click();
    await expectRows('Staged', []);
    expect(status(dir)).toEqual([]);
    expect([existsSync(path.join(dir, 'old.txt')), existsSync(path.join(dir, 'new.txt'))]).toEqual([true, false]);
  });
});

describe('chosen lines in the diff', () => {
  const lines = (name: string) => page.getByRole('listbox', { name: `Changed lines of ${name}` });
  /** The index's bytes of a file, found by its name's bytes (Latin-1 names cannot be arguments here). */
  const indexed = (dir: string, name: Buffer) => {
    const entries = execFileSync('git', ['ls-files', '-s', '-z'], { cwd: dir, env: journey.home.env }).toString('latin1').split('\0');
    const entry = entries.find((e) => e.slice(e.indexOf('\t') + 1) === name.toString('latin1'));
    return entry ? execFileSync('git', ['cat-file', 'blob', entry.split(' ')[1]], { cwd: dir, env: journey.home.env }) : null;
  };

  it('stages two of five added lines chosen with Shift+click, and commits them', async () => {
    const dir = repoWith('five-lines', { 'five.txt': 'a\n' });
    write(dir, { 'five.txt': 'a\n1\n2\n3\n4\n5\n' });
    await openChanges(dir);
    await row('Unstaged', 'five.txt').click();
    const added = lines('five.txt').locator('.line.add');
    await poll(() => added.count()).toBe(5);
    expect(await lines('five.txt').getAttribute('aria-multiselectable')).toBe('true');
    await added.nth(1).click();
    await added.nth(2).click({ modifiers: ['Shift'] });
    await poll(() => lines('five.txt').locator('[aria-selected="true"]').count()).toBe(2);
    expect(await axeFindings(page)).toEqual([]);

    await page.locator('.hunk').getByRole('button', { name: 'Stage lines' }).click();
    await expectRows('Staged', ['five.txt']);
    expect(git(dir, 'diff', '--cached', '--', 'five.txt')).toContain(' a\n+2\n+3\n');
    expect(git(dir, 'diff', '--', 'five.txt')).toContain('+1\n 2\n 3\n+4\n+5\n');

    const summary = page.getByRole('textbox', { name: 'Summary' });
    await summary.fill('Two of five');
    await page.getByRole('button', { name: 'Commit', exact: true }).click();
    await expectRows('Staged', []);
    expect(git(dir, 'show', 'HEAD:five.txt')).toBe('a\n2\n3\n');
    expect(read(dir, 'five.txt')).toBe('a\n1\n2\n3\n4\n5\n');
  });

  it('discards one line chosen by keyboard, after asking; the menu names the key', async () => {
    const dir = repoWith('discard-line', { 'k.txt': 'a\nc\n' });
    write(dir, { 'k.txt': 'a\nb\nc\nd\n' });
    await openChanges(dir);
    await row('Unstaged', 'k.txt').click();
    await poll(() => lines('k.txt').locator('.line.add').count()).toBe(2);
    await lines('k.txt').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Space');
    const chosen = lines('k.txt').locator('[aria-selected="true"]');
    await poll(() => chosen.allTextContents()).toEqual(['2b']);

    await lines('k.txt').locator('.line.add').first().click({ button: 'right' });
    const item = page.getByRole('menu').getByRole('menuitem', { name: 'Discard lines' });
    expect(await item.getAttribute('aria-keyshortcuts')).toBe('Backspace');
    await page.keyboard.press('Escape');
    await lines('k.txt').focus();

    await page.keyboard.press('Backspace');
    const question = page.getByRole('alertdialog', { name: 'Discard lines' });
    await question.waitFor();
    expect(await axeFindings(page)).toEqual([]);
    await question.getByRole('button', { name: 'Discard lines' }).click();
    await poll(() => read(dir, 'k.txt')).toBe('a\nc\nd\n');
    expect(git(dir, 'diff', '--cached')).toBe('');
  });

  it('stages a hunk and then a line of a Latin-1 file with a Latin-1 name', async () => {
    const dir = repoWith('latin', { 'README.md': 'x\n' });
    const name = Buffer.from('caf\xe9.txt', 'latin1');
    const file = Buffer.concat([Buffer.from(`${dir}/`), name]);
    const base = Array.from({ length: 15 }, (_, i) => (i === 1 ? 'caf\xe9' : `l${i}`));
    writeFileSync(file, Buffer.from(base.join('\n') + '\n', 'latin1'));
    git(dir, 'add', '-A');
    git(dir, 'commit', '-qm', 'Latin-1');
    const changed = base.map((l, i) => (i === 1 ? 'CAF\xc9' : i === 13 ? `${l}\nna\xefve\ncr\xe8me` : l));
    writeFileSync(file, Buffer.from(changed.join('\n') + '\n', 'latin1'));
    await openChanges(dir);
    await list('Unstaged').getByRole('option').first().click();
    const hunks = page.locator('.hunk');
    await poll(() => hunks.count()).toBe(2);
    await poll(() => hunks.nth(1).locator('.line.add .text').allTextContents()).toEqual(['na\xefve', 'cr\xe8me']);

    await hunks.nth(0).getByRole('button', { name: 'Stage hunk' }).click();
    await poll(() => indexed(dir, name)?.toString('latin1')).toBe(base.map((l, i) => (i === 1 ? 'CAF\xc9' : l)).join('\n') + '\n');

    await list('Unstaged').getByRole('option').first().click();
    await poll(() => hunks.count()).toBe(1);
    // The diff reloads once more when the refresh after the hunk settles: the same text keeps the
    // choice, and the key waits for the hunk's action to end.
    await hunks.nth(0).locator('.line.add').last().click();
    await page.keyboard.press('s');
    const expected = base.map((l, i) => (i === 1 ? 'CAF\xc9' : i === 13 ? `${l}\ncr\xe8me` : l)).join('\n') + '\n';
    await poll(() => indexed(dir, name)?.toString('latin1')).toBe(expected);
    expect(readFileSync(file).toString('latin1')).toBe(changed.join('\n') + '\n');
  });
});

describe('a changed picture', () => {
  it('shows a committed PNG and its change as two pictures with their sizes, side by side and by swiping', async () => {
    const dir = repoWith('pictures', { 'README.md': 'pictures\n' });
    const committed = png(2, 3, [200, 40, 40, 255]);
    const changed = png(4, 5, [40, 40, 200, 128]);
    writeFileSync(path.join(dir, 'logo.png'), committed);
    git(dir, 'add', 'logo.png');
    git(dir, 'commit', '-qm', 'Logo');
    writeFileSync(path.join(dir, 'logo.png'), changed);
    writeFileSync(path.join(dir, 'new.png'), png(6, 1, [0, 160, 0, 255]));
    await openChanges(dir);

    // The index's copy against the working tree's: both pictures, each with pixels and bytes.
    await row('Unstaged', 'logo.png').click();
    const before = page.getByRole('img', { name: 'logo.png before the change' });
    const after = page.getByRole('img', { name: 'logo.png after the change' });
    const facts = page.locator('.image-diff .facts');
    const factTexts = () => facts.evaluateAll((all) => all.map((f) => [...f.children].map((c) => c.textContent).join(' | ')));
    await poll(factTexts).toEqual([`Before | 2 × 3 px | ${committed.length} B`, `After | 4 × 5 px | ${changed.length} B`]);
    expect(await before.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.src.startsWith('blob:')])).toEqual([2, true]);
    expect(await after.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(4);
    expect(await axeFindings(page)).toEqual([]);

    // Swipe, chosen from the keyboard: the slider uncovers the new picture from the right.
    const sideBySide = page.getByRole('radio', { name: 'Side by side' });
    expect(await sideBySide.isChecked()).toBe(true);
    await sideBySide.focus();
    await page.keyboard.press('ArrowRight');
    expect(await page.getByRole('radio', { name: 'Swipe' }).isChecked()).toBe(true);
    const slider = page.getByRole('slider', { name: 'Swipe position' });
    await slider.fill('20');
    await poll(() => after.evaluate((img: HTMLElement) => img.style.clipPath)).toMatch(/^inset\(0(px)? 0(px)? 0(px)? 20%\)$/);
    await poll(() => facts.count()).toBe(2);
    expect(await axeFindings(page)).toEqual([]);
    await page.getByRole('radio', { name: 'Side by side' }).check();

    // Staged: HEAD's copy against the index's.
    await row('Unstaged', 'logo.png').dblclick();
    await expectRows('Staged', ['logo.png']);
    await row('Staged', 'logo.png').click();
    await poll(factTexts).toEqual([`Before | 2 × 3 px | ${committed.length} B`, `After | 4 × 5 px | ${changed.length} B`]);

    // An added picture has only its new side.
    await row('Unstaged', 'new.png').click();
    await page.getByRole('img', { name: 'new.png after the change' }).waitFor();
    await poll(factTexts).toEqual([expect.stringMatching(/^After \| 6 × 1 px \| \d+ B$/)]);
    expect(await page.getByRole('img', { name: 'new.png before the change' }).count()).toBe(0);
    expect(await page.getByRole('radiogroup', { name: 'Image comparison' }).count()).toBe(0);

    // Looking changed nothing.
    expect(status(dir)).toEqual(['?? new.png', 'M  logo.png']);
  });
});

describe('white space in the diff', () => {
  it('ignoring white space hides a hunk that only changed it, and stages no part of the file until turned off', async () => {
    const dir = repoWith('whitespace', { 'w.txt': fifteen });
    const changed = fifteen.replace('l2\n', '  l2\n').replace('l14\n', 'l14 changed\n');
    write(dir, { 'w.txt': changed });
    await openChanges(dir);
    await row('Unstaged', 'w.txt').click();
    const hunks = page.locator('.hunk');
    await poll(() => hunks.count()).toBe(2);
    // The changed word is marked within its line.
    await poll(() => hunks.nth(1).locator('.line.add .word').allTextContents()).toEqual([' changed']);

    const choice = page.getByRole('combobox', { name: 'White space' });
    await choice.focus();
    await choice.selectOption({ label: 'Ignore whitespace' });
    await poll(() => hunks.count()).toBe(1);
    await poll(() => hunks.nth(0).locator('.line.add .text').allTextContents()).toEqual(['l14 changed']);
    const reason = page.getByText('Turn off ignoring whitespace to stage parts of this file');
    await reason.waitFor();
    const stage = hunks.nth(0).getByRole('button', { name: 'Stage hunk' });
    expect(await stage.getAttribute('aria-disabled')).toBe('true');
    expect(await axeFindings(page)).toEqual([]);
    // Playwright will not click what says it is disabled; a person still can, and nothing happens.
    await stage.click({ force: true });
    await hunks.nth(0).locator('.line.add').click();
    await page.keyboard.press('s');
    // Another tab's view and back: the choice stays with the tab.
    await page.getByRole('tab', { name: 'History' }).click();
    await page.getByRole('tab', { name: 'Changes' }).click();
    await row('Unstaged', 'w.txt').click();
    await poll(() => hunks.count()).toBe(1);
    expect(await choice.inputValue()).toBe('all');
    expect(git(dir, 'diff', '--cached')).toBe('');

    await choice.selectOption({ label: 'Show all white space changes' });
    await poll(() => hunks.count()).toBe(2);
    await reason.waitFor({ state: 'detached' });
    await hunks.nth(0).getByRole('button', { name: 'Stage hunk' }).click();
    await poll(() => git(dir, 'diff', '--cached', '--', 'w.txt')).toContain('-l2\n+  l2\n');
    expect(git(dir, 'diff', '--cached', '--', 'w.txt')).not.toContain('changed');
    expect(read(dir, 'w.txt')).toBe(changed);
  });
});

describe('a repository changed or moved by another program', () => {
  it('shows a file another program writes, and then a commit made outside, without focus or refresh', async () => {
    const dir = repoWith('watched', { 'a.txt': 'a\n' });
    await openChanges(dir);
    await expectRows('Unstaged', []);
    // Another process, not this one: the page never gains focus meanwhile.
    execFileSync('sh', ['-c', 'printf "new\\n" > fresh.txt && printf "b\\n" >> a.txt'], { cwd: dir });
    await expectRows('Unstaged', ['a.txt', 'fresh.txt']);
    // git in a terminal: only the index and the refs change.
    git(dir, 'add', 'fresh.txt');
    await expectRows('Staged', ['fresh.txt']);
    await expectRows('Unstaged', ['a.txt']);
  });

  it('says once that a moved folder no longer exists, finds it where it went, and closes the old tab', async () => {
    const dir = repoWith('moving', { 'a.txt': 'a\n' });
    await openChanges(dir);
    const moved = path.join(journey.home.dir, 'moved-away');
    renameSync(dir, moved);
    const gone = page.getByRole('heading', { name: `The folder ${dir} no longer exists` });
    await gone.waitFor();
    await poll(() => page.getByRole('alert').filter({ hasText: 'no longer exists' }).count()).toBe(1);
    // Selecting the tab again (a refresh that fails) adds no second toast.
    await page.keyboard.press('F5');
    await page.getByRole('tab', { name: 'moving', selected: true }).click();
    expect(await page.getByRole('alert').filter({ hasText: 'no longer exists' }).count()).toBe(1);
    // The state itself (the sidebar beside it may still show an earlier journey's filter).
    expect(await axeFindings(page, 'main')).toEqual([]);

    page.once('dialog', (dialog) => void dialog.accept(moved));
    await page.getByRole('button', { name: 'Locate…' }).click();
    await page.getByRole('tab', { name: 'moved-away', selected: true }).waitFor();
    await poll(() => page.getByRole('tab', { name: 'moving' }).count()).toBe(0);
  });
});
