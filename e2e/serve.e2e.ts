// Browser mode in Debian's Chromium: the page and opening repositories in tabs, a command round trip,
// channels over the WebSocket, and the requests that must be refused without running anything.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, makeHome, rawRequest, serve, type Served } from './server';
import { git, makeRepo, patchAdding } from './repositories';

let home: ReturnType<typeof makeHome>;
let repo: string;
let server: Served;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  home = makeHome();
  repo = makeRepo(home.dir, home.env);
  server = await serve(home.env, repo);
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(server.url);
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  home?.remove();
});

/** A command sent from the page the way the UI sends it, with the token the page kept. */
function callFromPage(name: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    async ({ name, args }) => {
      const token = sessionStorage.getItem('ibis-git.token') ?? '';
      const response = await fetch(`/api/call/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Ibis-Token': token },
        body: JSON.stringify(args),
      });
      return { status: response.status, body: await response.text() };
    },
    { name, args },
  );
}

describe('browser mode', () => {
  it('opens the path it was started with in a tab, and shows the welcome screen behind "Open repository"', async () => {
    await expect(page.title()).resolves.toBe('Ibis Git');
    const active = page.locator('.tab.active .name');
    await active.waitFor();
    expect(await active.textContent()).toBe('repo');
    expect(await active.getAttribute('title')).toBe(repo);
    // Browser mode has no window buttons, and the token left the address bar.
    expect(await page.getByRole('button', { name: 'Minimize' }).count()).toBe(0);
    expect(page.url()).not.toContain('token');

    await page.getByRole('button', { name: 'Open repository' }).click();
    const title = page.locator('h1');
    await title.waitFor();
    expect(await title.textContent()).toBe('Ibis Git');
    expect(await page.getByText('Open a repository or clone a new one').count()).toBe(1);
    expect(await page.locator('.tab.active').count()).toBe(0);
  });

  it('asks for the folder to open (there is no folder picker) and opens it in a tab named after it', async () => {
    const other = makeRepo(home.dir, home.env, 'other-repo');
    // The typed-path prompt instead of the folder browser (the folder browser has its own journey).
    await page.evaluate(() => localStorage.setItem('ibis-git.typedPaths', '1'));
    await page.getByRole('button', { name: 'Open repository' }).click();
    const asked = new Promise<string>((resolve) =>
      page.once('dialog', (dialog) => {
        resolve(`${dialog.type()}: ${dialog.message()}`);
        void dialog.accept(path.join(other, 'sub'));
      }),
    );
    mkdirSync(path.join(other, 'sub'));
    await page.getByRole('button', { name: 'Open', exact: true }).click();
    await expect(asked).resolves.toBe('prompt: Open repository');
    // A folder inside the repository opens the repository itself.
    await page.locator('.tab.active .name', { hasText: 'other-repo' }).waitFor();
    expect(await page.locator('.tab .name').allTextContents()).toEqual(['repo', 'other-repo']);
    expect(await page.locator('.tab.active .name').getAttribute('title')).toBe(other);
    expect(await page.locator('h1').count()).toBe(0);
  });

  it('answers launch_path with the path it was started with', async () => {
    await expect(callFromPage('launch_path')).resolves.toEqual({ status: 200, body: JSON.stringify(repo) });
  });

  it('reports a failing command as its text', async () => {
    await expect(callFromPage('log', { repo, limit: -1, skip: 0 })).resolves.toEqual({
      status: 422,
      body: 'Invalid argument `limit` for command `log`: expected a whole number from 0 to 4294967295, got -1',
    });
  });

  it('delivers a channel of many messages over the WebSocket, complete and in order', async () => {
    const count = 400;
    const result = await page.evaluate(
      async ({ repo, patch }) => {
        const token = sessionStorage.getItem('ibis-git.token') ?? '';
        const socket = new WebSocket(`ws://${location.host}/ws?token=${token}`);
        const envelopes: { c?: number; i?: number; m?: unknown; e?: number; socket?: number }[] = [];
        const socketId = await new Promise<number>((resolve, reject) => {
          socket.onerror = () => reject(new Error('socket failed'));
          socket.onmessage = (event) => {
            for (const e of JSON.parse(String(event.data))) {
              if (typeof e.socket === 'number') resolve(e.socket);
              else envelopes.push(e);
            }
          };
        });
        const response = await fetch('/api/call/git_action', {
          method: 'POST',
          headers: { 'X-Ibis-Token': token, 'X-Ibis-Socket': String(socketId) },
          body: JSON.stringify({ repo, args: ['apply', '-v', '--check', '-'], stdin: patch, progress: { __channel__: 41 } }),
        });
        const counts = JSON.parse(response.headers.get('X-Ibis-Channels') ?? '{}');
        const deadline = Date.now() + 10_000;
        while (!envelopes.some((e) => e.e !== undefined) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
        socket.close();
        return { status: response.status, counts, envelopes };
      },
      { repo, patch: patchAdding(count) },
    );
    expect(result.status).toBe(200);
    expect(result.counts).toEqual({ '41': count });
    const messages = result.envelopes.filter((e) => e.i !== undefined);
    expect(messages.map((e) => e.i)).toEqual([...Array(count).keys()]);
    expect(messages.every((e) => e.c === 41)).toBe(true);
    expect(messages[0].m).toBe('Checking patch f0.txt...');
    expect(messages[count - 1].m).toBe(`Checking patch f${count - 1}.txt...`);
    expect(result.envelopes.at(-1)).toEqual({ c: 41, e: count });
  });
});

describe('browser mode refuses', () => {
  const tag = (name: string) => JSON.stringify({ repo, args: ['tag', name], progress: { __channel__: 1 } });

  it('commands without the token, with a wrong token or for a foreign host, and runs none of them', async () => {
    const wrong = server.token.replace(/^./, (c) => (c === '0' ? '1' : '0'));
    const host = `127.0.0.1:${server.port}`;
    const refused = [
      { name: 'no-token', headers: { Host: host } },
      { name: 'empty-token', headers: { Host: host, 'X-Ibis-Token': '' } },
      { name: 'wrong-token', headers: { Host: host, 'X-Ibis-Token': wrong } },
      { name: 'short-token', headers: { Host: host, 'X-Ibis-Token': server.token.slice(0, 32) } },
      { name: 'foreign-host', headers: { Host: `evil.example:${server.port}`, 'X-Ibis-Token': server.token } },
      { name: 'other-port', headers: { Host: `127.0.0.1:${server.port + 1}`, 'X-Ibis-Token': server.token } },
      { name: 'no-port', headers: { Host: '127.0.0.1', 'X-Ibis-Token': server.token } },
    ];
    for (const r of refused) {
      const response = await rawRequest(server.port, { method: 'POST', path: '/api/call/git_action', headers: r.headers, body: tag(r.name) });
      expect(response.status, r.name).toBe(403);
      expect(response.headers['access-control-allow-origin'], r.name).toBeUndefined();
    }
    expect(git(repo, home.env, ['tag', '--list'])).toBe('');

    // The same request with the token and the right host does run: the check above means something.
    const accepted = await rawRequest(server.port, {
      method: 'POST',
      path: '/api/call/git_action',
      headers: { Host: `localhost:${server.port}`, 'X-Ibis-Token': server.token },
      body: tag('accepted'),
    });
    expect(accepted.status).toBe(200);
    expect(git(repo, home.env, ['tag', '--list'])).toBe('accepted\n');
  });

  it('the page for a foreign host and cross-origin preflights', async () => {
    const foreign = await rawRequest(server.port, { path: '/', headers: { Host: `attacker.example:${server.port}` } });
    expect(foreign.status).toBe(403);
    const preflight = await rawRequest(server.port, {
      method: 'OPTIONS',
      path: '/api/call/launch_path',
      headers: {
        Host: `127.0.0.1:${server.port}`,
        Origin: 'http://attacker.example',
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'x-ibis-token',
      },
    });
    expect(preflight.status).not.toBe(200);
    expect(preflight.headers['access-control-allow-origin']).toBeUndefined();
  });

  it('the WebSocket without the token or for a foreign host', async () => {
    const upgrade = (query: string, host: string) =>
      rawRequest(server.port, {
        path: `/ws${query}`,
        headers: {
          Host: host,
          Connection: 'Upgrade',
          Upgrade: 'websocket',
          'Sec-WebSocket-Version': '13',
          'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
        },
      });
    const host = `127.0.0.1:${server.port}`;
    for (const [query, h] of [
      ['', host],
      ['?token=', host],
      [`?token=${server.token.slice(1)}0`, host],
      [`?token=${server.token}`, `evil.example:${server.port}`],
    ]) {
      const response = await upgrade(query, h);
      expect(response.upgraded, `${query} ${h}`).toBe(false);
      expect(response.status, `${query} ${h}`).toBe(403);
    }
    const accepted = await upgrade(`?token=${server.token}`, host);
    expect(accepted.upgraded).toBe(true);
    expect(accepted.status).toBe(101);
  });

  it('window operations without the token or with a wrong one', async () => {
    const host = `127.0.0.1:${server.port}`;
    for (const headers of [{ Host: host }, { Host: host, 'X-Ibis-Token': server.token.slice(0, -1) + 'x' }]) {
      const response = await rawRequest(server.port, { method: 'POST', path: '/api/shell/open', headers, body: JSON.stringify({ target: '/' }) });
      expect(response.status).toBe(403);
    }
  });

  it('a simple cross-origin POST, the kind a foreign page may send without asking', async () => {
    const response = await rawRequest(server.port, {
      method: 'POST',
      path: '/api/call/git_action',
      headers: { Host: `127.0.0.1:${server.port}`, Origin: 'http://attacker.example', 'Content-Type': 'text/plain' },
      body: tag('cross-origin'),
    });
    expect(response.status).toBe(403);
    expect(response.headers['access-control-allow-origin']).toBeUndefined();
    expect(git(repo, home.env, ['tag', '--list'])).not.toContain('cross-origin');
  });

  it('paths out of the page, plain, encoded and encoded twice', async () => {
    const host = `127.0.0.1:${server.port}`;
    for (const p of [
      '/../../../../etc/passwd',
      '/assets/../../../../etc/passwd',
      '/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd',
      '/assets/..%2f..%2f..%2f..%2fetc%2fpasswd',
      '/%252e%252e/%252e%252e/etc/passwd',
      '/..%5c..%5c..%5cetc%5cpasswd',
      '/%2e%2e%2f%2e%2e%2fetc%2fpasswd%00.html',
      '//etc/passwd',
    ]) {
      const response = await rawRequest(server.port, { path: p, headers: { Host: host } });
      expect(response.status, p).not.toBe(200);
      expect(response.body, p).not.toContain('root:');
    }
  });

  it('a body over the limit, from its headers and before it is read; a body without a length', async () => {
    const before = git(repo, home.env, ['tag', '--list']);
    // 200 MB announced, 1 MB sent: the answer comes without the rest.
    const big = await sendRaw(
      `POST /api/call/git_action HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nX-Ibis-Token: ${server.token}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${200 * 1024 * 1024}\r\n\r\n`,
      Buffer.alloc(1024 * 1024, 0x20),
    );
    expect(big).toMatch(/^HTTP\/1\.1 413 /);
    // The WebSocket's path too.
    const socket = await sendRaw(
      `GET /ws?token=${server.token} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
        `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nContent-Length: ${200 * 1024 * 1024}\r\n\r\n`,
      Buffer.alloc(1024 * 1024, 0x20),
    );
    expect(socket).toMatch(/^HTTP\/1\.1 413 /);
    const chunked = await sendRaw(
      `POST /api/call/git_action HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nX-Ibis-Token: ${server.token}\r\n` +
        `Transfer-Encoding: chunked\r\n\r\n`,
      Buffer.from(`${tag('chunked').length.toString(16)}\r\n${tag('chunked')}\r\n`),
    );
    expect(chunked).toMatch(/^HTTP\/1\.1 411 /);
    expect(git(repo, home.env, ['tag', '--list'])).toBe(before);
    // The server still answers.
    const call = await rawRequest(server.port, {
      method: 'POST',
      path: '/api/call/launch_path',
      headers: { Host: `127.0.0.1:${server.port}`, 'X-Ibis-Token': server.token },
      body: '{}',
    });
    expect(call.status).toBe(200);
  });

  it('many slow connections leave the page and the commands answering', async () => {
    const host = `127.0.0.1:${server.port}`;
    const slow: net.Socket[] = [];
    try {
      for (let i = 0; i < 200; i++) {
        const socket = net.connect(server.port, '127.0.0.1');
        socket.on('error', () => {});
        // Half a request line, and never the rest.
        socket.write(i % 2 ? 'GET / HT' : `POST /api/call/launch_path HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 100\r\n\r\n{`);
        slow.push(socket);
      }
      const page = await rawRequest(server.port, { path: '/', headers: { Host: host } });
      expect(page.status).toBe(200);
      const call = await rawRequest(server.port, {
        method: 'POST',
        path: '/api/call/launch_path',
        headers: { Host: host, 'X-Ibis-Token': server.token },
        body: '{}',
      });
      expect(call.status).toBe(200);
    } finally {
      for (const socket of slow) socket.destroy();
    }
  });
});

/** Sends `head` and `body` on a fresh connection and collects what comes back until it closes (or 10 s pass). */
function sendRaw(head: string, body: Buffer): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = net.connect(server.port, '127.0.0.1');
    let answer = '';
    const timer = setTimeout(() => socket.destroy(), 10_000);
    socket.setEncoding('latin1');
    socket.on('data', (chunk: string) => (answer += chunk));
    // The server may close while the body is still being sent.
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      answer ? resolve(answer) : reject(new Error('no answer'));
    });
    socket.write(head);
    socket.write(body);
  });
}
