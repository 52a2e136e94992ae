// Stashes: the stash question with one box per file, its vector, and applying or deleting.

import type { DialogAnswers, DialogQuestion } from '../app.svelte';
import { pathsPerCommand } from '../host';
import type { Status } from '../records';
import { translate } from '../../strings';
import { answerChecked, answerText } from './answers';

/** The question offers a box for at most this many files; later files are always stashed. */
export const stashFileBoxes = 200;

const fileKey = (path: string) => `file:${path}`;

/** The files a stash can take: every staged or unstaged path once (conflicts are not offered). */
export function stashFiles(status: Status): string[] {
  return [...new Set([...status.staged, ...status.unstaged].map((e) => e.path))];
}

export function stashQuestion(files: readonly string[]): DialogQuestion {
  return {
    title: translate('stash.title'),
    fields: [
      { key: 'message', label: translate('stash.message') },
      { key: 'untracked', label: translate('stash.untracked'), type: 'checkbox', value: true },
      ...files.slice(0, stashFileBoxes).map((path) => ({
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
  chosen: string[];
  /** All files are chosen, so no path list is needed. */
  all: boolean;
}

export function stashChoice(files: readonly string[], answers: DialogAnswers): StashChoice {
  const chosen = files.filter((path, i) => i >= stashFileBoxes || answerChecked(answers, fileKey(path)));
  return {
    message: answerText(answers, 'message').trim(),
    untracked: answerChecked(answers, 'untracked'),
    chosen,
    all: chosen.length === files.length,
  };
}

/**
 * "stash push" with its options and, for a partial stash, the chosen paths. One stash cannot be
 * split over several commands, so a list longer than a command line carries goes on standard
 * input instead (NUL-separated).
 */
export function stashPushCommand(choice: StashChoice): { vector: string[]; stdin?: string } {
  const vector = [
    'stash',
    'push',
    ...(choice.untracked ? ['--include-untracked'] : []),
    ...(choice.message ? ['-m', choice.message] : []),
  ];
  if (choice.all) return { vector };
  if (choice.chosen.length <= pathsPerCommand) return { vector: [...vector, '--', ...choice.chosen] };
  return {
    vector: [...vector, '--pathspec-from-file=-', '--pathspec-file-nul'],
    stdin: choice.chosen.map((p) => `${p}\0`).join(''),
  };
}

// Stash names are git's own selectors (stash@{0}), never options.
export const stashApplyVector = (stash: string): string[] => ['stash', 'apply', stash];
export const stashPopVector = (stash: string): string[] => ['stash', 'pop', stash];
export const stashDropVector = (stash: string): string[] => ['stash', 'drop', stash];

export function stashDropQuestion(stash: string): DialogQuestion {
  return {
    title: translate('stash.dropTitle'),
    message: translate('stash.dropMessage', { name: stash }),
    confirm: translate('common.delete'),
    danger: true,
  };
}
