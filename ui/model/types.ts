// Small shared model types that several modules need before the application model exists.

/** Where the model writes its log lines (the log panel's store implements it). */
export type LogLevel = 'info' | 'warning' | 'error';
export type LogSink = (level: LogLevel, text: string) => void;

/** The long action the busy indicator shows; `applyProgress` writes `detail` and `percent`. */
export interface BusyTask {
  label: string;
  detail: string;
  /** 0 to 100, or null for an indefinite bar. */
  percent: number | null;
  done: boolean;
}
