// Stashes: the stash question with one box per file, its vector, and applying or deleting.

import type { DialogAnswers, DialogQuestion } from '../types';
import { pathsPerCommand } from '../host';
import type { Status } from '../records';
import { translate } from '../../strings';
import { answerChecked, answerText } from './answers';
import type { ActionContext } from '../types';

/** The question offers a box for at most this many files; later files are always stashed. */
export const stashFileBoxes = 200;

const fileKey = (path: string) => `file:${path}`;

/** A changed file the stash question offers. */
export interface StashFile {
  path: string;
  /** The old path of a staged rename; it goes along with the file. */
  old_path: string | null;
  untracked: boolean;
}

/** The files a stash can take: every staged or unstaged path once (conflicts are not offered). */
export function stashFiles(status: Status): StashFile[] {
  const files = new Map<string, StashFile>();
  for (const e of [...status.staged, ...status.unstaged]) {
    const known = files.get(e.path);
    if (!known) files.set(e.path, { path: e.path, old_path: e.old_path, untracked: e.code === '?' });
    else if (!known.old_path && e.old_path) known.old_path = e.old_path;
  }
  return [...files.values()];
}

export function stashQuestion(files: readonly StashFile[]): DialogQuestion {
  return {
    title: translate('stash.title'),
    fields: [
      { key: 'message', label: translate('stash.message') },
      { key: 'untracked', label: translate('stash.untracked'), type: 'checkbox', value: true },
      ...files.slice(0, stashFileBoxes).map(({ path }) => ({
        key: fileKey(path),
        label: path,
        type: 'checkbox' as const,
        value: true,
      })),
    ],
    confirm: translate('stash.confirm'),
  };
}

export interface StashChoice {
  message: string;
  untracked: boolean;
  /** The files whose box is ticked, and every file beyond the boxes. */
  chosen: StashFile[];
  /** All files are chosen. */
  all: boolean;
}

export function stashChoice(files: readonly StashFile[], answers: DialogAnswers): StashChoice {
  const chosen = files.filter((file, i) => i >= stashFileBoxes || answerChecked(answers, fileKey(file.path)));
  return {
    message: answerText(answers, 'message').trim(),
    untracked: answerChecked(answers, 'untracked'),
    chosen,
    all: chosen.length === files.length,
  };
}

/**
 * "stash push" with its options and the chosen paths, renamed files with their old paths. The
 * paths are left out when everything is stashed, except when new files go along: without paths git
 * clears them from the working tree with a ":/" pathspec, which the host's literal pathspecs turn
 * into a file name, so they would stay on disk as well as in the stash. One stash cannot be split
 * over several commands, so a list longer than a command line carries goes on standard input
 * (NUL-separated).
 */
export function stashPushCommand(choice: StashChoice): { vector: string[]; stdin?: string } {
  const vector = [
    'stash',
    'push',
    ...(choice.untracked ? ['--include-untracked'] : []),
    ...(choice.message ? ['-m', choice.message] : []),
  ];
  const withNewFiles = choice.untracked && choice.chosen.some((f) => f.untracked);
  if (choice.all && !withNewFiles) return { vector };
  const paths = [...new Set(choice.chosen.flatMap((f) => (f.old_path ? [f.path, f.old_path] : [f.path])))];
  if (paths.length <= pathsPerCommand) return { vector: [...vector, '--', ...paths] };
  return {
    vector: [...vector, '--pathspec-from-file=-', '--pathspec-file-nul'],
    stdin: paths.map((p) => `${p}\0`).join(''),
  };
}

// Stash names are git's own selectors (stash@{0}), never options.
export const stashApplyVector = (stash: string): string[] => ['stash', 'apply', stash];
export const stashPopVector = (stash: string): string[] => ['stash', 'pop', stash];
export const stashDropVector = (stash: string): string[] => ['stash', 'drop', stash];

/** Names the stash by its message when it has one: "stash@{0}" alone says nothing of what is lost. */
export function stashDropQuestion(stash: string, message?: string): DialogQuestion {
  return {
    title: translate('stash.dropTitle'),
    message: message ? translate('stash.dropNamed', { name: message, rev: stash }) : translate('stash.dropMessage', { name: stash }),
    confirm: translate('common.delete'),
    danger: true,
  };
}

export class StashActions {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  /** Asks which changed files go into the stash and its message. */
  async push(): Promise<boolean> {
    const tab = this.#tab;
    const files = stashFiles(tab.status);
    if (files.length === 0) {
      tab.toast(translate('stash.nothing'), 'info');
      return false;
    }
    const answers = await tab.ask(stashQuestion(files));
    if (!answers) return false;
    const choice = stashChoice(files, answers);
    if (choice.chosen.length === 0) return false;
    const { vector, stdin } = stashPushCommand(choice);
    const ok = await tab.run(vector, translate('busy.stash'), stdin);
    tab.deselect();
    return ok;
  }
  apply(stash: string): Promise<boolean> {
    return this.#tab.run(stashApplyVector(stash), translate('busy.stash'));
  }
  pop(stash: string): Promise<boolean> {
    return this.#tab.run(stashPopVector(stash), translate('busy.stash'));
  }
  /** Asks first. */
  async drop(stash: string): Promise<boolean> {
    const message = this.#tab.overview?.stashes.find((s) => s.name === stash)?.message;
    if (!(await this.#tab.ask(stashDropQuestion(stash, message)))) return false;
    return this.#tab.run(stashDropVector(stash));
  }
}
