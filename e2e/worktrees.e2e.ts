// Worktrees and submodules in Chromium against `ibis-git --serve` on real repositories: a worktree
// added and opened in a tab of its own, submodules updated with the busy indicator's progress, and
// a submodule's commit range in the changes view, each checked with git afterwards.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { appendFileSync, existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { startJourney, type Journey } from './server';
import { Git, makeRepo } from './repositories';
import { axeFindings } from './accessibility';

let journey: Journey;
let page: Page;
let g: Git;
let plain: string;
let consumer: string;
let producer: string;
let lib: string;

beforeAll(async () => {
  journey = await startJourney((home, env) => {
    // Submodules from local folders: the tests' own configuration allows git's file protocol.
    appendFileSync(path.join(home, 'gitconfig'), '[protocol "file"]\n\tallow = always\n');
    g = new Git(env);
    plain = makeRepo(home, env, 'plain');
    g.run(plain, ['branch', 'existing']);
    const deep = makeRepo(home, env, 'deep');
    lib = makeRepo(home, env, 'lib');
    g.run(lib, ['submodule', 'add', '-q', `file://${deep}`, 'deep']);
    g.run(lib, ['commit', '-q', '-m', 'Add deep']);
    producer = makeRepo(home, env, 'producer');
    g.run(producer, ['submodule', 'add', '-q', `file://${lib}`, 'libs/lib']);
    g.run(producer, ['commit', '-q', '-m', 'Add lib']);
    g.run(producer, ['submodule', 'update', '-q', '--init', '--recursive']);
    // A clone leaves the submodules uninitialised.
    consumer = path.join(home, 'consumer');
    g.run(home, ['clone', '-q', producer, consumer]);
    return plain;
  });
  page = journey.page;
  await side().getByRole('listbox', { name: 'Branches' }).waitFor();
}, 120_000);

afterAll(async () => {
  await journey?.stop();
});

afterEach(async () => {
  for (let i = 0; i < 3 && (await page.locator('.modal, [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
});

const side = () => page.getByRole('navigation');
const list = (title: string) => side().getByRole('listbox', { name: title, exact: true });
const row = (title: string, name: string) => list(title).getByRole('option', { name: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}( |$)`) });
const git = (cwd: string, ...args: string[]) => g.run(cwd, args).trim();
const eventually = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 20_000, interval: 100 });
const texts = async (title: string) => (await list(title).getByRole('option').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());

async function choose(target: Locator, item: string, button: 'left' | 'right' = 'right') {
  await target.click({ button });
  const menu = page.getByRole('menu');
  await menu.waitFor();
  await menu.getByRole('menuitem', { name: item, exact: true }).click();
  await menu.waitFor({ state: 'detached' });
}

async function open(folder: string) {
  await page.getByRole('button', { name: 'Open repository' }).click();
  page.once('dialog', (dialog) => void dialog.accept(folder));
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByRole('tab', { name: path.basename(folder), selected: true }).waitFor();
}

describe('worktrees', () => {
  it('adds a worktree on a new branch and opens it in a tab that names its main repository', async () => {
    await eventually(() => texts('Worktrees')).toEqual(['plain main']);
    await choose(side().getByRole('button', { name: 'Worktree actions' }), 'Add worktree…', 'left');
    const dialog = page.getByRole('alertdialog', { name: 'Add worktree' });
    await dialog.waitFor();
    const folder = path.join(journey.home.dir, 'plain-worktree');
    expect(await dialog.getByRole('textbox', { name: 'Folder' }).inputValue()).toBe(folder);
    await dialog.getByRole('textbox', { name: 'New branch name' }).fill('feature');
    expect(await axeFindings(page)).toEqual([]);
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    await eventually(() => texts('Worktrees')).toEqual(['plain main', 'plain-worktree feature']);
    expect(git(plain, 'worktree', 'list', '--porcelain')).toContain(`worktree ${folder}\nHEAD `);
    // The branch is taken there: its menu offers that worktree instead of a checkout.
    await row('Branches', 'feature').click({ button: 'right' });
    const menu = page.getByRole('menu');
    expect(await menu.getByRole('menuitem').first().textContent()).toBe('Open its worktree');
    await page.keyboard.press('Escape');

    await choose(row('Worktrees', 'plain-worktree'), 'Open in a new tab');
    const tab = page.getByRole('tab', { name: 'plain-worktree · plain', selected: true });
    await tab.waitFor();
    expect(await tab.getAttribute('title')).toBe(`${folder}\nWorktree of ${plain}`);
    await eventually(() => texts('Worktrees')).toEqual(['plain main', 'plain-worktree feature']);
    expect(await axeFindings(page)).toEqual([]);
    // Closed before the worktree goes.
    await tab.press('Delete');
    await tab.waitFor({ state: 'detached' });
  });

  it('locks, refuses to remove a worktree with changes unless forced, and prunes a vanished one', async () => {
    await page.getByRole('tab', { name: 'plain', exact: true }).click();
    const folder = path.join(journey.home.dir, 'plain-worktree');
    await choose(row('Worktrees', 'plain-worktree'), 'Lock');
    await eventually(() => texts('Worktrees')).toEqual(['plain main', 'plain-worktree Locked feature']);
    expect(git(plain, 'worktree', 'list', '--porcelain')).toContain('\nlocked');
    await choose(row('Worktrees', 'plain-worktree'), 'Unlock');
    await eventually(() => texts('Worktrees')).toEqual(['plain main', 'plain-worktree feature']);
    expect(git(plain, 'worktree', 'list', '--porcelain')).not.toContain('locked');

    appendFileSync(path.join(folder, 'README.md'), 'more\n');
    await choose(row('Worktrees', 'plain-worktree'), 'Remove');
    let question = page.getByRole('alertdialog', { name: 'Remove worktree' });
    await question.getByRole('button', { name: 'Remove', exact: true }).click();
    await page.getByRole('alert').filter({ hasText: 'use --force' }).waitFor();
    expect(readFileSync(path.join(folder, 'README.md'), 'utf8')).toBe('hello\nmore\n');

    // Meanwhile a worktree's folder is deleted by hand: the next refresh shows it as missing.
    const gone = path.join(journey.home.dir, 'gone');
    git(plain, 'worktree', 'add', '-q', gone, 'existing');
    rmSync(gone, { recursive: true, force: true });

    await choose(row('Worktrees', 'plain-worktree'), 'Remove');
    question = page.getByRole('alertdialog', { name: 'Remove worktree' });
    await question.getByRole('checkbox', { name: /Remove even with uncommitted changes/ }).check();
    await question.getByRole('button', { name: 'Remove', exact: true }).click();
    await eventually(() => existsSync(folder)).toBe(false);
    await eventually(() => texts('Worktrees')).toEqual(['plain main', 'gone Folder missing']);

    await choose(side().getByRole('button', { name: 'Worktree actions' }), 'Prune', 'left');
    await eventually(() => texts('Worktrees')).toEqual(['plain main']);
    expect(git(plain, 'worktree', 'list', '--porcelain')).not.toContain(gone);
    // The branches stay.
    expect(git(plain, 'branch', '--format=%(refname:short)')).toBe('existing\nfeature\nmain');
  });
});

describe('submodules', () => {
  it('updates the submodules of a fresh clone, nested ones included, with progress in the busy indicator', async () => {
    await open(consumer);
    await eventually(() => texts('Submodules')).toEqual(['libs/lib Not initialised']);
    await choose(side().getByRole('button', { name: 'Submodule actions' }), 'Update all', 'left');
    await page.locator('.pill').getByRole('status').filter({ hasText: 'Updating submodules' }).waitFor();
    await eventually(() => texts('Submodules')).toEqual(['libs/lib', 'libs/lib/deep']);
    expect(readFileSync(path.join(consumer, 'libs/lib/deep/README.md'), 'utf8')).toBe('hello\n');
    expect(g.run(consumer, ['submodule', 'status', '--recursive']).split('\n').map((l) => l[0])).toEqual([' ', ' ', undefined]);
    expect(await axeFindings(page)).toEqual([]);

    // The log panel may be open already (an earlier failure opens it).
    const log = page.getByRole('log', { name: 'Log' });
    const shut = (await log.count()) === 0;
    if (shut) await page.getByRole('button', { name: 'Log', exact: true }).click();
    expect(await log.locator('.entry').allTextContents()).toContainEqual(expect.stringContaining('git submodule update --init --recursive --progress'));
    if (shut) await page.getByRole('button', { name: 'Log', exact: true }).click();

    // A submodule opens in a tab of its own.
    await choose(row('Submodules', 'libs/lib/deep'), 'Open in a new tab');
    await page.getByRole('tab', { name: 'deep', selected: true }).waitFor();
  });

  it('shows the commits between the recorded and the checked-out commit, and stages the new one', async () => {
    const inside = path.join(producer, 'libs/lib');
    g.commit(inside, 'Teach the library to count', { 'count.txt': 'one two three\n' });
    const moved = git(inside, 'rev-parse', 'HEAD');
    await open(producer);
    await page.getByRole('tab', { name: 'Changes' }).click();
    const unstaged = page.getByRole('listbox', { name: 'Unstaged', exact: true });
    await unstaged.getByRole('option', { name: 'libs/lib', exact: true }).click();
    const range = page.getByRole('region', { name: /^Submodule libs\/lib: [0-9a-f]{7} → [0-9a-f]{7}$/ });
    await range.waitFor();
    expect(await range.getByRole('list', { name: 'New commits' }).getByRole('listitem').allTextContents()).toEqual([
      '+Teach the library to count',
    ]);
    expect(await axeFindings(page)).toEqual([]);

    await choose(unstaged.getByRole('option', { name: 'libs/lib', exact: true }), 'Stage');
    await eventually(() => git(producer, 'rev-parse', ':libs/lib')).toBe(moved);
    expect(git(producer, 'status', '--porcelain')).toBe('M  libs/lib');
  });
});
