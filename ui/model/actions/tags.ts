// Tags: creating, checking out and deleting. Tags are fetched from remotes, so names go through
// `operands`.

import type { DialogQuestion } from '../types';
import { translate } from '../../strings';
import { checkoutOperand, operands } from './operands';
import type { ActionContext } from '../types';
import { answerText, askValid } from './answers';

export function newTagQuestion(): DialogQuestion {
  return {
    title: translate('tag.newTitle'),
    fields: [{ key: 'name', label: translate('tag.name') }],
    confirm: translate('common.create'),
  };
}

/** A lightweight tag on a branch or commit. */
export const newTagVector = (name: string, target: string): string[] => ['tag', ...operands(name, target)];

/** Checking out a tag leaves HEAD detached at it. */
export const checkoutTagVector = (tag: string): string[] => checkoutOperand(tag, [], ['--detach']);

export const deleteTagVector = (tag: string): string[] => ['tag', '-d', ...operands(tag)];

export class TagActions {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  /** Asks for the name of a tag on `target`. */
  async create(target: string): Promise<boolean> {
    const answers = await askValid((q) => this.#tab.ask(q), newTagQuestion(), (a) => this.#nameProblem(answerText(a, 'name')));
    const name = answers ? answerText(answers, 'name') : '';
    if (name === '') return false;
    return this.#tab.run(newTagVector(name, target));
  }
  /** Why a new tag cannot have this name, or null; git decides what a valid one is. */
  async #nameProblem(name: string): Promise<string | null> {
    if (name.trim() === '') return translate('tag.emptyName');
    if (this.#tab.overview?.tags.includes(name)) return translate('tag.exists', { name });
    const tab = this.#tab;
    // A check of the full ref name, so no name is read as an option; git says only yes or no.
    const valid = !name.startsWith('-') && (await tab.host.git(tab.path, ['check-ref-format', `refs/tags/${name}`]).then(() => true, () => false));
    return valid ? null : translate('tag.invalid', { name });
  }

  checkout(tag: string): Promise<boolean> {
    return this.#tab.run(checkoutTagVector(tag));
  }
  delete(tag: string): Promise<boolean> {
    return this.#tab.run(deleteTagVector(tag));
  }
}
