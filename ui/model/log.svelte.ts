// The in-memory log the log panel shows: git command lines, git warnings, toasts, failed checks.

import type { LogLevel } from './types';

export interface LogEntry {
  /** Counts from 1 for the store's lifetime. */
  id: number;
  /** Milliseconds since the epoch. */
  time: number;
  level: LogLevel;
  text: string;
}

/** The most entries kept; older ones are dropped. */
export const logLimit = 500;

export class LogStore {
  /** Replaced whole on every change. */
  entries = $state.raw<LogEntry[]>([]);
  /** The log panel is shown. */
  open = $state(false);

  #nextId = 1;

  /** Adds an entry; an error also opens the panel. Bound, so it can be handed out as a `LogSink`. */
  append = (level: LogLevel, text: string): void => {
    const entry: LogEntry = { id: this.#nextId++, time: Date.now(), level, text };
    const kept = this.entries.length >= logLimit ? this.entries.slice(this.entries.length - logLimit + 1) : this.entries;
    this.entries = [...kept, entry];
    if (level === 'error') this.open = true;
  };

  clear(): void {
    this.entries = [];
  }
}

/** The log of the running UI. */
export const logStore = new LogStore();

export function appendLog(level: LogLevel, text: string): void {
  logStore.append(level, text);
}
