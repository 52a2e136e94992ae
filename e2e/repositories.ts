// Throw-away repositories for journeys and benches: every git run of a fixture goes through
// `git()`, with one fixed identity; `Git` adds a clock so that hashes are stable.

import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';

/** Who writes every fixture commit, and who the program commits as where a journey needs it. */
export const identity = { name: 'Ada Lovelace', email: 'ada@example.com' } as const;

/** The identity as a commit's author or committer line names it (fast-import streams). */
export const signature = `${identity.name} <${identity.email}>`;

/** The identity as git's environment variables, for the program or a shell it starts. */
export const identityEnv = {
  GIT_AUTHOR_NAME: identity.name,
  GIT_AUTHOR_EMAIL: identity.email,
  GIT_COMMITTER_NAME: identity.name,
  GIT_COMMITTER_EMAIL: identity.email,
} as const;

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
      ...identityEnv,
    },
  });
}

/** A repository (branch main) with one commit, inside `home`. */
export function makeRepo(home: string, env: NodeJS.ProcessEnv, name = 'repo'): string {
  const dir = path.join(home, name);
  mkdirSync(dir, { recursive: true });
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
    stream += `author ${signature} ${clock} +0000\ncommitter ${signature} ${clock} +0000\n`;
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
  git(dir, env, ['fast-import', '--quiet'], stream);
  git(dir, env, ['checkout', '-q', '-f', 'main']);
  git(dir, env, ['tag', 'v2.0', 'main~1']);
  return dir;
}
