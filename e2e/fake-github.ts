// A loopback GitHub for the sign-in journeys: the authorization page (which sends the browser back
// at once, as after the user's approval), the token exchange with its PKCE check, /user and
// /user/keys. It records what it was asked, so a journey can check the host's requests.

import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';

export interface FakeGithubUser {
  login: string;
  name: string | null;
  avatar_url: string;
}

export interface FakeGithub {
  origin: string;
  /** The token the exchange hands out. */
  token: string;
  user: FakeGithubUser;
  /** Client ids seen on the authorization page and in the exchange. */
  clientIds: string[];
  /** Keys uploaded to /user/keys. */
  keys: { title: string; key: string }[];
  stop(): Promise<void>;
}

/** A small avatar as a data address, which the page's content policy allows. */
export const avatarData =
  'data:image/svg+xml,' +
  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"><rect width="32" height="32" fill="#6fae7c"/></svg>');

const base64url = (bytes: Buffer) => bytes.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

export async function startFakeGithub(user: FakeGithubUser): Promise<FakeGithub> {
  const token = 'gho_loopbackTestToken';
  // code -> the PKCE challenge it was issued for
  const codes = new Map<string, string>();
  const fake: Omit<FakeGithub, 'origin' | 'stop'> = { token, user, clientIds: [], keys: [] };

  const server = http.createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk: string) => (body += chunk));
    request.on('end', () => {
      const url = new URL(request.url ?? '/', 'http://127.0.0.1');
      const json = (status: number, value: unknown) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      const authorized = request.headers.authorization === `Bearer ${token}`;
      if (request.method === 'GET' && url.pathname === '/login/oauth/authorize') {
        const q = url.searchParams;
        fake.clientIds.push(q.get('client_id') ?? '');
        const code = `code${codes.size + 1}`;
        codes.set(code, q.get('code_challenge') ?? '');
        const back = new URL(q.get('redirect_uri') ?? '');
        back.searchParams.set('code', code);
        back.searchParams.set('state', q.get('state') ?? '');
        response.writeHead(302, { Location: back.toString() });
        response.end();
      } else if (request.method === 'POST' && url.pathname === '/login/oauth/access_token') {
        const form = new URLSearchParams(body);
        fake.clientIds.push(form.get('client_id') ?? '');
        const challenge = codes.get(form.get('code') ?? '');
        const verifier = form.get('code_verifier') ?? '';
        if (challenge === undefined || base64url(createHash('sha256').update(verifier).digest()) !== challenge) {
          json(200, { error: 'bad_verification_code', error_description: 'The code passed is incorrect or expired.' });
        } else {
          codes.delete(form.get('code') ?? '');
          json(200, { access_token: token, token_type: 'bearer', scope: 'repo,read:user,write:public_key' });
        }
      } else if (url.pathname === '/user' && request.method === 'GET') {
        if (authorized) json(200, { ...fake.user, id: 1 });
        else json(401, { message: 'Bad credentials' });
      } else if (url.pathname === '/user/keys' && request.method === 'POST') {
        if (!authorized) return json(401, { message: 'Bad credentials' });
        const key = JSON.parse(body) as { title: string; key: string };
        if (fake.keys.some((k) => k.key === key.key)) return json(422, { message: 'key is already in use' });
        fake.keys.push(key);
        json(201, { id: fake.keys.length, ...key });
      } else {
        json(404, { message: 'Not Found' });
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return Object.assign(fake, {
    origin: `http://127.0.0.1:${port}`,
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())),
  });
}

/**
 * Makes a script the desktop's default web browser inside `home` (as the program's URL opener sees
 * it: the XDG folders under that home); it only notes each address it is asked to open.
 */
export function installFakeBrowser(home: string): { opened(): string[] } {
  const log = path.join(home, 'opened-urls');
  const script = path.join(home, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const applications = path.join(home, '.local/share/applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    path.join(applications, 'ibis-fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  mkdirSync(path.join(home, '.config'), { recursive: true });
  writeFileSync(
    path.join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=ibis-fake-browser.desktop\nx-scheme-handler/https=ibis-fake-browser.desktop\n',
  );
  return {
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}
