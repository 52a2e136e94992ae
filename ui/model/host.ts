// The one place that knows the host's command names and argument keys.

import { CancelKey, Channel, type Transport } from './transport';
import type { BusyTask, LogSink, Stdin } from './types';
import type { BlameMessage, BlameResult } from './blame';
import type { ConflictStages } from './merge-text';
import type {
  CommitDetail,
  CommitSignature,
  Commit,
  CompareResult,
  ConflictInfo,
  FileCommit,
  GithubRepo,
  GithubUser,
  LfsInfo,
  Overview,
  SshKey,
  Status,
  Identities,
  Submodule,
  Update,
  Worktree,
} from './records';
import type { EditPlan, HistoryRange } from './history-edit';
import type { RecoverList, RestoreOutcome, SnapshotOp } from './undo';
import type { ByteSide, FileBytes } from './image';
import { translate } from '../strings';

/** Fragments of git's English messages that mean the remote refused our credentials. */
export const authFailurePatterns: readonly string[] = [
  'Authentication failed',
  'could not read Username',
  'terminal prompts disabled',
  'Permission denied (publickey)',
];

/** The most paths one git command line carries after its "--". */
export const pathsPerCommand = 200;

/** What `commit_graph` found or did; only "written" changed the repository. */
export type CommitGraphState = 'present' | 'small' | 'busy' | 'written' | 'declined';

/** The git run behind a "written" answer, as the log shows it. */
export const commitGraphCommand = 'git commit-graph write --reachable --changed-paths';

/** The failure text of a host command that was cancelled. */
export const cancelledText = 'Cancelled';

/** Whether a failure only says the command was cancelled (nothing to show the user). */
export function isCancelled(error: unknown): boolean {
  return error === cancelledText;
}

/**
 * How a file's diff treats white space: every change shown, changes in the amount of white space
 * ignored (git's -b), or all white space ignored (-w).
 */
export type DiffWhitespace = 'exact' | 'amount' | 'all';
export const diffWhitespaceOptions: readonly DiffWhitespace[] = ['exact', 'amount', 'all'];

/** The diff commands' optional argument: left out for the exact diff. */
function whitespaceArg(whitespace: DiffWhitespace): { whitespace?: string } {
  return whitespace === 'exact' ? {} : { whitespace };
}

/** Commits per page of the commit log. */
export const logPageSize = 2000;

/** One page of a history listing the host keeps open (`log_open`, `log_next`). */
export interface LogPage {
  /** As `log` lists the same commits. */
  commits: Commit[];
  /** The history ended with this page. */
  done: boolean;
}

/** The first page of a new listing; `session` is null when the history ended with it. */
export interface LogOpened extends LogPage {
  session: number | null;
}

/** Every host command: its argument object and what it answers. */
export interface HostCommands {
  launch_path: { args: Record<string, never>; result: string | null };
  launch_next: { args: Record<string, never>; result: string | null };
  launch_handover: { args: { path: string | null }; result: null };
  cancel: { args: { id: string }; result: null };
  repo_root: { args: { path: string }; result: string };
  overview: { args: { repo: string }; result: Overview };
  log: { args: { repo: string; limit: number; skip: number }; result: Commit[] };
  log_open: { args: { repo: string; skip: number; count: number }; result: LogOpened };
  log_next: { args: { session: number; count: number }; result: LogPage };
  log_close: { args: { session: number }; result: null };
  status: { args: { repo: string; idle: boolean }; result: Status };
  commit_graph: { args: { repo: string }; result: CommitGraphState };
  file_diff: {
    args: { repo: string; path: string; staged: boolean; untracked: boolean; whitespace?: string };
    result: string;
  };
  conflict_diff: { args: { repo: string; path: string }; result: ConflictInfo };
  conflict_stages: { args: { repo: string; path: string }; result: ConflictStages };
  resolve_conflict: { args: { repo: string; path: string; content: string }; result: null };
  commit_show: { args: { repo: string; hash: string }; result: CommitDetail };
  file_log: { args: { repo: string; path: string }; result: FileCommit[] };
  blame: {
    args: {
      repo: string;
      path: string;
      rev: string | null;
      ignoreWhitespace: boolean;
      detectMoves: boolean;
      lines: Channel<BlameMessage>;
      cancel: CancelKey;
    };
    result: BlameResult;
  };
  log_search: {
    args: {
      repo: string;
      query: string;
      field: string;
      regex: boolean;
      ignoreCase: boolean;
      limit: number;
      matches: Channel<Commit[]>;
      cancel: CancelKey;
    };
    result: number;
  };
  update_check: { args: Record<string, never>; result: Update | null };
  update_install: { args: { progress: Channel<number> }; result: null };
  update_restart: { args: Record<string, never>; result: null };
  commit_file_diff: {
    args: { repo: string; hash: string; parent: string | null; path: string; oldPath: string | null; whitespace?: string };
    result: string;
  };
  file_bytes: { args: { repo: string; source: string; rev: string | null; path: string }; result: FileBytes };
  lfs_info: { args: { repo: string }; result: LfsInfo };
  git_action: {
    args: { repo: string; args: string[]; stdin?: string; progress: Channel<string>; stdinBytes?: string };
    result: string;
  };
  clone_repo: { args: { url: string; dest: string; submodules: boolean; progress: Channel<string> }; result: string };
  history_range: { args: { repo: string; from: string }; result: HistoryRange };
  rebase_interactive: {
    args: {
      repo: string;
      base: string;
      steps: string[];
      messages: string[];
      autostash: boolean;
      progress: Channel<string>;
    };
    result: { stopped: boolean };
  };
  repos_in: { args: { path: string }; result: string[] };
  trust_repo: { args: { path: string }; result: null };
  ignore_paths: { args: { repo: string; patterns: string[]; paths: string[] }; result: string[] };
  github_built_in: { args: Record<string, never>; result: boolean };
  github_login: {
    args: { clientId: string; clientSecret: string; donePage: string };
    result: null;
  };
  github_login_cancel: { args: Record<string, never>; result: null };
  github_user: { args: Record<string, never>; result: GithubUser | null };
  github_logout: { args: Record<string, never>; result: null };
  github_repos: { args: Record<string, never>; result: GithubRepo[] };
  github_add_ssh_key: { args: { title: string; key: string }; result: null };
  system_accent: { args: Record<string, never>; result: string | null };
  ssh_keys: { args: Record<string, never>; result: SshKey[] };
  ssh_generate: { args: { name: string; comment: string }; result: null };
  ssh_test: { args: Record<string, never>; result: string };
  terminal_open: {
    args: { id: number; cwd: string; cols: number; rows: number; output: Channel<number[]> };
    result: null;
  };
  terminal_write: { args: { id: number; data: string }; result: null };
  terminal_resize: { args: { id: number; cols: number; rows: number }; result: null };
  terminal_close: { args: { id: number }; result: null };
  identity: { args: { repo: string | null }; result: Identities };
  set_identity: { args: { repo: string | null; local: boolean; name: string; email: string }; result: null };
  init_repo: { args: { path: string; readme: string | null; gitignore: string | null }; result: string };
  // Undo: snapshots under refs/ibis-git/ before and after each action.
  snapshot_begin: { args: { repo: string; kind: string; label: string; of: string }; result: string };
  snapshot_end: { args: { repo: string; id: string; refsOnly: boolean }; result: null };
  snapshot_list: { args: { repo: string }; result: SnapshotOp[] };
  snapshot_prune: { args: { repo: string }; result: null };
  snapshot_restore: {
    args: { repo: string; target: string; kind: string; label: string; of: string; force: boolean };
    result: RestoreOutcome;
  };
  recover_list: { args: { repo: string }; result: RecoverList };
  worktrees: { args: { repo: string }; result: Worktree[] };
  submodules: { args: { repo: string }; result: Submodule[] };
  watch_open: { args: { id: number; repo: string; events: Channel<WatchMessage> }; result: null };
  watch_close: { args: { id: number }; result: null };
  open_item: { args: { repo: string; path: string; reveal: boolean }; result: null };
  folder_list: { args: { path: string }; result: FolderListing };
  // Comparing two commits, or a commit and the working tree (null).
  compare_files: { args: { repo: string; from: string | null; to: string | null }; result: CompareResult };
  compare_file_diff: {
    args: { repo: string; from: string | null; to: string | null; path: string; oldPath: string | null };
    result: string;
  };
  commit_signature: { args: { repo: string; hash: string; cancel: CancelKey }; result: CommitSignature };
}

/** What a repository's watch says: watched (folders, set-up time), not watchable, changed, gone. */
export type WatchMessage =
  | { kind: 'watching'; folders: number; ms: number }
  | { kind: 'unavailable'; reason: string }
  | { kind: 'changed' }
  | { kind: 'gone' };

/** The folders in one folder, for the page's own folder browser. */
export interface FolderListing {
  path: string;
  parent: string | null;
  repo: boolean;
  folders: { name: string; repo: boolean }[];
}

export type HostCommand = keyof HostCommands;

/** The display text of a failure: hosts reject with a string; anything else is converted. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** A channel for git's progress lines that records warning lines in the log first. */
export function progressChannel(
  onLine: ((line: string) => void) | undefined,
  appendLog: LogSink,
): Channel<string> {
  return new Channel<string>((line) => {
    const text = String(line);
    if (text.slice(0, 8).toLowerCase() === 'warning:') appendLog('warning', text);
    onLine?.(text);
  });
}

/** The failure text, with the sign-in hint after an empty line when it looks like an auth failure. */
export function withAuthHint(error: unknown): string {
  const text = errorText(error);
  if (authFailurePatterns.some((p) => text.includes(p))) {
    return `${text}\n\n${translate('auth.hint')}`;
  }
  return text;
}

/** Feeds one progress line to the busy indicator. */
export function applyProgress(task: BusyTask, line: string): void {
  task.detail = line.replace(/^remote:\s*/, '');
  const m = /(\d+)%/.exec(line);
  if (m) task.percent = Number(m[1]);
}

/** Default busy label: "git" and at most three arguments before the first "--". */
export function commandLabel(args: readonly string[]): string {
  const end = args.indexOf('--');
  const head = (end < 0 ? args : args.slice(0, end)).slice(0, 3);
  return ['git', ...head].join(' ');
}

/** One argument vector per group of at most `pathsPerCommand` paths: prefix, "--", group. */
export function chunkPaths(prefix: readonly string[], paths: readonly string[]): string[][] {
  const out: string[][] = [];
  for (let i = 0; i < paths.length; i += pathsPerCommand) {
    out.push([...prefix, '--', ...paths.slice(i, i + pathsPerCommand)]);
  }
  return out;
}

export class HostClient {
  readonly #transport: Transport;
  readonly #log: LogSink;

  constructor(transport: Transport, appendLog: LogSink = () => {}) {
    this.#transport = transport;
    this.#log = appendLog;
  }

  #call<K extends HostCommand>(
    command: K,
    args: HostCommands[K]['args'],
  ): Promise<HostCommands[K]['result']> {
    return this.#transport.invoke<HostCommands[K]['result']>(command, args);
  }

  /** A progress channel that logs warnings through this client's log. */
  progressChannel(onLine?: (line: string) => void): Channel<string> {
    return progressChannel(onLine, this.#log);
  }

  launchPath() {
    return this.#call('launch_path', {});
  }
  /** The next folder a later start of the program handed over; null once the host closes. */
  launchNext() {
    return this.#call('launch_next', {});
  }
  /**
   * Stops the running command that got `key` (its promise rejects with "Cancelled"); nothing when
   * it has already ended. Never rejects: a cancel that comes too late is not a failure.
   */
  async cancel(key: CancelKey): Promise<void> {
    try {
      await this.#call('cancel', { id: key.id });
    } catch {
      // The connection is gone or the command ended: nothing is left to stop.
    }
  }
  repoRoot(path: string) {
    return this.#call('repo_root', { path });
  }
  overview(repo: string) {
    return this.#call('overview', { repo });
  }
  log(repo: string, limit: number, skip: number) {
    return this.#call('log', { repo, limit, skip });
  }
  /** Starts a listing of the whole history `skip` commits down; git waits between its pages. */
  logOpen(repo: string, skip: number, count: number) {
    return this.#call('log_open', { repo, skip, count });
  }
  logNext(session: number, count: number) {
    return this.#call('log_next', { session, count });
  }
  /** Ends the listing and its git; never rejects (a listing already gone has nothing to end). */
  async logClose(session: number): Promise<void> {
    try {
      await this.#call('log_close', { session });
    } catch {
      // The connection is gone: so is the listing.
    }
  }
  /**
   * `idle`: the app runs nothing of its own in the repository, so git may refresh the index's stat
   * data and write it (holding index.lock meanwhile); else nothing takes the lock.
   */
  status(repo: string, idle = false) {
    return this.#call('status', { repo, idle });
  }
  /** Background upkeep: the host writes a commit-graph when the history is long and has none; a write is logged. */
  async commitGraph(repo: string): Promise<CommitGraphState> {
    const state = await this.#call('commit_graph', { repo });
    if (state === 'written') this.#log('info', commitGraphCommand);
    return state;
  }
  fileDiff(repo: string, path: string, staged: boolean, untracked: boolean, whitespace: DiffWhitespace = 'exact') {
    return this.#call('file_diff', { repo, path, staged, untracked, ...whitespaceArg(whitespace) });
  }
  conflictDiff(repo: string, path: string) {
    return this.#call('conflict_diff', { repo, path });
  }
  /** The three index stages of a conflicted file, for the merge editor. */
  conflictStages(repo: string, path: string) {
    return this.#call('conflict_stages', { repo, path });
  }
  /** Stages `content` (escaped bytes) as the merged file and writes the working file from it. */
  resolveConflictWith(repo: string, path: string, content: string) {
    this.#log('info', `git hash-object -w --stdin && git update-index --cacheinfo … && git checkout-index -f -- ${path}`);
    return this.#call('resolve_conflict', { repo, path, content });
  }
  commitShow(repo: string, hash: string) {
    return this.#call('commit_show', { repo, hash });
  }
  fileLog(repo: string, path: string) {
    return this.#call('file_log', { repo, path });
  }
  /**
   * Streams the file's text and then its ranges to onMessage; `rev` null blames the working tree.
   * `cancel(key)` ends git (the promise then rejects with cancelledText).
   */
  blame(
    repo: string,
    path: string,
    rev: string | null,
    options: { ignoreWhitespace: boolean; detectMoves: boolean },
    onMessage: (message: BlameMessage) => void,
    key: CancelKey,
  ) {
    const lines = new Channel<BlameMessage>(onMessage);
    return this.#call('blame', { repo, path, rev, ...options, lines, cancel: key });
  }
  /**
   * Searches the history as `log` walks it; matching commits arrive in batches on `matches` while
   * git runs, and the answer is their number. `limit` 0 takes every match.
   */
  logSearch(
    repo: string,
    query: { text: string; field: string; regex: boolean; ignoreCase: boolean },
    limit: number,
    matches: Channel<Commit[]>,
    cancel: CancelKey,
  ) {
    return this.#call('log_search', {
      repo,
      query: query.text,
      field: query.field,
      regex: query.regex,
      ignoreCase: query.ignoreCase,
      limit,
      matches,
      cancel,
    });
  }
  updateCheck() {
    return this.#call('update_check', {});
  }
  /** Each progress message (a percentage) goes unchanged to onProgress; no warning check. */
  async updateInstall(onProgress: (percent: number) => void): Promise<void> {
    await this.#call('update_install', { progress: new Channel<number>(onProgress) });
  }
  async updateRestart(): Promise<void> {
    await this.#call('update_restart', {});
  }
  commitFileDiff(repo: string, hash: string, parent: string | null, path: string, oldPath: string | null, whitespace: DiffWhitespace = 'exact') {
    return this.#call('commit_file_diff', { repo, hash, parent, path, oldPath, ...whitespaceArg(whitespace) });
  }
  /** One side's bytes (base64) for the image comparison: at a revision, in the index or in the working tree. */
  fileBytes(repo: string, side: ByteSide) {
    return this.#call('file_bytes', { repo, source: side.source, rev: side.rev, path: side.path });
  }
  lfsInfo(repo: string) {
    return this.#call('lfs_info', { repo });
  }
  /** The files that differ from `from` to `to`; null on either side is the working tree. */
  compareFiles(repo: string, from: string | null, to: string | null) {
    return this.#call('compare_files', { repo, from, to });
  }
  compareFileDiff(repo: string, from: string | null, to: string | null, path: string, oldPath: string | null) {
    return this.#call('compare_file_diff', { repo, from, to, path, oldPath });
  }
  /** Whether the commit is signed and git's verdict; `cancel(key)` stops the verifier. */
  commitSignature(repo: string, hash: string, key: CancelKey) {
    return this.#call('commit_signature', { repo, hash, cancel: key });
  }
  worktrees(repo: string) {
    return this.#call('worktrees', { repo });
  }
  submodules(repo: string) {
    return this.#call('submodules', { repo });
  }

  /** Runs a git action; the command line goes to the log (unquoted, so it can be ambiguous). */
  async git(
    repo: string,
    args: readonly string[],
    stdin?: Stdin,
    onLine?: (line: string) => void,
  ): Promise<void> {
    this.#log('info', ['git', ...args].join(' '));
    const progress = this.progressChannel(onLine);
    await this.#call('git_action', {
      repo,
      args: [...args],
      ...(stdin === undefined ? {} : typeof stdin === 'string' ? { stdin } : { stdinBytes: stdin.escaped }),
      progress,
    });
  }

  /** Clones and answers the path of the new working copy; `submodules` clones them too, nested ones included. */
  clone(url: string, dest: string, onLine?: (line: string) => void, submodules = false): Promise<string> {
    this.#log('info', `git clone ${submodules ? '--recurse-submodules ' : ''}${url} ${dest}`);
    return this.#call('clone_repo', { url, dest, submodules, progress: this.progressChannel(onLine) });
  }

  /** The commits from `from` to HEAD on the current branch, oldest first. */
  historyRange(repo: string, from: string) {
    return this.#call('history_range', { repo, from });
  }
  /** Runs the plan with `git rebase -i`; answers whether git stopped for the user. */
  rebaseInteractive(repo: string, plan: EditPlan, autostash: boolean, onLine?: (line: string) => void) {
    this.#log('info', `git rebase --interactive ${autostash ? '--autostash ' : ''}${plan.base || '--root'}`);
    return this.#call('rebase_interactive', {
      repo,
      base: plan.base,
      steps: [...plan.steps],
      messages: [...plan.messages],
      autostash,
      progress: this.progressChannel(onLine),
    });
  }

  reposIn(path: string) {
    return this.#call('repos_in', { path });
  }
  async trustRepo(path: string): Promise<void> {
    await this.#call('trust_repo', { path });
  }
  ignorePaths(repo: string, patterns: string[], paths: string[]) {
    return this.#call('ignore_paths', { repo, patterns, paths });
  }
  githubBuiltIn() {
    return this.#call('github_built_in', {});
  }
  /** Fails with the text "cancelled" when the sign-in is cancelled. */
  async githubLogin(clientId: string, clientSecret: string, donePage: string): Promise<void> {
    await this.#call('github_login', { clientId, clientSecret, donePage });
  }
  async githubLoginCancel(): Promise<void> {
    await this.#call('github_login_cancel', {});
  }
  githubUser() {
    return this.#call('github_user', {});
  }
  async githubLogout(): Promise<void> {
    await this.#call('github_logout', {});
  }
  githubRepos() {
    return this.#call('github_repos', {});
  }
  async githubAddSshKey(title: string, key: string): Promise<void> {
    await this.#call('github_add_ssh_key', { title, key });
  }
  systemAccent() {
    return this.#call('system_accent', {});
  }
  sshKeys() {
    return this.#call('ssh_keys', {});
  }
  async sshGenerate(name: string, comment: string): Promise<void> {
    await this.#call('ssh_generate', { name, comment });
  }
  sshTest() {
    return this.#call('ssh_test', {});
  }
  /** The caller makes the output channel; an empty array on it means the session ended. */
  async terminalOpen(
    id: number,
    cwd: string,
    cols: number,
    rows: number,
    output: Channel<number[]>,
  ): Promise<void> {
    await this.#call('terminal_open', { id, cwd, cols, rows, output });
  }
  async terminalWrite(id: number, data: string): Promise<void> {
    await this.#call('terminal_write', { id, data });
  }
  async terminalResize(id: number, cols: number, rows: number): Promise<void> {
    await this.#call('terminal_resize', { id, cols, rows });
  }
  async terminalClose(id: number): Promise<void> {
    await this.#call('terminal_close', { id });
  }

  /** user.name and user.email for every repository, and for `repo` alone when given. */
  identity(repo: string | null) {
    return this.#call('identity', { repo });
  }
  /** Writes both values for every repository or, with `local`, for `repo` only; "" removes one. */
  async setIdentity(repo: string | null, local: boolean, name: string, email: string): Promise<void> {
    this.#log('info', `git config ${local ? '--local' : '--global'} user.name / user.email`);
    await this.#call('set_identity', { repo, local, name, email });
  }
  /** `git init` of a new folder, with the starting files that are given; answers its path. */
  initRepo(path: string, readme: string | null, gitignore: string | null) {
    this.#log('info', `git init -- ${path}`);
    return this.#call('init_repo', { path, readme, gitignore });
  }
  /** Records the repository's state before an action; answers the operation's id. */
  snapshotBegin(repo: string, label: string) {
    return this.#call('snapshot_begin', { repo, kind: 'action', label, of: '' });
  }
  /** Records the state after operation `id`; `refsOnly` keeps the index and files of its before. */
  async snapshotEnd(repo: string, id: string, refsOnly = false): Promise<void> {
    await this.#call('snapshot_end', { repo, id, refsOnly });
  }
  snapshotList(repo: string) {
    return this.#call('snapshot_list', { repo });
  }
  /** Drops the operations beyond the newest the host keeps, or older than it keeps them. */
  async snapshotPrune(repo: string): Promise<void> {
    await this.#call('snapshot_prune', { repo });
  }
  /** Brings back the state before operation `target`; without `force` it stops at outside changes. */
  snapshotRestore(repo: string, target: string, kind: string, label: string, of: string, force: boolean) {
    return this.#call('snapshot_restore', { repo, target, kind, label, of, force });
  }
  recoverList(repo: string) {
    return this.#call('recover_list', { repo });
  }
  /** Watches the repository until `watchClose(id)`; the answer comes when the watch has ended. */
  async watchOpen(id: number, repo: string, onMessage: (message: WatchMessage) => void): Promise<void> {
    await this.#call('watch_open', { id, repo, events: new Channel<WatchMessage>(onMessage) });
  }
  async watchClose(id: number): Promise<void> {
    await this.#call('watch_close', { id });
  }
  /** Opens a file or folder of the repository (`path` relative, '' for the repository itself) with its default program, or shows it in the file manager. */
  async openItem(repo: string, path: string, reveal: boolean): Promise<void> {
    await this.#call('open_item', { repo, path, reveal });
  }
  /** The folders in `path` ('' for the home folder), repositories marked. */
  folderList(path: string) {
    return this.#call('folder_list', { path });
  }
}
