// Local branches: their questions and vectors (create, check out, merge, rebase, rename, upstream,
// delete). Branch names can come from a remote, so every name goes through `operands`.

import type { DialogQuestion } from '../types';
import type { Branch, Overview } from '../records';
import { translate } from '../../strings';
import { checkoutOperand, operands } from './operands';
import type { ActionContext } from '../types';
import { answerChecked, answerText, askValid } from './answers';
import { errorText } from '../host';

/** The checked-out branch's name for labels, or "HEAD" when detached or unknown. */
export function headName(overview: Overview | null): string {
  return overview?.head ?? 'HEAD';
}

/** The checked-out branch, or null when HEAD is detached or nothing is loaded. */
export function currentBranch(overview: Overview | null): Branch | null {
  return overview?.branches.find((b) => b.current) ?? null;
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

/** The local branches: create, check out, merge, rebase, rename, upstream and delete. */
export class BranchActions {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  /** Asks for the name; starts from a branch, remote branch, tag or commit, HEAD by default. */
  async create(start?: string): Promise<boolean> {
    const tab = this.#tab;
    const overview = tab.overview;
    if (!overview) return false;
    const answers = await askValid((q) => tab.ask(q), newBranchQuestion(overview, start ?? headName(overview)), (a) =>
      this.#nameProblem(answerText(a, 'name')),
    );
    const name = answers ? answerText(answers, 'name') : '';
    if (!answers || name === '') return false;
    const vector = newBranchVector(name, answerText(answers, 'from'), answerChecked(answers, 'checkout'), Boolean(overview.head_hash));
    return tab.run(vector);
  }

  checkout(name: string): Promise<boolean> {
    return this.#tab.run(checkoutVector(name), translate('busy.checkout', { name }));
  }

  /** Merges a branch or remote branch into the checked-out one. */
  merge(name: string, noFf = false): Promise<boolean> {
    return this.#tab.run(mergeVector(name, noFf), translate('busy.merge', { name, head: headName(this.#tab.overview) }));
  }

  rebase(name: string): Promise<boolean> {
    return this.#tab.run(rebaseVector(name), translate('busy.rebase', { name, head: headName(this.#tab.overview) }));
  }

  /** The toolbar's merge question: which branch, and merge or rebase. */
  async mergeOrRebase(): Promise<boolean> {
    const tab = this.#tab;
    const overview = tab.overview;
    if (!overview || mergeCandidates(overview).length === 0) {
      tab.toast(translate('merge.nothing'), 'info');
      return false;
    }
    const { question, mergeText } = mergeQuestion(overview);
    const answers = await tab.ask(question);
    const name = answers ? answerText(answers, 'name') : '';
    if (!answers || name === '') return false;
    return answerText(answers, 'mode') === mergeText ? this.merge(name, answerChecked(answers, 'noFf')) : this.rebase(name);
  }

  /** Why a new branch cannot have this name (git's own reason for a malformed one), or null. */
  async #nameProblem(name: string): Promise<string | null> {
    if (name.trim() === '') return translate('branch.emptyName');
    if (this.#tab.overview?.branches.some((b) => b.name === name)) return translate('branch.exists', { name });
    try {
      await this.#tab.host.git(this.#tab.path, ['check-ref-format', '--branch', name]);
      return null;
    } catch (error) {
      return errorText(error).replace(/^fatal:\s*/, '');
    }
  }

  async rename(name: string): Promise<boolean> {
    const answers = await askValid((q) => this.#tab.ask(q), renameQuestion(name), (a) => {
      const to = answerText(a, 'name');
      return to === name ? null : this.#nameProblem(to);
    });
    const to = answers ? answerText(answers, 'name') : '';
    if (to === '' || to === name) return false;
    return this.#tab.run(renameVector(name, to));
  }

  async setUpstream(branch: Branch): Promise<boolean> {
    const overview = this.#tab.overview;
    if (!overview) return false;
    const answers = await this.#tab.ask(upstreamQuestion(overview, branch));
    const upstream = answers ? answerText(answers, 'upstream') : '';
    if (upstream === '') return false;
    return this.#tab.run(setUpstreamVector(branch.name, upstream));
  }

  unsetUpstream(name: string): Promise<boolean> {
    return this.#tab.run(unsetUpstreamVector(name));
  }

  /** Asks first. */
  async delete(name: string): Promise<boolean> {
    if (!(await this.#tab.ask(deleteBranchQuestion(name)))) return false;
    return this.#tab.run(deleteBranchVector(name));
  }
}
