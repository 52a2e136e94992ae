import { beforeEach, describe, expect, it } from 'vitest';
import { CancelKey, Channel, type Transport } from './transport';
import {
  applyProgress,
  chunkPaths,
  commandLabel,
  HostClient,
  pathsPerCommand,
  isCancelled,
  progressChannel,
  withAuthHint,
} from './host';
import type { BusyTask, LogLevel } from './types';
import { setLanguage } from '../strings';

/** Records every call and answers with a canned result (or rejects with a failure text). */
class FakeTransport implements Transport {
  calls: { command: string; args: Record<string, unknown> | undefined }[] = [];
  result: unknown = null;
  failure: string | null = null;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    this.calls.push({ command, args });
    return this.failure === null ? Promise.resolve(this.result as T) : Promise.reject(this.failure);
  }
}

let transport: FakeTransport;
let logged: [LogLevel, string][];
let host: HostClient;

beforeEach(() => {
  setLanguage('en');
  transport = new FakeTransport();
  logged = [];
  host = new HostClient(transport, (level, text) => logged.push([level, text]));
});

describe('HostClient sends the command and argument keys of each method', () => {
  const out = new Channel<number[]>();
  const cases: [string, (h: HostClient) => Promise<unknown>, string, Record<string, unknown>][] = [
    ['launchPath', (h) => h.launchPath(), 'launch_path', {}],
    ['launchNext', (h) => h.launchNext(), 'launch_next', {}],
    ['repoRoot', (h) => h.repoRoot('/w'), 'repo_root', { path: '/w' }],
    ['overview', (h) => h.overview('/r'), 'overview', { repo: '/r' }],
    ['log', (h) => h.log('/r', 2000, 4000), 'log', { repo: '/r', limit: 2000, skip: 4000 }],
    ['logOpen', (h) => h.logOpen('/r', 2000, 500), 'log_open', { repo: '/r', skip: 2000, count: 500 }],
    ['logNext', (h) => h.logNext(3, 500), 'log_next', { session: 3, count: 500 }],
    ['logClose', (h) => h.logClose(3), 'log_close', { session: 3 }],
    ['status', (h) => h.status('/r'), 'status', { repo: '/r', idle: false }],
    ['commitGraph', (h) => h.commitGraph('/r'), 'commit_graph', { repo: '/r' }],
    ['fileDiff', (h) => h.fileDiff('/r', 'a b.txt', true, false), 'file_diff', { repo: '/r', path: 'a b.txt', staged: true, untracked: false }],
    ['conflictDiff', (h) => h.conflictDiff('/r', 'x'), 'conflict_diff', { repo: '/r', path: 'x' }],
    ['commitShow', (h) => h.commitShow('/r', 'abc'), 'commit_show', { repo: '/r', hash: 'abc' }],
    ['fileLog', (h) => h.fileLog('/r', 'p'), 'file_log', { repo: '/r', path: 'p' }],
    ['updateCheck', (h) => h.updateCheck(), 'update_check', {}],
    ['updateRestart', (h) => h.updateRestart(), 'update_restart', {}],
    ['commitFileDiff', (h) => h.commitFileDiff('/r', 'h', null, 'b', 'a'), 'commit_file_diff', { repo: '/r', hash: 'h', parent: null, path: 'b', oldPath: 'a' }],
    ['fileBytes', (h) => h.fileBytes('/r', { source: 'revision', rev: 'abc', path: 'a.png' }), 'file_bytes', { repo: '/r', source: 'revision', rev: 'abc', path: 'a.png' }],
    ['fileDiff ignoring all white space', (h) => h.fileDiff('/r', 'a', false, false, 'all'), 'file_diff', { repo: '/r', path: 'a', staged: false, untracked: false, whitespace: 'all' }],
    ['commitFileDiff ignoring its amount', (h) => h.commitFileDiff('/r', 'h', 'p', 'b', null, 'amount'), 'commit_file_diff', { repo: '/r', hash: 'h', parent: 'p', path: 'b', oldPath: null, whitespace: 'amount' }],
    ['lfsInfo', (h) => h.lfsInfo('/r'), 'lfs_info', { repo: '/r' }],
    ['compareFiles', (h) => h.compareFiles('/r', 'main', null), 'compare_files', { repo: '/r', from: 'main', to: null }],
    ['compareFileDiff', (h) => h.compareFileDiff('/r', null, 'h', 'b', 'a'), 'compare_file_diff', { repo: '/r', from: null, to: 'h', path: 'b', oldPath: 'a' }],
    ['worktrees', (h) => h.worktrees('/r'), 'worktrees', { repo: '/r' }],
    ['submodules', (h) => h.submodules('/r'), 'submodules', { repo: '/r' }],
    ['reposIn', (h) => h.reposIn('/w'), 'repos_in', { path: '/w' }],
    ['trustRepo', (h) => h.trustRepo('C:/w/x'), 'trust_repo', { path: 'C:/w/x' }],
    ['ignorePaths', (h) => h.ignorePaths('/r', ['*.log'], ['a.log']), 'ignore_paths', { repo: '/r', patterns: ['*.log'], paths: ['a.log'] }],
    ['githubBuiltIn', (h) => h.githubBuiltIn(), 'github_built_in', {}],
    ['githubLogin', (h) => h.githubLogin('id', 'secret', '<p>ok</p>'), 'github_login', { clientId: 'id', clientSecret: 'secret', donePage: '<p>ok</p>' }],
    ['githubLoginCancel', (h) => h.githubLoginCancel(), 'github_login_cancel', {}],
    ['githubUser', (h) => h.githubUser(), 'github_user', {}],
    ['githubLogout', (h) => h.githubLogout(), 'github_logout', {}],
    ['githubRepos', (h) => h.githubRepos(), 'github_repos', {}],
    ['githubAddSshKey', (h) => h.githubAddSshKey('Ibis Git id', 'ssh-ed25519 AAA'), 'github_add_ssh_key', { title: 'Ibis Git id', key: 'ssh-ed25519 AAA' }],
    ['systemAccent', (h) => h.systemAccent(), 'system_accent', {}],
    ['sshKeys', (h) => h.sshKeys(), 'ssh_keys', {}],
    ['sshGenerate', (h) => h.sshGenerate('id_x', 'me'), 'ssh_generate', { name: 'id_x', comment: 'me' }],
    ['sshTest', (h) => h.sshTest(), 'ssh_test', {}],
    ['terminalOpen', (h) => h.terminalOpen(3, '/r', 80, 24, out), 'terminal_open', { id: 3, cwd: '/r', cols: 80, rows: 24, output: out }],
    ['terminalWrite', (h) => h.terminalWrite(3, 'ls\r'), 'terminal_write', { id: 3, data: 'ls\r' }],
    ['terminalResize', (h) => h.terminalResize(3, 100, 30), 'terminal_resize', { id: 3, cols: 100, rows: 30 }],
    ['terminalClose', (h) => h.terminalClose(3), 'terminal_close', { id: 3 }],
  ];

  it.each(cases)('%s', async (_, call, command, args) => {
    await call(host);
    expect(transport.calls).toEqual([{ command, args }]);
  });

  it.each([
    ['git', (h: HostClient) => h.git('/r', ['status']), 'git_action', ['repo', 'args', 'progress']],
    ['git with stdin', (h: HostClient) => h.git('/r', ['apply', '--cached', '-'], 'patch'), 'git_action', ['repo', 'args', 'stdin', 'progress']],
    ['git with escaped bytes', (h: HostClient) => h.git('/r', ['apply', '--cached', '-'], { escaped: 'caf\0E9' }), 'git_action', ['repo', 'args', 'stdinBytes', 'progress']],
    ['clone', (h: HostClient) => h.clone('https://x/y.git', '/w/y'), 'clone_repo', ['url', 'dest', 'submodules', 'progress']],
    ['updateInstall', (h: HostClient) => h.updateInstall(() => {}), 'update_install', ['progress']],
  ] as const)('%s sends a channel as progress', async (_, call, command, keys) => {
    await call(host);
    const [sent] = transport.calls;
    expect(sent.command).toBe(command);
    expect(Object.keys(sent.args ?? {})).toEqual(keys);
    expect(sent.args?.progress).toBeInstanceOf(Channel);
  });

  it('returns the host result and passes failures through unchanged', async () => {
    transport.result = '/w/repo';
    await expect(host.repoRoot('/w/repo/src')).resolves.toBe('/w/repo');
    transport.failure = 'fatal: not a git repository';
    await expect(host.repoRoot('/tmp')).rejects.toBe('fatal: not a git repository');
  });
});

describe('cancelling a long command', () => {
  it('sends the key as the wire form of the argument and as the id of `cancel`', async () => {
    const key = new CancelKey();
    expect(JSON.parse(JSON.stringify({ cancel: key }))).toEqual({ cancel: key.id });
    expect(key.id).toMatch(/^[0-9a-f]{12}\.[0-9]+$/);
    await host.cancel(key);
    expect(transport.calls).toEqual([{ command: 'cancel', args: { id: key.id } }]);
  });

  it('gives every key its own id', () => {
    const ids = new Set(Array.from({ length: 50 }, () => new CancelKey().id));
    expect(ids.size).toBe(50);
  });

  it('never fails, even when the host is gone', async () => {
    transport.failure = 'The host is not reachable';
    await expect(host.cancel(new CancelKey())).resolves.toBeUndefined();
  });

  it.each([
    ['Cancelled', true],
    ['fatal: bad revision', false],
    [new Error('Cancelled'), false],
  ])('tells a cancelled command from a failure (%s)', (error, cancelled) => {
    expect(isCancelled(error)).toBe(cancelled);
  });
});

describe('HostClient logging and channels', () => {
  it('logs git command lines unquoted and sends the vector itself', async () => {
    await host.git('/r', ['commit', '-m', 'two words'], undefined, () => {});
    expect(logged).toEqual([['info', 'git commit -m two words']]);
    expect(transport.calls[0].args?.args).toEqual(['commit', '-m', 'two words']);
    expect(transport.calls[0].args).not.toHaveProperty('stdin');
  });

  it('logs clones as "git clone url dest"', async () => {
    await host.clone('https://h/r.git', '/w/r');
    expect(logged).toEqual([['info', 'git clone https://h/r.git /w/r']]);
  });

  it.each([
    ['written', [['info', 'git commit-graph write --reachable --changed-paths']]],
    ['present', []],
    ['small', []],
    ['busy', []],
    ['declined', []],
  ])('logs the commit-graph write only when the host wrote one (%s)', async (state, lines) => {
    transport.result = state;
    expect(await host.commitGraph('/r')).toBe(state);
    expect(logged).toEqual(lines);
  });

  it('git progress lines reach the caller and warnings reach the log', async () => {
    const lines: string[] = [];
    await host.git('/r', ['fetch'], undefined, (l) => lines.push(l));
    const channel = transport.calls[0].args?.progress as Channel<string>;
    channel.onmessage('warning: redirecting to https://x/');
    channel.onmessage('Receiving objects: 50% (1/2)');
    expect(lines).toEqual(['warning: redirecting to https://x/', 'Receiving objects: 50% (1/2)']);
    expect(logged.slice(1)).toEqual([['warning', 'warning: redirecting to https://x/']]);
  });

  it('updateInstall passes each message unchanged and checks no warnings', async () => {
    const got: unknown[] = [];
    await host.updateInstall((p) => got.push(p));
    const channel = transport.calls[0].args?.progress as Channel<unknown>;
    channel.onmessage(42);
    channel.onmessage('warning: not a percentage');
    expect(got).toEqual([42, 'warning: not a percentage']);
    expect(logged).toEqual([]);
  });
});

describe('progressChannel warning test', () => {
  it.each([
    ['warning: LF will be replaced by CRLF', true],
    ['Warning: Permanently added the host key', true],
    ['WARNING: unprotected key', true],
    ['remote: warning: large file', false],
    ['  warning: indented', false],
    ['warnings: plural', false],
    ['Counting objects: 3', false],
  ])('%j logged: %s', (line, warned) => {
    const logs: string[] = [];
    const seen: string[] = [];
    const channel = progressChannel((l) => seen.push(l), (_, text) => logs.push(text));
    channel.onmessage(line);
    expect(logs).toEqual(warned ? [line] : []);
    expect(seen).toEqual([line]);
  });

  it('works without a line function', () => {
    const logs: string[] = [];
    progressChannel(undefined, (_, t) => logs.push(t)).onmessage('warning: x');
    expect(logs).toEqual(['warning: x']);
  });
});

describe('withAuthHint', () => {
  const hint = 'Sign in to GitHub or add an SSH key in Settings.';
  it.each([
    ["fatal: Authentication failed for 'https://github.com/a/b.git/'", true],
    ['fatal: could not read Username for https://github.com: terminal prompts disabled', true],
    ['git@github.com: Permission denied (publickey).', true],
    ['fatal: authentication failed', false],
    ['error: failed to push some refs', false],
  ])('%j hinted: %s', (error, hinted) => {
    expect(withAuthHint(error)).toBe(hinted ? `${error}\n\n${hint}` : error);
  });

  it('hints in the current language and converts non-text failures', () => {
    setLanguage('ru');
    expect(withAuthHint(new Error('Authentication failed'))).toBe(
      'Authentication failed\n\nВойди в GitHub или добавь SSH-ключ в настройках.',
    );
    expect(withAuthHint(42)).toBe('42');
  });
});

describe('applyProgress', () => {
  const task = (percent: number | null = 7): BusyTask => ({ label: 'x', detail: 'old', percent, done: false });
  it.each([
    ['remote:  Counting objects: 12% (1/8)', 'Counting objects: 12% (1/8)', 12],
    ['Receiving objects: 100% (8/8), done.', 'Receiving objects: 100% (8/8), done.', 100],
    ['Resolving deltas: 3% (1/30) then 50%', 'Resolving deltas: 3% (1/30) then 50%', 3],
    ['remote: Enumerating objects: 5, done.', 'Enumerating objects: 5, done.', 7],
    ['Updating 1a2b..3c4d', 'Updating 1a2b..3c4d', 7],
    ['50 % spaced', '50 % spaced', 7],
    ['see remote: later 9%', 'see remote: later 9%', 9],
  ])('%j', (line, detail, percent) => {
    const t = task();
    applyProgress(t, line);
    expect(t.detail).toBe(detail);
    expect(t.percent).toBe(percent);
  });

  it('leaves an indefinite bar indefinite without a percentage', () => {
    const t = task(null);
    applyProgress(t, 'Cloning into x...');
    expect(t.percent).toBeNull();
  });
});

describe('commandLabel', () => {
  it.each([
    [['add', '-A', '--', 'a.txt'], 'git add -A'],
    [['reset', '-q', 'HEAD', '--', 'a.txt'], 'git reset -q HEAD'],
    [['checkout', '--ours', '--', 'a.txt'], 'git checkout --ours'],
    [['apply', '--cached', '--reverse', '-'], 'git apply --cached --reverse'],
    [['tag', '-d', 'release'], 'git tag -d release'],
    [['commit', '--no-edit'], 'git commit --no-edit'],
    [['push', '-u', '--force-with-lease', 'origin', 'x'], 'git push -u --force-with-lease'],
    [['--', 'a'], 'git'],
    [[], 'git'],
  ])('%j', (args, label) => {
    expect(commandLabel(args)).toBe(label);
  });
});

describe('chunkPaths', () => {
  const paths = (n: number) => Array.from({ length: n }, (_, i) => `f${i}`);
  it.each([
    [0, []],
    [1, [1]],
    [pathsPerCommand, [pathsPerCommand]],
    [pathsPerCommand + 1, [pathsPerCommand, 1]],
    [2 * pathsPerCommand + 1, [pathsPerCommand, pathsPerCommand, 1]],
  ])('%i paths make groups %j', (n, sizes) => {
    const list = paths(n);
    const vectors = chunkPaths(['add', '-A'], list);
    expect(vectors.map((v) => v.length - 3)).toEqual(sizes);
    for (const v of vectors) expect(v.slice(0, 3)).toEqual(['add', '-A', '--']);
    expect(vectors.flatMap((v) => v.slice(3))).toEqual(list);
  });
});
