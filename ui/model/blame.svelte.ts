// The blame of one file in one repository tab: what is shown, the walk back through history and
// the options. Ranges are stored as they stream in; the view redraws at most once a frame.

import { BlameLines, walkBackTarget, type BlameBlock, type BlameMessage, type BlameRange } from './blame';
import { errorText, isCancelled } from './host';
import { CancelKey } from './transport';
import type { RepoTab } from './repo-tab.svelte';

/** A file at a commit; rev null: the working tree's file. */
export interface BlameTarget {
  path: string;
  rev: string | null;
}

export class BlameModel {
  readonly repo: RepoTab;
  target = $state.raw<BlameTarget>({ path: '', rev: null });
  /** Where Back leads: the targets walked back from, the last one on top. */
  trail = $state.raw<BlameTarget[]>([]);
  ignoreWhitespace = $state(false);
  detectMoves = $state(false);
  /** Null until the file's text has arrived. */
  lines = $state.raw<BlameLines | null>(null);
  /** Bumped once a frame while ranges arrive and when the run ends, so views that read `lines` redraw. */
  revision = $state(0);
  running = $state(false);
  error = $state<string | null>(null);
  /** The gutter block chosen (by click or keys), as its index. */
  block = $state(-1);

  /** Blocks of the current lines; recomputed once per batch, when read. */
  readonly blocks = $derived.by<BlameBlock[]>(() => {
    void this.revision;
    return this.lines?.blocks() ?? [];
  });

  /** The chosen block's range, with the commit it names. */
  readonly chosen = $derived.by<BlameRange | null>(() => {
    void this.revision;
    const block = this.blocks[this.block];
    return block && block.range >= 0 && this.lines ? this.lines.ranges[block.range] : null;
  });

  // Each run is numbered; messages and answers of an older one are dropped, and its git is ended.
  #run = 0;
  #key: CancelKey | null = null;

  constructor(repo: RepoTab, target: BlameTarget) {
    this.repo = repo;
    this.target = target;
  }

  /** Starts (again) blaming the current target with the current options. */
  async start(): Promise<void> {
    this.#cancel();
    const run = ++this.#run;
    const key = (this.#key = new CancelKey());
    const { path, rev } = this.target;
    this.lines = null;
    this.block = -1;
    this.error = null;
    this.running = true;
    const receive = (message: BlameMessage) => {
      if (run !== this.#run) return;
      if ('text' in message) {
        this.lines = new BlameLines(message.text);
      } else if (this.lines) {
        this.lines.add(message.records);
        this.#redraw();
      }
    };
    try {
      await this.repo.app.host.blame(
        this.repo.path,
        path,
        rev,
        { ignoreWhitespace: this.ignoreWhitespace, detectMoves: this.detectMoves },
        receive,
        key,
      );
    } catch (error) {
      if (run === this.#run && !isCancelled(error)) this.error = errorText(error);
    } finally {
      if (run === this.#run) {
        this.running = false;
        this.#key = null;
        this.revision++;
      }
    }
  }

  // git flushes after every range, so batches arrive by the thousand: the view redraws once a frame.
  #redrawQueued = false;
  #redraw(): void {
    if (this.#redrawQueued) return;
    this.#redrawQueued = true;
    const redraw = () => {
      this.#redrawQueued = false;
      this.revision++;
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(redraw);
    else setTimeout(redraw, 16);
  }

  /** The view closes: git stops and late messages are dropped. */
  stop(): void {
    this.#cancel();
    this.#run++;
    this.running = false;
  }

  #cancel(): void {
    if (this.#key) void this.repo.app.host.cancel(this.#key);
    this.#key = null;
  }

  setIgnoreWhitespace(on: boolean): Promise<void> {
    this.ignoreWhitespace = on;
    return this.start();
  }

  setDetectMoves(on: boolean): Promise<void> {
    this.detectMoves = on;
    return this.start();
  }

  /** Chooses a block and selects its commit in the history (not for lines not yet committed). */
  choose(index: number): void {
    this.block = index;
    const range = this.chosen;
    if (range && !/^0+$/.test(range.hash)) this.repo.selected = range.hash;
  }

  /** "Blame before this change": the chosen range's previous commit, at its path there. */
  readonly canWalkBack = $derived(walkBackTarget(this.chosen) !== null);

  walkBack(): Promise<void> {
    const target = walkBackTarget(this.chosen);
    if (!target) return Promise.resolve();
    this.trail = [...this.trail, this.target];
    this.target = target;
    return this.start();
  }

  back(): Promise<void> {
    const previous = this.trail.at(-1);
    if (!previous) return Promise.resolve();
    this.trail = this.trail.slice(0, -1);
    this.target = previous;
    return this.start();
  }
}
