// A host for model tests: records every command and answers from fixtures the test sets up.

import type { HostCommand, HostCommands } from '../host';
import type { Branch, Commit, Overview, Status, Submodule, Worktree } from '../records';
import type { Transport } from '../transport';

type Args<K extends HostCommand> = HostCommands[K]['args'];
type Result<K extends HostCommand> = HostCommands[K]['result'];
/** A fixed result, or a function of the arguments that gives one (or throws the failure text). */
export type Answer<K extends HostCommand> = Result<K> | ((args: Args<K>) => Result<K> | Promise<Result<K>>);

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export class FakeHost implements Transport {
  readonly calls: Call[] = [];
  readonly #answers = new Map<string, (args: never) => unknown>();

  /** Sets what the command answers from now on. */
  answer<K extends HostCommand>(command: K, answer: Answer<K>): this {
    this.#answers.set(
      command,
      typeof answer === 'function' ? (answer as (args: never) => unknown) : () => answer,
    );
    return this;
  }

  /** Makes the command fail with the host's text. */
  fail(command: HostCommand, text: string): this {
    this.#answers.set(command, () => Promise.reject(text));
    return this;
  }

  invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ command, args });
    const answer = this.#answers.get(command);
    if (!answer) return Promise.reject(`No fixture for ${command}`);
    try {
      return Promise.resolve(answer(args as never) as T);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /** The arguments of every call of one command, in order. */
  argsOf<K extends HostCommand>(command: K): Args<K>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args as Args<K>);
  }

  commands(): string[] {
    return this.calls.map((c) => c.command);
  }
}

/** A promise the test settles when it wants, to order overlapping work. */
export function deferred<T>(): { promise: Promise<T>; resolve(value: T): void; reject(error: unknown): void } {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A local branch that is not checked out, has no upstream and sits at h-<name>. */
export function branchFixture(name: string, over: Partial<Branch> = {}): Branch {
  return { name, upstream: '', ahead: 0, behind: 0, hash: `h-${name}`, current: false, elsewhere: false, ...over };
}

export function overviewFixture(over: Partial<Overview> = {}): Overview {
  return {
    head: 'main',
    head_hash: 'c0',
    branches: [{ name: 'main', upstream: '', ahead: 0, behind: 0, hash: 'c0', current: true, elsewhere: false }],
    remote_branches: [],
    tags: [],
    stashes: [],
    remotes: [],
    ...over,
  };
}

export function statusFixture(over: Partial<Status> = {}): Status {
  return { staged: [], unstaged: [], conflicted: [], state: null, message: null, ...over };
}

/** n commits in one line, newest first, hashes c<from> .. c<from + n - 1>. */
export function commitsFixture(n: number, from = 0): Commit[] {
  return Array.from({ length: n }, (_, k) => {
    const i = from + k;
    return {
      hash: `c${i}`,
      parents: [`c${i + 1}`],
      author: 'A',
      email: 'a@example.test',
      time: 1_700_000_000 - i,
      refs: '',
      subject: `commit ${i}`,
    };
  });
}

/**
 * A repository the fake host answers for: `repo_root` of the root or anything below it gives the
 * root, and `overview`, `status`, `log` (paged from `commits`), `lfs_info`, `worktrees` and
 * `submodules` answer for it.
 */
export interface FakeRepo {
  root: string;
  overview?: Overview;
  status?: Status;
  commits?: Commit[];
  worktrees?: Worktree[];
  submodules?: Submodule[];
}

export function serveRepos(host: FakeHost, repos: FakeRepo[]): FakeHost {
  const find = (path: string) => {
    const repo = repos.find((r) => path === r.root || path.startsWith(`${r.root}/`));
    if (!repo) throw `fatal: not a git repository (or any of the parent directories): .git`;
    return repo;
  };
  const byRoot = (root: string) => {
    const repo = repos.find((r) => r.root === root);
    if (!repo) throw `fatal: cannot change to '${root}': No such file or directory`;
    return repo;
  };
  // History listings as the host keeps them: each reads the commits the repository had when it opened.
  const listings = new Map<number, { commits: Commit[]; at: number }>();
  let nextListing = 1;
  return host
    .answer('log_open', ({ repo, skip, count }) => {
      const commits = byRoot(repo).commits ?? [];
      const page = commits.slice(skip, skip + count);
      const at = skip + page.length;
      if (at >= commits.length) return { session: null, done: true, commits: page };
      const session = nextListing++;
      listings.set(session, { commits, at });
      return { session, done: false, commits: page };
    })
    .answer('log_next', ({ session, count }) => {
      const listing = listings.get(session);
      if (!listing) throw `The history listing ${session} is not open: it was closed or never opened`;
      const page = listing.commits.slice(listing.at, listing.at + count);
      listing.at += page.length;
      return { done: listing.at >= listing.commits.length, commits: page };
    })
    .answer('log_close', ({ session }) => {
      listings.delete(session);
      return null;
    })
    .answer('repo_root', ({ path }) => find(path).root)
    .answer('overview', ({ repo }) => byRoot(repo).overview ?? overviewFixture())
    .answer('status', ({ repo }) => byRoot(repo).status ?? statusFixture())
    .answer('log', ({ repo, limit, skip }) => (byRoot(repo).commits ?? []).slice(skip, skip + limit))
    .answer('commit_graph', ({ repo }) => {
      byRoot(repo);
      return 'small';
    })
    .answer('lfs_info', ({ repo }) => {
      byRoot(repo);
      return { installed: true, patterns: [], files: [] };
    })
    .answer('snapshot_begin', () => 's1')
    .answer('snapshot_end', null)
    .answer('snapshot_list', [])
    .answer('snapshot_prune', null)
    .answer('worktrees', ({ repo }) => byRoot(repo).worktrees ?? [])
    .answer('submodules', ({ repo }) => byRoot(repo).submodules ?? []);
}
