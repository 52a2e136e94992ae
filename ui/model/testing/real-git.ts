/// <reference types="node" />
// Real repositories for model tests that go all the way to git through the built program: an
// isolated home, git for setting up and checking, and tabs whose host is `ibis-git --call`.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AppModel } from '../app.svelte';
import { LogStore } from '../log.svelte';
import { RepoTab } from '../repo-tab.svelte';
import { CallTransport } from './call-transport';
import { FakeShell } from './fake-shell';
import { answerQuestions, type Questions } from './questions';

/** The built program: CTest names it; a plain `npm test` looks in the usual build folder. */
export const program =
  process.env.IBIS_GIT ?? process.env.IBIS_GIT_BINARY ?? path.resolve(import.meta.dirname, '../../../build/ibis-git');

export function requireProgram(): void {
  if (!existsSync(program)) throw new Error(`${program} is missing: build it first (make build) or set IBIS_GIT`);
}

const identity = {
  GIT_AUTHOR_NAME: 'Ada Lovelace',
  GIT_AUTHOR_EMAIL: 'ada@example.com',
  GIT_COMMITTER_NAME: 'Ada Lovelace',
  GIT_COMMITTER_EMAIL: 'ada@example.com',
};

export interface Sandbox {
  dir: string;
  /** For the program and for git: no user or system configuration, a fixed identity. */
  env: NodeJS.ProcessEnv;
  /** git in `cwd`; returns its standard output. */
  git(cwd: string, args: string[], input?: string): string;
  /** A new repository (branch main) with one commit of README.md, unless `empty`. */
  repo(name: string, empty?: boolean): string;
  /** Writes files (path relative to `dir`, content) below a folder, making folders on the way. */
  write(dir: string, files: Record<string, string>): void;
  remove(): void;
}

export function sandbox(): Sandbox {
  requireProgram();
  const dir = mkdtempSync(path.join(tmpdir(), 'ibis-model-'));
  const gitconfig = path.join(dir, 'gitconfig');
  writeFileSync(gitconfig, '[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n');
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    ...identity,
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    GIT_CONFIG_NOSYSTEM: '1',
    GIT_CONFIG_GLOBAL: gitconfig,
    LC_ALL: 'C',
  };
  const box: Sandbox = {
    dir,
    env,
    git: (cwd, args, input) => execFileSync('git', args, { cwd, env, input, encoding: 'utf8' }),
    repo(name, empty = false) {
      const repo = path.join(dir, name);
      mkdirSync(repo, { recursive: true });
      box.git(repo, ['init', '-q', '-b', 'main']);
      if (!empty) {
        box.write(repo, { 'README.md': 'hello\n' });
        box.git(repo, ['add', 'README.md']);
        box.git(repo, ['commit', '-q', '-m', 'first']);
      }
      return repo;
    },
    write(folder, files) {
      for (const [name, text] of Object.entries(files)) {
        const file = path.join(folder, name);
        mkdirSync(path.dirname(file), { recursive: true });
        writeFileSync(file, text);
      }
    },
    remove: () => rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }),
  };
  return box;
}

/** A repository pushed to a new bare `origin`, and a colleague's clone of that. */
export function withOrigin(box: Sandbox, name: string) {
  const origin = path.join(box.dir, `${name}-origin.git`);
  box.git(box.dir, ['init', '-q', '--bare', '-b', 'main', origin]);
  const repo = box.repo(name);
  box.git(repo, ['remote', 'add', 'origin', `file://${origin}`]);
  box.git(repo, ['push', '-q', '-u', 'origin', 'main']);
  const colleague = path.join(box.dir, `${name}-colleague`);
  box.git(box.dir, ['clone', '-q', `file://${origin}`, colleague]);
  /** Commits one file with the given text in a clone. */
  const commit = (dir: string, file: string, text: string) => {
    box.write(dir, { [file]: text });
    box.git(dir, ['add', '--', file]);
    box.git(dir, ['commit', '-qm', `${file}: ${text.trim()}`]);
  };
  return { origin, repo, colleague, commit };
}

export interface RealTab {
  app: AppModel;
  tab: RepoTab;
  questions: Questions;
}

/** A tab on the repository, loaded once, whose host is the real program. */
export async function openTab(box: Sandbox, repo: string): Promise<RealTab> {
  const app = new AppModel({
    transport: new CallTransport(program, box.env),
    shell: new FakeShell(),
    log: new LogStore(),
  });
  const questions = answerQuestions(app);
  const tab = new RepoTab(app, await app.host.repoRoot(repo));
  await tab.refresh();
  return { app, tab, questions };
}

/** The error and info toasts so far (command lines in the log left out). */
export function toastTexts(app: AppModel): string[] {
  return app.toasts.map((t) => t.text);
}
