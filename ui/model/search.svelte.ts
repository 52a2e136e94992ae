// A tab's history search: the query being typed, the matches the host streams back, and moving
// between them. One search runs at a time; a newer one cancels the older one in the host, whose
// git then ends.

import { translate } from '../strings';
import { layoutGraph, type GraphLayout } from './graph';
import { errorText, isCancelled } from './host';
import type { Commit } from './records';
import type { RepoTab } from './repo-tab.svelte';
import {
  looksLikeHash,
  nextHit,
  queryText,
  sameQuery,
  searchDelay,
  uniqueHashMatch,
  type SearchField,
  type SearchMode,
  type SearchQuery,
  type SearchStatus,
} from './search-logic';
import { CancelKey, Channel } from './transport';

/** Matches kept at most; a search that finds more shows the newest ones. */
export const searchLimit = 100000;

// Batches that arrive within one frame are shown together.
const nextFrame: (run: () => void) => unknown =
  typeof requestAnimationFrame === 'function' ? (run) => requestAnimationFrame(run) : (run) => setTimeout(run, 16);

export class HistorySearch {
  readonly tab: RepoTab;

  text = $state('');
  field = $state<SearchField>('message');
  regex = $state(false);
  ignoreCase = $state(true);
  mode = $state<SearchMode>('filter');
  status = $state.raw<SearchStatus>({ kind: 'idle' });
  /** The matching commits so far, in the history's order; replaced whole as batches come. */
  matches = $state.raw<Commit[]>([]);
  /** Lanes for the matches alone, for the filtered list. */
  graph = $state.raw<GraphLayout>(layoutGraph([]));
  /** The query the shown results answer; null when no search is shown. */
  shown = $state.raw<SearchQuery | null>(null);
  /** How many searches went to the host. */
  sent = 0;

  readonly active = $derived(this.shown !== null);
  readonly filtering = $derived(this.shown !== null && this.mode === 'filter');
  readonly highlighting = $derived(this.shown !== null && this.mode === 'highlight');

  /** The live status line. */
  readonly statusText = $derived.by(() => {
    const s = this.status;
    switch (s.kind) {
      case 'idle':
        return '';
      case 'searching':
        return translate('search.searching', { n: s.found });
      case 'done':
        if (s.found === 0) return translate('search.none');
        return s.found === 1 ? translate('search.foundOne') : translate('search.found', { n: s.found });
      case 'failed':
        return s.error;
    }
  });

  #hitsVersion = $state(0);
  #hits = new Set<string>();
  #all: Commit[] = [];
  #timer: ReturnType<typeof setTimeout> | undefined;
  #key: CancelKey | null = null;
  #generation = 0;
  #flushDue = false;

  constructor(tab: RepoTab) {
    this.tab = tab;
  }

  /** Whether the commit matches the shown search (observed: a new batch redraws). */
  isHit(hash: string): boolean {
    void this.#hitsVersion;
    return this.#hits.has(hash);
  }

  /** The text changed: the search starts once typing has paused. */
  input(text: string): void {
    this.text = text;
    this.#schedule(searchDelay);
  }

  /** The field, regex or case changed: the search starts again at once. */
  changed(): void {
    this.#schedule(0);
  }

  /** Ends the search and forgets its results. */
  clear(): void {
    clearTimeout(this.#timer);
    this.#timer = undefined;
    this.text = '';
    this.#stop();
    this.#reset(null);
    this.status = { kind: 'idle' };
  }

  /** The history of a folder or file, filtered (the changes view's file menu). */
  showPath(path: string): Promise<void> {
    this.text = path;
    this.field = 'path';
    this.mode = 'filter';
    this.tab.view = 'history';
    return this.run();
  }

  /** Runs the typed search now, unless its results are already shown. */
  async run(): Promise<void> {
    clearTimeout(this.#timer);
    this.#timer = undefined;
    const query = this.#query();
    if (query.text === '') {
      this.#stop();
      this.#reset(null);
      this.status = { kind: 'idle' };
      return;
    }
    if (sameQuery(query, this.shown) && this.status.kind !== 'failed') return;
    this.#stop();
    const generation = this.#generation;
    this.#reset(query);
    this.status = { kind: 'searching', found: 0 };
    // A hash among the loaded commits is selected at once, whatever the search finds later.
    if (looksLikeHash(query.text)) {
      const hash = uniqueHashMatch(
        this.tab.log.map((c) => c.hash),
        query.text,
      );
      if (hash) this.tab.selected = hash;
    }
    const key = new CancelKey();
    this.#key = key;
    const matches = new Channel<Commit[]>((batch) => {
      if (generation === this.#generation) this.#receive(batch);
    });
    this.sent++;
    try {
      const total = await this.tab.app.host.logSearch(this.tab.path, query, searchLimit, matches, key);
      if (generation !== this.#generation) return;
      this.#flush();
      this.status = { kind: 'done', found: total };
      if (query.field === 'hash' && this.#all.length === 1) await this.reveal(this.#all[0].hash);
    } catch (error) {
      if (generation !== this.#generation || isCancelled(error)) return;
      this.#flush();
      this.status = { kind: 'failed', error: errorText(error) };
    } finally {
      if (this.#key === key) this.#key = null;
    }
  }

  /** Selects the commit; in the full list, loads older pages until it is among them. */
  async reveal(hash: string): Promise<void> {
    if (!this.filtering) {
      while (!this.tab.log.some((c) => c.hash === hash) && !this.tab.exhausted) await this.tab.loadMore();
    }
    this.tab.selected = hash;
  }

  /** Selects the next (1) or previous (-1) match, loading older pages when the next one lies beyond them. */
  async step(step: 1 | -1): Promise<void> {
    if (!this.active) return;
    if (this.filtering) {
      const list = this.matches;
      const from = list.findIndex((c) => c.hash === this.tab.selected);
      const i = nextHit(list.length, from, step, () => true, true);
      if (i >= 0) this.tab.selected = list[i].hash;
      return;
    }
    for (;;) {
      const commits = this.tab.log;
      const from = commits.findIndex((c) => c.hash === this.tab.selected);
      const isHit = (k: number) => this.#hits.has(commits[k].hash);
      const i = nextHit(commits.length, from, step, isHit, false);
      if (i >= 0) {
        this.tab.selected = commits[i].hash;
        return;
      }
      let loaded = 0;
      for (const c of commits) if (this.#hits.has(c.hash)) loaded++;
      if (step === 1 && !this.tab.exhausted && loaded < this.#hits.size) {
        await this.tab.loadMore();
        if (this.tab.log === commits) break;
        continue;
      }
      break;
    }
    const commits = this.tab.log;
    const from = commits.findIndex((c) => c.hash === this.tab.selected);
    const i = nextHit(commits.length, from, step, (k) => this.#hits.has(commits[k].hash), true);
    if (i >= 0) this.tab.selected = commits[i].hash;
  }

  /** The results shown answer what is typed and selected now. */
  get current(): boolean {
    return sameQuery(this.#query(), this.shown);
  }

  #query(): SearchQuery {
    return { text: queryText(this.text, this.field), field: this.field, regex: this.regex, ignoreCase: this.ignoreCase };
  }

  #schedule(delay: number): void {
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => void this.run(), delay);
  }

  /** Cancels the running search in the host; its late messages are ignored. */
  #stop(): void {
    this.#generation++;
    const key = this.#key;
    this.#key = null;
    if (key) void this.tab.app.host.cancel(key);
  }

  #reset(query: SearchQuery | null): void {
    this.shown = query;
    this.#all = [];
    this.#hits = new Set();
    this.#flushDue = false;
    this.matches = [];
    this.graph = layoutGraph([]);
    this.#hitsVersion++;
  }

  #receive(batch: Commit[]): void {
    for (const commit of batch) {
      this.#all.push(commit);
      this.#hits.add(commit.hash);
    }
    if (this.#flushDue) return;
    this.#flushDue = true;
    const generation = this.#generation;
    nextFrame(() => {
      if (generation === this.#generation) this.#flush();
    });
  }

  #flush(): void {
    this.#flushDue = false;
    if (this.#all.length === this.matches.length) return;
    const matches = this.#all.slice();
    this.graph = layoutGraph(matches, this.graph);
    this.matches = matches;
    this.#hitsVersion++;
    if (this.status.kind === 'searching') this.status = { kind: 'searching', found: matches.length };
  }
}
