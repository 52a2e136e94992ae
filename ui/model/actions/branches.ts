// Local branches: their questions and vectors (create, check out, merge, rebase, rename, upstream,
// delete). Branch names can come from a remote, so every name goes through `operands`.

import type { DialogQuestion } from '../app.svelte';
import type { Branch, Overview } from '../records';
import { translate } from '../../strings';
import { checkoutOperand, operands } from './operands';

/** The checked-out branch's name for labels, or "HEAD" when detached or unknown. */
export function headName(overview: Overview | null): string {
  return overview?.head ?? 'HEAD';
}

export function newBranchQuestion(overview: Overview, start: string): DialogQuestion {
  const head = headName(overview);
  const from = [
    ...new Set([start, head, ...overview.branches.map((b) => b.name), ...overview.remote_branches, ...overview.tags]),
  ];
  return {
    title: translate('branch.newTitle'),
    fields: [
      { key: 'name', label: translate('branch.name') },
      { key: 'from', label: translate('branch.from'), type: 'select', options: from, value: start },
      { key: 'checkout', label: translate('branch.switch'), type: 'checkbox', value: true },
    ],
    confirm: translate('common.create'),
  };
}

/**
 * A new branch, switched to or not. Without a commit there is nothing to start from, so the start
 * point is left out; otherwise it is given without tracking.
 */
export function newBranchVector(name: string, from: string, checkout: boolean, hasHead: boolean): string[] {
  if (checkout) {
    // The name is the value of -b, so only the start point can be taken for an option.
    if (!hasHead) return ['checkout', '-b', name];
    return from.startsWith('-')
      ? ['switch', '-c', name, '--no-track', '--end-of-options', from]
      : ['checkout', '-b', name, '--no-track', from];
  }
  if (!hasHead) return ['branch', ...operands(name)];
  const names = operands(name, from);
  return names[0] === '--end-of-options' ? ['branch', '--no-track', ...names] : ['branch', name, '--no-track', from];
}

export const checkoutVector = (name: string): string[] => checkoutOperand(name, [], []);

/** A local branch that tracks the remote branch, checked out. */
export const trackVector = (ref: string): string[] => checkoutOperand(ref, ['--track'], ['--track']);

export function mergeVector(name: string, noFf = false): string[] {
  return ['merge', ...(noFf ? ['--no-ff'] : []), ...operands(name)];
}

export const rebaseVector = (name: string): string[] => ['rebase', ...operands(name)];

export function renameQuestion(name: string): DialogQuestion {
  return {
    title: translate('branch.renameTitle'),
    fields: [{ key: 'name', label: translate('branch.name'), value: name }],
    confirm: translate('branch.rename'),
  };
}

export const renameVector = (from: string, to: string): string[] => ['branch', '-m', ...operands(from, to)];

export function upstreamQuestion(overview: Overview, branch: Branch): DialogQuestion {
  return {
    title: translate('branch.setUpstream'),
    fields: [
      {
        key: 'upstream',
        label: translate('branch.upstream'),
        type: 'select',
        options: overview.remote_branches,
        value: branch.upstream || overview.remote_branches[0] || '',
      },
    ],
    confirm: translate('common.select'),
  };
}

export function setUpstreamVector(branch: string, upstream: string): string[] {
  return ['branch', `--set-upstream-to=${upstream}`, ...operands(branch)];
}

export const unsetUpstreamVector = (branch: string): string[] => ['branch', '--unset-upstream', ...operands(branch)];

export function deleteBranchQuestion(name: string): DialogQuestion {
  return {
    title: translate('branch.deleteTitle'),
    message: translate('branch.deleteMessage', { name }),
    confirm: translate('common.delete'),
    danger: true,
  };
}

export const deleteBranchVector = (name: string): string[] => ['branch', '-D', ...operands(name)];

export function deleteRemoteBranchQuestion(ref: string): DialogQuestion {
  return {
    title: translate('branch.deleteTitle'),
    message: translate('branch.deleteRemoteMessage', { name: ref }),
    confirm: translate('common.delete'),
    danger: true,
  };
}

/** Other local branches, then every remote branch. */
export function mergeCandidates(overview: Overview): string[] {
  return [...overview.branches.filter((b) => !b.current).map((b) => b.name), ...overview.remote_branches];
}

/** The toolbar's merge question; its two actions are texts that name the checked-out branch. */
export function mergeQuestion(overview: Overview): { question: DialogQuestion; mergeText: string } {
  const head = headName(overview);
  const mergeText = translate('branch.mergeInto', { name: head });
  const candidates = mergeCandidates(overview);
  return {
    mergeText,
    question: {
      title: translate('merge.title'),
      fields: [
        { key: 'name', label: translate('merge.branch'), type: 'select', options: candidates, value: candidates[0] },
        {
          key: 'mode',
          label: translate('merge.mode'),
          type: 'select',
          options: [mergeText, translate('branch.rebaseOnto', { name: head })],
          value: mergeText,
        },
        { key: 'noFf', label: translate('merge.noFf'), type: 'checkbox' },
      ],
      confirm: translate('merge.run'),
    },
  };
}
