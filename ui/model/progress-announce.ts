// What a screen reader hears of a long action: its start, every quarter reached and its end, each
// once. git reports progress phase by phase (each from 0 to 100 %), so only a quarter higher than
// any said before is said.

import { translate } from '../strings';

export interface ProgressState {
  /** The same object for the whole action. */
  key: object;
  label: string;
  /** 0 to 100, or null while unknown. */
  percent: number | null;
  done: boolean;
}

export class ProgressAnnouncer {
  #key: object | null = null;
  #quarter = 0;
  #ended = false;

  /** The text to announce for the action's state now, or null when there is nothing new. */
  next(now: ProgressState | null): string | null {
    if (!now) {
      // Gone without finishing: it failed, and its error speaks for itself.
      this.#key = null;
      return null;
    }
    if (now.key !== this.#key) {
      this.#key = now.key;
      this.#quarter = 0;
      this.#ended = now.done;
      return translate(now.done ? 'progress.done' : 'progress.started', { name: now.label });
    }
    if (this.#ended) return null;
    if (now.done) {
      this.#ended = true;
      return translate('progress.done', { name: now.label });
    }
    const quarter = now.percent === null ? 0 : Math.min(3, Math.floor(now.percent / 25));
    if (quarter <= this.#quarter) return null;
    this.#quarter = quarter;
    return translate('progress.percent', { name: now.label, percent: quarter * 25 });
  }
}
