import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppModel } from './app.svelte';
import { LogStore } from './log.svelte';
import type { Commit } from './records';
import { RepoTab } from './repo-tab.svelte';
import { searchDelay } from './search-logic';
import { commitsFixture, deferred, FakeHost, serveRepos, type FakeRepo } from './testing/fake-host';
import { FakeShell } from './testing/fake-shell';
import type { Channel } from './transport';
import { setLanguage } from '../strings';

const root = '/w/repo';
let host: FakeHost;
let repo: FakeRepo;
let tab: RepoTab;

type SearchArgs = { query: string; field: string; matches: Channel<Commit[]>; cancel: { id: string } };

/** Each search waits until the test answers it; `cancel` rejects the one with that key. */
class Searches {
  running: { args: SearchArgs; done: ReturnType<typeof deferred<number>> }[] = [];
  constructor(h: FakeHost) {
    h.answer('log_search', (args) => {
      const done = deferred<number>();
      this.running.push({ args: args as unknown as SearchArgs, done });
      return done.promise;
    });
    h.answer('cancel', ({ id }) => {
      for (const r of this.running) if (r.args.cancel.id === id) r.done.reject('Cancelled');
      return null;
    });
  }
  get last() {
    return this.running[this.running.length - 1];
  }
  send(batch: Commit[], which = this.last) {
    which.args.matches.onmessage(batch);
  }
}

let searches: Searches;

beforeEach(async () => {
  setLanguage('en');
  vi.useFakeTimers();
  repo = { root, commits: commitsFixture(5000) };
  host = serveRepos(new FakeHost(), [repo]);
  searches = new Searches(host);
  const app = new AppModel({ transport: host, shell: new FakeShell(), log: new LogStore() });
  tab = new RepoTab(app, root);
  await tab.refresh();
});
afterEach(() => vi.useRealTimers());

const frame = () => vi.advanceTimersByTimeAsync(20);

describe('typing', () => {
  it('waits for a pause: ten keys 80 ms apart send one search, for the whole text', async () => {
    const text = 'fix parser';
    for (let i = 1; i <= text.length; i++) {
      tab.search.input(text.slice(0, i));
      await vi.advanceTimersByTimeAsync(80);
    }
    await vi.advanceTimersByTimeAsync(searchDelay);
    expect(tab.search.sent).toBe(1);
    expect(host.argsOf('log_search')).toMatchObject([
      { repo: root, query: 'fix parser', field: 'message', regex: false, ignoreCase: true },
    ]);
  });

  it('sends nothing for an empty text and nothing again for the same query', async () => {
    tab.search.input('   ');
    await vi.advanceTimersByTimeAsync(searchDelay);
    tab.search.input('x');
    await vi.advanceTimersByTimeAsync(searchDelay);
    searches.last.done.resolve(0);
    await frame();
    tab.search.input('x');
    await vi.advanceTimersByTimeAsync(searchDelay);
    expect(host.argsOf('log_search').map((a) => a.query)).toEqual(['x']);
  });
});

describe('results', () => {
  it('streams batches into the filtered list with a live count, then the total', async () => {
    tab.search.input('commit');
    await vi.advanceTimersByTimeAsync(searchDelay);
    expect(tab.search.statusText).toBe('Searching… 0 found');
    searches.send(commitsFixture(2, 10));
    searches.send(commitsFixture(1, 40));
    await frame();
    expect(tab.search.statusText).toBe('Searching… 3 found');
    expect(tab.search.filtering).toBe(true);
    expect(tab.search.matches.map((c) => c.hash)).toEqual(['c10', 'c11', 'c40']);
    expect(tab.search.graph.length).toBe(3);
    searches.last.done.resolve(3);
    await frame();
    expect(tab.search.statusText).toBe('3 commits found');
    expect(tab.search.isHit('c40')).toBe(true);
    expect(tab.search.isHit('c41')).toBe(false);
  });

  it.each([
    [0, 'No commits found'],
    [1, '1 commit found'],
  ])('says %i found as "%s"', async (n, text) => {
    tab.search.input('q');
    await vi.advanceTimersByTimeAsync(searchDelay);
    if (n) searches.send(commitsFixture(n));
    searches.last.done.resolve(n);
    await frame();
    expect(tab.search.statusText).toBe(text);
  });

  it('shows the failure text and clears back to the full list', async () => {
    tab.search.regex = true;
    tab.search.input('a(');
    await vi.advanceTimersByTimeAsync(searchDelay);
    searches.last.done.reject('Invalid regular expression: Unmatched ( or \\(');
    await frame();
    expect(tab.search.statusText).toBe('Invalid regular expression: Unmatched ( or \\(');
    tab.search.clear();
    expect(tab.search.active).toBe(false);
    expect(tab.search.statusText).toBe('');
  });

  it('cancels the older search when a newer one starts and ignores what the older one still sends', async () => {
    tab.search.input('old');
    await vi.advanceTimersByTimeAsync(searchDelay);
    const older = searches.last;
    tab.search.input('new');
    await vi.advanceTimersByTimeAsync(searchDelay);
    expect(host.argsOf('cancel')).toEqual([{ id: older.args.cancel.id }]);
    searches.send(commitsFixture(1, 7), older);
    searches.send(commitsFixture(1, 9));
    searches.last.done.resolve(1);
    await frame();
    expect(tab.search.matches.map((c) => c.hash)).toEqual(['c9']);
    expect(tab.search.statusText).toBe('1 commit found');
    // A field change searches again at once, cancelling nothing that has ended.
    tab.search.field = 'author';
    tab.search.changed();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.argsOf('log_search').at(-1)).toMatchObject({ query: 'new', field: 'author' });
    expect(host.argsOf('cancel')).toHaveLength(1);
  });

  it('selects a loaded commit at once when the text is its hash prefix', async () => {
    repo.commits = commitsFixture(20);
    repo.commits[12] = { ...repo.commits[12], hash: 'abcdef0123456789' };
    await tab.refresh();
    tab.search.input('ABCDEF0');
    await vi.advanceTimersByTimeAsync(searchDelay);
    expect(tab.selected).toBe('abcdef0123456789');
  });
});

describe('moving between matches', () => {
  async function highlight(hits: Commit[]) {
    tab.search.mode = 'highlight';
    tab.search.input('m');
    await vi.advanceTimersByTimeAsync(searchDelay);
    searches.send(hits);
    searches.last.done.resolve(hits.length);
    await frame();
  }

  it('goes down through the loaded pages, loads the next one for a match beyond them, and goes round', async () => {
    await highlight([...commitsFixture(1, 10), ...commitsFixture(1, 2500)]);
    expect(tab.log).toHaveLength(2000);
    await tab.search.step(1);
    expect(tab.selected).toBe('c10');
    await tab.search.step(1);
    expect(tab.selected).toBe('c2500');
    expect(tab.log).toHaveLength(4000);
    await tab.search.step(1);
    expect(tab.selected).toBe('c10');
    await tab.search.step(-1);
    expect(tab.selected).toBe('c2500');
    await tab.search.step(-1);
    expect(tab.selected).toBe('c10');
  });

  it('walks the filtered list in filter mode', async () => {
    tab.search.input('m');
    await vi.advanceTimersByTimeAsync(searchDelay);
    searches.send([...commitsFixture(1, 3), ...commitsFixture(1, 4500)]);
    searches.last.done.resolve(2);
    await frame();
    await tab.search.step(1);
    expect(tab.selected).toBe('c3');
    await tab.search.step(1);
    expect(tab.selected).toBe('c4500');
    expect(tab.log).toHaveLength(2000);
  });
});

describe('a folder history', () => {
  it('switches to the history and filters by the path', async () => {
    tab.view = 'changes';
    const shown = tab.search.showPath('src/app/');
    expect(tab.view).toBe('history');
    searches.send(commitsFixture(1, 1));
    searches.last.done.resolve(1);
    await shown;
    expect(host.argsOf('log_search').at(-1)).toMatchObject({ query: 'src/app/', field: 'path' });
    expect(tab.search.filtering).toBe(true);
  });
});
