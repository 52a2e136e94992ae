// `make screenshots`: the demo repository in every view and dialog that exists, dark and light,
// English and Russian, at 1360 × 860 and the 960 × 600 minimum, in Chromium; with
// IBIS_SCREENSHOTS_WINDOW=1 (under Xvfb) a few in the real window. PNGs go to IBIS_SCREENSHOTS.
// A new view adds its pictures inside the loop below with take('name'), leaving the page as it found it.

import { afterAll, beforeAll, describe, it } from 'vitest';
import { appendFileSync, mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import type { BrowserContext, Page, Route } from 'playwright-core';
import { makeHome, program, startJourney, type Journey } from './server';
import { Git, git, makeDemoRepo, makeLanesRepo, makeRepo } from './repositories';
import { Key, WebDriver } from './webdriver';
import { png } from './png';

const out = process.env.IBIS_SCREENSHOTS ?? path.resolve(import.meta.dirname, '../build/screenshots');
const windowOnly = process.env.IBIS_SCREENSHOTS_WINDOW === '1';
const sizes = [
  [1360, 860],
  [960, 600],
] as const;
const modes = ['dark', 'light'] as const;
const langs = ['en', 'ru'] as const;

describe.skipIf(windowOnly)('screenshots in Chromium', () => {
  let journey: Journey;
  let demo: string;
  let twoRepos: string;
  let empty: string;
  let lanes: string;
  let rebasing: string;
  let workspace: string;
  let pictures: string;
  let undoable: string;

  beforeAll(async () => {
    mkdirSync(out, { recursive: true });
    journey = await startJourney(
      (home, env) => {
        demo = makeDemoRepo(home, env, 'demo', { lfs: true, changes: true }).dir;
        // Names that do not fit the sidebar, and a branch both ahead of and behind its upstream.
        const g = new Git(env);
        g.run(demo, ['branch', 'feature/a-very-long-branch-name-that-needs-an-ellipsis-in-the-sidebar']);
        const local = g.run(demo, ['commit-tree', 'main^{tree}', '-p', 'main', '-m', 'Local work']).trim();
        g.run(demo, ['branch', 'ahead-and-behind', local]);
        g.run(demo, ['branch', '-q', '--set-upstream-to=origin/main', 'ahead-and-behind']);
        g.run(demo, ['tag', 'release-2024-03-04-with-a-name-far-longer-than-the-sidebar-is-wide']);
        // A second stash, with a long message.
        writeFileSync(path.join(demo, 'src/app.ts'), 'export function main(): void {}\n');
        g.run(demo, ['stash', 'push', '-q', '-m', 'Half-finished rewrite of the start-up sequence, keep until the review is done', '--', 'src/app.ts']);
        // For the changes view: a diff with a line far wider than the view, and nested folders.
        const long = `  const banner = "${'Ibis Git keeps the whole history in view, '.repeat(8)}";\n`;
        writeFileSync(path.join(demo, 'src/app.ts'), `export function main(): void {\n${long}  console.log(banner);\n}\n`);
        for (const file of ['docs/guide/intro.md', 'docs/guide/setup.md', 'src/ui/theme/colors.ts']) {
          mkdirSync(path.dirname(path.join(demo, file)), { recursive: true });
          writeFileSync(path.join(demo, file), `${file}\n`);
        }
        makeDemoRepo(home, env, 'conflicted', { conflict: true });
        twoRepos = path.join(home, 'projects');
        mkdirSync(twoRepos);
        makeRepo(twoRepos, env, 'website');
        makeRepo(twoRepos, env, 'mobile-app');
        empty = path.join(home, 'empty');
        mkdirSync(empty);
        lanes = makeLanesRepo(home, env, 'lanes', 14);
        // A history edit stopped on a conflict: the banner with Abort, Skip and Continue.
        rebasing = path.join(home, 'rebasing');
        g.run(home, ['init', '-q', '-b', 'main', rebasing]);
        g.commit(rebasing, 'Start the notes', { 'notes.txt': 'one\n' });
        g.commit(rebasing, 'Add a second line', { 'notes.txt': 'one\ntwo\n' });
        g.commit(rebasing, 'Add a third line', { 'notes.txt': 'one\ntwo\nthree\n' });
        try {
          g.run(rebasing, ['rebase', '-q', '--onto', 'HEAD~2', 'HEAD~1']);
        } catch {
          // The stop is the point.
        }
        // Worktrees and submodules: one submodule current with files changed inside, one out of
        // date, one not initialised; a linked worktree on a branch and a locked detached one.
        // Submodules come from local folders: the home's own configuration allows that.
        appendFileSync(path.join(home, 'gitconfig'), '[protocol "file"]\n\tallow = always\n');
        workspace = makeRepo(home, env, 'workspace');
        for (const name of ['parser', 'renderer', 'icons']) {
          const lib = makeRepo(home, env, `lib-${name}`);
          g.run(workspace, ['submodule', 'add', '-q', `file://${lib}`, `vendor/${name}`]);
        }
        g.run(workspace, ['commit', '-q', '-m', 'Vendor the parser, the renderer and the icons']);
        g.commit(path.join(workspace, 'vendor/parser'), 'Parse nested blocks', { 'blocks.txt': 'nested\n' });
        g.commit(path.join(workspace, 'vendor/parser'), 'Parse twice as fast', { 'fast.txt': 'fast\n' });
        writeFileSync(path.join(workspace, 'vendor/renderer/README.md'), 'hello, renderer\n');
        g.run(workspace, ['submodule', 'deinit', '-q', 'vendor/icons']);
        g.run(workspace, ['branch', 'release/1.x']);
        g.run(workspace, ['worktree', 'add', '-q', path.join(home, 'workspace-release'), 'release/1.x']);
        g.run(workspace, ['worktree', 'add', '-q', '--detach', path.join(home, 'workspace-bisect')]);
        g.run(workspace, ['worktree', 'lock', '--reason', 'on the external disk', path.join(home, 'workspace-bisect')]);
        // A picture committed and then redrawn larger, for the image comparison.
        pictures = path.join(home, 'pictures');
        g.run(home, ['init', '-q', '-b', 'main', pictures]);
        mkdirSync(path.join(pictures, 'assets'));
        writeFileSync(path.join(pictures, 'assets/logo.png'), png(48, 32, [214, 92, 60, 255]));
        g.run(pictures, ['add', '.']);
        g.run(pictures, ['commit', '-q', '-m', 'Add the logo']);
        writeFileSync(path.join(pictures, 'assets/logo.png'), png(64, 40, [60, 120, 214, 200]));
        // The undo history and lost work: operations recorded the way the app records them (a
        // commit, a branch made, one deleted, an ignore rule, and an undo of that), then a branch
        // made and deleted outside the app.
        undoable = makeRepo(home, env, 'notebook');
        const call = (name: string, args: Record<string, unknown>) =>
          JSON.parse(execFileSync(program, ['--call', name, JSON.stringify({ repo: undoable, ...args })], { env, encoding: 'utf8' }));
        const operation = (label: string, work: () => void) => {
          const id = call('snapshot_begin', { kind: 'action', label, of: '' }) as string;
          work();
          call('snapshot_end', { id, refsOnly: false });
          return id;
        };
        g.run(undoable, ['switch', '-q', '-c', 'old-idea']);
        g.commit(undoable, 'Sketch the old idea', { 'idea.md': 'an old idea\n' });
        g.run(undoable, ['switch', '-q', 'main']);
        operation('Committing', () => g.commit(undoable, 'Write the first chapter', { 'chapter-1.md': '# One\n' }));
        operation('Creating branch drafts', () => g.run(undoable, ['branch', 'drafts']));
        operation('Deleting branch old-idea', () => g.run(undoable, ['branch', '-D', 'old-idea']));
        const ignore = operation('Ignore *.log', () => writeFileSync(path.join(undoable, '.gitignore'), '*.log\n'));
        call('snapshot_restore', { target: ignore, kind: 'undo', label: 'Ignore *.log', of: ignore, force: true });
        g.run(undoable, ['switch', '-q', '-c', 'spike']);
        g.commit(undoable, 'Try a different outline', { 'outline.md': 'another outline\n' });
        g.run(undoable, ['switch', '-q', 'main']);
        g.run(undoable, ['branch', '-D', 'spike']);
        return demo;
      },
    );
  }, 120_000);

  afterAll(async () => {
    await journey?.stop();
  });

  async function open(mode: string, lang: string, width: number, height: number, extra: Record<string, unknown> = {}) {
    const context: BrowserContext = await journey.browser.newContext({ viewport: { width, height }, colorScheme: mode as 'dark' | 'light' });
    // The host's feed is HTTPS only, so the page gets the answer a newer version would bring.
    await context.route('**/api/call/update_check', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ version: '0.90.0', installable: true }) }),
    );
    const settings = JSON.stringify({
      mode,
      lang,
      checkUpdates: false,
      tabs: [demo, path.join(journey.home.dir, 'conflicted')],
      active: demo,
      recent: [demo, path.join(journey.home.dir, 'conflicted'), '/home/ada/src/very-long-repository-name-that-needs-an-ellipsis'],
      ...extra,
    });
    await context.addInitScript((text) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('ibis-git.settings', text);
        // The scenes answer the plain typed-path question (the folder browser would stand in its place).
        localStorage.setItem('ibis-git.typedPaths', '1');
        sessionStorage.setItem('seeded', '1');
      }
    }, settings);
    const page = await context.newPage();
    await page.goto(journey.server.url);
    await page.locator('.app').waitFor();
    return { page, context };
  }

  async function shot(page: Page, name: string, mode: string, lang: string, width: number, height: number) {
    // Let opening animations finish.
    await page.waitForTimeout(350);
    writeFileSync(path.join(out, `${name}-${mode}-${lang}-${width}x${height}.png`), await page.screenshot());
  }

  // The terminal running a coloured command, and the settings dialog in each GitHub state. The
  // account answers come from the page's network layer, so no keyring or GitHub is involved.
  const user = {
    login: 'ada',
    name: 'Ada Lovelace',
    avatar_url:
      'data:image/svg+xml,' +
      encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect width="32" height="32" fill="#6fae7c"/></svg>'),
  };
  const answer = (value: unknown) => (route: Route) => void route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value) });

  async function terminalAndSettings(page: Page, take: (name: string) => Promise<void>, en: boolean) {
    const ssh = path.join(journey.home.dir, '.ssh');
    mkdirSync(ssh, { recursive: true });
    writeFileSync(path.join(ssh, 'id_ed25519.pub'), 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGx0b3JlbSBpcHN1bSBkb2xvciBzaXQgYW1ldA ada@laptop\n');
    writeFileSync(path.join(ssh, 'deploy-key-for-the-build-server-of-the-mobile-app.pub'), 'ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC7 deploy\n');

    const terminal = page.getByRole('button', { name: en ? 'Terminal' : 'Терминал', exact: true });
    await terminal.click();
    await page.locator('.terminal-panel [data-terminal] .xterm-helper-textarea').waitFor();
    await page.keyboard.type('git --no-pager log --graph --oneline --decorate --all -n 12');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.terminal-panel .xterm-rows span[class*="xterm-fg-"]').length > 8);
    await take('terminal');
    await page.keyboard.type('exit');
    await page.keyboard.press('Enter');
    await page.locator('.terminal-panel').waitFor({ state: 'hidden' });

    const dialog = page.getByRole('dialog');
    const openSettings = async () => {
      await page.getByRole('button', { name: en ? 'Settings' : 'Настройки' }).click();
      await dialog.waitFor();
      await dialog.getByRole('listitem').first().waitFor();
    };
    const toEnd = () => dialog.evaluate((d) => d.querySelector('.modal-content')?.scrollTo(0, 10_000));
    // Who commits, for all repositories and for the open one.
    await openSettings();
    await dialog.getByRole('heading', { name: en ? 'Identity' : 'Кто делает коммиты' }).scrollIntoViewIfNeeded();
    await take('settings-identity');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // Signed out: the fields of an own OAuth app (this build has no built-in one).
    await openSettings();
    await dialog.locator('input.mono').first().fill('Iv1.8a61f9b3a7aba766');
    await take('settings-signin');
    // Waiting for the browser (the sign-in never answers here).
    await page.route('**/api/call/github_login', () => {});
    await dialog.locator('.btn.primary').click();
    await dialog.locator('.waiting').waitFor();
    await toEnd();
    await take('settings-waiting');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // A program with its own GitHub app shows the button alone.
    await page.route('**/api/call/github_built_in', answer(true));
    await openSettings();
    await toEnd();
    await take('settings-builtin');
    await page.keyboard.press('Escape');
    // Signed in: the account and the keys with their upload buttons.
    await page.route('**/api/call/github_user', answer(user));
    await page.reload();
    await page.locator('.tab.active').waitFor();
    await openSettings();
    await dialog.getByText(user.name).waitFor();
    await toEnd();
    await take('settings-account');
    await page.keyboard.press('Escape');
    await page.unrouteAll();
    await page.reload();
    await page.locator('.tab.active').waitFor();
  }

  for (const [width, height] of sizes)
    for (const mode of modes)
      for (const lang of langs) {
        it(`${mode} ${lang} ${width}x${height}`, async () => {
          const { page, context } = await open(mode, lang, width, height);
          const take = (name: string) => shot(page, name, mode, lang, width, height);
          await page.locator('.tab.active').waitFor();
          await take('frame');
          await terminalAndSettings(page, take, lang === 'en');

          // A fetch that takes a while: the busy pill and track in the header.
          git(demo, journey.home.env, ['config', 'remote.origin.uploadpack', 'sleep 3; git-upload-pack']);
          await page.getByRole('button', { name: 'Fetch', exact: true }).click();
          await page.locator('.pill').waitFor();
          await take('busy');
          await page.locator('.pill').waitFor({ state: 'detached', timeout: 20_000 });

          // The sidebar: every section open, a branch menu, the filter, everything collapsed.
          const side = page.getByRole('navigation');
          const header = (title: string) => side.locator('button[aria-expanded]').nth(['Branches', 'Remotes', 'Tags', 'Stashes'].indexOf(title));
          await header('Remotes').click();
          await header('Tags').click();
          await take('sidebar-open');
          await side.getByRole('option').first().click({ button: 'right' });
          await page.getByRole('menu').waitFor();
          await take('sidebar-menu');
          await page.keyboard.press('Escape');
          // The Remotes header's own menu: add, then each remote's entries.
          await header('Remotes').click({ button: 'right' });
          await page.getByRole('menu').waitFor();
          await take('sidebar-remote-menu');
          await page.keyboard.press('Escape');
          await side.getByRole('textbox').fill('login');
          await take('sidebar-filter');
          await side.getByRole('textbox').fill('');
          for (const title of ['Branches', 'Remotes', 'Tags', 'Stashes']) await header(title).click();
          await take('sidebar-collapsed');
          for (const title of ['Branches', 'Stashes']) await header(title).click();

          // The Git LFS view, then back to the history.
          await side.getByRole('tab').nth(2).click();
          await page.locator('[data-view="lfs"] li').first().waitFor();
          await take('lfs');
          await side.getByRole('tab').nth(1).click();
          // A repository without LFS files or patterns.
          await page.getByRole('tab', { name: 'conflicted' }).click();
          await side.getByRole('tab').nth(2).click();
          await page.locator('[data-view="lfs"] .empty').first().waitFor();
          await take('lfs-empty');
          await side.getByRole('tab').nth(1).click();
          await page.getByRole('tab', { name: 'demo' }).click();

          await page.locator('.tab.active').click({ button: 'right' });
          await page.getByRole('menu').waitFor();
          await take('menu');
          await page.keyboard.press('Escape');

          // The command palette, filtered, and the keyboard shortcuts list it leads to with F1.
          await page.keyboard.press('Control+Shift+P');
          await page.locator('input[role="combobox"]').waitFor();
          await take('palette');
          await page.locator('input[role="combobox"]').fill(lang === 'en' ? 'branch' : 'ветк');
          await take('palette-filter');
          await page.keyboard.press('F1');
          await page.getByRole('dialog').locator('table').first().waitFor();
          await take('shortcuts');
          await page.keyboard.press('Escape');

          // The history search: the matches alone, then highlighted in the whole graph.
          const search = page.locator('.search-bar input[type="search"]');
          await search.fill('README');
          await page.locator('.search-bar [role="status"]').filter({ hasText: /2/ }).waitFor();
          await take('search-filter');
          await page.locator('.search-bar .modes button').nth(1).click();
          await page.locator('.commit-list .row.hit').first().waitFor();
          await search.press('Enter');
          await page.locator('.commit-list .row.hit.selected').waitFor();
          await take('search-highlight');
          await search.press('Escape');
          await page.locator('.search-bar .modes button').nth(0).click();

          // The changes view: a diff with a long line, the file menu, the folder tree, a conflict.
          const views = side.getByRole('tab');
          await views.first().click();
          await page.getByRole('option', { name: 'src/app.ts' }).click();
          await page.locator('.hunk').first().waitFor();
          await take('changes-diff');
          // Two chosen lines: the line buttons in their hunk's head.
          const changedLines = page.locator('.line.add, .line.del');
          if ((await changedLines.count()) >= 2) {
            await changedLines.nth(0).click();
            await changedLines.nth(1).click({ modifiers: ['Shift'] });
            await take('changes-lines');
          }
          await page.getByRole('option', { name: 'notes.txt' }).click({ button: 'right' });
          await page.getByRole('menu').waitFor();
          await take('changes-menu');
          await page.keyboard.press('Escape');
          await page.locator('.toggle button').nth(1).click();
          await page.getByRole('treeitem', { name: 'docs/guide', exact: true }).waitFor();
          await take('changes-tree');
          await page.locator('.toggle button').nth(0).click();
          await page.locator('.tab .name').nth(1).click();
          await views.first().click();
          await page.getByRole('option', { name: 'src/app.ts' }).click({ position: { x: 40, y: 12 } }); // left of Ours and Theirs, wider in Russian
          await page.locator('.conflict .sides').waitFor();
          await take('conflict');
          // The merge editor on the same conflict; Discard with nothing changed just closes it.
          await page.locator('.open-merge .btn').click();
          await page.locator('[data-view="merge"] .cm-editor').waitFor();
          await take('merge-editor');
          await page.locator('[data-view="merge"] .bar .btn.ghost').click();
          await page.locator('.conflict .sides').waitFor();
          await views.nth(1).click();
          await page.locator('.tab .name').nth(0).click();
          await views.nth(1).click();

          // The welcome screen behind "Open repository", then a question: which repository to open.
          await page.locator('.tabbar .icon-btn').nth(-1).click();
          await page.locator('.welcome').waitFor();
          await take('welcome');
          page.once('dialog', (d) => void d.accept(twoRepos));
          await page.locator('.welcome .btn.primary').click();
          await page.getByRole('alertdialog').waitFor();
          await take('question');
          await page.keyboard.press('Escape');

          // A failure: the error toast and the log panel (a plain folder would be offered a new repository).
          page.once('dialog', (d) => void d.accept(path.join(empty, 'missing')));
          await page.locator('.welcome .btn.primary').click();
          await page.getByRole('alert').waitFor();
          await page.getByRole('log').waitFor();
          await take('error-log');
          await page.locator('.toast .icon-btn').click();

          // Creating a repository: where, and the starting files.
          page.once('dialog', (d) => void d.accept(path.join(empty, 'new-project')));
          await page.locator('.welcome .btn:not(.primary)').nth(1).click();
          await page.getByRole('alertdialog').waitFor();
          await take('create-repo');
          await page.keyboard.press('Escape');
          await page.getByRole('alertdialog').waitFor({ state: 'detached' });

          await page.locator('.welcome .btn:not(.primary)').first().click();
          await page.getByRole('dialog').waitFor();
          await page.locator('.modal input.mono').first().fill('https://example.org/ada/engine.git');
          page.once('dialog', (d) => void d.accept('/home/ada/src'));
          await page.locator('.modal .folder .btn').click();
          await page.waitForFunction(() => (document.querySelectorAll('.modal input.mono')[1] as HTMLInputElement)?.value.endsWith('engine'));
          await take('clone');
          await context.close();

          // The update notice, offered three seconds after start.
          const update = await open(mode, lang, width, height, { checkUpdates: true });
          await update.page.getByRole('dialog').waitFor({ timeout: 15_000 });
          await shot(update.page, 'update', mode, lang, width, height);
          await update.context.close();

          // The history: a graph of many lanes, a hovered side branch and its menu, a remote badge's
          // menu, a selected commit's details and a file's history.
          const history = await open(mode, lang, width, height, { tabs: [lanes, demo], active: lanes });
          const hp = history.page;
          const shoot = (name: string) => shot(hp, name, mode, lang, width, height);
          await hp.locator('.tab', { hasText: 'lanes' }).first().click();
          const list = hp.locator('.commit-list');
          await list.getByRole('option').first().waitFor();
          await hp.mouse.move(0, 0);
          await shoot('history-lanes');
          const sideRow = list.getByRole('option').nth(8);
          await sideRow.hover();
          await shoot('history-hover');
          await sideRow.click({ button: 'right' });
          await hp.getByRole('menu').waitFor();
          await shoot('history-menu');
          await hp.keyboard.press('Escape');

          await hp.locator('.tab', { hasText: 'demo' }).first().click();
          await list.getByRole('option').first().waitFor();
          await hp.locator('.badge.remote').first().click({ button: 'right' });
          await hp.getByRole('menu').waitFor();
          await shoot('history-badge-menu');
          await hp.keyboard.press('Escape');
          await list.getByRole('option').nth(3).click();
          await hp.locator('.commit-details .message').waitFor();
          await hp.locator('.commit-details .diff [role="region"]').waitFor();
          await hp.mouse.move(0, 0);
          await shoot('history-details');
          // Two commits compared: Ctrl+click adds a second one.
          await list.getByRole('option').nth(5).click({ modifiers: ['Control'] });
          await hp.locator('.compare-details .diff [role="region"]').waitFor();
          await hp.mouse.move(0, 0);
          await shoot('history-compare');
          // A file of a commit on the checked-out branch, whose history has entries.
          await list.getByRole('option', { name: /^Describe the build in the README,/ }).click();
          await hp.locator('.commit-details .diff [role="region"][aria-label="README.md"]').waitFor();
          await hp.locator('.commit-details [role="option"], .commit-details [role="treeitem"]').first().click({ button: 'right' });
          await hp.getByRole('menu').getByRole('menuitem').nth(1).click();
          await hp.getByRole('dialog').locator('.diff [role="region"]').waitFor();
          await shoot('history-file');
          // The same file's blame as of that commit (the menu's first entry), then a block's commit.
          await hp.keyboard.press('Escape');
          await hp.getByRole('dialog').waitFor({ state: 'detached' });
          await hp.locator('.commit-details [role="option"], .commit-details [role="treeitem"]').first().click({ button: 'right' });
          await hp.getByRole('menu').getByRole('menuitem').first().click();
          const blame = hp.locator('[data-view="blame"]');
          await blame.locator('.block:not(.pending)').first().waitFor();
          await hp.waitForFunction(() => !document.querySelector('[data-view="blame"] .block.pending'));
          await hp.mouse.move(0, 0);
          await shoot('blame');
          await blame.locator('.block').last().click();
          await blame.locator('.commit-details .message').waitFor();
          await hp.mouse.move(0, 0);
          await shoot('blame-details');
          await history.context.close();
        }, 120_000);
      }

  // The Worktrees and Submodules sections with a section menu, and a submodule's commit range in
  // the changes view.
  for (const [width, height] of sizes)
    for (const mode of modes)
      for (const lang of langs) {
        it(`worktrees and submodules ${mode} ${lang} ${width}x${height}`, async () => {
          const links = await open(mode, lang, width, height, { tabs: [workspace], active: workspace });
          const lp = links.page;
          const shoot = (name: string) => shot(lp, name, mode, lang, width, height);
          await lp.getByRole('tab', { name: 'workspace', exact: true }).click();
          const side = lp.getByRole('navigation');
          await side.getByRole('listbox', { name: lang === 'en' ? 'Submodules' : 'Подмодули', exact: true }).waitFor();
          await side.locator('.sections').evaluate((e) => e.scrollTo(0, e.scrollHeight));
          await lp.mouse.move(0, 0);
          await shoot('sidebar-links');
          await side.locator('.headrow .actions').last().click();
          await lp.getByRole('menu').waitFor();
          await shoot('sidebar-links-menu');
          await lp.keyboard.press('Escape');
          await side.getByRole('tab').first().click();
          await lp.getByRole('option', { name: 'vendor/parser', exact: true }).click();
          await lp.locator('.submodule .commits').first().waitFor();
          await lp.mouse.move(0, 0);
          await shoot('changes-submodule');
          await links.context.close();
        }, 120_000);
      }

  // A changed picture: its two sides side by side, then by swiping.
  for (const [width, height] of sizes)
    for (const mode of modes)
      for (const lang of langs) {
        it(`image comparison ${mode} ${lang} ${width}x${height}`, async () => {
          const shown = await open(mode, lang, width, height, { tabs: [pictures], active: pictures });
          const pp = shown.page;
          const shoot = (name: string) => shot(pp, name, mode, lang, width, height);
          await pp.getByRole('tab', { name: 'pictures', exact: true }).click();
          await pp.getByRole('navigation').getByRole('tab').first().click();
          await pp.getByRole('option', { name: 'assets/logo.png', exact: true }).click();
          await pp.waitForFunction(() => document.querySelectorAll('.image-diff .facts').length === 2 && document.querySelector('.image-diff .facts')?.textContent?.includes('48'));
          await pp.mouse.move(0, 0);
          await shoot('changes-image');
          await pp.getByRole('radio').nth(1).check();
          await pp.getByRole('slider').fill('35');
          await pp.mouse.move(0, 0);
          await shoot('changes-image-swipe');
          await shown.context.close();
        }, 120_000);
      }

  // A tab whose folder went away while it was open, and the offer of a new repository that a plain
  // folder chosen to open brings.
  for (const [width, height] of sizes)
    for (const mode of modes)
      for (const lang of langs) {
        it(`folder gone ${mode} ${lang} ${width}x${height}`, async () => {
          const name = `gone-${mode}-${lang}-${width}`;
          const repo = makeRepo(journey.home.dir, journey.home.env, name);
          const gone = await open(mode, lang, width, height, { tabs: [repo], active: repo });
          const gp = gone.page;
          const shoot = (scene: string) => shot(gp, scene, mode, lang, width, height);
          // The program opens its launch folder (demo) too, after the saved tabs.
          await gp.getByRole('tab', { name, exact: true }).click();
          await gp.locator('.commit-list').getByRole('option').first().waitFor();
          renameSync(repo, `${repo}-moved`);
          // The watch says so; a refresh finds it out too, should the watch not be up yet.
          await gp.keyboard.press('F5');
          await gp.locator('.gone').waitFor();
          for (const close of await gp.locator('.toast .icon-btn').all()) await close.click();
          // The error toast opened the log panel; the view alone is the scene.
          await gp.locator('.log-panel .head .icon-btn').click();
          await gp.locator('.log-panel').waitFor({ state: 'detached' });
          await gp.mouse.move(0, 0);
          await shoot('folder-gone');

          await gp.locator('.tabbar .icon-btn').nth(-1).click();
          await gp.locator('.welcome').waitFor();
          gp.once('dialog', (d) => void d.accept(empty));
          await gp.locator('.welcome .btn.primary').click();
          await gp.getByRole('alertdialog').waitFor();
          await shoot('open-create-here');
          await gp.keyboard.press('Escape');
          await gone.context.close();
        }, 120_000);
      }

  // The undo history with its operations, and the recover dialog with deleted branches and the
  // places HEAD has been; both opened from the command palette.
  for (const [width, height] of sizes)
    for (const mode of modes)
      for (const lang of langs) {
        it(`undo history and recover ${mode} ${lang} ${width}x${height}`, async () => {
          const undo = await open(mode, lang, width, height, { tabs: [undoable], active: undoable });
          const up = undo.page;
          const shoot = (name: string) => shot(up, name, mode, lang, width, height);
          await up.getByRole('tab', { name: 'notebook', exact: true }).click();
          const command = async (name: string) => {
            await up.keyboard.press('Control+Shift+P');
            await up.locator('input[role="combobox"]').fill(name);
            await up.keyboard.press('Enter');
          };
          const dialog = up.getByRole('dialog');
          await command(lang === 'en' ? 'Undo history' : 'История отмены');
          await dialog.getByRole('option').nth(4).waitFor();
          await up.mouse.move(0, 0);
          await shoot('undo-history');
          await up.keyboard.press('Escape');
          await dialog.waitFor({ state: 'detached' });
          await command(lang === 'en' ? 'Recover' : 'Восстановление');
          await dialog.getByRole('option').nth(2).waitFor();
          await up.mouse.move(0, 0);
          await shoot('recover');
          await up.keyboard.press('Escape');
          await undo.context.close();
        }, 120_000);
      }

  // History editing: the edit dialog from an older commit of main (pushed, so the force-push
  // warning shows), and a stop of an edit with its conflict and banner in the changes view.
  for (const [width, height] of sizes)
    for (const mode of modes)
      for (const lang of langs) {
        it(`history edit ${mode} ${lang} ${width}x${height}`, async () => {
          const history = await open(mode, lang, width, height);
          const hp = history.page;
          const shoot = (name: string) => shot(hp, name, mode, lang, width, height);
          const list = hp.locator('.commit-list');
          await list.getByRole('option', { name: /^Add the application entry point,/ }).click({ button: 'right' });
          await hp
            .getByRole('menu')
            .getByRole('menuitem', { name: lang === 'en' ? 'Edit history from here…' : 'Править историю отсюда…', exact: true })
            .click();
          const edit = hp.getByRole('dialog');
          const selects = edit.locator('select');
          await selects.nth(2).waitFor();
          await selects.nth(1).selectOption('squash');
          await selects.nth(2).selectOption('reword');
          await edit.locator('textarea').nth(1).fill('Keep binaries in Git LFS\n\nThe logo and the other binary assets.');
          await hp.mouse.move(0, 0);
          await shoot('history-edit');
          await hp.keyboard.press('Escape');
          await history.context.close();

          const stop = await open(mode, lang, width, height, { tabs: [rebasing], active: rebasing });
          // The program opens its launch folder (demo) too, after the saved tabs.
          await stop.page.getByRole('tab', { name: 'rebasing' }).click();
          await stop.page.getByRole('navigation').getByRole('tab').first().click();
          await stop.page.locator('[data-view="changes"] .banner').waitFor();
          await stop.page.getByRole('option', { name: 'notes.txt' }).click({ position: { x: 40, y: 12 } });
          await stop.page.locator('.conflict .sides').waitFor();
          await shot(stop.page, 'history-edit-stop', mode, lang, width, height);
          await stop.context.close();
        }, 120_000);
      }
});

describe.skipIf(!windowOnly)('screenshots in the real window', () => {
  let home: ReturnType<typeof makeHome>;
  let driver: WebDriver;

  beforeAll(async () => {
    mkdirSync(out, { recursive: true });
    home = makeHome();
    driver = await WebDriver.start(home.env);
  });

  afterAll(async () => {
    await driver?.stop();
    home?.remove();
  });

  it('the frame, a menu and a dialog', async () => {
    const demo = makeDemoRepo(home.dir, home.env, 'demo', { lfs: true }).dir;
    const session = await driver.session(program, ['--automation', demo]);
    try {
      await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         const wait = () => document.querySelector('.tab.active') ? setTimeout(done, 400) : setTimeout(wait, 50);
         wait();`,
      );
      writeFileSync(path.join(out, 'window-frame.png'), await session.screenshot());
      const [x, y] = await session.execute<[number, number]>(
        `const r = document.querySelector('.tab.active').getBoundingClientRect(); return [r.left + 30, r.top + r.height / 2];`,
      );
      await session.click(x, y, 2);
      await session.waitFor(`return document.querySelector('[role="menu"]') !== null;`);
      await new Promise((r) => setTimeout(r, 400));
      writeFileSync(path.join(out, 'window-menu.png'), await session.screenshot());
      await session.keys(Key.Escape);
      await session.execute(`document.querySelector('button[aria-label="Settings"]').click();`);
      await new Promise((r) => setTimeout(r, 400));
      writeFileSync(path.join(out, 'window-dialog.png'), await session.screenshot());
      await session.keys(Key.Escape);
      // The history with a selected commit's details.
      await session.execute(`document.querySelectorAll('.commit-list [role="option"]')[2].click();`);
      await session.waitFor(`return document.querySelector('.commit-details .message') !== null;`);
      await new Promise((r) => setTimeout(r, 400));
      writeFileSync(path.join(out, 'window-history.png'), await session.screenshot());
    } finally {
      await session.close();
    }
  });

  it('the terminal running a coloured command', async () => {
    const demo = makeDemoRepo(home.dir, home.env, 'demo-terminal').dir;
    const session = await driver.session(program, ['--automation', demo]);
    try {
      await session.waitFor(`return document.querySelector('button[aria-label="Terminal"]') !== null;`);
      await session.execute(`document.querySelector('button[aria-label="Terminal"]').click();`);
      await session.waitFor(`const p = document.querySelector('.terminal-panel [data-terminal]'); return p && p.contains(document.activeElement);`);
      // Unshifted keys only: the driver types keys, not shifted characters.
      await session.keys(...'git --no-pager log --graph --oneline --decorate --all -n 12'.split(''), Key.Enter);
      await session.waitFor(`return document.querySelectorAll('.terminal-panel .xterm-rows span[class*="xterm-fg-"]').length > 8;`);
      await new Promise((r) => setTimeout(r, 400));
      writeFileSync(path.join(out, 'window-terminal.png'), await session.screenshot());
    } finally {
      await session.close();
    }
  });
});
