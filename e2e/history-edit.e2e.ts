// Editing history in Chromium against `ibis-git --serve` on real repositories: the edit dialog
// (squash two commits, reword a third, the keyboard reorder), dropping a commit from the commit
// menu, and folding staged changes into an older commit from the changes view; checked with git.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { axeFindings, Git, git, startJourney, type Journey } from './support';

let journey: Journey;
let page: Page;
let edits: string;
let drops: string;
let fixups: string;

/** main with "Start" and commits one to four, one file each. */
function makeRepo(home: string, env: NodeJS.ProcessEnv, name: string): string {
  const g = new Git(env);
  const dir = path.join(home, name);
  g.run(home, ['init', '-q', '-b', 'main', dir]);
  g.commit(dir, 'Start', { 'README.md': '# Notes\n' });
  for (const n of ['one', 'two', 'three', 'four']) g.commit(dir, `Write ${n}`, { [`${n}.txt`]: `${n}\n` });
  return dir;
}

beforeAll(async () => {
  journey = await startJourney((home, env) => {
    git(home, env, ['config', '--global', 'user.name', 'Ada Lovelace']);
    git(home, env, ['config', '--global', 'user.email', 'ada@example.com']);
    edits = makeRepo(home, env, 'edits');
    drops = makeRepo(home, env, 'drops');
    fixups = makeRepo(home, env, 'fixups');
    writeFileSync(path.join(fixups, 'two.txt'), 'two, corrected\n');
    git(fixups, env, ['add', 'two.txt']);
    return edits;
  });
  page = journey.page;
  await page.getByRole('tab', { name: 'edits' }).waitFor();
}, 180_000);

afterAll(async () => {
  await journey?.stop();
});

afterEach(async () => {
  for (let i = 0; i < 3 && (await page.locator('.modal, [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
});

const gitIn = (dir: string, args: string[]) => git(dir, journey.home.env, args).trim();
const subjects = (dir: string) => gitIn(dir, ['log', '--format=%s']).split('\n');
const poll = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 20_000 });

const commitList = () => page.getByRole('listbox', { name: 'History' });
const row = (subject: string): Locator => commitList().getByRole('option', { name: new RegExp(`^${subject},`) });

async function openRepo(dir: string) {
  const name = path.basename(dir);
  page.once('dialog', (dialog) => void dialog.accept(dir));
  await page.getByRole('button', { name: 'Open repository' }).click();
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByRole('tab', { name, selected: true }).waitFor();
}

/** Chooses a commit-menu item; the menu is opened again until the tab's branch and status are in. */
async function commitMenu(subject: string, item: string) {
  const entry = page.getByRole('menu').getByRole('menuitem', { name: item, exact: true });
  await poll(async () => {
    await row(subject).click({ button: 'right' });
    const disabled = await entry.getAttribute('aria-disabled');
    if (disabled) await page.keyboard.press('Escape');
    return disabled;
  }).toBeNull();
  await entry.click();
  await page.getByRole('menu').waitFor({ state: 'detached' });
}

describe('editing history', () => {
  it('squashes two commits and rewords a third in the dialog', async () => {
    await commitMenu('Write two', 'Edit history from here…');
    const dialog = page.getByRole('dialog', { name: 'Edit history' });
    await dialog.waitFor();
    const actions = dialog.getByRole('combobox');
    await poll(() => actions.evaluateAll((all) => all.map((a) => a.getAttribute('aria-label'))));
    expect(await actions.evaluateAll((all) => all.map((a) => a.getAttribute('aria-label')))).toEqual([
      'Write two',
      'Write three',
      'Write four',
    ]);
    expect((await axeFindings(page, '.modal')).map((f) => f.id)).toEqual([]);

    // Alt+Down moves a row and keeps the focus on it; Alt+Up brings it back.
    await dialog.getByRole('combobox', { name: 'Write two' }).focus();
    await page.keyboard.press('Alt+ArrowDown');
    await poll(() => actions.first().getAttribute('aria-label')).toBe('Write three');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Write two');
    await page.keyboard.press('Alt+ArrowUp');
    await poll(() => actions.first().getAttribute('aria-label')).toBe('Write two');

    // The first row cannot be squashed into nothing, and says why.
    await dialog.getByRole('combobox', { name: 'Write two' }).selectOption('squash');
    await dialog.getByText('There is no kept commit before this one to join it into').waitFor();
    expect(await dialog.getByRole('button', { name: 'Start' }).isDisabled()).toBe(true);
    await dialog.getByRole('combobox', { name: 'Write two' }).selectOption('pick');

    await dialog.getByRole('combobox', { name: 'Write three' }).selectOption('squash');
    const joined = dialog.getByLabel('Message of the squashed commits');
    expect(await joined.inputValue()).toBe('Write two\n\nWrite three');
    await joined.fill('Write two and three\n\nBoth files, in one commit.');
    await dialog.getByRole('combobox', { name: 'Write four' }).selectOption('reword');
    await dialog.getByLabel(/^New message of /).fill('Write the fourth file — vier');
    await dialog.getByRole('button', { name: 'Start' }).click();

    await poll(() => subjects(edits)).toEqual(['Write the fourth file — vier', 'Write two and three', 'Write one', 'Start']);
    expect(gitIn(edits, ['log', '-1', '--format=%b', 'HEAD~1'])).toBe('Both files, in one commit.');
    expect(gitIn(edits, ['status', '--porcelain'])).toBe('');
    await row('Write two and three').waitFor();
  });

  it('drops one commit from the commit menu after asking', async () => {
    await openRepo(drops);
    await row('Write three').waitFor();
    await commitMenu('Write three', 'Drop commit');
    const question = page.getByRole('alertdialog', { name: 'Drop commit' });
    await question.waitFor();
    await question.getByRole('button', { name: 'Drop commit' }).click();
    await poll(() => subjects(drops)).toEqual(['Write four', 'Write two', 'Write one', 'Start']);
    await poll(() => row('Write three').count()).toBe(0);
    await row('Write four').waitFor();
  });

  it('folds the staged changes into an older commit from the changes view', async () => {
    await openRepo(fixups);
    await page.getByRole('tab', { name: 'Changes' }).click();
    await page.locator('[data-view="changes"]').waitFor();
    await page.getByRole('button', { name: 'Fixup into…' }).click();
    const question = page.getByRole('alertdialog', { name: 'Fixup into an older commit' });
    await question.waitFor();
    const choice = question.getByLabel('Commit');
    const target = (await choice.locator('option').allTextContents()).find((o) => o.endsWith(' Write two'))!;
    await choice.selectOption(target);
    await question.getByRole('button', { name: 'Fixup' }).click();
    await poll(() => gitIn(fixups, ['show', 'HEAD~2:two.txt'])).toBe('two, corrected');
    expect(subjects(fixups)).toEqual(['Write four', 'Write three', 'Write two', 'Write one', 'Start']);
    expect(gitIn(fixups, ['status', '--porcelain'])).toBe('');
  });
});
