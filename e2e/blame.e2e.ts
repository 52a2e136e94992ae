// Blame in Chromium against `ibis-git --serve` on a real repository: opened from the changes
// view's file menu, a gutter block chosen to see its commit, a walk back to the file before that
// change and back again, the options, and the keys that open a block's commit in the history.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { axeFindings, Git, startJourney, type Journey } from './support';

let journey: Journey;
let page: Page;
let g: Git;

const poll = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 20_000 });
const ten = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`);

beforeAll(async () => {
  journey = await startJourney();
  page = journey.page;
  g = new Git(journey.home.env);
});

afterAll(async () => {
  await journey?.stop();
});

afterEach(async () => {
  for (let i = 0; i < 3 && (await page.locator('.modal, [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
});

async function openChanges(dir: string) {
  await page.getByRole('button', { name: 'Open repository' }).click();
  page.once('dialog', (dialog) => void dialog.accept(dir));
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByRole('tab', { name: path.basename(dir), selected: true }).waitFor();
  await page.getByRole('tab', { name: 'Changes' }).click();
  await page.locator('[data-view="changes"]').waitFor();
}

const gutter = () => page.getByRole('listbox', { name: 'Commits of the lines of app.txt' });
const blockNames = () => gutter().getByRole('option').evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label') ?? ''));

describe('blame', () => {
  it('opens from the changes view, shows a block’s commit, walks back before that change and returns', async () => {
    const dir = path.join(journey.home.dir, 'blamed');
    g.run(journey.home.dir, ['init', '-q', '-b', 'main', dir]);
    g.commit(dir, 'Start', { 'app.txt': ten.join('\n') + '\n' });
    const start = g.run(dir, ['rev-parse', 'HEAD']).trim();
    const edited = [...ten];
    edited[3] = 'line 4, edited';
    edited[4] = 'line 5, edited';
    g.commit(dir, 'Edit the middle', { 'app.txt': edited.join('\n') + '\n' });
    const edit = g.run(dir, ['rev-parse', 'HEAD']).trim();
    writeFileSync(path.join(dir, 'app.txt'), [...edited, 'line 11, not committed'].join('\n') + '\n');

    await openChanges(dir);
    const row = page.getByRole('listbox', { name: 'Unstaged', exact: true }).getByRole('option', { name: 'app.txt', exact: true });
    await row.click({ button: 'right' });
    await page.getByRole('menu').getByRole('menuitem', { name: 'Blame', exact: true }).click();
    await page.locator('[data-view="blame"]').waitFor();

    // Start (3 lines), the edit (2), Start again (5), the uncommitted line.
    await poll(blockNames).toEqual([
      expect.stringMatching(/^Ada Lovelace, .*, Start, \w{7}, lines 1–3$/),
      expect.stringMatching(/^Ada Lovelace, .*, Edit the middle, \w{7}, lines 4–5$/),
      expect.stringMatching(/, Start, \w{7}, lines 6–10$/),
      'Not committed yet, lines 11–11',
    ]);
    await expect.poll(() => page.locator('[data-view="blame"] .row .code').allTextContents()).toEqual([
      ...edited,
      'line 11, not committed',
    ]);
    expect(await axeFindings(page)).toEqual([]);

    // A block's commit: its details below, and the same commit selected in the history.
    await gutter().getByRole('option', { name: /, Edit the middle, / }).click();
    await page.locator('.commit-details .message').filter({ hasText: 'Edit the middle' }).waitFor();
    await page.locator('.commit-details .hash-btn').filter({ hasText: edit.slice(0, 12) }).waitFor();
    expect(await axeFindings(page)).toEqual([]);

    // Before that change: the file at its parent, every line from Start.
    await page.getByRole('button', { name: 'Blame before this change' }).click();
    await page.locator('[data-view="blame"] h2').filter({ hasText: `at ${start.slice(0, 8)}` }).waitFor();
    await poll(blockNames).toEqual([expect.stringMatching(/, Start, \w{7}, lines 1–10$/)]);
    expect(await page.locator('[data-view="blame"] .row .code').allTextContents()).toEqual(ten);
    expect(g.run(dir, ['show', `${start}:app.txt`])).toBe(ten.join('\n') + '\n');

    // Back: the working tree's blame again.
    await page.getByRole('button', { name: 'Back', exact: true }).click();
    await page.locator('[data-view="blame"] h2').filter({ hasText: 'working tree' }).waitFor();
    await poll(async () => (await blockNames()).length).toBe(4);

    // An option re-runs: the button says it is on, and the blocks come back.
    await page.getByRole('button', { name: 'Ignore whitespace' }).click();
    await poll(() => page.getByRole('button', { name: 'Ignore whitespace' }).getAttribute('aria-pressed')).toBe('true');
    await poll(async () => (await blockNames()).length).toBe(4);

    // Keys: Home chooses the first block, Down the next, Enter opens its commit in the history.
    await gutter().focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown');
    await poll(() => gutter().getByRole('option', { selected: true }).getAttribute('aria-label')).toMatch(/, Edit the middle, /);
    await page.keyboard.press('Enter');
    await page.locator('[data-view="history"]').waitFor();
    await page.locator('[data-view="history"] .commit-details .message').filter({ hasText: 'Edit the middle' }).waitFor();
    // Nothing was written.
    expect(g.run(dir, ['status', '--porcelain'])).toBe(' M app.txt\n');
  });

  it('says so for a binary file', async () => {
    const dir = path.join(journey.home.dir, 'binary');
    g.run(journey.home.dir, ['init', '-q', '-b', 'main', dir]);
    g.commit(dir, 'Start', { 'app.txt': 'text\n' });
    writeFileSync(path.join(dir, 'image.bin'), Buffer.from([0x89, 0x50, 0x00, 0x01]));
    g.run(dir, ['add', 'image.bin']);
    g.run(dir, ['commit', '-q', '-m', 'Image']);
    writeFileSync(path.join(dir, 'image.bin'), Buffer.from([0x89, 0x50, 0x00, 0x02]));
    await openChanges(dir);
    await page.getByRole('listbox', { name: 'Unstaged', exact: true }).getByRole('option', { name: 'image.bin', exact: true }).click();
    await page.keyboard.press('b');
    await page.getByRole('alert').filter({ hasText: 'image.bin is a binary file; blame shows text files only' }).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-view="changes"]').waitFor();
  });
});
