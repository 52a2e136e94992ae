// The history view in Chromium against `ibis-git --serve` on real repositories: the commit list and
// its paging, the badges and their menus, the commit menu's actions (checked with git), the keyboard,
// the details pane and the file history.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { startJourney, type Journey } from './server';
import { Git, git, identity, makeDemoRepo, signature } from './repositories';
import { axeFindings } from './accessibility';

let journey: Journey;
let page: Page;
let demo: string;
let long: string;
let renamed: string;

/** `count` commits on main, one file changed each, written with fast-import (seconds, not minutes). */
function makeLongRepo(home: string, env: NodeJS.ProcessEnv, count: number): string {
  const dir = path.join(home, 'long');
  git(home, env, ['init', '-q', '-b', 'main', dir]);
  const start = Date.UTC(2020, 0, 1) / 1000;
  let stream = '';
  for (let i = 1; i <= count; i++) {
    const text = `line ${i}\n`;
    stream += `commit refs/heads/main\nmark :${i}\ncommitter ${signature} ${start + i * 60} +0000\n`;
    stream += `data ${`Change number ${i}`.length}\nChange number ${i}\n`;
    if (i > 1) stream += `from :${i - 1}\n`;
    stream += `M 100644 inline notes/n${i % 50}.txt\ndata ${text.length}\n${text}\n`;
  }
  git(dir, env, ['fast-import', '--quiet'], stream);
  git(dir, env, ['checkout', '-q', 'main']);
  return dir;
}

/** A file written, changed, renamed and changed again. */
function makeRenamedRepo(home: string, env: NodeJS.ProcessEnv): string {
  const g = new Git(env);
  const dir = path.join(home, 'renamed');
  g.run(home, ['init', '-q', '-b', 'main', dir]);
  const body = Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join('\n') + '\n';
  g.commit(dir, 'Write the notes', { 'notes.txt': body });
  g.commit(dir, 'Correct the notes', { 'notes.txt': body.replace('line 3', 'line three') });
  mkdirSync(path.join(dir, 'docs'));
  g.run(dir, ['mv', 'notes.txt', 'docs/guide.txt']);
  g.run(dir, ['commit', '-q', '-m', 'Move the notes into the guide']);
  g.commit(dir, 'Extend the guide', { 'docs/guide.txt': body.replace('line 3', 'line three') + 'line 21\n' });
  return dir;
}

beforeAll(async () => {
  journey = await startJourney((home, env) => {
    // Commits made through the program (cherry-pick) need an identity, as on any real machine.
    git(home, env, ['config', '--global', 'user.name', identity.name]);
    git(home, env, ['config', '--global', 'user.email', identity.email]);
    demo = makeDemoRepo(home, env).dir;
    long = makeLongRepo(home, env, 5000);
    renamed = makeRenamedRepo(home, env);
    return demo;
  });
  page = journey.page;
  await page.getByRole('tab', { name: 'demo' }).waitFor();
}, 180_000);

afterAll(async () => {
  await journey?.stop();
});

afterEach(async () => {
  for (let i = 0; i < 3 && (await page.locator('.modal, [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
});

const gitIn = (dir: string, args: string[]) => git(dir, journey.home.env, args).trim();

/**
 * The accessibility scan, less the contrast of the shared danger colour (menu entries and confirm
 * buttons drawn as destructive), which belongs to the palette and is reported apart.
 */
async function scan(): Promise<unknown[]> {
  return (await axeFindings(page)).filter((f) => !(f.id === 'color-contrast' && f.nodes.every((n) => n.startsWith('.danger'))));
}
/** The subjects in the order the history lists them. */
const logSubjects = (dir: string) => gitIn(dir, ['log', '--exclude=refs/stash', '--all', '--date-order', '--format=%s']).split('\n');

const commitList = () => page.getByRole('listbox', { name: 'History' });
/** The row of a commit, by its subject (rows are named by it). */
const row = (subject: string): Locator => commitList().getByRole('option', { name: new RegExp(`^${subject.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')},`) });

async function openRepo(dir: string, name: string) {
  page.once('dialog', (dialog) => void dialog.accept(dir));
  await page.getByRole('button', { name: 'Open repository' }).click();
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByRole('tab', { name, selected: true }).waitFor();
}

async function showTab(name: string) {
  await page.getByRole('tab', { name }).click();
  await page.getByRole('tab', { name, selected: true }).waitFor();
}

async function menuItems(): Promise<string[]> {
  const menu = page.getByRole('menu');
  await menu.waitFor();
  return menu.getByRole('menuitem').allTextContents();
}

async function choose(item: string) {
  await page.getByRole('menu').getByRole('menuitem', { name: item, exact: true }).click();
  await page.getByRole('menu').waitFor({ state: 'detached' });
}

/** Answers the question dialog: fills the first text field when given, then confirms. */
async function answer(title: string, text?: string, confirm?: string) {
  const dialog = page.getByRole('alertdialog', { name: title });
  await dialog.waitFor();
  if (text !== undefined) await dialog.getByRole('textbox').first().fill(text);
  await dialog.getByRole('button', { name: confirm ?? 'Create', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
}

/** Waits until the row of `subject` carries the badge `name`: the action and the refresh after it are over. */
async function badgeShown(subject: string, name: string) {
  await row(subject).locator('.badge', { hasText: name }).waitFor();
}

describe('the commit list', () => {
  it('lists every commit in date order, named by subject, with the graph and the badges, and passes the scan', async () => {
    const subjects = logSubjects(demo);
    const options = commitList().getByRole('option');
    await expect.poll(() => options.count()).toBe(subjects.length);
    const names = await options.evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label') ?? ''));
    expect(names.map((n) => n.split(', ')[0])).toEqual(subjects);
    expect(await options.first().getAttribute('aria-setsize')).toBe(String(subjects.length));
    expect(await options.nth(2).getAttribute('aria-posinset')).toBe('3');

    // origin/main is ahead of main, so it has its own badge; main's is the head badge.
    const licence = row('Explain the licence');
    expect((await licence.locator('.badge').allTextContents()).map((t) => t.trim())).toEqual(['origin/main']);
    const readme = row('Describe the build in the README');
    expect((await readme.locator('.badge.head').textContent())?.trim()).toBe('main');
    // The checked-out commit carries the logo mark; every other row a disc.
    expect(await page.locator('.graph .head-mark').count()).toBe(1);
    expect(await page.locator('.graph circle').count()).toBe(subjects.length - 1);
    expect(await scan()).toEqual([]);
  });

  it('lights a side branch and its badges while a row on it is hovered', async () => {
    const login = row('Check the password too');
    await login.hover();
    const badges = login.locator('.badge');
    expect(await badges.evaluateAll((b) => b.map((e) => e.classList.contains('lit')))).toEqual([true]);
    expect(await page.locator('.graph .edge.hovered').count()).toBe(1);
    expect(await page.locator('.graph .edge.dimmed').count()).toBeGreaterThan(0);
    // The tooltip names the line's branch.
    expect(await row('Add a login form').getAttribute('title')).toBe('Branch: feature/login');
    await page.mouse.move(5, 5);
    await expect.poll(() => page.locator('.graph .edge.dimmed').count()).toBe(0);
  });

  it('moves the selection with the keyboard: Down three times from the first commit selects the fourth', async () => {
    const subjects = logSubjects(demo);
    await row(subjects[0]).click();
    const list = commitList();
    expect(await list.evaluate((l) => l === document.activeElement)).toBe(true);
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    const selected = list.getByRole('option', { selected: true });
    expect(await selected.getAttribute('aria-posinset')).toBe('4');
    expect((await selected.getAttribute('aria-label'))?.startsWith(`${subjects[3]},`)).toBe(true);
    expect(await list.getAttribute('aria-activedescendant')).toBe(await selected.getAttribute('id'));
    // The details pane shows that commit's message.
    await page.locator('.commit-details .message', { hasText: subjects[3] }).waitFor();

    // Shift+F10 opens the selected commit's menu.
    await page.keyboard.press('Shift+F10');
    expect((await menuItems())[0]).toBe('Check out commit');
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });

    // Clicking the selected row again clears the selection and closes the pane.
    await selected.click();
    await page.locator('.commit-details').waitFor({ state: 'detached' });
  });

  it('opens the remote-branch menu on a remote badge and the commit menu on a tag badge', async () => {
    await row('Explain the licence').locator('.badge', { hasText: 'origin/main' }).click({ button: 'right' });
    expect(await menuItems()).toEqual([
      'Check out as local branch',
      'Fetch to local branches',
      'Merge into main',
      'Rebase main onto this',
      'New branch from here',
      'Compare with…',
      'Copy name',
      'Delete origin/main',
      'Rename origin…',
      'Change URL of origin…',
      'Prune origin',
      'Remove origin…',
    ]);
    await page.keyboard.press('Escape');

    await row('Describe the build in the README').locator('.badge.head').click({ button: 'right' });
    expect((await menuItems())[0]).toBe('Check out');
    await page.keyboard.press('Escape');

    await row('Add the application entry point').locator('.badge', { hasText: 'v1.0' }).click({ button: 'right' });
    expect(await menuItems()).toEqual([
      'Check out commit',
      'New branch from here',
      'New tag',
      'Cherry-pick',
      'Revert commit',
      'Edit history from here…',
      'Reword…',
      'Squash into parent',
      'Move up',
      'Move down',
      'Drop commit',
      'Compare with…',
      'Compare with working tree',
      'Reset branch here (soft)',
      'Reset branch here (mixed)',
      'Reset branch here (hard)',
      expect.stringMatching(/^Copy hash [0-9a-f]{8}$/),
    ]);
    expect(await scan()).toEqual([]);
    await page.keyboard.press('Escape');
  });
});

describe('the details pane', () => {
  it('shows a selected commit\'s message, its files and the first file\'s diff; another file on a click', async () => {
    // The menu journey's right-click left this row selected, and a click on the selected row closes
    // its details: start from another row.
    await row('Describe the build in the README').click();
    await row('Add the application entry point').click();
    const details = page.locator('.commit-details');
    await details.locator('.message', { hasText: 'Add the application entry point' }).waitFor();
    const hash = gitIn(demo, ['rev-parse', 'v1.0^{commit}']);
    expect(await details.locator('.hash-btn').textContent()).toBe(hash.slice(0, 12));
    const files = details.getByRole('listbox', { name: 'Changed files' });
    expect(await files.getByRole('option').evaluateAll((o) => o.map((e) => e.getAttribute('aria-label')))).toEqual(
      gitIn(demo, ['diff-tree', '--no-commit-id', '--name-only', '-r', hash]).split('\n'),
    );
    // The first file is selected and its diff shown: the added lines of src/app.ts.
    await details.getByRole('region', { name: 'src/app.ts' }).getByText('console.log("hello");').waitFor();
    await files.getByRole('option', { name: 'src/util.ts' }).click();
    await details.getByRole('region', { name: 'src/util.ts' }).getByText('export const answer = 42;').waitFor();
    expect(await files.getByRole('option', { selected: true }).allTextContents()).toHaveLength(1);
    expect(await scan()).toEqual([]);

    // Left and Right between the panes: commit list → files → diff and back.
    await commitList().focus();
    await page.keyboard.press('ArrowRight');
    expect(await files.evaluate((f) => f === document.activeElement)).toBe(true);
    await page.keyboard.press('ArrowLeft');
    expect(await commitList().evaluate((l) => l === document.activeElement)).toBe(true);

    // The hash button copies the full hash (read back through the page's clipboard).
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await details.locator('.hash-btn').click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(hash);
  });

  it('opens a file\'s history from its menu and shows the commit that renamed it', async () => {
    await openRepo(renamed, 'renamed');
    await row('Extend the guide').click();
    const files = page.locator('.commit-details').getByRole('listbox', { name: 'Changed files' });
    await files.getByRole('option', { name: 'docs/guide.txt' }).click({ button: 'right' });
    expect(await menuItems()).toEqual(['Blame', 'File history', 'Copy path', 'Open', 'Open folder', 'Copy full path']);
    await choose('File history');
    const dialog = page.getByRole('dialog', { name: 'History of docs/guide.txt' });
    await dialog.waitFor();
    const entries = dialog.getByRole('listbox').getByRole('option');
    await expect.poll(() => entries.count()).toBe(4);
    const names = await entries.evaluateAll((o) => o.map((e) => e.getAttribute('aria-label') ?? ''));
    expect(names.map((n) => n.split(', ')[0])).toEqual(['Extend the guide', 'Move the notes into the guide', 'Correct the notes', 'Write the notes']);
    expect(names[1]).toContain('Renamed from notes.txt');
    await dialog.getByText('Renamed from notes.txt').waitFor();
    // The newest entry's diff first; then the rename's, under the new name.
    await dialog.getByRole('region', { name: 'docs/guide.txt' }).getByText('line 21').waitFor();
    await entries.nth(3).click();
    await dialog.getByRole('region', { name: 'notes.txt' }).getByText('line 20').waitFor();
    await page.keyboard.press('ArrowUp');
    expect(await entries.nth(2).getAttribute('aria-selected')).toBe('true');
    expect(await scan()).toEqual([]);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await showTab('demo');
  });
});

describe('comparing two commits', () => {
  it('compares two Ctrl-clicked commits, shows a file\'s diff and swaps the sides', async () => {
    if ((await page.getByRole('tab', { name: 'renamed' }).count()) === 0) await openRepo(renamed, 'renamed');
    else await showTab('renamed');
    const [older, newer] = ['HEAD~2', 'HEAD'].map((rev) => gitIn(renamed, ['rev-parse', rev]).slice(0, 7));
    const before = gitIn(renamed, ['status', '--porcelain']);
    await row('Correct the notes').click();
    await row('Extend the guide').click({ modifiers: ['Control'] });

    // Both rows are selected in a list that now says it holds more than one.
    await expect.poll(() => commitList().getAttribute('aria-multiselectable')).toBe('true');
    const picked = await commitList().getByRole('option', { selected: true }).evaluateAll((o) => o.map((e) => e.getAttribute('aria-label')!.split(', ')[0]));
    expect(picked).toEqual(['Extend the guide', 'Correct the notes']);

    // Older first, whichever was picked first; the files git lists between them, renames paired.
    const details = page.locator('.compare-details');
    await details.getByRole('heading', { name: `Comparing ${older} … ${newer}` }).waitFor();
    const files = details.getByRole('listbox', { name: 'Compared files' });
    const names = () => files.getByRole('option').evaluateAll((o) => o.map((e) => e.getAttribute('aria-label')));
    await expect.poll(names).toEqual(gitIn(renamed, ['diff', '--name-only', '-M', 'HEAD~2', 'HEAD']).split('\n'));
    await files.getByRole('option', { name: 'docs/guide.txt' }).click();
    await details.getByRole('region', { name: 'docs/guide.txt' }).getByText('line 21').waitFor();
    expect(await scan()).toEqual([]);

    // Swapped: the other way round, the file under its old name, its new line removed.
    await details.getByRole('button', { name: 'Swap' }).click();
    await details.getByRole('heading', { name: `Comparing ${newer} … ${older}` }).waitFor();
    await expect.poll(names).toEqual(['notes.txt']);
    await details.getByRole('region', { name: 'notes.txt' }).getByText('line 21').waitFor();

    // A plain click goes back to one commit's details; nothing in the repository changed.
    await row('Move the notes into the guide').click();
    await page.locator('.commit-details').waitFor();
    expect(await commitList().getAttribute('aria-multiselectable')).toBeNull();
    expect(gitIn(renamed, ['status', '--porcelain'])).toBe(before);
    await showTab('demo');
  });
});

describe('the commit menu', () => {
  it('creates a branch and a tag at a commit', async () => {
    const target = gitIn(demo, ['rev-parse', 'v1.0^{commit}']);
    await row('Add the application entry point').click({ button: 'right' });
    await choose('New branch from here');
    const dialog = page.getByRole('alertdialog', { name: 'New branch' });
    await dialog.waitFor();
    // Opened from a menu, the dialog still puts the keyboard in its first text field.
    const focusedLabel = () => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.labels?.[0]?.textContent ?? null);
    await expect.poll(focusedLabel).toBe('Branch name');
    await dialog.getByRole('checkbox', { name: 'Switch to it' }).uncheck();
    await answer('New branch', 'release/1.x');
    await badgeShown('Add the application entry point', 'release/1.x');
    expect(gitIn(demo, ['rev-parse', 'release/1.x'])).toBe(target);
    expect(gitIn(demo, ['branch', '--show-current'])).toBe('main');

    // And from a click on the toolbar: typing goes into the field at once.
    await page.locator('.toolbar').getByRole('button', { name: 'Branch', exact: true }).click();
    await expect.poll(focusedLabel).toBe('Branch name');
    await page.keyboard.type('typed');
    expect(await page.getByRole('alertdialog', { name: 'New branch' }).getByRole('textbox').first().inputValue()).toBe('typed');
    await page.keyboard.press('Escape');
    await page.getByRole('alertdialog').waitFor({ state: 'detached' });

    await row('Add the application entry point').click({ button: 'right' });
    await choose('New tag');
    await answer('New tag', 'v1.0.1');
    await expect.poll(() => gitIn(demo, ['tag', '--points-at', target]).split('\n')).toContain('v1.0.1');
    await badgeShown('Add the application entry point', 'v1.0.1');
  });

  it('cherry-picks a commit of another branch onto the current one', async () => {
    const before = gitIn(demo, ['rev-parse', 'main']);
    await row('Fix a typo in the README').click({ button: 'right' });
    await choose('Cherry-pick');
    await expect.poll(() => gitIn(demo, ['rev-parse', 'main'])).not.toBe(before);
    expect(gitIn(demo, ['log', '-1', '--format=%s', 'main'])).toBe('Fix a typo in the README');
    expect(gitIn(demo, ['rev-parse', 'main^'])).toBe(before);
    // The new commit is the checked-out one: the head badge moved to it.
    await expect.poll(() => page.locator('.row:has(.badge.head)').getAttribute('aria-label')).toMatch(/^Fix a typo in the README, main,/);
  });

  it('resets the branch hard only after the question is answered', async () => {
    const target = gitIn(demo, ['rev-parse', 'v1.0^{commit}']);
    const before = gitIn(demo, ['rev-parse', 'main']);
    await row('Add the application entry point').click({ button: 'right' });
    await choose('Reset branch here (hard)');
    const question = page.getByRole('alertdialog', { name: 'Hard reset' });
    await question.waitFor();
    expect(await question.textContent()).toContain(`the branch will move to ${target.slice(0, 8)}`);
    expect(await scan()).toEqual([]);
    // Cancelled: nothing moves.
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    expect(gitIn(demo, ['rev-parse', 'main'])).toBe(before);

    await row('Add the application entry point').click({ button: 'right' });
    await choose('Reset branch here (hard)');
    await answer('Hard reset', undefined, 'Reset');
    await expect.poll(() => gitIn(demo, ['rev-parse', 'main'])).toBe(target);
    expect(gitIn(demo, ['status', '--porcelain'])).toBe('');
    await expect.poll(() => row('Add the application entry point').locator('.badge.head').count()).toBe(1);
  });
});

describe('a long history', () => {
  it('loads the pages on the way down and shows the very first commit at the end', async () => {
    await openRepo(long, 'long');
    const list = commitList();
    const options = list.getByRole('option');
    await options.first().waitFor();
    // The first page only.
    expect(await options.first().getAttribute('aria-setsize')).toBe('2000');
    // Down to the end until the last page is in: bounded by time, not by a number of tries, since
    // each page takes as long as the machine needs.
    const deadline = Date.now() + 60_000;
    while (Date.now() < deadline) {
      const [bottom, setsize] = await list.evaluate((l) => {
        l.scrollTop = l.scrollHeight;
        return [l.scrollTop + l.clientHeight >= l.scrollHeight - 1, l.querySelector('[role="option"]')?.getAttribute('aria-setsize')];
      });
      if (bottom && setsize === '5000') break;
      await page.waitForTimeout(50);
    }
    const last = list.getByRole('option', { name: /^Change number 1,/ });
    await last.waitFor();
    expect(await last.getAttribute('aria-posinset')).toBe('5000');
    expect(gitIn(long, ['rev-list', '--count', '--all'])).toBe('5000');
    // Only the rows in sight and a few around them are built.
    expect(await options.count()).toBeLessThan(60);
    await showTab('demo');
  });
});
