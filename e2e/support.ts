// Shared pieces of the end-to-end suites: the program under test, throw-away repositories,
// browser mode, Debian's Chromium and plain HTTP requests.

import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium, type Browser } from 'playwright-core';

/** The built program (CTest passes it; a plain `npm test` looks in ../build). */
export const program = process.env.IBIS_GIT ?? path.resolve(import.meta.dirname, '../build/ibis-git');

/** A temporary home with git isolated from the machine's configuration. */
export function makeHome(): { dir: string; env: NodeJS.ProcessEnv; remove: () => void } {
  const dir = mkdtempSync(path.join(tmpdir(), 'ibis-e2e-'));
  const gitconfig = path.join(dir, 'gitconfig');
  writeFileSync(gitconfig, '');
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    GIT_CONFIG_NOSYSTEM: '1',
    GIT_CONFIG_GLOBAL: gitconfig,
    LC_ALL: 'C',
  };
  return { dir, env, remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }) };
}

/** git in `cwd`, with the fixed author of the fixtures; returns standard output. */
export function git(cwd: string, env: NodeJS.ProcessEnv, args: string[], input?: string): string {
  return execFileSync('git', args, {
    cwd,
    input,
    encoding: 'utf8',
    env: {
      ...env,
      GIT_AUTHOR_NAME: 'Ada Lovelace',
      GIT_AUTHOR_EMAIL: 'ada@example.com',
      GIT_COMMITTER_NAME: 'Ada Lovelace',
      GIT_COMMITTER_EMAIL: 'ada@example.com',
    },
  });
}

/** A repository (branch main) with one commit, inside `home`. */
export function makeRepo(home: string, env: NodeJS.ProcessEnv, name = 'repo'): string {
  const dir = path.join(home, name);
  execFileSync('mkdir', ['-p', dir]);
  git(dir, env, ['init', '-q', '-b', 'main']);
  writeFileSync(path.join(dir, 'README.md'), 'hello\n');
  git(dir, env, ['add', 'README.md']);
  git(dir, env, ['commit', '-q', '-m', 'first']);
  return dir;
}

/** A patch that adds `count` one-line files: `git apply -v` reports one line per file. */
export function patchAdding(count: number): string {
  let patch = '';
  for (let i = 0; i < count; i++)
    patch += `diff --git a/f${i}.txt b/f${i}.txt\nnew file mode 100644\n--- /dev/null\n+++ b/f${i}.txt\n@@ -0,0 +1 @@\n+line ${i}\n`;
  return patch;
}

export interface Served {
  url: string;
  origin: string;
  port: number;
  token: string;
  process: ChildProcess;
  stop: () => Promise<void>;
}

/** Starts `ibis-git --serve --port 0 [launchPath]` and reads the address it prints. */
export function serve(env: NodeJS.ProcessEnv, launchPath?: string): Promise<Served> {
  const child = spawn(program, ['--serve', '--port', '0', ...(launchPath ? [launchPath] : [])], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
  };
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`no address from ${program} --serve`));
    }, 15_000);
    child.once('exit', (code) => reject(new Error(`${program} --serve exited with ${code}: ${out}`)));
    child.stdout!.setEncoding('utf8');
    child.stdout!.on('data', (chunk: string) => {
      out += chunk;
      const match = /^(http:\/\/127\.0\.0\.1:(\d+))\/#token=([0-9a-f]+)\n/.exec(out);
      if (!match) return;
      clearTimeout(timer);
      resolve({ url: match[0].trim(), origin: match[1], port: Number(match[2]), token: match[3], process: child, stop });
    });
  });
}

/** Debian's Chromium, headless, with a fresh profile and no background connections. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface RawResponse {
  status: number;
  headers: http.IncomingHttpHeaders;
  body: string;
  upgraded: boolean;
}

/** One HTTP request with exactly the given headers (Host included), for what a browser would not send. */
export function rawRequest(
  port: number,
  options: { method?: string; path: string; headers?: Record<string, string>; body?: string },
): Promise<RawResponse> {
  return new Promise((resolve, reject) => {
    const request = http.request(
      { host: '127.0.0.1', port, method: options.method ?? 'GET', path: options.path, headers: options.headers, setHost: !options.headers?.Host },
      (response) => {
        let body = '';
        response.setEncoding('utf8');
        response.on('data', (c: string) => (body += c));
        response.on('end', () => resolve({ status: response.statusCode ?? 0, headers: response.headers, body, upgraded: false }));
      },
    );
    request.on('upgrade', (response, socket) => {
      socket.destroy();
      resolve({ status: response.statusCode ?? 0, headers: response.headers, body: '', upgraded: true });
    });
    request.on('error', reject);
    request.end(options.body);
  });
}
