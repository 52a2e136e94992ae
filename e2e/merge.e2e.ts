// The merge editor in Chromium against `ibis-git --serve` on real conflicts: a merge with two
// blocks settled with Use ours and Use theirs and continued; a cherry-pick of a CR LF, Latin-1 file
// edited by hand; a rebase moving between conflicts with the keys, asked before saving markers,
// discarded; and the note for a file both sides added. Files are compared byte for byte, and
// every view is scanned for accessibility in the dark and the light theme.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { axeFindings, Git, startJourney, type Journey } from './support';

let journey: Journey;
let page: Page;
let g: Git;

const git = (dir: string, ...args: string[]) => g.run(dir, args);
const bytes = (dir: string, file: string) => readFileSync(path.join(dir, file));
const latin1 = (text: string) => Buffer.from(text, 'latin1');

/** Commits files given as bytes (Buffer) or text. */
function commit(dir: string, message: string, files: Record<string, string | Buffer>) {
  for (const [file, data] of Object.entries(files)) writeFileSync(path.join(dir, file), data);
  git(dir, 'add', '--', ...Object.keys(files));
  git(dir, 'commit', '-q', '-m', message);
}

/** A repository where main and feature changed `files` differently from `base`. */
function diverged(name: string, base: Record<string, string | Buffer>, ours: Record<string, string | Buffer>, theirs: Record<string, string | Buffer>): string {
  const dir = path.join(journey.home.dir, name);
  git(journey.home.dir, 'init', '-q', '-b', 'main', dir);
  commit(dir, 'Start', base);
  git(dir, 'checkout', '-q', '-b', 'feature');
  commit(dir, 'Theirs', theirs);
  git(dir, 'checkout', '-q', 'main');
  commit(dir, 'Ours', ours);
  return dir;
}

/** Waits until the page has asked the host nothing for `ms` (at most 30 s). */
async function quiet(page: Page, ms = 1500) {
  let last = Date.now();
  const seen = () => {
    last = Date.now();
  };
  page.on('request', seen);
  try {
    const end = Date.now() + 30_000;
    while (Date.now() - last < ms && Date.now() < end) await page.waitForTimeout(200);
  } finally {
    page.off('request', seen);
  }
}

async function openChanges(dir: string) {
  await page.getByRole('button', { name: 'Open repository' }).click();
  page.once('dialog', (dialog) => void dialog.accept(dir));
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByRole('tab', { name: path.basename(dir), selected: true }).waitFor();
  await page.getByRole('tab', { name: 'Changes' }).click();
  await page.locator('[data-view="changes"]').waitFor();
}

const poll = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 15_000 });
const conflicts = () => page.getByRole('listbox', { name: 'Conflicts', exact: true });
const conflictRow = (name: string) => conflicts().getByRole('option', { name, exact: true });
const editor = (file: string): Locator => page.getByRole('region', { name: `Merge editor: ${file}` });
const counter = (file: string) => editor(file).getByRole('status');
const unmerged = (dir: string) => git(dir, 'ls-files', '-u');

/** Accessibility findings of the whole page, in the dark and the light theme. */
const scanBothThemes = (): Promise<unknown[]> => axeFindings(page);

beforeAll(async () => {
  journey = await startJourney(undefined, {
    GIT_AUTHOR_NAME: 'Ada Lovelace',
    GIT_AUTHOR_EMAIL: 'ada@example.com',
    GIT_COMMITTER_NAME: 'Ada Lovelace',
    GIT_COMMITTER_EMAIL: 'ada@example.com',
  });
  page = journey.page;
  g = new Git(journey.home.env);
});

afterAll(async () => {
  await journey?.stop();
});

afterEach(async () => {
  for (let i = 0; i < 3 && (await page.locator('.modal, [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
});

describe('the merge editor', () => {
  it('resolves a two-block file with Use ours and Use theirs, saves, and continues the merge', async () => {
    const dir = diverged(
      'two-blocks',
      { 'notes.txt': 'title\none\ntwo\nthree\nfour\nfive\n' },
      { 'notes.txt': 'title\nONE ours\ntwo\nthree\nfour\nFIVE ours\n' },
      { 'notes.txt': 'title\nONE theirs\ntwo\nthree\nFOUR theirs\nFIVE theirs\n' },
    );
    git(dir, 'config', 'merge.conflictStyle', 'zdiff3');
    expect(() => git(dir, 'merge', '-q', '--no-edit', 'feature')).toThrow();
    await openChanges(dir);

    await conflictRow('notes.txt').click();
    await page.getByRole('button', { name: 'Open merge editor' }).click();
    await poll(() => counter('notes.txt').textContent()).toBe('2 of 2 conflicts left');
    await editor('notes.txt').locator('.cm-editor').waitFor();
    expect(await editor('notes.txt').getByRole('region', { name: 'Conflicts' }).getByRole('region').count()).toBe(2);
    expect(await scanBothThemes()).toEqual([]);

    await page.getByRole('button', { name: 'Use ours for conflict 1' }).click();
    await poll(() => counter('notes.txt').textContent()).toBe('1 of 2 conflicts left');
    await page.getByRole('button', { name: 'Use theirs for conflict 2' }).click();
    await poll(() => counter('notes.txt').textContent()).toBe('0 of 2 conflicts left');
    await page.getByRole('button', { name: 'Save and mark resolved' }).click();
    await conflicts().waitFor({ state: 'detached' });
    expect(unmerged(dir)).toBe('');

    expect(bytes(dir, 'notes.txt').toString()).toBe('title\nONE ours\ntwo\nthree\nFOUR theirs\nFIVE theirs\n');
    expect(git(dir, 'diff', '--cached')).not.toMatch(/^[+-]?(<<<<<<<|=======|>>>>>>>)/m);
    const cont = page.getByRole('button', { name: 'Continue' });
    await poll(() => cont.isDisabled()).toBe(false);
    await cont.click();
    await page.getByText('Merge in progress').waitFor({ state: 'detached' });
    expect(git(dir, 'rev-list', '--parents', '-n1', 'HEAD').trim().split(' ')).toHaveLength(3);
    expect(git(dir, 'show', 'HEAD:notes.txt')).toBe('title\nONE ours\ntwo\nthree\nFOUR theirs\nFIVE theirs\n');
    expect(git(dir, 'status', '--porcelain')).toBe('');
  });

  it('keeps the bytes of a CR LF Latin-1 file in a cherry-pick, with both sides and a line typed by hand', async () => {
    const dir = diverged(
      'latin1',
      { 'menu.txt': latin1('caf\xe9\r\nplat\r\nfin\r\n') },
      { 'menu.txt': latin1('caf\xe9\r\ncr\xe8me br\xfbl\xe9e\r\nfin\r\n') },
      { 'menu.txt': latin1('caf\xe9\r\ng\xe2teau\r\nfin\r\n') },
    );
    git(dir, 'config', 'merge.conflictStyle', 'diff3');
    expect(() => git(dir, 'cherry-pick', 'feature')).toThrow();
    writeFileSync(path.join(dir, 'menu.txt'), 'edited after the conflict\n');
    await openChanges(dir);

    await conflictRow('menu.txt').click({ button: 'right' });
    await page.getByRole('menu').getByRole('menuitem', { name: 'Open merge editor' }).click();
    await poll(() => counter('menu.txt').textContent()).toBe('1 of 1 conflicts left');
    const blocks = editor('menu.txt').getByRole('region', { name: 'Conflict 1' });
    await poll(() => blocks.locator('pre').allTextContents()).toEqual(['plat\r\n', 'crème brûlée\r\n', 'gâteau\r\n']);

    await page.getByRole('button', { name: 'Use both (ours first) for conflict 1' }).click();
    await poll(() => counter('menu.txt').textContent()).toBe('0 of 1 conflicts left');
    await editor('menu.txt').locator('.cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('suppl\u00e9ment');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Save and mark resolved' }).click();
    await conflicts().waitFor({ state: 'detached' });

    const expected = latin1('caf\xe9\r\ncr\xe8me br\xfbl\xe9e\r\ng\xe2teau\r\nfin\r\nsuppl\xe9ment\r\n');
    expect(bytes(dir, 'menu.txt').equals(expected)).toBe(true);
    expect(git(dir, 'rev-parse', ':0:menu.txt')).toBe(git(dir, 'hash-object', '--', 'menu.txt'));
    expect(git(dir, 'diff', '--cached')).not.toMatch(/^[+-]?(<<<<<<<|=======|>>>>>>>)/m);
    git(dir, '-c', 'core.editor=true', 'cherry-pick', '--continue');
    expect(git(dir, 'rev-parse', 'HEAD:menu.txt')).toBe(git(dir, 'hash-object', '--', 'menu.txt'));
  });

  it('moves between conflicts with the keys, asks before saving markers, and discards without a change', async () => {
    const dir = diverged(
      'rebasing',
      { 'a.txt': 'first\nkeep\nmiddle\nkeep\nlast' },
      { 'a.txt': 'FIRST ours\nkeep\nmiddle\nkeep\nLAST ours', 'both.txt': 'ours\n' },
      { 'a.txt': 'FIRST theirs\nkeep\nmiddle\nkeep\nLAST theirs', 'both.txt': 'theirs\n' },
    );
    git(dir, 'checkout', '-q', 'feature');
    expect(() => git(dir, 'rebase', 'main')).toThrow();
    const before = bytes(dir, 'a.txt');
    await openChanges(dir);

    await conflictRow('a.txt').click();
    await page.getByRole('button', { name: 'Open merge editor' }).click();
    await poll(() => counter('a.txt').textContent()).toBe('2 of 2 conflicts left');
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');
    await page.getByRole('button', { name: 'Use base for conflict 1' }).focus();
    await page.keyboard.press('F7');
    await poll(focused).toBe('Use ours for conflict 2');
    await page.keyboard.press('Shift+F7');
    await poll(focused).toBe('Use ours for conflict 1');
    await page.keyboard.press('Alt+ArrowDown');
    await poll(focused).toBe('Use ours for conflict 2');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter'); // Use theirs for conflict 2, the block at the end of the file
    await poll(() => counter('a.txt').textContent()).toBe('1 of 2 conflicts left');

    await page.getByRole('button', { name: 'Save and mark resolved' }).click();
    const question = page.getByRole('alertdialog', { name: 'Save with conflicts left?' });
    await question.waitFor();
    expect(await axeFindings(page)).toEqual([]);
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    expect(bytes(dir, 'a.txt').equals(before)).toBe(true);

    await page.getByRole('button', { name: 'Discard changes' }).click();
    await page.getByRole('alertdialog', { name: 'Discard the merge result?' }).getByRole('button', { name: 'Discard changes' }).click();
    await page.getByRole('button', { name: 'Open merge editor' }).waitFor();
    expect(bytes(dir, 'a.txt').equals(before)).toBe(true);
    expect(unmerged(dir)).toContain('\ta.txt');

    // Added on both sides: the whole-file choices with the reason.
    await conflictRow('both.txt').click();
    await page.getByRole('button', { name: 'Open merge editor' }).click();
    await page.getByText('Both sides added this file', { exact: false }).waitFor();
    expect(await scanBothThemes()).toEqual([]);
    await editor('both.txt').getByRole('button', { name: 'Theirs', exact: true }).click();
    await poll(() => conflictRow('both.txt').count()).toBe(0);
    // A rebase's theirs is the commit being replayed.
    expect(bytes(dir, 'both.txt').toString()).toBe('theirs\n');

    // Saving anyway writes the markers of the conflict left, as asked. Keeping a side ends with
    // refreshes and the undo record; on a loaded machine they land seconds later, so the editor is
    // opened once they are in.
    await quiet(page);
    await conflictRow('a.txt').click();
    await page.getByRole('button', { name: 'Open merge editor' }).click();
    await page.getByRole('button', { name: 'Use ours for conflict 1' }).click();
    await page.getByRole('button', { name: 'Save and mark resolved' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Save anyway' }).click();
    await conflicts().waitFor({ state: 'detached' });
    expect(bytes(dir, 'a.txt').toString()).toBe('FIRST ours\nkeep\nmiddle\nkeep\n<<<<<<< ours\nLAST ours\n=======\nLAST theirs\n>>>>>>> theirs\n');
  });
});
