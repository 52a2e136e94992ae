// Small shared model types that several modules need before the application model exists.

import type { EditPlan, EditRow, HistoryRange } from './history-edit';
import type { Commit, CommitDetail, Identities, Overview, Status } from './records';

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

export type DialogAnswer = string | boolean;
/** Field key to answer: text for text and select fields, boolean for checkboxes. */
export type DialogAnswers = Record<string, DialogAnswer>;

export interface DialogField {
  key: string;
  label: string;
  /** Absent for a one-line text field. */
  type?: 'select' | 'checkbox';
  /** A select's choices, or a function of the current answers that gives them. */
  options?: readonly string[] | ((answers: DialogAnswers) => readonly string[]);
  /** The initial answer. */
  value?: DialogAnswer;
  /** A text field's offered completions (the field still takes any text). */
  suggestions?: readonly string[];
}

/** What `ask` is given. */
export interface DialogQuestion {
  title: string;
  message?: string;
  fields?: DialogField[];
  /** The confirm button's text. */
  confirm: string;
  /** The confirm button is drawn as destructive. */
  danger?: boolean;
}

export interface MenuItem {
  label: string;
  action: () => unknown;
  disabled?: boolean;
  /** Drawn as destructive. */
  danger?: boolean;
  /** A separator is drawn before it. */
  divider?: boolean;
  /** The tooltip, such as why the item is disabled. */
  title?: string;
  /** The key that does the same where the menu was opened, as shown beside the label. */
  shortcut?: string;
}

/** The part of a pointer event `showMenu` needs. */
export interface MenuEvent {
  clientX: number;
  clientY: number;
  preventDefault(): void;
}

/**
 * A git run's standard input: text as it is, or bytes in the escaped form names and diffs arrive
 * in (a NUL and two hexadecimal digits per byte that is not UTF-8), such as a patch rebuilt from a diff.
 */
export type Stdin = string | { readonly escaped: string };

export type TabView = 'history' | 'changes' | 'lfs';

/** The host commands the action groups read with (besides the git runs). */
export interface ActionHost {
  commitShow(repo: string, hash: string): Promise<CommitDetail>;
  ignorePaths(repo: string, patterns: string[], paths: string[]): Promise<string[]>;
  historyRange(repo: string, from: string): Promise<HistoryRange>;
  rebaseInteractive(repo: string, plan: EditPlan, autostash: boolean, onLine?: (line: string) => void): Promise<{ stopped: boolean }>;
  identity(repo: string | null): Promise<Identities>;
  setIdentity(repo: string | null, local: boolean, name: string, email: string): Promise<void>;
  /** A git run that changes nothing (a check), failing with git's message. */
  git(repo: string, args: readonly string[]): Promise<void>;
}

/** The edit dialog of one tab, with the rows it opens with. */
export interface EditHistoryRequest {
  /** The branch whose history is edited. */
  branch: string;
  range: HistoryRange;
  rows: EditRow[];
  /** Runs the rows as one rebase. */
  start(rows: readonly EditRow[]): Promise<boolean>;
}

/**
 * What an action group sees of its repository tab: the last host records, the runner and the
 * dialogs. Each git area (working tree, commits, branches, remotes, tags, stashes, LFS) is a small
 * class over this, reached from the tab as `tab.branches.merge(name)` and the like.
 */
export interface ActionContext {
  /** The repository's top-level folder. */
  readonly path: string;
  readonly overview: Overview | null;
  readonly status: Status;
  /** The loaded pages of the log, newest first. */
  readonly log: readonly Commit[];
  readonly host: ActionHost;
  /**
   * Sends the vectors one after another under one busy task and refreshes afterwards, whatever
   * happened. The first failure stops the rest and is toasted. A given label lingers when finished.
   */
  runAll(vectors: readonly (readonly string[])[], label?: string, stdin?: Stdin | readonly (Stdin | undefined)[]): Promise<boolean>;
  run(vector: readonly string[], label?: string, stdin?: Stdin): Promise<boolean>;
  /** Like `run`, but a failure's text is answered instead of toasted; null when it succeeded. */
  attempt(vector: readonly string[], label?: string): Promise<string | null>;
  /** The answers on confirm, null on cancel. */
  ask(question: DialogQuestion): Promise<DialogAnswers | null>;
  toast(text: string, level?: LogLevel): void;
  /** Shows a busy task (not lingering) while the work runs. */
  track<T>(label: string, work: (task: BusyTask) => Promise<T>): Promise<T>;
  /**
   * Runs `work` as one operation of the undo history named `label` (host commands besides the
   * runner, or several steps with questions between them): the state before it is kept first, and
   * when that fails nothing runs and the failure is what rejects.
   */
  undoable<T>(label: string, work: () => Promise<T>): Promise<T>;
  /** Opens the edit-history dialog. */
  editHistory(request: EditHistoryRequest): void;
  /** Reloads the tab's records; a failure is toasted. */
  refresh(): Promise<void>;
  /** Lets go of the file chosen in the changes view (it may be gone after the action). */
  deselect(): void;
  /** Brings the tab's view forward. */
  show(view: TabView): void;
  /** Opens another repository folder (a worktree, a submodule) in a tab of its own. */
  open(path: string): Promise<void>;
}
