// The history search in Chromium against `ibis-git --serve` on the demo repository: filtering the
// list, highlighting matches and moving between them with the keyboard, the live status, and a
// folder's history from the changes view.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { git, makeDemoRepo, startJourney, type Journey } from './support';

let journey: Journey;
let page: Page;
let demo: string;

beforeAll(async () => {
  journey = await startJourney((home, env) => {
    demo = makeDemoRepo(home, env, 'demo', { changes: true }).dir;
    return demo;
  });
  page = journey.page;
  await page.getByRole('tab', { name: 'demo' }).waitFor();
}, 180_000);

afterAll(async () => {
  await journey?.stop();
});

const gitIn = (args: string[]) => git(demo, journey.home.env, args).trim();
/** What git lists for the same search over the history the list shows. */
const gitSubjects = (limiting: string[], paths: string[] = []) =>
  gitIn(['log', '--exclude=refs/stash', '--all', '--date-order', ...limiting, '--format=%s', ...(paths.length ? ['--', ...paths] : [])])
    .split('\n')
    .filter(Boolean);

const commitList = () => page.getByRole('listbox', { name: 'History' });
const searchBox = () => page.getByRole('searchbox', { name: 'Search commits' });
const status = () => page.locator('.search-bar').getByRole('status');
const subjects = async (options: Locator) =>
  (await options.evaluateAll((o) => o.map((e) => e.getAttribute('aria-label') ?? ''))).map((n) => n.split(', ')[0]);
const selectedSubject = async () => (await subjects(commitList().getByRole('option', { selected: true })))[0];

describe('the history search', () => {
  it('filters the list by message, announces the count and opens a found commit', async () => {
    await commitList().waitFor();
    await page.keyboard.press('Control+f');
    await expect.poll(() => searchBox().evaluate((e) => e === document.activeElement)).toBe(true);
    await page.keyboard.type('add');
    const expected = gitSubjects(['-F', '-i', '--grep=add']);
    expect(expected.length).toBeGreaterThan(1);
    await expect.poll(() => status().textContent()).toBe(`${expected.length} commits found`);
    await expect.poll(() => subjects(commitList().getByRole('option'))).toEqual(expected);

    await commitList().getByRole('option', { name: /^Add a login form,/ }).click();
    await page.locator('.commit-details').locator('.message', { hasText: 'Add a login form' }).waitFor();

    // Escape clears the search, gives the focus back to the list and shows every commit again.
    await searchBox().focus();
    await page.keyboard.press('Escape');
    expect(await searchBox().inputValue()).toBe('');
    await expect.poll(() => commitList().evaluate((e) => e === document.activeElement)).toBe(true);
    await expect.poll(() => commitList().getByRole('option').count()).toBe(gitSubjects([]).length);
    expect(await status().textContent()).toBe('');
  });

  it('highlights the matches in the full list and jumps between them with Enter, Shift+Enter and F3', async () => {
    await page.getByRole('button', { name: 'Highlight' }).click();
    await commitList().focus();
    await page.keyboard.press('/');
    await page.keyboard.type('readme');
    await expect.poll(() => status().textContent()).toBe('2 commits found');
    const expected = gitSubjects(['-F', '-i', '--grep=readme']);
    // The whole history stays, the others dimmed.
    expect(await commitList().getByRole('option').count()).toBe(gitSubjects([]).length);
    await expect.poll(() => commitList().locator('.row.hit').count()).toBe(2);

    // The first match after the selected commit (the one opened before), then the other and back.
    await page.keyboard.press('Enter');
    await expect.poll(async () => expected.includes(await selectedSubject())).toBe(true);
    const first = await selectedSubject();
    const second = expected.find((s) => s !== first);
    await page.keyboard.press('Enter');
    await expect.poll(selectedSubject).toBe(second);
    await page.keyboard.press('Shift+Enter');
    await expect.poll(selectedSubject).toBe(first);
    await commitList().focus();
    await page.keyboard.press('F3');
    await expect.poll(selectedSubject).toBe(second);
    await page.keyboard.press('Shift+F3');
    await expect.poll(selectedSubject).toBe(first);

    await searchBox().focus();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Filter', exact: true }).click();
  });

  it('searches authors, content and hashes, and says what is wrong with a bad pattern', async () => {
    const field = page.getByRole('combobox', { name: 'Search in' });
    await field.selectOption({ label: 'Content' });
    await searchBox().fill('password.length');
    await expect.poll(() => status().textContent()).toBe('1 commit found');
    expect(await subjects(commitList().getByRole('option'))).toEqual(['Check the password too']);

    await field.selectOption({ label: 'Hash' });
    const hash = gitIn(['rev-parse', 'v1.0^{commit}']);
    await searchBox().fill(hash.slice(0, 9));
    await expect.poll(() => status().textContent()).toBe('1 commit found');
    await expect.poll(selectedSubject).toBe('Add the application entry point');

    await field.selectOption({ label: 'Message' });
    await page.getByRole('button', { name: 'Regular expression' }).click();
    await searchBox().fill('a(');
    await expect.poll(() => status().textContent()).toMatch(/^Invalid regular expression: /);
    await page.getByRole('button', { name: 'Regular expression' }).click();
    await searchBox().focus();
    await page.keyboard.press('Escape');
  });

  it('shows a folder\'s history from a changed file\'s menu', async () => {
    await page.getByRole('tab', { name: /^Changes/ }).click();
    const staged = page.getByRole('listbox', { name: 'Staged', exact: true });
    await staged.getByRole('option', { name: 'src/util.ts', exact: true }).click({ button: 'right' });
    await page.getByRole('menu').getByRole('menuitem', { name: 'Show history of this folder' }).click();
    await expect.poll(() => searchBox().inputValue()).toBe('src/');
    const expected = gitSubjects([], ['src/']);
    await expect.poll(() => subjects(commitList().getByRole('option'))).toEqual(expected);
    await expect.poll(() => status().textContent()).toBe(`${expected.length} commits found`);
  });
});
