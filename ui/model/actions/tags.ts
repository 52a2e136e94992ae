// Tags: creating, checking out and deleting. Tags are fetched from remotes, so names go through
// `operands`.

import type { DialogQuestion } from '../types';
import { translate } from '../../strings';
import { checkoutOperand, operands } from './operands';
import type { ActionContext } from '../types';
import { answerText } from './answers';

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
    const answers = await this.#tab.ask(newTagQuestion());
    const name = answers ? answerText(answers, 'name') : '';
    if (name === '') return false;
    return this.#tab.run(newTagVector(name, target));
  }
  checkout(tag: string): Promise<boolean> {
    return this.#tab.run(checkoutTagVector(tag));
  }
  delete(tag: string): Promise<boolean> {
    return this.#tab.run(deleteTagVector(tag));
  }
}
