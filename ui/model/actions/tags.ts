// Tags: creating, checking out and deleting. Tags are fetched from remotes, so names go through
// `operands`.

import type { DialogQuestion } from '../app.svelte';
import { translate } from '../../strings';
import { checkoutOperand, operands } from './operands';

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
