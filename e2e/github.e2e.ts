// GitHub in the settings dialog against a loopback fake GitHub: the program's test copy reads the
// fake's address from IBIS_TEST_GITHUB_ORIGIN and keeps the token in a private keyring; a script
// stands in for the desktop's web browser.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { avatarData, installFakeBrowser, startFakeGithub, type FakeGithub } from './fake-github';
import { startJourney, testGithubProgram, type Journey } from './server';
import { makeRepo } from './repositories';
import { axeFindings } from './accessibility';

let github: FakeGithub;
let browser: { opened(): string[] };
let journey: Journey;
let page: Page;
const publicKey = 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJourneyKeyForTheLoopbackFake ada@example';

beforeAll(async () => {
  github = await startFakeGithub({ login: 'ada', name: 'Ada Lovelace', avatar_url: avatarData });
  journey = await startJourney(
    (home) => {
      browser = installFakeBrowser(home);
      mkdirSync(path.join(home, '.ssh'));
      writeFileSync(path.join(home, '.ssh', 'id_ed25519.pub'), `${publicKey}\n`);
      return makeRepo(home, { ...process.env, HOME: home }, 'repo');
    },
    { IBIS_TEST_GITHUB_ORIGIN: github.origin },
    { program: testGithubProgram, keyring: true },
  );
  page = journey.page;
  await page.getByRole('tab', { name: 'repo' }).waitFor();
});

afterAll(async () => {
  await journey?.stop();
  await github?.stop();
});

const dialog = () => page.getByRole('dialog', { name: 'Settings' });
const signIn = () => dialog().getByRole('button', { name: 'Sign in with GitHub' });

async function openSettings(): Promise<void> {
  await page.getByRole('button', { name: 'Settings' }).click();
  await dialog().waitFor();
}

/** Plays the browser: opens the address the program handed to the desktop, follows the redirect. */
async function approveInBrowser(count: number): Promise<string> {
  await expect.poll(() => browser.opened().length, { timeout: 10_000 }).toBe(count);
  const url = browser.opened()[count - 1];
  expect(url.startsWith(`${github.origin}/login/oauth/authorize?`)).toBe(true);
  const response = await fetch(url);
  return response.text();
}

/** Whether something listens at the address's port: a bare connection, closed at once, sends no request. */
function listening(address: string): Promise<boolean> {
  const { hostname, port } = new URL(address);
  return new Promise((resolve) => {
    const socket = net.connect(Number(port), hostname);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

describe('GitHub in the settings', () => {
  it('asks for an own OAuth app when the program has none, and signs in through the browser', async () => {
    await openSettings();
    await signIn().waitFor();
    expect(await signIn().isDisabled()).toBe(true);
    await dialog().getByRole('textbox', { name: 'OAuth app Client ID' }).fill('Iv1.journey');
    await dialog().getByLabel('OAuth app Client Secret').fill('journey-secret');
    expect(await signIn().isDisabled()).toBe(false);
    expect(await axeFindings(page)).toEqual([]);

    await signIn().click();
    await dialog().getByText('Confirm access in the browser that just opened').waitFor();
    expect(await axeFindings(page)).toEqual([]);
    const done = await approveInBrowser(1);
    expect(done).toContain('Done. You can close this tab and return to Ibis Git.');

    await dialog().getByText('Ada Lovelace').waitFor();
    expect(await dialog().getByText('ada', { exact: true }).count()).toBe(1);
    expect(await dialog().getByRole('button', { name: 'Sign out' }).count()).toBe(1);
    expect(github.clientIds).toEqual(['Iv1.journey', 'Iv1.journey']);
    // The Client ID is kept for next time; the secret is not written anywhere in the page's storage.
    const settings = await page.evaluate(() => localStorage.getItem('ibis-git.settings') ?? '');
    expect(JSON.parse(settings).clientId).toBe('Iv1.journey');
    expect(settings).not.toContain('journey-secret');
    expect(await axeFindings(page)).toEqual([]);
  });

  it('uploads a public key to the account', async () => {
    const row = dialog().getByRole('listitem').filter({ hasText: 'id_ed25519' });
    await row.getByRole('button', { name: /To GitHub/ }).click();
    await page.getByRole('status').filter({ hasText: 'Key id_ed25519 was added to GitHub' }).waitFor();
    expect(github.keys).toEqual([{ title: 'Ibis Git id_ed25519', key: publicKey }]);
    // GitHub refuses the same key twice; its message is shown.
    await row.getByRole('button', { name: /To GitHub/ }).click();
    await page.getByRole('alert').filter({ hasText: 'GitHub 422: key is already in use' }).waitFor();
  });

  it('is still signed in after a reload (the token is in the keyring), and signs out', async () => {
    await page.reload();
    await page.getByRole('tab', { name: 'repo' }).waitFor();
    await openSettings();
    await dialog().getByText('Ada Lovelace').waitFor();
    await dialog().getByRole('button', { name: 'Sign out' }).click();
    await signIn().waitFor();
    await page.reload();
    await page.getByRole('tab', { name: 'repo' }).waitFor();
    await openSettings();
    await signIn().waitFor();
    expect(await dialog().getByText('Ada Lovelace').count()).toBe(0);
  });

  it('cancels a sign-in still waiting for the browser when the dialog closes, without a message', async () => {
    await dialog().getByLabel('OAuth app Client Secret').fill('journey-secret');
    await signIn().click();
    await dialog().getByText('Confirm access in the browser that just opened').waitFor();
    await expect.poll(() => browser.opened().length, { timeout: 10_000 }).toBe(2);
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });

    await openSettings();
    await signIn().waitFor();
    // The cancel reaches the waiting flow a moment after the dialog has gone (the reopened dialog
    // does not wait for it): until then the flow would still take the callback and sign in. Once it
    // has stopped listening, it no longer answers the browser's callback.
    const callback = new URL(browser.opened()[1]).searchParams.get('redirect_uri')!;
    await expect.poll(() => listening(callback)).toBe(false);
    const late = await fetch(browser.opened()[1]).then(
      () => 'answered',
      () => 'refused',
    );
    expect(late).toBe('refused');
    expect(await page.getByRole('alert').count()).toBe(0);
  });

  it('cancels from the dialog too', async () => {
    await dialog().getByLabel('OAuth app Client Secret').fill('journey-secret');
    await signIn().click();
    await dialog().getByRole('button', { name: 'Cancel' }).click();
    await signIn().waitFor();
    expect(await page.getByRole('alert').count()).toBe(0);
  });
});
