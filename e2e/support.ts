// Shared pieces of the end-to-end suites: the program under test, throw-away repositories,
// browser mode, Debian's Chromium, plain HTTP requests, and for journeys one server and browser per
// file, a demo repository with every kind of ref, and an accessibility scan.

import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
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

/**
 * git in `cwd`, with the fixed author of the fixtures; returns standard output. Without optional
 * locks and without diff's index refresh: a test polling `git status` or `git diff` must not hold
 * index.lock while the app runs an action.
 */
export function git(cwd: string, env: NodeJS.ProcessEnv, args: string[], input?: string): string {
  return execFileSync('git', args, {
    cwd,
    input,
    encoding: 'utf8',
    env: {
      ...env,
      GIT_OPTIONAL_LOCKS: '0',
      GIT_CONFIG_COUNT: '1',
      GIT_CONFIG_KEY_0: 'diff.autoRefreshIndex',
      GIT_CONFIG_VALUE_0: 'false',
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

// ---- journeys: one server and one browser per file, real repositories, accessibility scans ----

/** git with fixed author, committer and a clock that ticks one minute per commit, so hashes are stable. */
export class Git {
  #clock = Date.UTC(2024, 2, 4, 9, 0, 0) / 1000;

  constructor(readonly env: NodeJS.ProcessEnv) {}

  run(cwd: string, args: string[], input?: string): string {
    const date = `${this.#clock} +0000`;
    if (args[0] === 'commit' || args[0] === 'merge' || args[0] === 'stash' || args[0] === 'tag') this.#clock += 60;
    return git(cwd, { ...this.env, GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date }, args, input);
  }

  /** Writes files (path → text, folders made) and commits them with `message`. */
  commit(cwd: string, message: string, files: Record<string, string>): void {
    for (const [file, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(cwd, file)), { recursive: true });
      writeFileSync(path.join(cwd, file), text);
    }
    this.run(cwd, ['add', '--', ...Object.keys(files)]);
    this.run(cwd, ['commit', '-q', '-m', message]);
  }
}

/**
 * Adds many refs at `hash` in one packed-refs file: thousands of loose ref files take a minute to
 * delete on a busy disk. `refs` are full names (refs/heads/x, refs/tags/y); the repository has none
 * packed yet.
 */
export function writePackedRefs(repo: string, hash: string, refs: string[]): void {
  const lines = [...refs].sort().map((ref) => `${hash} ${ref}\n`);
  writeFileSync(path.join(repo, '.git', 'packed-refs'), `# pack-refs with: peeled fully-peeled sorted \n${lines.join('')}`);
}

export interface DemoRepo {
  /** The working copy. */
  dir: string;
  /** Its bare remote `origin`. */
  origin: string;
}

export interface DemoOptions {
  /** Leave a merge stopped on a conflict in `src/app.ts`. */
  conflict?: boolean;
  /** Track `*.bin` with Git LFS and commit one (left unpushed, so main is one ahead). */
  lfs?: boolean;
  /** Uncommitted changes: one modified, one new, one staged file. */
  changes?: boolean;
}

/**
 * A small real repository: main with a few commits pushed to a bare `origin`, one more commit on
 * origin that main has fetched but not merged (behind 1), branches feature/login and fix/typo, an
 * annotated and a light tag, and a stash.
 */
export function makeDemoRepo(home: string, env: NodeJS.ProcessEnv, name = 'demo', options: DemoOptions = {}): DemoRepo {
  const g = new Git(env);
  const origin = path.join(home, `${name}-origin.git`);
  const dir = path.join(home, name);
  mkdirSync(dir, { recursive: true });
  g.run(home, ['init', '-q', '--bare', '-b', 'main', origin]);
  g.run(dir, ['init', '-q', '-b', 'main']);
  g.commit(dir, 'Start the project', { 'README.md': '# Demo\n\nA small project.\n', '.gitignore': 'dist/\n' });
  g.commit(dir, 'Add the application entry point', {
    'src/app.ts': 'export function main(): void {\n  console.log("hello");\n}\n',
    'src/util.ts': 'export const answer = 42;\n',
  });
  g.run(dir, ['tag', '-a', 'v1.0', '-m', 'First release']);
  g.commit(dir, 'Describe the build in the README', { 'README.md': '# Demo\n\nA small project.\n\nRun `make` to build it.\n' });
  g.run(dir, ['remote', 'add', 'origin', origin]);
  g.run(dir, ['push', '-q', '-u', 'origin', 'main', '--tags']);

  g.run(dir, ['checkout', '-q', '-b', 'feature/login']);
  g.commit(dir, 'Add a login form', { 'src/login.ts': 'export function login(user: string): boolean {\n  return user.length > 0;\n}\n' });
  g.commit(dir, 'Check the password too', {
    'src/login.ts': 'export function login(user: string, password: string): boolean {\n  return user.length > 0 && password.length > 7;\n}\n',
  });
  g.run(dir, ['push', '-q', '-u', 'origin', 'feature/login']);
  g.run(dir, ['checkout', '-q', 'main']);
  g.run(dir, ['checkout', '-q', '-b', 'fix/typo']);
  g.commit(dir, 'Fix a typo in the README', { 'README.md': '# Demo\n\nA small project.\n\nRun `make` to build it!\n' });
  g.run(dir, ['checkout', '-q', 'main']);
  g.run(dir, ['tag', 'v1.1']);

  // Someone else pushes to main; fetched here, not merged: main is one behind.
  const other = path.join(home, `${name}-other`);
  g.run(home, ['clone', '-q', origin, other]);
  g.commit(other, 'Explain the licence', { 'LICENSE': 'MIT\n' });
  g.run(other, ['push', '-q', 'origin', 'main']);
  rmSync(other, { recursive: true, force: true });
  g.run(dir, ['fetch', '-q', 'origin']);

  writeFileSync(path.join(dir, 'src/util.ts'), 'export const answer = 43;\n');
  g.run(dir, ['stash', 'push', '-q', '-m', 'Try another answer']);

  if (options.lfs) {
    g.run(dir, ['lfs', 'install', '--local']);
    g.run(dir, ['lfs', 'track', '*.bin']);
    g.commit(dir, 'Keep binaries in LFS', { '.gitattributes': '*.bin filter=lfs diff=lfs merge=lfs -text\n', 'assets/logo.bin': 'binary logo\n' });
  }
  if (options.conflict) {
    g.run(dir, ['checkout', '-q', '-b', 'feature/greeting']);
    g.commit(dir, 'Greet the world', { 'src/app.ts': 'export function main(): void {\n  console.log("hello, world");\n}\n' });
    g.run(dir, ['checkout', '-q', 'main']);
    g.commit(dir, 'Greet politely', { 'src/app.ts': 'export function main(): void {\n  console.log("good morning");\n}\n' });
    try {
      g.run(dir, ['merge', '-q', '--no-edit', 'feature/greeting']);
    } catch {
      // The conflict is the point.
    }
  }
  if (options.changes) {
    writeFileSync(path.join(dir, 'README.md'), '# Demo\n\nA small project.\n\nRun `make` to build it.\nThen run `make test`.\n');
    writeFileSync(path.join(dir, 'notes.txt'), 'remember the milk\n');
    writeFileSync(path.join(dir, 'src/util.ts'), 'export const answer = 42;\nexport const question = "?";\n');
    g.run(dir, ['add', 'src/util.ts']);
  }
  return { dir, origin };
}

/**
 * No automatic update check (it would put its own task over the one a journey watches): the
 * settings a fresh profile starts with, unless the page has stored its own.
 */
function quietStart(context: BrowserContext): Promise<void> {
  return context.addInitScript(() => {
    if (localStorage.getItem('ibis-git.settings') === null) localStorage.setItem('ibis-git.settings', '{"checkUpdates":false}');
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

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export interface AxeFinding {
  id: string;
  impact: string | null;
  help: string;
  nodes: string[];
}

/**
 * Runs axe-core on the page (or the part `selector` names) and returns the serious and critical
 * findings, each with the offending elements and what is wrong with them. Expect it to be empty.
 */
export async function axeFindings(page: Page, selector = 'body'): Promise<AxeFinding[]> {
  // Measure the resting look: no hover tint under a pointer left where the last click was (the
  // window's top-left corner holds nothing that reacts to it), and no box half faded in.
  await page.mouse.move(0, 0);
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
  // Through the debugging protocol, so the page's script policy does not block it.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  return page.evaluate(async (context) => {
    type Result = {
      violations: { id: string; impact: string | null; help: string; nodes: { target: string[]; failureSummary?: string }[] }[];
    };
    const axe = (window as unknown as { axe: { run(c: string, o: object): Promise<Result> } }).axe;
    const result = await axe.run(context, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({
        id: v.id,
        impact: v.impact,
        help: v.help,
        nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${(n.failureSummary ?? '').replace(/\s+/g, ' ').trim()}`),
      }));
  }, selector);
}

/**
 * A history with many lanes at once: `lanes` topic branches forked from main one after another,
 * committing in turn, half of them merged back late and the rest left open (with a tag and a
 * remote-looking branch here and there). Written with fast-import, so it takes a moment.
 */
export function makeLanesRepo(home: string, env: NodeJS.ProcessEnv, name = 'lanes', lanes = 12): string {
  const dir = path.join(home, name);
  git(home, env, ['init', '-q', '-b', 'main', dir]);
  const topics = ['parser', 'network', 'themes', 'search', 'export', 'undo', 'cache', 'fonts', 'sync', 'help', 'print', 'menus', 'colours', 'shortcuts', 'tabs', 'plugins'];
  const verbs = ['Teach', 'Speed up', 'Simplify', 'Document', 'Guard', 'Rework', 'Tidy', 'Test'];
  let clock = Date.UTC(2024, 0, 8, 9, 0, 0) / 1000;
  let mark = 0;
  let stream = '';
  const tips = new Map<string, number>();
  const commit = (branch: string, subject: string, parents: number[]): number => {
    mark++;
    clock += 97;
    const text = `${subject}\n`;
    stream += `commit refs/heads/${branch}\nmark :${mark}\n`;
    stream += `author Ada Lovelace <ada@example.com> ${clock} +0000\ncommitter Ada Lovelace <ada@example.com> ${clock} +0000\n`;
    stream += `data ${Buffer.byteLength(subject)}\n${subject}\n`;
    if (parents.length > 0) stream += `from :${parents[0]}\n`;
    for (const p of parents.slice(1)) stream += `merge :${p}\n`;
    stream += `M 100644 inline ${branch.replace(/\//g, '-')}.txt\ndata ${Buffer.byteLength(text)}\n${text}\n`;
    tips.set(branch, mark);
    return mark;
  };
  commit('main', 'Start the project', []);
  const open: string[] = [];
  for (let k = 0; k < lanes; k++) {
    const branch = `topic/${topics[k % topics.length]}${k >= topics.length ? `-${k}` : ''}`;
    commit(branch, `Start work on the ${topics[k % topics.length]}`, [tips.get('main')!]);
    open.push(branch);
    commit('main', `${verbs[k % verbs.length]} the core, step ${k + 1}`, [tips.get('main')!]);
    // Every open branch moves on a little.
    for (const [j, b] of open.entries()) if ((j + k) % 3 === 0) commit(b, `${verbs[(j + k) % verbs.length]} the ${b.slice(6)}`, [tips.get(b)!]);
  }
  for (let round = 0; round < 2; round++)
    for (const [j, b] of open.entries()) commit(b, `${verbs[(j + round + 3) % verbs.length]} the ${b.slice(6)} again`, [tips.get(b)!]);
  // Half of them come home, oldest first; the others stay open.
  for (const b of open.filter((_, j) => j % 2 === 0)) commit('main', `Merge ${b}`, [tips.get('main')!, tips.get(b)!]);
  commit('main', 'Prepare the release', [tips.get('main')!]);
  execFileSync('git', ['fast-import', '--quiet'], { cwd: dir, env, input: stream });
  git(dir, env, ['checkout', '-q', '-f', 'main']);
  git(dir, env, ['tag', 'v2.0', 'main~1']);
  return dir;
}
