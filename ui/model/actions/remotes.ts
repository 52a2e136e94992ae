// Fetching, pulling and pushing: splitting remote branch names, the pull and push questions and
// their vectors. Refspecs name full refs, so a branch name from a remote is never read as an
// option or as refspec syntax (a leading "+" forces an update).

import type { DialogQuestion } from '../types';
import type { Branch, Overview } from '../records';
import { translate } from '../../strings';
import { remoteRef, type RemoteRef } from '../refs';
import { operands } from './operands';
import type { ActionContext } from '../types';
import { answerChecked, answerText } from './answers';
import { currentBranch, deleteRemoteBranchQuestion, trackVector } from './branches';

export const fetchAllVector = (): string[] => ['fetch', '--all', '--prune'];

/** The remote branches that belong to one remote. */
export function branchesOf(overview: Overview, remote: string): string[] {
  return overview.remote_branches.filter((b) => b.startsWith(`${remote}/`));
}

/** The pull question for the current branch; its branch choices follow the chosen remote. */
export function pullQuestion(overview: Overview, branch: Branch): DialogQuestion {
  const remote = remoteRef(branch.upstream, overview.remotes)?.remote ?? overview.remotes[0];
  return {
    title: 'Pull',
    message: translate('pull.into', { name: branch.name }),
    fields: [
      { key: 'remote', label: translate('pull.remote'), type: 'select', options: overview.remotes, value: remote },
      {
        key: 'branch',
        label: translate('pull.branch'),
        type: 'select',
        options: (answers) => branchesOf(overview, String(answers.remote ?? '')),
        value: branch.upstream || `${remote}/${branch.name}`,
      },
      { key: 'rebase', label: translate('pull.rebase'), type: 'checkbox' },
      { key: 'stash', label: translate('pull.stash'), type: 'checkbox' },
    ],
    confirm: 'Pull',
  };
}

export interface PullChoice {
  remote: string;
  /** The remote branch with its remote prefix, for example origin/main. */
  source: string;
  rebase: boolean;
  stash: boolean;
}

export function pullVector({ remote, source, rebase, stash }: PullChoice): string[] {
  const branch = source.slice(remote.length + 1);
  return [
    'pull',
    rebase ? '--rebase' : '--no-rebase',
    ...(stash ? ['--autostash'] : []),
    ...operands(remote, `refs/heads/${branch}`),
  ];
}

/** Updates a branch that is not checked out from its upstream without touching the working tree. */
export function pullBranchVector(upstream: RemoteRef, branch: string): string[] {
  return ['fetch', ...operands(upstream.remote, `refs/heads/${upstream.branch}:refs/heads/${branch}`)];
}

/** Where a branch can be pushed: its upstream first, then the same name on every remote. */
export function pushTargets(overview: Overview, branch: Branch | undefined): string[] {
  if (!branch) return [];
  const targets = remoteRef(branch.upstream, overview.remotes) ? [branch.upstream] : [];
  for (const remote of overview.remotes) targets.push(`${remote}/${branch.name}`);
  return [...new Set(targets)];
}

/** The push question; the targets follow the chosen branch. */
export function pushQuestion(overview: Overview, preselected: string): DialogQuestion {
  const byName = (name: unknown) => overview.branches.find((b) => b.name === name);
  return {
    title: 'Push',
    fields: [
      {
        key: 'branch',
        label: translate('push.branch'),
        type: 'select',
        options: overview.branches.map((b) => b.name),
        value: preselected,
      },
      {
        key: 'target',
        label: translate('push.to'),
        type: 'select',
        options: (answers) => pushTargets(overview, byName(answers.branch)),
        value: pushTargets(overview, byName(preselected))[0] ?? '',
      },
      { key: 'tags', label: translate('push.tags'), type: 'checkbox' },
      { key: 'force', label: translate('push.force'), type: 'checkbox' },
    ],
    confirm: 'Push',
  };
}

export interface PushChoice {
  branch: string;
  target: RemoteRef;
  /** The branch has no upstream yet, so this push sets it. */
  setUpstream: boolean;
  tags: boolean;
  force: boolean;
}

export function pushVector({ branch, target, setUpstream, tags, force }: PushChoice): string[] {
  return [
    'push',
    ...(setUpstream ? ['-u'] : []),
    ...(tags ? ['--tags'] : []),
    ...(force ? ['--force-with-lease'] : []),
    ...operands(target.remote, `refs/heads/${branch}:refs/heads/${target.branch}`),
  ];
}

/** Deletes a branch on its remote. */
export function deleteRemoteBranchVector({ remote, branch }: RemoteRef): string[] {
  const ref = `refs/heads/${branch}`;
  // Only a remote the user named with a leading "-" needs the options closed before it.
  return remote.startsWith('-') ? ['push', '--delete', ...operands(remote, ref)] : ['push', remote, '--delete', ref];
}

/** Fetches a remote branch into a local branch of the same name and makes it the upstream. */
export function fetchLocalVectors(ref: string, { remote, branch }: RemoteRef): string[][] {
  return [
    ['fetch', ...operands(remote, `refs/heads/${branch}:refs/heads/${branch}`)],
    ['branch', `--set-upstream-to=${ref}`, ...operands(branch)],
  ];
}

/** After a pull with --autostash: conflicts outside any operation, and the stash kept as a new entry. */
export function stashReapplyConflicted(tab: Pick<ActionContext, 'status' | 'overview'>, stashesBefore: number): boolean {
  return tab.status.conflicted.length > 0 && tab.status.state === null && (tab.overview?.stashes.length ?? 0) > stashesBefore;
}

const nothingToDo = Promise.resolve(false);

/** Fetching, pulling, pushing and the remote branches. */
export class RemoteActions {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  /** Splits a remote branch name such as origin/main by this repository's remotes. */
  split(ref: string | null | undefined): RemoteRef | null {
    return remoteRef(ref, this.#tab.overview?.remotes ?? []);
  }

  fetch(): Promise<boolean> {
    return this.#tab.runAll([fetchAllVector()], translate('busy.fetch'));
  }

  /** The current branch, from the remote branch the pull question picks. */
  async pull(): Promise<boolean> {
    const tab = this.#tab;
    const overview = tab.overview;
    const branch = currentBranch(overview);
    if (!overview || !branch || overview.remotes.length === 0) {
      tab.toast(translate('pull.nothing'), 'info');
      return false;
    }
    const answers = await tab.ask(pullQuestion(overview, branch));
    const remote = answers ? answerText(answers, 'remote') : '';
    const source = answers ? answerText(answers, 'branch') : '';
    if (!answers || remote === '' || source === '') return false;
    const stash = answerChecked(answers, 'stash');
    const vector = pullVector({ remote, source, rebase: answerChecked(answers, 'rebase'), stash });
    const stashes = overview.stashes.length;
    const ok = await tab.run(vector, translate('busy.pullFrom', { source, branch: branch.name }));
    // git reports success when the pull worked but putting the stashed changes back conflicted: it
    // keeps them in the stash and leaves conflicts with no operation in progress. Say so.
    if (ok && stash && stashReapplyConflicted(tab, stashes)) {
      tab.toast(translate('pull.stashConflict', { source }), 'warning');
      tab.show('changes');
    }
    return ok;
  }

  /** Brings a branch that is not checked out up to its upstream. */
  pullBranch(branch: Branch): Promise<boolean> {
    const upstream = this.split(branch.upstream);
    if (!upstream) return nothingToDo;
    return this.#tab.run(pullBranchVector(upstream, branch.name), translate('busy.pullFrom', { source: branch.upstream, branch: branch.name }));
  }

  /** Asks which branch goes where; `name` is preselected (the current branch by default). */
  async push(name?: string): Promise<boolean> {
    const tab = this.#tab;
    const overview = tab.overview;
    if (!overview || overview.branches.length === 0 || overview.remotes.length === 0) {
      tab.toast(translate('push.nothing'), 'info');
      return false;
    }
    const preselected = name ?? currentBranch(overview)?.name ?? overview.branches[0].name;
    const answers = await tab.ask(pushQuestion(overview, preselected));
    if (!answers) return false;
    const chosen = overview.branches.find((b) => b.name === answerText(answers, 'branch'));
    const target = answerText(answers, 'target');
    const ref = this.split(target);
    if (!chosen || !ref) return false;
    const vector = pushVector({
      branch: chosen.name,
      target: ref,
      setUpstream: chosen.upstream === '',
      tags: answerChecked(answers, 'tags'),
      force: answerChecked(answers, 'force'),
    });
    return tab.run(vector, translate('busy.pushTo', { branch: chosen.name, target }));
  }

  /** Checks out a remote branch as a new local branch that tracks it. */
  track(ref: string): Promise<boolean> {
    return this.#tab.run(trackVector(ref), translate('busy.checkout', { name: ref }));
  }

  /** Fetches a remote branch into a local branch of the same name that tracks it. */
  fetchLocal(ref: string): Promise<boolean> {
    const split = this.split(ref);
    if (!split) return nothingToDo;
    return this.#tab.runAll(fetchLocalVectors(ref, split), translate('busy.fetchBranch', { name: split.branch }));
  }

  /** Deletes the branch on its remote; asks first. */
  async deleteBranch(ref: string): Promise<boolean> {
    const split = this.split(ref);
    if (!split) return false;
    if (!(await this.#tab.ask(deleteRemoteBranchQuestion(ref)))) return false;
    return this.#tab.run(deleteRemoteBranchVector(split), translate('busy.deleteRemote', { name: ref }));
  }
}
