// The program under test in browser mode and the Chromium that drives it: a home of its own for
// each run, `ibis-git --serve`, Debian's Chromium, plain HTTP requests, and for journeys one server
// and browser per file. The benches start theirs through here too.

import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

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
    // WebKit's web process may still write its shader cache into the home while it is removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  return { dir, env, remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }) };
}

export interface Served {
  url: string;
  origin: string;
  port: number;
  token: string;
  process: ChildProcess;
  stop: () => Promise<void>;
}

export interface ServeOptions {
  /** Another build of the program (the one that talks to a loopback GitHub). */
  program?: string;
  /** Runs the program inside a private session bus with an unlocked keyring of its own. */
  keyring?: boolean;
}

/** The program's folder holds the copy whose GitHub is a loopback fake (see CMakeLists.txt). */
export const testGithubProgram = process.env.IBIS_GIT_TEST_GITHUB ?? path.join(path.dirname(program), 'ibis-git-test-github');

const withKeyring = path.resolve(import.meta.dirname, '../scripts/with-keyring');

/** Every process below `pid`, from /proc. */
function descendants(pid: number): number[] {
  let children: number[] = [];
  try {
    children = readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number),
    );
  } catch {
    return [];
  }
  return children.flatMap((child) => [child, ...descendants(child)]);
}

/** Starts `ibis-git --serve --port 0 [launchPath]` and reads the address it prints. */
export function serve(env: NodeJS.ProcessEnv, launchPath?: string, options: ServeOptions = {}): Promise<Served> {
  const binary = options.program ?? program;
  const args = ['--serve', '--port', '0', ...(launchPath ? [launchPath] : [])];
  const child = options.keyring
    ? spawn(withKeyring, [binary, ...args], { env, stdio: ['ignore', 'pipe', 'inherit'] })
    : spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      // Inside the keyring wrapper: end the program, and the wrapper ends its bus and keyring.
      const real = realpathSync(binary);
      const target = options.keyring
        ? descendants(child.pid ?? 0).find((pid) => {
            try {
              return realpathSync(`/proc/${pid}/exe`) === real;
            } catch {
              return false;
            }
          })
        : child.pid;
      if (target) process.kill(target, 'SIGTERM');
      else child.kill('SIGTERM');
    }
    await exited;
  };
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`no address from ${binary} --serve`));
    }, 15_000);
    child.once('exit', (code) => reject(new Error(`${binary} --serve exited with ${code}: ${out}`)));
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

/**
 * No automatic update check (it would put its own task over the one a journey watches): the
 * settings a fresh profile starts with, unless the page has stored its own.
 */
async function quietStart(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    if (localStorage.getItem('ibis-git.settings') === null) localStorage.setItem('ibis-git.settings', '{"checkUpdates":false}');
    // Journeys answer the plain typed-path question; the folder browser's journey switches it off.
    if (localStorage.getItem('ibis-git.typedPaths') === null) localStorage.setItem('ibis-git.typedPaths', '1');
  });
}

export interface Journey {
  home: ReturnType<typeof makeHome>;
  server: Served;
  browser: Browser;
  page: Page;
  /** Opens a page in a fresh browser context (its own local storage), 1360 × 860 dark unless given. */
  newPage(options?: { width?: number; height?: number; colorScheme?: 'dark' | 'light' }): Promise<Page>;
  /** Closes the browser, stops the server and removes the home. */
  stop(): Promise<void>;
}

/**
 * One server and one browser for a journey file. `prepare` builds repositories in the home before
 * the server starts; the path it returns (if any) is the one the program opens at start.
 */
export async function startJourney(
  prepare?: (home: string, env: NodeJS.ProcessEnv) => string | undefined,
  extraEnv: NodeJS.ProcessEnv = {},
  serveOptions: ServeOptions = {},
): Promise<Journey> {
  const home = makeHome();
  Object.assign(home.env, extraEnv);
  let server: Served | undefined;
  let browser: Browser | undefined;
  try {
    const launch = prepare?.(home.dir, home.env);
    server = await serve(home.env, launch, serveOptions);
    browser = await launchChromium();
    // Dark, like the program's default look on most desktops (the light palette's muted text is
    // just below 4.5:1 on its deepest background, which is the palette's to change).
    const context = await browser.newContext({ viewport: { width: 1360, height: 860 }, colorScheme: 'dark' });
    await quietStart(context);
    const page = await context.newPage();
    await page.goto(server.url);
    await page.locator('.app').waitFor();
    const s = server;
    const b = browser;
    return {
      home,
      server: s,
      browser: b,
      page,
      async newPage(options = {}) {
        const ctx = await b.newContext({
          viewport: { width: options.width ?? 1360, height: options.height ?? 860 },
          colorScheme: options.colorScheme ?? 'dark',
        });
        await quietStart(ctx);
        const p = await ctx.newPage();
        await p.goto(s.url);
        await p.locator('.app').waitFor();
        return p;
      },
      async stop() {
        await b.close();
        await s.stop();
        home.remove();
      },
    };
  } catch (error) {
    await browser?.close();
    await server?.stop();
    home.remove();
    throw error;
  }
}
