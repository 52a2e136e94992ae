// The sidebar and the Git LFS view in Chromium against `ibis-git --serve` on real repositories:
// each gesture, then the repository checked with git.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { startJourney, type Journey } from './server';
import { Git, makeDemoRepo, makeRepo, writePackedRefs } from './repositories';
import { axeFindings } from './accessibility';

let journey: Journey;
let page: Page;
let demo: string;
let assets: string;
let many: string;
let g: Git;

/** Branches and tags of the large repository. */
const refCount = 5000;

beforeAll(async () => {
  journey = await startJourney((home, env) => {
    g = new Git(env);
    demo = makeDemoRepo(home, env).dir;
    // A branch that exists only on the remote, to be checked out as a local one.
    g.run(demo, ['push', '-q', 'origin', 'main:refs/heads/release/2.0']);
    g.run(demo, ['fetch', '-q', 'origin']);
    assets = makeRepo(home, env, 'assets');
    many = makeRepo(home, env, 'many');
    const head = g.run(many, ['rev-parse', 'HEAD']).trim();
    const pad = (i: number) => String(i).padStart(4, '0');
    writePackedRefs(many, head, Array.from({ length: refCount }, (_, i) => [`refs/heads/topic-${pad(i)}`, `refs/tags/t-${pad(i)}`]).flat());
    return demo;
  });
  page = journey.page;
  await side().getByRole('listbox', { name: 'Branches' }).waitFor();
}, 120_000);

afterAll(async () => {
  await journey?.stop();
});

// A failed step must not leave a dialog or menu over the next one.
afterEach(async () => {
  for (let i = 0; i < 3 && (await page.locator('.modal, [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
});

const side = () => page.getByRole('navigation');
const header = (title: string) => side().locator('button[aria-expanded]', { hasText: title });
const list = (title: string) => side().getByRole('listbox', { name: title });
const row = (title: string, name: string) => list(title).getByRole('option', { name: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}( |$)`) });
const git = (cwd: string, ...args: string[]) => g.run(cwd, args).trim();
const head = (cwd: string) => git(cwd, 'rev-parse', '--abbrev-ref', 'HEAD');
/** Polls until the value matches; a loaded machine takes seconds for an action and its refresh. */
const eventually = <T>(value: () => T | Promise<T>) => expect.poll(value, { timeout: 20_000, interval: 100 });
/** The rows' texts, white space made single. */
const texts = async (title: string) => (await list(title).getByRole('option').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
/** The header's text: title and count. */
const headerText = async (title: string) => (await header(title).textContent())?.replace(/\s+/g, ' ').trim();

async function expand(title: string) {
  if ((await header(title).getAttribute('aria-expanded')) === 'false') await header(title).click();
  await list(title).waitFor();
}

async function menuItem(title: string, name: string, item: string) {
  await row(title, name).click({ button: 'right' });
  await page.getByRole('menu').getByRole('menuitem', { name: item, exact: true }).click();
}

/** Opens a repository from the welcome screen (browser mode asks for the folder with a prompt). */
async function open(folder: string) {
  await page.getByRole('button', { name: 'Open repository' }).click();
  page.once('dialog', (dialog) => void dialog.accept(folder));
  await page.getByRole('button', { name: 'Open', exact: true }).click();
  await page.getByRole('tab', { name: path.basename(folder), selected: true }).waitFor();
}

describe('the sidebar', () => {
  it('lists the demo repository\'s refs, Remotes and Tags collapsed, and passes the accessibility scan', async () => {
    expect((await side().getByRole('tab').allTextContents()).map((t) => t.trim())).toEqual(['Changes', 'History', 'Git LFS']);
    await side().getByRole('tablist', { name: 'Views' }).waitFor();
    expect(await headerText('Branches')).toBe('Branches 3');
    expect(await header('Remotes').getAttribute('aria-expanded')).toBe('false');
    expect(await header('Tags').getAttribute('aria-expanded')).toBe('false');
    expect(await texts('Branches')).toEqual(['feature/login', 'fix/typo', 'main ↓1']);
    expect(await row('Branches', 'main').getAttribute('title')).toBe('origin/main');
    expect(await row('Branches', 'fix/typo').getAttribute('title')).toBe('No remote branch');
    expect(await findings()).toEqual([]);
    await expand('Remotes');
    await expand('Tags');
    expect(await findings()).toEqual([]);
  });

  it('filters down to one branch and back with Escape', async () => {
    const filter = side().getByRole('textbox', { name: 'Filter' });
    await filter.fill('typo');
    expect(await texts('Branches')).toEqual(['fix/typo']);
    expect(await Promise.all(['Branches', 'Remotes', 'Tags', 'Stashes'].map(headerText))).toEqual(['Branches 1', 'Remotes 0', 'Tags 0', 'Stashes 0']);
    await filter.press('Escape');
    expect(await headerText('Branches')).toBe('Branches 3');
    // A collapsed section with matches opens while the filter is typed, and closes again after.
    if ((await header('Tags').getAttribute('aria-expanded')) === 'true') await header('Tags').click();
    await filter.fill('v1.');
    expect(await header('Tags').getAttribute('aria-expanded')).toBe('true');
    expect(await texts('Tags')).toEqual(['v1.1', 'v1.0']);
    await filter.press('Escape');
    expect(await header('Tags').getAttribute('aria-expanded')).toBe('false');
  });

  it('checks a branch out by double-click and back again; the current branch is drawn as such', async () => {
    await row('Branches', 'fix/typo').dblclick();
    await eventually(() => head(demo)).toBe('fix/typo');
    await eventually(() => row('Branches', 'fix/typo').locator('.current').count()).toBe(1);
    await row('Branches', 'main').dblclick();
    await eventually(() => head(demo)).toBe('main');
    await eventually(() => row('Branches', 'main').locator('.current').count()).toBe(1);
  });

  it('selects a branch\'s tip and shows the history', async () => {
    await side().getByRole('tab', { name: 'Changes' }).click();
    await row('Branches', 'feature/login').click();
    expect(await side().getByRole('tab', { name: 'History' }).getAttribute('aria-selected')).toBe('true');
    expect(await row('Branches', 'feature/login').getAttribute('aria-selected')).toBe('true');
    // The history shows the branch tip selected, and its details.
    const tip = git(demo, 'rev-parse', 'feature/login');
    const selected = page.getByRole('listbox', { name: 'History', exact: true }).getByRole('option', { selected: true });
    await eventually(() => selected.getAttribute('aria-label')).toMatch(new RegExp(`, ${tip.slice(0, 7)}$`));
    const subject = git(demo, 'log', '-1', '--format=%s', tip);
    await page.locator('.commit-details .message', { hasText: subject }).waitFor();

    // The log leaves stashes out, so a stash shows in the details alone.
    const stash = git(demo, 'log', '-1', '--format=%s', 'stash@{0}');
    await row('Stashes', stash).click();
    await page.locator('.commit-details .message', { hasText: stash }).waitFor();
    expect(await selected.count()).toBe(0);

    // A tag and a remote branch show their commits as a branch does.
    for (const [section, name, rev] of [
      ['Tags', 'v1.0', 'v1.0^{commit}'],
      ['Remotes', 'origin/main', 'origin/main'],
    ]) {
      await expand(section);
      await row(section, name).click();
      const hash = git(demo, 'rev-parse', rev);
      await page.locator('.commit-details .message', { hasText: git(demo, 'log', '-1', '--format=%s', hash) }).waitFor();
      await eventually(() => selected.getAttribute('aria-label')).toMatch(new RegExp(`, ${hash.slice(0, 7)}$`));
    }
  });

  it('deletes a tag from its menu without a question', async () => {
    await expand('Tags');
    await menuItem('Tags', 'v1.1', 'Delete');
    expect(await page.getByRole('alertdialog').count()).toBe(0);
    await eventually(() => git(demo, 'tag', '-l')).toBe('v1.0');
    await eventually(() => headerText('Tags')).toBe('Tags 1');
  });

  it('applies a stash, then deletes it after the question', async () => {
    await row('Stashes', 'On main: Try another answer').click({ button: 'right' });
    expect(await findings()).toEqual([]);
    await page.getByRole('menuitem', { name: 'Apply', exact: true }).click();
    await eventually(() => git(demo, 'status', '--porcelain')).toBe('M src/util.ts');
    await eventually(() => side().getByRole('tab', { name: 'Changes' }).textContent()).toContain('1');

    await menuItem('Stashes', 'On main: Try another answer', 'Delete');
    const question = page.getByRole('alertdialog', { name: 'Delete stash' });
    await question.waitFor();
    await question.getByRole('button', { name: 'Delete' }).click();
    await eventually(() => git(demo, 'stash', 'list')).toBe('');
    await eventually(() => headerText('Stashes')).toBe('Stashes 0');
    git(demo, 'checkout', '--', 'src/util.ts');
  });

  it('checks a remote branch out as a local branch that tracks it', async () => {
    await expand('Remotes');
    await menuItem('Remotes', 'origin/release/2.0', 'Check out as local branch');
    await eventually(() => head(demo)).toBe('release/2.0');
    expect(git(demo, 'rev-parse', '--abbrev-ref', 'release/2.0@{upstream}')).toBe('origin/release/2.0');
    await eventually(() => row('Branches', 'release/2.0').getAttribute('title')).toBe('origin/release/2.0');
    await row('Branches', 'main').dblclick();
    await eventually(() => head(demo)).toBe('main');
  });
});

describe('the remotes themselves', () => {
  it('adds a remote from the Remotes header menu, shows its URL on a row, and removes it after the question', async () => {
    const url = `file://${path.join(path.dirname(demo), 'elsewhere.git')}`;
    await expand('Remotes');
    await header('Remotes').click({ button: 'right' });
    expect(await findings()).toEqual([]);
    await page.getByRole('menuitem', { name: 'Add remote…', exact: true }).click();
    const add = page.getByRole('alertdialog', { name: 'Add remote' });
    await add.getByRole('textbox', { name: 'Name' }).fill('backup');
    await add.getByRole('textbox', { name: 'URL' }).fill(url);
    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await eventually(() => git(demo, 'remote', 'get-url', 'backup')).toBe(url);

    const originUrl = git(demo, 'remote', 'get-url', 'origin');
    await eventually(() => row('Remotes', 'origin/main').getAttribute('title')).toBe(`origin\n${originUrl}`);

    await header('Remotes').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Remove backup…', exact: true }).click();
    const question = page.getByRole('alertdialog', { name: 'Remove remote' });
    await question.getByRole('button', { name: 'Remove', exact: true }).click();
    await eventually(() => git(demo, 'remote')).toBe('origin');
  });
});

describe('a repository with 5 000 branches and 5 000 tags', () => {
  it('draws a screenful of rows, scrolls to the last tag and filters to one of each', async () => {
    await open(many);
    // Until its refs arrive the sidebar may still be the previous tab's, with its own Tags open.
    await eventually(() => headerText('Branches')).toBe(`Branches ${refCount + 1}`);
    await expand('Tags');
    expect(await headerText('Tags')).toBe(`Tags ${refCount}`);
    expect(await side().getByRole('option').count()).toBeLessThan(80);

    // The worktrees come after the refs and add their section below; the column is whole after that.
    await list('Worktrees').waitFor();
    await side().locator('.sections').evaluate((s) => (s.scrollTop = s.scrollHeight));
    const last = list('Tags').locator(`[aria-posinset="${refCount}"]`);
    await last.waitFor();
    expect(await last.isVisible()).toBe(true);
    expect(await side().getByRole('option').count()).toBeLessThan(80);

    await side().getByRole('textbox', { name: 'Filter' }).fill('4321');
    // The column has just become short: the rows show at once, not a frame later.
    expect(await texts('Branches')).toEqual(['topic-4321']);
    expect(await texts('Tags')).toEqual(['t-4321']);
    await side().getByRole('textbox', { name: 'Filter' }).fill('');
  });
});

describe('the Git LFS view', () => {
  const lfs = () => page.locator('main [data-view="lfs"]');

  it('enables LFS, tracks *.bin, lists a committed file as LFS and stops tracking the pattern', async () => {
    await open(assets);
    await side().getByRole('tab', { name: 'Git LFS' }).click();
    await lfs().getByText('No patterns yet').waitFor();
    expect(await lfs().textContent()).toContain('No LFS files yet');
    expect(await findings()).toEqual([]);

    await lfs().getByRole('button', { name: 'Enable in repository' }).click();
    await eventually(() => git(assets, 'config', '--local', '--get', 'filter.lfs.process')).toContain('git-lfs');

    await lfs().getByRole('button', { name: 'Add' }).click();
    const question = page.getByRole('alertdialog', { name: 'Track with LFS' });
    await question.getByRole('textbox').fill('*.bin');
    await question.getByRole('textbox').press('Enter');
    await lfs().getByRole('listitem').filter({ hasText: '*.bin' }).waitFor();
    expect(git(assets, 'check-attr', 'filter', '--', 'data.bin')).toBe('data.bin: filter: lfs');

    writeFileSync(path.join(assets, 'data.bin'), 'not really binary\n');
    git(assets, 'add', '.gitattributes', 'data.bin');
    git(assets, 'commit', '-q', '-m', 'Add data');
    expect(git(assets, 'lfs', 'ls-files', '--name-only')).toBe('data.bin');
    // Choosing the view again reads the record afresh.
    await side().getByRole('tab', { name: 'Git LFS' }).click();
    const file = lfs().getByRole('listitem').filter({ hasText: 'data.bin' });
    await file.waitFor();
    expect((await file.textContent())?.replace(/\s+/g, ' ').trim()).toMatch(/^data\.bin \d+ B Downloaded$/);
    expect(await findings()).toEqual([]);

    await lfs().getByRole('listitem').filter({ hasText: '*.bin' }).getByRole('button', { name: 'Stop tracking' }).click();
    await lfs().getByText('No patterns yet').waitFor();
    expect(git(assets, 'check-attr', 'filter', '--', 'data.bin')).toBe('data.bin: filter: unspecified');
  });
});

function findings() {
  return axeFindings(page);
}
