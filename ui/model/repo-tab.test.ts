import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AppModel } from './app.svelte';
import { LogStore } from './log.svelte';
import type { Commit, Status } from './records';
import { logPageSize as page, type LogPage } from './host';
import { RepoTab, repoName, type SelectedFile } from './repo-tab.svelte';
import { commitsFixture, deferred, FakeHost, overviewFixture, serveRepos, statusFixture, type FakeRepo } from './testing/fake-host';
import { FakeShell } from './testing/fake-shell';

const root = '/w/repo';
let host: FakeHost;
let repo: FakeRepo;
let tab: RepoTab;

beforeEach(() => {
  repo = { root, commits: commitsFixture(3) };
  host = serveRepos(new FakeHost(), [repo]);
  const app = new AppModel({ transport: host, shell: new FakeShell(), log: new LogStore() });
  tab = new RepoTab(app, root);
});

describe('repoName', () => {
  it.each([
    ['D:/work/repo', 'repo'],
    ['D:/work/repo/', 'repo'],
    ['D:\\work\\repo\\', 'repo'],
    ['/home/u/src/ibis', 'ibis'],
    ['/', '/'],
    ['', ''],
  ])('%s is named %s', (path, name) => {
    expect(repoName(path)).toBe(name);
  });
});

describe('refresh and paging', () => {
  it('handles a repository without commits', async () => {
    repo.commits = [];
    repo.overview = overviewFixture({ head: 'main', head_hash: null, branches: [] });
    await tab.refresh();
    expect(tab.log).toEqual([]);
    expect(tab.graph.length).toBe(0);
    expect(tab.graph.width).toBe(1);
    expect(tab.exhausted).toBe(true);
    expect(tab.currentBranch).toBeNull();
    expect(tab.revision).toBe(1);
  });

  it('keeps paging after exactly one full page, then stops at an empty one', async () => {
    repo.commits = commitsFixture(page);
    await tab.refresh();
    expect(tab.exhausted).toBe(false);
    const first = tab.log;
    await tab.loadMore();
    // The listing ended with the first page: the host is not asked again.
    expect(host.argsOf('log_open')).toEqual([{ repo: root, skip: 0, count: page }]);
    expect(tab.exhausted).toBe(true);
    expect(tab.log).toHaveLength(page);
    await tab.loadMore();
    expect(host.argsOf('log_open')).toHaveLength(1);
    expect(host.argsOf('log_next')).toHaveLength(0);
    expect(first).toHaveLength(page);
  });

  it('reloads everything loaded so far in one log call', async () => {
    repo.commits = commitsFixture(3 * page + 1000);
    await tab.refresh();
    await tab.loadMore();
    await tab.loadMore();
    expect(tab.log).toHaveLength(3 * page);
    expect(tab.log[2 * page + 321].hash).toBe(`c${2 * page + 321}`);
    expect(tab.graph.length).toBe(3 * page);
    await tab.refresh();
    expect(host.argsOf('log_open').at(-1)).toEqual({ repo: root, skip: 0, count: 3 * page });
    expect(host.argsOf('log_close')).toEqual([{ session: 1 }]);
    expect(tab.exhausted).toBe(false);
  });

  it('replaces commits and graph whole', async () => {
    repo.commits = commitsFixture(page + 500);
    await tab.refresh();
    const [commits, graph] = [tab.log, tab.graph];
    await tab.loadMore();
    expect(tab.log).not.toBe(commits);
    expect(tab.graph).not.toBe(graph);
    expect(commits).toHaveLength(page);
    expect(graph.length).toBe(page);
    expect(tab.graph.length).toBe(page + 500);
  });

  it('asks for a page only once while one is loading', async () => {
    repo.commits = commitsFixture(2 * page + 500);
    await tab.refresh();
    await Promise.all([tab.loadMore(), tab.loadMore()]);
    expect(host.argsOf('log_open')).toHaveLength(1);
    expect(host.argsOf('log_next')).toHaveLength(1);
    expect(tab.log).toHaveLength(2 * page);
  });

  it('stops paging after a failed page until the next refresh', async () => {
    repo.commits = commitsFixture(page + 500);
    await tab.refresh();
    host.fail('log_next', 'fatal: bad object');
    await expect(tab.loadMore()).rejects.toBe('fatal: bad object');
    expect(tab.log).toHaveLength(page);
    await tab.loadMore();
    expect(host.argsOf('log_next')).toHaveLength(1);
    expect(host.argsOf('log_close')).toEqual([{ session: 1 }]);
  });

  it('leaves every field as it was when a query fails', async () => {
    await tab.refresh();
    const before = { overview: tab.overview, status: tab.status, commits: tab.log, revision: tab.revision };
    host.fail('status', 'fatal: index file corrupt');
    await expect(tab.refresh()).rejects.toBe('fatal: index file corrupt');
    expect({ overview: tab.overview, status: tab.status, commits: tab.log, revision: tab.revision }).toEqual(before);
  });

  it('reloads LFS information at the end while the LFS view is shown', async () => {
    await tab.refresh();
    expect(host.argsOf('lfs_info')).toHaveLength(0);
    tab.view = 'lfs';
    await tab.refresh();
    expect(host.argsOf('lfs_info')).toEqual([{ repo: root }]);
    expect(tab.lfsInfo?.installed).toBe(true);
  });

  it('counts a partly staged file once', async () => {
    const entry = (path: string, code = 'M') => ({ path, code, old_path: null });
    repo.status = statusFixture({ staged: [entry('a')], unstaged: [entry('a'), entry('b')], conflicted: [entry('c', 'U')] });
    await tab.refresh();
    expect(tab.changeCount).toBe(3);
    expect(tab.currentBranch?.name).toBe('main');
  });
});

describe('overlapping refreshes', () => {
  // The status query of each refresh waits for the test, so the order of finishing is the test's.
  function holdStatus() {
    const held: ReturnType<typeof deferred<Status>>[] = [];
    host.answer('status', () => {
      const d = deferred<Status>();
      held.push(d);
      return d.promise;
    });
    return held;
  }
  const before = statusFixture({ staged: [{ path: 'a.txt', code: 'M', old_path: null }] });
  const after = statusFixture();

  it('drops the results of a refresh that started before one already stored', async () => {
    const held = holdStatus();
    const focus = tab.refresh();
    repo.commits = commitsFixture(4);
    const afterCommit = tab.refresh();
    held[1].resolve(after);
    await afterCommit;
    held[0].resolve(before);
    await focus;
    expect(tab.status).toBe(after);
    expect(tab.log).toHaveLength(4);
    expect(tab.revision).toBe(1);
  });

  it('stores both when the earlier one finishes first', async () => {
    const held = holdStatus();
    const first = tab.refresh();
    const second = tab.refresh();
    held[0].resolve(before);
    await first;
    expect(tab.status).toBe(before);
    held[1].resolve(after);
    await second;
    expect(tab.status).toBe(after);
    expect(tab.revision).toBe(2);
  });

  it('does not report the failure of a refresh overtaken by a stored one', async () => {
    const held = holdStatus();
    const focus = tab.refresh();
    const afterCommit = tab.refresh();
    held[1].resolve(after);
    await afterCommit;
    held[0].reject('fatal: Unable to create index.lock');
    await expect(focus).resolves.toBeUndefined();
    expect(tab.status).toBe(after);
  });

  it('drops a page counted against a list that a refresh has since replaced', async () => {
    repo.commits = commitsFixture(2 * page + 500);
    await tab.refresh();
    const second = deferred<LogPage>();
    host.answer('log_next', () => second.promise);
    const more = tab.loadMore();
    repo.commits = commitsFixture(2 * page + 500, 100);
    await tab.refresh();
    // The refresh ended the listing the page was read from.
    expect(host.argsOf('log_close')).toEqual([{ session: 1 }]);
    second.resolve({ done: false, commits: commitsFixture(page, page) });
    await more;
    expect(tab.log).toHaveLength(page);
    expect(tab.log[0].hash).toBe('c100');
    expect(tab.exhausted).toBe(false);
  });
});

describe('deep history', () => {
  it('reads the older pages from one listing, in order, and ends it with the history', async () => {
    repo.commits = commitsFixture(3 * page + 500);
    await tab.refresh();
    await tab.loadMore();
    await tab.loadMore();
    await tab.loadMore();
    expect(host.argsOf('log_open')).toEqual([{ repo: root, skip: 0, count: page }]);
    expect(host.argsOf('log_next')).toEqual([
      { session: 1, count: page },
      { session: 1, count: page },
      { session: 1, count: page },
    ]);
    expect(tab.log).toEqual(repo.commits);
    expect(tab.graph.length).toBe(3 * page + 500);
    expect(tab.exhausted).toBe(true);
    expect(host.argsOf('log_close')).toEqual([{ session: 1 }]);
    expect(host.argsOf('log')).toHaveLength(0);
  });

  it('a refresh starts a new listing, which the next page goes on with', async () => {
    repo.commits = commitsFixture(3 * page);
    await tab.refresh();
    await tab.loadMore();
    repo.commits = commitsFixture(3 * page + 1, 1000);
    await tab.refresh();
    expect(host.argsOf('log_close')).toEqual([{ session: 1 }]);
    expect(host.argsOf('log_open').at(-1)).toEqual({ repo: root, skip: 0, count: 2 * page });
    await tab.loadMore();
    expect(host.argsOf('log_next').at(-1)).toEqual({ session: 2, count: page });
    expect(tab.log).toEqual(repo.commits.slice(0, 3 * page));
  });

  it('closing the tab ends its listing', async () => {
    repo.commits = commitsFixture(3 * page);
    await tab.refresh();
    await tab.loadMore();
    tab.close();
    expect(host.argsOf('log_close')).toEqual([{ session: 1 }]);
  });
});

describe('opening', () => {
  it('keeps a page loaded while the overview and status of the opening were still on their way', async () => {
    repo.commits = commitsFixture(2 * page + 500);
    const status = deferred<Status>();
    host.answer('status', () => status.promise);
    let shown!: () => void;
    const drawn = new Promise<void>((resolve) => (shown = resolve));
    const opening = tab.open(shown);
    await drawn;
    expect(tab.log).toHaveLength(page);
    await tab.loadMore();
    status.resolve(statusFixture());
    await opening;
    expect(tab.log).toHaveLength(2 * page);
    expect(tab.exhausted).toBe(false);
    await tab.loadMore();
    expect(tab.log).toHaveLength(2 * page + 500);
    expect(tab.log[2 * page].hash).toBe(`c${2 * page}`);
    expect(tab.exhausted).toBe(true);
  });
});

describe('index refresh', () => {
  const lastStatus = () => host.argsOf('status').at(-1);

  it('refreshes the index only when no action of the tab runs', async () => {
    await tab.refresh();
    expect(lastStatus()).toEqual({ repo: root, idle: true });
    const git = deferred<string>();
    host.answer('git_action', () => git.promise);
    const action = tab.context.run(['add', 'a.txt']);
    await vi.waitFor(() => expect(host.commands()).toContain('git_action'));
    // A refresh (focus, a change seen) while the action runs leaves the index alone.
    await tab.refresh();
    expect(lastStatus()).toEqual({ repo: root, idle: false });
    git.resolve('');
    await action;
    // The action's own refresh follows its end.
    expect(lastStatus()).toEqual({ repo: root, idle: true });
  });

  it.each([
    ['a git action', (t: RepoTab) => t.context.run(['add', 'a.txt']), 'git_action'],
    ['tracked work (an undo)', (t: RepoTab) => t.context.track('Undo', () => t.app.host.git(t.path, ['reset'])), 'git_action'],
  ] as const)('starts %s only when an idle status run has let go of the index', async (_, act, command) => {
    const status = deferred<Status>();
    host.answer('status', () => status.promise).answer('git_action', '');
    const refreshing = tab.refresh();
    await vi.waitFor(() => expect(host.commands()).toContain('status'));
    const action = act(tab);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.commands()).not.toContain(command);
    status.resolve(statusFixture());
    await refreshing;
    await action;
    expect(host.commands()).toContain(command);
  });

  it('an action is not held by a failed idle status run', async () => {
    const status = deferred<Status>();
    host.answer('status', () => status.promise).answer('git_action', '');
    const refreshing = tab.refresh().catch(() => {});
    await vi.waitFor(() => expect(host.commands()).toContain('status'));
    const action = tab.context.run(['add', 'a.txt']);
    status.reject('fatal: index file corrupt');
    await refreshing;
    await action;
    expect(host.commands()).toContain('git_action');
  });
});

describe('fillPreparedMessage', () => {
  const merge = "Merge branch 'feature'\n\n# Conflicts:\n#\tsrc/a.txt\n";

  it('fills an empty box once per prepared message', async () => {
    repo.status = statusFixture({ state: 'merge', message: merge });
    await tab.refresh();
    expect(tab.draft.summary).toBe("Merge branch 'feature'");
    expect(tab.draft.description).toBe('# Conflicts:\n#\tsrc/a.txt');

    tab.draft.summary = '';
    tab.draft.description = '';
    await tab.refresh();
    expect([tab.draft.summary, tab.draft.description]).toEqual(['', '']);

    repo.status = statusFixture({ state: 'merge', message: "Merge branch 'other'" });
    await tab.refresh();
    expect([tab.draft.summary, tab.draft.description]).toEqual(["Merge branch 'other'", '']);
  });

  it('leaves a message the user is writing alone', async () => {
    tab.draft.description = 'my notes';
    repo.status = statusFixture({ state: 'merge', message: merge });
    await tab.refresh();
    expect([tab.draft.summary, tab.draft.description]).toEqual(['', 'my notes']);
    expect(tab.draft.prepared).toBe(merge);
  });
});

describe('followFile', () => {
  const entry = (path: string, code = 'M') => ({ path, code, old_path: null });
  const pick = (path: string, staged = false, conflict = false, untracked = false): SelectedFile => ({
    path,
    staged,
    untracked,
    conflict,
  });

  it.each<[string, SelectedFile, Status, SelectedFile | null]>([
    ['keeps a file still on its side', pick('a'), statusFixture({ unstaged: [entry('a')] }), pick('a')],
    ['follows a file staged in full', pick('a', false, false, true), statusFixture({ staged: [entry('a', 'A')] }), pick('a', true)],
    ['follows a file unstaged in full', pick('a', true), statusFixture({ unstaged: [entry('a')] }), pick('a', false)],
    ['keeps a partly staged file on its side', pick('a', true), statusFixture({ staged: [entry('a')], unstaged: [entry('a')] }), pick('a', true)],
    ['clears a file gone from both lists', pick('a'), statusFixture({ unstaged: [entry('b')] }), null],
    ['keeps an unresolved conflict', pick('c', false, true), statusFixture({ conflicted: [entry('c', 'U')] }), pick('c', false, true)],
    ['clears a resolved conflict', pick('c', false, true), statusFixture({ staged: [entry('c')] }), null],
  ])('%s', async (_, selected, status, expected) => {
    tab.file = selected;
    repo.status = status;
    await tab.refresh();
    expect(tab.file).toEqual(expected);
  });
});

describe('the diff white-space option', () => {
  it('belongs to one tab, is kept for its repository across runs, and forgotten when exact again', () => {
    const shell = new FakeShell();
    const start = () => new AppModel({ transport: host, shell, log: new LogStore() });
    const app = start();
    const first = new RepoTab(app, root);
    const other = new RepoTab(app, '/w/other');
    expect(first.diffWhitespace).toBe('exact');
    expect(first.partsBlocked).toBe(false);

    first.setDiffWhitespace('all');
    other.setDiffWhitespace('amount');
    expect([first.diffWhitespace, other.diffWhitespace]).toEqual(['all', 'amount']);
    expect(first.partsBlocked).toBe(true);

    const again = start();
    expect([new RepoTab(again, root).diffWhitespace, new RepoTab(again, '/w/other').diffWhitespace, new RepoTab(again, '/w/new').diffWhitespace]).toEqual([
      'all',
      'amount',
      'exact',
    ]);

    new RepoTab(again, root).setDiffWhitespace('exact');
    expect(again.settings.diffWhitespace).toEqual({ '/w/other': 'amount' });
    expect(new RepoTab(start(), root).diffWhitespace).toBe('exact');
  });
});
