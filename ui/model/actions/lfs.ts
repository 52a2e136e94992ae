// Argument vectors of the Git LFS view. Patterns in .gitattributes come with the repository, so a
// pattern that begins with "-" is put after "--" (git-lfs reads no options there).

import type { ActionContext } from '../types';
import { translate } from '../../strings';
import { answerText } from './answers';
import { lfsTrackQuestion } from './questions';

export const lfsInstallVector = (): string[] => ['lfs', 'install', '--local'];
export const lfsPullVector = (): string[] => ['lfs', 'pull'];

function patternOperand(pattern: string): string[] {
  return pattern.startsWith('-') ? ['--', pattern] : [pattern];
}

export const lfsTrackVector = (pattern: string): string[] => ['lfs', 'track', ...patternOperand(pattern)];
export const lfsUntrackVector = (pattern: string): string[] => ['lfs', 'untrack', ...patternOperand(pattern)];

/** The Git LFS view's actions. */
export class LfsActions {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  install(): Promise<boolean> {
    return this.#tab.run(lfsInstallVector(), translate('busy.lfsInstall'));
  }
  pull(): Promise<boolean> {
    return this.#tab.run(lfsPullVector(), translate('busy.lfsPull'));
  }
  /** Asks for the pattern. */
  async track(): Promise<boolean> {
    const answers = await this.#tab.ask(lfsTrackQuestion());
    const pattern = answers ? answerText(answers, 'pattern') : '';
    if (pattern.trim() === '') return false;
    return this.#tab.run(lfsTrackVector(pattern), translate('busy.lfsTrack', { pattern }));
  }
  untrack(pattern: string): Promise<boolean> {
    return this.#tab.run(lfsUntrackVector(pattern), translate('busy.lfsUntrack', { pattern }));
  }
}
