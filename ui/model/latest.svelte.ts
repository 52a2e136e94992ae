// A value loaded from the host where only the newest answer counts: a request started later wins,
// and an older answer (or failure) that arrives after it is dropped.

import { errorText } from './host';

export class Latest<T> {
  /** The newest stored answer; kept while a newer request is on its way. */
  value = $state.raw<T | null>(null);
  /** The newest request's failure text, cleared by its next answer. */
  error = $state<string | null>(null);
  loading = $state(false);

  readonly #onError: ((text: string) => void) | undefined;
  #request = 0;

  /** `onError` hears the failures that count (those of the newest request). */
  constructor(onError?: (text: string) => void) {
    this.#onError = onError;
  }

  /**
   * Starts a request; a later `load` or `clear` makes its answer stale. `stored` runs with the
   * answer at the moment it is stored, before anything else sees it.
   */
  async load(work: () => Promise<T>, stored?: (value: T) => void): Promise<void> {
    const request = ++this.#request;
    this.loading = true;
    let value: T;
    try {
      value = await work();
    } catch (error) {
      if (request !== this.#request) return;
      this.loading = false;
      this.error = errorText(error);
      this.#onError?.(this.error);
      return;
    }
    if (request !== this.#request) return;
    this.loading = false;
    this.error = null;
    this.value = value;
    stored?.(value);
  }

  /** Drops the value, the error and any answer still on its way. */
  clear(): void {
    this.#request++;
    this.loading = false;
    this.error = null;
    this.value = null;
  }
}
