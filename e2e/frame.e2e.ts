// The frame in Chromium against `ibis-git --serve` on real repositories: dialogs, context menus,
// toasts and the log panel, the sidebar splitter, keyboard use and accessibility scans.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { startJourney, type Journey } from './server';
import { git, Git, makeDemoRepo, makeRepo } from './repositories';
import { axeFindings } from './accessibility';

let journey: Journey;
let page: Page;
let demo: string;
let origin: string;

beforeAll(async () => {
  journey = await startJourney((home, env) => {
    ({ dir: demo, origin } = makeDemoRepo(home, env));
    return demo;
  });
  page = journey.page;
  await page.getByRole('tab', { name: 'demo' }).waitFor();
});

afterAll(async () => {
  await journey?.stop();
});

// A failed step must not leave a dialog or menu over the next one.
afterEach(async () => {
  for (let i = 0; i < 3 && (await page.locator('.modal, [role="menu"]').count()) > 0; i++) await page.keyboard.press('Escape');
});

/** The repository tabs (the sidebar's view switcher is a tab list too). */
const repositoryTabs = () => page.getByRole('tablist', { name: 'Open repositories' }).getByRole('tab');

/** Answers the browser's folder prompt (browser mode has no folder picker) with `folder`. */
function answerPrompt(folder: string) {
  page.once('dialog', (dialog) => void dialog.accept(folder));
}

describe('the frame', () => {
  it('shows the open repository as the selected tab, with landmarks, and passes the accessibility scan', async () => {
    const tab = page.getByRole('tab', { name: 'demo' });
    expect(await tab.getAttribute('aria-selected')).toBe('true');
    await page.locator('.pill').waitFor({ state: 'detached' });
    expect(await page.locator('header').count()).toBe(1);
    expect(await page.locator('main').count()).toBe(1);
    expect(await page.locator('html').getAttribute('lang')).toBe('en');
    expect(await axeFindings(page)).toEqual([]);
  });

  it('asks which repository to open by a question answered with the keyboard alone', async () => {
    const parent = path.join(journey.home.dir, 'two');
    mkdirSync(parent);
    makeRepo(parent, journey.home.env, 'alpha');
    makeRepo(parent, journey.home.env, 'beta');
    await page.getByRole('button', { name: 'Open repository' }).click();
    answerPrompt(parent);
    await page.getByRole('button', { name: 'Open', exact: true }).click();

    const question = page.getByRole('alertdialog', { name: 'Choose a repository' });
    await question.waitFor();
    expect(await axeFindings(page)).toEqual([]);
    // The focus is inside the dialog; Tab passes the close button and reaches the select, the
    // arrow picks beta, Tab passes Cancel, Enter on the confirm button opens it.
    expect(await question.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('SELECT');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Open');
    await page.keyboard.press('Enter');
    await page.getByRole('tab', { name: 'beta', selected: true }).waitFor();
    expect(await question.count()).toBe(0);
  });

  it('keeps Tab inside a dialog and gives the focus back when Escape closes it', async () => {
    const settings = page.getByRole('button', { name: 'Settings' });
    await settings.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.waitFor();
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await settings.evaluate((b) => b === document.activeElement)).toBe(true);
  });

  it('opens a context menu on a tab, moves with the arrows, chooses with Enter; Escape closes another', async () => {
    await page.getByRole('tab', { name: 'beta' }).click({ button: 'right' });
    const menu = page.getByRole('menu');
    await menu.waitFor();
    expect(await axeFindings(page)).toEqual([]);
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual(['Copy path', 'Open in terminal', 'Open folder', 'Close tab']);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Copy path');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Close tab');
    await page.keyboard.press('Enter');
    await menu.waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: 'beta' }).waitFor({ state: 'detached' });
    expect(await repositoryTabs().allTextContents()).toEqual(['demo']);

    await page.getByRole('tab', { name: 'demo' }).click({ button: 'right' });
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    expect(await repositoryTabs().allTextContents()).toEqual(['demo']);
  });

  it('places a menu opened near the bottom-right corner inside the window', async () => {
    await page.getByRole('tab', { name: 'demo' }).click();
    await page.evaluate(() => {
      const tab = document.querySelector('.tab')!;
      tab.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 1340, clientY: 850 }));
    });
    const menu = page.getByRole('menu');
    // Measured once its opening movement has ended.
    await menu.evaluate((m) => Promise.all(m.getAnimations().map((a) => a.finished)));
    const box = await menu.boundingBox();
    expect(box).not.toBeNull();
    expect(Math.round(box!.x + box!.width)).toBe(1360 - 8);
    expect(Math.round(box!.y + box!.height)).toBe(860 - 8);
    await page.mouse.click(20, 600);
    await page.getByRole('menu').waitFor({ state: 'detached' });
  });

  it('shows a failure as an error toast that opens the log panel with the entry', async () => {
    // A folder that is not there (a plain one is offered a new repository instead).
    const missing = path.join(journey.home.dir, 'missing');
    const text = `the folder ${missing} does not exist`;
    expect(await page.getByRole('log').count()).toBe(0);
    await page.getByRole('button', { name: 'Open repository' }).click();
    answerPrompt(missing);
    await page.getByRole('button', { name: 'Open', exact: true }).click();
    const toast = page.getByRole('alert').filter({ hasText: text });
    await toast.waitFor();
    const log = page.getByRole('log', { name: 'Log' });
    await log.waitFor();
    expect(await log.locator('.entry.error').last().textContent()).toContain(text);
    expect(await axeFindings(page)).toEqual([]);

    await toast.getByRole('button', { name: 'Close' }).click();
    await toast.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Errors' }).click();
    expect(await page.getByRole('button', { name: /^Errors/ }).getAttribute('aria-pressed')).toBe('true');
    await page.getByRole('button', { name: 'Log', exact: true }).click();
    await log.waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: 'demo' }).click();
  });

  it('drags the sidebar splitter past both bounds and keeps the width after a reload', async () => {
    const splitter = page.getByRole('separator', { name: 'Sidebar width' });
    const side = page.locator('.side');
    const drag = async (dx: number) => {
      const box = (await splitter.boundingBox())!;
      const x = box.x + box.width / 2;
      const y = box.y + 200;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx / 2, y);
      await page.mouse.move(x + dx, y);
      await page.mouse.up();
    };
    await drag(2000);
    // 40 % of 1360 is 544, so 480 is the bound.
    expect((await side.boundingBox())!.width).toBe(480);
    await drag(-2000);
    expect((await side.boundingBox())!.width).toBe(180);
    await drag(77);
    expect((await side.boundingBox())!.width).toBe(257);
    // The keyboard moves it too.
    await splitter.focus();
    await page.keyboard.press('ArrowRight');
    expect(await splitter.getAttribute('aria-valuenow')).toBe('273');

    await page.reload();
    await page.getByRole('tab', { name: 'demo' }).waitFor();
    expect((await page.locator('.side').boundingBox())!.width).toBe(273);
  });
  it('fetches from the toolbar: the busy pill shows the task, the log the command, git the new commit', async () => {
    // Someone else pushes; the fetch waits for the test's word, so the pill shows for certain and
    // stays the running task's while it is looked at, however slow the machine.
    const g = new Git(journey.home.env);
    const other = path.join(journey.home.dir, 'other-clone');
    g.run(journey.home.dir, ['clone', '-q', origin, other]);
    g.commit(other, 'Add a changelog', { 'CHANGELOG.md': '# Changes\n' });
    g.run(other, ['push', '-q', 'origin', 'main']);
    const pushed = g.run(other, ['rev-parse', 'HEAD']).trim();
    const go = path.join(journey.home.dir, 'fetch-may-go');
    g.run(demo, ['config', 'remote.origin.uploadpack', `n=0; while [ ! -e '${go}' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done; git-upload-pack`]);
    const release = () => writeFileSync(go, '');

    await page.getByRole('tab', { name: 'demo' }).click();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const pill = page.locator('.pill');
    try {
      await page.getByRole('button', { name: 'Fetch', exact: true }).click();
      await pill.getByRole('status').filter({ hasText: 'Fetching all remotes' }).waitFor();
      // Reduced motion: the loader stands still, the indefinite bar fills the track, dimmed.
      const style = (selector: string) =>
        page.locator(selector).evaluate((e) => [getComputedStyle(e).animationName, getComputedStyle(e).opacity, e.getBoundingClientRect().width]);
      expect((await style('.pill .spin')).slice(0, 1)).toEqual(['none']);
      expect(await style('.track .sweep')).toEqual(['none', '0.6', 1360]);
      await page.emulateMedia({ reducedMotion: null });
      expect(await page.getByRole('button', { name: 'Fetch', exact: true }).isDisabled()).toBe(true);
      expect(await page.getByRole('button', { name: 'Branch', exact: true }).isDisabled()).toBe(false);
      expect(await axeFindings(page, '.toolbar')).toEqual([]);
    } finally {
      release();
    }
    // Done for a moment (its timing is the unit tests'), then gone.
    await pill.waitFor({ state: 'detached' });
    expect(git(demo, journey.home.env, ['rev-parse', 'origin/main']).trim()).toBe(pushed);
    // The new commit on origin/main puts main one more behind.
    await expect.poll(() => page.getByRole('button', { name: /^Pull/ }).textContent()).toBe('Pull2');

    await page.getByRole('button', { name: 'Log', exact: true }).click();
    const log = page.getByRole('log', { name: 'Log' });
    expect(await log.locator('.entry').allTextContents()).toContainEqual(expect.stringContaining('git fetch --all --prune'));
    await page.getByRole('button', { name: 'Log', exact: true }).click();
  });

  it('shows a failing toolbar action as an error toast and opens the log panel on it', async () => {
    const missing = path.join(journey.home.dir, 'gone.git');
    git(demo, journey.home.env, ['config', 'remote.origin.url', missing]);
    git(demo, journey.home.env, ['config', '--unset', 'remote.origin.uploadpack']);
    await page.getByRole('button', { name: 'Fetch', exact: true }).click();
    const toast = page.getByRole('alert').filter({ hasText: 'does not appear to be a git repository' });
    await toast.waitFor();
    const log = page.getByRole('log', { name: 'Log' });
    await log.waitFor();
    expect(await log.locator('.entry.error').last().textContent()).toContain('does not appear to be a git repository');
    git(demo, journey.home.env, ['config', 'remote.origin.url', origin]);
    await toast.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('button', { name: 'Log', exact: true }).click();
  });

  it('clones a local repository by its path into a chosen folder and opens it as a tab', async () => {
    const parent = path.join(journey.home.dir, 'clones');
    mkdirSync(parent);
    await page.getByRole('button', { name: 'Open repository' }).click();
    await page.getByRole('button', { name: 'Clone', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Clone repository' });
    await dialog.waitFor();
    const clone = dialog.getByRole('button', { name: 'Clone', exact: true });
    expect(await clone.isDisabled()).toBe(true);
    await dialog.getByLabel('Address').fill(origin);
    answerPrompt(parent);
    await dialog.getByRole('button', { name: 'Choose' }).click();
    await expect.poll(() => dialog.getByLabel('Folder').inputValue()).toBe(path.join(parent, 'demo-origin'));
    expect(await axeFindings(page)).toEqual([]);
    await clone.click();
    await page.getByRole('tab', { name: 'demo-origin', selected: true }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    const cloned = path.join(parent, 'demo-origin');
    expect(git(cloned, journey.home.env, ['rev-parse', 'HEAD']).trim()).toBe(git(origin, journey.home.env, ['rev-parse', 'main']).trim());
    expect(git(cloned, journey.home.env, ['status', '--porcelain'])).toBe('');
  });

  it('steps between repository tabs with Ctrl+Tab and Ctrl+Shift+Tab, and closes the focused one with Delete', async () => {
    expect(await repositoryTabs().allTextContents()).toEqual(['demo', 'demo-origin']);
    await page.keyboard.press('Control+Tab');
    await page.getByRole('tab', { name: 'demo', selected: true }).waitFor();
    await page.keyboard.press('Control+Shift+Tab');
    await page.getByRole('tab', { name: 'demo-origin', selected: true }).waitFor();
    // The tab list is one stop for Tab; the arrows move and select inside it.
    await page.getByRole('tab', { name: 'demo-origin' }).focus();
    await page.keyboard.press('ArrowLeft');
    await page.getByRole('tab', { name: 'demo', selected: true }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('demo');
    await page.keyboard.press('End');
    await page.keyboard.press('Delete');
    await page.getByRole('tab', { name: 'demo-origin' }).waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: 'demo', selected: true }).waitFor();
  });

  it('runs a command from the palette, asks again for a name git refuses, and lists the shortcuts with ?', async () => {
    await page.getByRole('tab', { name: 'demo' }).click();
    await page.keyboard.press('Control+Shift+P');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    const search = palette.getByRole('combobox');
    await search.waitFor();
    expect(await search.evaluate((e) => e === document.activeElement)).toBe(true);
    expect(await axeFindings(page)).toEqual([]);
    await search.fill('new branch');
    await page.keyboard.press('Enter');

    const question = page.getByRole('alertdialog', { name: 'New branch' });
    const name = question.getByRole('textbox', { name: 'Branch name' });
    await name.fill('bad..name');
    await question.getByRole('button', { name: 'Create' }).click();
    await question.getByText("'bad..name' is not a valid branch name").waitFor();
    expect(await name.inputValue()).toBe('bad..name');
    await name.fill('from-palette');
    await question.getByRole('checkbox', { name: 'Switch to it' }).uncheck();
    await question.getByRole('button', { name: 'Create' }).click();
    await question.waitFor({ state: 'detached' });
    await expect.poll(() => git(demo, journey.home.env, ['branch', '--list', 'from-palette'])).toContain('from-palette');

    await page.locator('.commit-list').focus();
    await page.keyboard.press('?');
    const shortcuts = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await shortcuts.getByRole('rowheader', { name: 'Command palette' }).waitFor();
    expect(await axeFindings(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await shortcuts.waitFor({ state: 'detached' });
  });
});

describe('a new repository from the open flow', () => {
  it('offers git init in a plain folder chosen to open, and from the palette, each opened as a tab', async () => {
    const { env } = journey.home;
    git(journey.home.dir, env, ['config', '--global', 'init.defaultBranch', 'trunk']);
    try {
      const plain = path.join(journey.home.dir, 'plain-project');
      mkdirSync(plain);
      writeFileSync(path.join(plain, 'notes.txt'), 'kept\n');
      await page.getByRole('button', { name: 'Open repository' }).click();
      answerPrompt(plain);
      await page.getByRole('button', { name: 'Open', exact: true }).click();
      const question = page.getByRole('alertdialog', { name: 'Create repository' });
      await question.getByText(`This folder is not a Git repository: ${plain}. Create one here?`).waitFor();
      expect(await question.getByRole('checkbox', { name: 'Add a README' }).isChecked()).toBe(true);
      await question.getByRole('combobox', { name: '.gitignore' }).selectOption('Node');
      expect(await axeFindings(page)).toEqual([]);
      await question.getByRole('button', { name: 'Create' }).click();
      await page.getByRole('tab', { name: 'plain-project', selected: true }).waitFor();
      expect(git(plain, env, ['symbolic-ref', 'HEAD'])).toBe('refs/heads/trunk\n');
      expect(git(plain, env, ['status', '--porcelain'])).toBe('?? .gitignore\n?? README.md\n?? notes.txt\n');
      expect(readFileSync(path.join(plain, 'README.md'), 'utf8')).toBe('# plain-project\n');
      expect(readFileSync(path.join(plain, 'notes.txt'), 'utf8')).toBe('kept\n');

      const fresh = path.join(journey.home.dir, 'from-palette');
      await page.keyboard.press('Control+Shift+P');
      const palette = page.getByRole('dialog', { name: 'Command palette' });
      await palette.getByRole('combobox').fill('create repository');
      answerPrompt(fresh);
      await page.keyboard.press('Enter');
      await question.getByText(`A new Git repository in ${fresh}`).waitFor();
      await question.getByRole('checkbox', { name: 'Add a README' }).uncheck();
      await question.getByRole('button', { name: 'Create' }).click();
      await page.getByRole('tab', { name: 'from-palette', selected: true }).waitFor();
      expect(git(fresh, env, ['status', '--porcelain'])).toBe('');
    } finally {
      git(journey.home.dir, env, ['config', '--global', '--unset', 'init.defaultBranch']);
    }
  });
});

describe('the folder browser of browser mode', () => {
  it('lists folders with repositories marked, completes a typed name and opens the chosen repository', async () => {
    const parent = path.join(journey.home.dir, 'browse');
    mkdirSync(path.join(parent, 'plain-folder'), { recursive: true });
    makeRepo(parent, journey.home.env, 'found-repo');
    const p = await journey.newPage();
    await p.evaluate(() => localStorage.setItem('ibis-git.typedPaths', '0'));
    await p.reload();
    await p.locator('.app').waitFor();
    await p.getByRole('button', { name: 'Open repository' }).click();
    await p.getByRole('button', { name: 'Open', exact: true }).click();
    const dialog = p.getByRole('dialog', { name: 'Open repository' });
    await dialog.waitFor();
    const field = dialog.getByRole('textbox', { name: 'Folder' });
    await expect.poll(() => field.inputValue(), { timeout: 15_000 }).toBe(journey.home.dir);
    expect(await axeFindings(p)).toEqual([]);

    await field.fill(`${parent}/`);
    const folders = dialog.getByRole('list', { name: 'Folders' });
    await folders.getByRole('button', { name: 'found-repo Repository', exact: true }).waitFor();
    await folders.getByRole('button', { name: 'plain-folder', exact: true }).waitFor();
    await field.pressSequentially('fo');
    await expect.poll(() => folders.getByRole('button').count(), { timeout: 15_000 }).toBe(1);
    await field.press('Tab');
    await expect.poll(() => field.inputValue(), { timeout: 15_000 }).toBe(path.join(parent, 'found-repo'));
    await dialog.getByRole('button', { name: 'Choose' }).click();
    await p.getByRole('tab', { name: 'found-repo', selected: true }).waitFor();
    await dialog.waitFor({ state: 'detached' });

    // The same browser makes a repository in a plain folder instead; a repository is not made again.
    await p.getByRole('button', { name: 'Open repository' }).click();
    await p.getByRole('button', { name: 'Open', exact: true }).click();
    await expect.poll(() => field.inputValue(), { timeout: 15_000 }).toBe(journey.home.dir);
    const create = dialog.getByRole('button', { name: 'Create repository…' });
    await field.fill(path.join(parent, 'found-repo'));
    await expect.poll(() => create.isDisabled(), { timeout: 15_000 }).toBe(true);
    await field.fill(path.join(parent, 'plain-folder'));
    await create.click();
    const question = p.getByRole('alertdialog', { name: 'Create repository' });
    await question.getByText(`A new Git repository in ${path.join(parent, 'plain-folder')}`).waitFor();
    await question.getByRole('button', { name: 'Create' }).click();
    await p.getByRole('tab', { name: 'plain-folder', selected: true }).waitFor();
    expect(git(path.join(parent, 'plain-folder'), journey.home.env, ['status', '--porcelain'])).toBe('?? README.md\n');
    await p.context().close();
  });
});
