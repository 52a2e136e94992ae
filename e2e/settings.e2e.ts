// The settings dialog in Chromium against `ibis-git --serve`: the language switched at once and
// back, palette and mode changing the theme variables, the update check and the SSH keys made in a
// temporary home.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { program, startJourney, type Journey } from './server';
import { makeRepo } from './repositories';
import { axeFindings } from './accessibility';

let journey: Journey;
let page: Page;

beforeAll(async () => {
  journey = await startJourney((home, env) => makeRepo(home, env, 'repo'));
  page = journey.page;
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: journey.server.origin });
  await page.getByRole('tab', { name: 'repo' }).waitFor();
});

afterAll(async () => {
  await journey?.stop();
});

const dialog = () => page.getByRole('dialog', { name: /^(Settings|Настройки)$/ });
const themeVar = (name: string) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('ibis-git.settings') ?? '{}'));

async function openSettings(): Promise<void> {
  if ((await dialog().count()) === 0) await page.getByRole('button', { name: /^(Settings|Настройки)$/ }).click();
  await dialog().waitFor();
}

describe('the settings dialog', () => {
  it('opens from the toolbar with every section and passes the accessibility scan', async () => {
    await openSettings();
    for (const heading of ['Language', 'Window', 'Updates', 'Repositories', 'Identity', 'Palette', 'GitHub', 'SSH keys'])
      expect(await dialog().getByRole('heading', { name: heading }).count()).toBe(1);
    // The version the running program prints.
    const version = execFileSync(program, ['--version'], { encoding: 'utf8' }).replace(/^Ibis Git /, '').trim();
    await dialog().getByText(`Version ${version}`, { exact: true }).waitFor();
    expect(await axeFindings(page)).toEqual([]);
  });

  it('saves the name and e-mail for all repositories and for this one only', async () => {
    await openSettings();
    const all = dialog().getByRole('group', { name: 'For all repositories' });
    await all.getByRole('textbox', { name: 'Name' }).fill('Ada Lovelace');
    await all.getByRole('textbox', { name: 'E-mail' }).fill('ada@example.com');
    await all.getByRole('button', { name: /^Save/ }).click();
    await all.getByRole('status').waitFor();
    const only = dialog().getByRole('group', { name: 'For repo only' });
    await only.getByRole('textbox', { name: 'E-mail' }).fill('ada@work.example');
    await only.getByRole('button', { name: /^Save/ }).click();
    await only.getByRole('status').waitFor();
    expect(await axeFindings(page)).toEqual([]);
    const config = (scope: string, key: string) =>
      execFileSync('git', ['config', scope, key], { cwd: path.join(journey.home.dir, 'repo'), env: journey.home.env, encoding: 'utf8' }).trim();
    expect([config('--global', 'user.name'), config('--global', 'user.email'), config('--local', 'user.email')]).toEqual([
      'Ada Lovelace',
      'ada@example.com',
      'ada@work.example',
    ]);
  });

  it('switches the language at once, toolbar included, and back', async () => {
    await openSettings();
    await dialog().getByRole('button', { name: 'Русский' }).click();
    await page.getByRole('dialog', { name: 'Настройки' }).waitFor();
    expect(await page.getByRole('button', { name: 'Терминал' }).count()).toBe(1);
    expect(await page.locator('html').getAttribute('lang')).toBe('ru');
    expect(await dialog().getByRole('button', { name: 'Русский' }).getAttribute('aria-pressed')).toBe('true');
    expect((await stored()).lang).toBe('ru');
    expect(await axeFindings(page)).toEqual([]);

    await dialog().getByRole('button', { name: 'English' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    expect(await page.getByRole('button', { name: 'Terminal' }).count()).toBe(1);
    expect((await stored()).lang).toBe('en');
  });

  it('changes the theme variables with the palette and the mode', async () => {
    await openSettings();
    await dialog().getByRole('button', { name: 'Fjord' }).click();
    expect(await themeVar('--accent')).toBe('#5b9dee');
    await dialog().getByRole('button', { name: 'Light', exact: true }).click();
    expect(await themeVar('--deep')).toBe('#eceff4');
    await dialog().getByRole('button', { name: 'Dark', exact: true }).click();
    expect(await themeVar('--deep')).toBe('#07080d');
    expect(await stored()).toMatchObject({ palette: 'fjord', mode: 'dark' });

    // "From system" without a system accent: the Ibis colour, the hint, no mode buttons.
    await dialog().getByRole('button', { name: 'From system' }).click();
    expect(await themeVar('--accent')).toBe('#f0803c');
    await dialog().getByText('The system reports no accent color, so the Ibis color is used.', { exact: false }).waitFor();
    expect(await dialog().getByRole('button', { name: 'Light', exact: true }).count()).toBe(0);

    await dialog().getByRole('button', { name: 'Ibis' }).click();
    await dialog().getByRole('button', { name: 'Light', exact: true }).waitFor();
    expect(await stored()).toMatchObject({ palette: 'ibis' });
  });

  it('saves the title bar, update check and background commit-graph choices', async () => {
    await openSettings();
    const commitGraph = dialog().getByRole('checkbox', { name: 'Write a commit-graph in the background for long histories' });
    expect(await commitGraph.isChecked()).toBe(true);
    await dialog().getByRole('checkbox', { name: 'Use the system title bar' }).check();
    await dialog().getByRole('checkbox', { name: 'Check for updates at startup' }).uncheck();
    await commitGraph.uncheck();
    expect(await stored()).toMatchObject({ systemTitleBar: true, checkUpdates: false, commitGraph: false });
    await dialog().getByRole('checkbox', { name: 'Use the system title bar' }).uncheck();
    await commitGraph.check();
    expect(await stored()).toMatchObject({ systemTitleBar: false, commitGraph: true });
  });

  it('creates an SSH key in the home folder, lists it and copies it', async () => {
    await openSettings();
    await dialog().getByText('There are no keys in the .ssh folder').waitFor();
    await dialog().getByRole('button', { name: 'Create key' }).click();
    const question = page.getByRole('alertdialog', { name: 'New SSH key' });
    await question.waitFor();
    expect(await question.getByRole('textbox', { name: 'File name' }).inputValue()).toBe('id_ed25519');
    expect(await question.getByRole('textbox', { name: 'Comment' }).inputValue()).toBe('ibis-git');
    expect(await axeFindings(page)).toEqual([]);
    await question.getByRole('textbox', { name: 'File name' }).fill('id_journey');
    await question.getByRole('button', { name: 'Create' }).click();

    const row = dialog().getByRole('listitem').filter({ hasText: 'id_journey' });
    await row.waitFor();
    const publicKey = readFileSync(path.join(journey.home.dir, '.ssh', 'id_journey.pub'), 'utf8').trim();
    expect(publicKey).toMatch(/^ssh-ed25519 \S+ ibis-git$/);
    expect(existsSync(path.join(journey.home.dir, '.ssh', 'id_journey'))).toBe(true);
    expect(await row.getByText('id_journey').getAttribute('title')).toBe(publicKey);
    // Nobody is signed in: no upload.
    expect(await row.getByRole('button', { name: /To GitHub/ }).count()).toBe(0);

    await row.getByRole('button', { name: /^Copy/ }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(publicKey);

    // The same name again: the host refuses, the toast says why, the list stays as it is.
    await dialog().getByRole('button', { name: 'Create key' }).click();
    await question.getByRole('textbox', { name: 'File name' }).fill('id_journey');
    await question.getByRole('button', { name: 'Create' }).click();
    await page.getByRole('alert').filter({ hasText: 'Key id_journey already exists' }).waitFor();
    expect(await dialog().getByRole('listitem').count()).toBe(1);
  });

  it('closes with Escape and opens again with the keys read afresh', async () => {
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    await openSettings();
    await dialog().getByRole('listitem').filter({ hasText: 'id_journey' }).waitFor();
  });
});
