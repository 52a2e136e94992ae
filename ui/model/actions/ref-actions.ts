// The branch, remote, tag and stash actions of a repository tab: each asks what it must, builds its
// vectors with the builders beside it and sends them through the tab's runner.

import { translate } from '../../strings';
import type { Branch } from '../records';
import type { RepoTab } from '../repo-tab.svelte';
import { answerChecked, answerText } from './answers';
import {
  checkoutVector,
  deleteBranchQuestion,
  deleteBranchVector,
  deleteRemoteBranchQuestion,
  headName,
  mergeCandidates,
  mergeQuestion,
  mergeVector,
  newBranchQuestion,
  newBranchVector,
  rebaseVector,
  renameQuestion,
  renameVector,
  setUpstreamVector,
  trackVector,
  unsetUpstreamVector,
  upstreamQuestion,
} from './branches';
import {
  deleteRemoteBranchVector,
  fetchAllVector,
  fetchLocalVectors,
  pullBranchVector,
  pullQuestion,
  pullVector,
  pushQuestion,
  pushVector,
  remoteRef,
} from './remotes';
import { stashChoice, stashDropQuestion, stashDropVector, stashFiles, stashPushCommand, stashQuestion } from './stashes';
import { newTagQuestion, newTagVector } from './tags';

const nothingToDo = Promise.resolve(false);

export function fetch(tab: RepoTab): Promise<boolean> {
  return tab.runAll([fetchAllVector()], translate('busy.fetch'));
}

export async function pull(tab: RepoTab): Promise<boolean> {
  const overview = tab.overview;
  const branch = tab.currentBranch;
  if (!overview || !branch || overview.remotes.length === 0) {
    tab.app.toast(translate('pull.nothing'), 'info');
    return false;
  }
  const answers = await tab.app.ask(pullQuestion(overview, branch));
  const remote = answers ? answerText(answers, 'remote') : '';
  const source = answers ? answerText(answers, 'branch') : '';
  if (!answers || remote === '' || source === '') return false;
  const vector = pullVector({ remote, source, rebase: answerChecked(answers, 'rebase'), stash: answerChecked(answers, 'stash') });
  return tab.run(vector, translate('busy.pullFrom', { source, branch: branch.name }));
}

/** Brings a branch that is not checked out up to its upstream. */
export function pullBranch(tab: RepoTab, branch: Branch): Promise<boolean> {
  const upstream = tab.remoteRef(branch.upstream);
  if (!upstream) return nothingToDo;
  return tab.run(pullBranchVector(upstream, branch.name), translate('busy.pullFrom', { source: branch.upstream, branch: branch.name }));
}

export async function push(tab: RepoTab, name?: string): Promise<boolean> {
  const overview = tab.overview;
  if (!overview || overview.branches.length === 0 || overview.remotes.length === 0) {
    tab.app.toast(translate('push.nothing'), 'info');
    return false;
  }
  const preselected = name ?? tab.currentBranch?.name ?? overview.branches[0].name;
  const answers = await tab.app.ask(pushQuestion(overview, preselected));
  if (!answers) return false;
  const chosen = overview.branches.find((b) => b.name === answerText(answers, 'branch'));
  const target = answerText(answers, 'target');
  const ref = tab.remoteRef(target);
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

export async function newBranch(tab: RepoTab, start?: string): Promise<boolean> {
  const overview = tab.overview;
  if (!overview) return false;
  const answers = await tab.app.ask(newBranchQuestion(overview, start ?? headName(overview)));
  const name = answers ? answerText(answers, 'name') : '';
  if (!answers || name === '') return false;
  const vector = newBranchVector(name, answerText(answers, 'from'), answerChecked(answers, 'checkout'), Boolean(overview.head_hash));
  return tab.run(vector);
}

export function checkout(tab: RepoTab, name: string): Promise<boolean> {
  return tab.run(checkoutVector(name), translate('busy.checkout', { name }));
}

/** Checks out a remote branch as a new local branch that tracks it. */
export function trackRemote(tab: RepoTab, ref: string): Promise<boolean> {
  return tab.run(trackVector(ref), translate('busy.checkout', { name: ref }));
}

export function fetchLocal(tab: RepoTab, ref: string): Promise<boolean> {
  const split = tab.remoteRef(ref);
  if (!split) return nothingToDo;
  return tab.runAll(fetchLocalVectors(ref, split), translate('busy.fetchBranch', { name: split.branch }));
}

export function merge(tab: RepoTab, name: string, noFf = false): Promise<boolean> {
  return tab.run(mergeVector(name, noFf), translate('busy.merge', { name, head: headName(tab.overview) }));
}

export function rebase(tab: RepoTab, name: string): Promise<boolean> {
  return tab.run(rebaseVector(name), translate('busy.rebase', { name, head: headName(tab.overview) }));
}

export async function mergeOrRebase(tab: RepoTab): Promise<boolean> {
  const overview = tab.overview;
  if (!overview || mergeCandidates(overview).length === 0) {
    tab.app.toast(translate('merge.nothing'), 'info');
    return false;
  }
  const { question, mergeText } = mergeQuestion(overview);
  const answers = await tab.app.ask(question);
  const name = answers ? answerText(answers, 'name') : '';
  if (!answers || name === '') return false;
  return answerText(answers, 'mode') === mergeText ? merge(tab, name, answerChecked(answers, 'noFf')) : rebase(tab, name);
}

export async function renameBranch(tab: RepoTab, name: string): Promise<boolean> {
  const answers = await tab.app.ask(renameQuestion(name));
  const to = answers ? answerText(answers, 'name') : '';
  if (to === '' || to === name) return false;
  return tab.run(renameVector(name, to));
}

export async function setUpstream(tab: RepoTab, branch: Branch): Promise<boolean> {
  const overview = tab.overview;
  if (!overview) return false;
  const answers = await tab.app.ask(upstreamQuestion(overview, branch));
  const upstream = answers ? answerText(answers, 'upstream') : '';
  if (upstream === '') return false;
  return tab.run(setUpstreamVector(branch.name, upstream));
}

export function unsetUpstream(tab: RepoTab, name: string): Promise<boolean> {
  return tab.run(unsetUpstreamVector(name));
}

export async function deleteBranch(tab: RepoTab, name: string): Promise<boolean> {
  if (!(await tab.app.ask(deleteBranchQuestion(name)))) return false;
  return tab.run(deleteBranchVector(name));
}

export async function deleteRemoteBranch(tab: RepoTab, ref: string): Promise<boolean> {
  const split = tab.remoteRef(ref);
  if (!split) return false;
  if (!(await tab.app.ask(deleteRemoteBranchQuestion(ref)))) return false;
  return tab.run(deleteRemoteBranchVector(split), translate('busy.deleteRemote', { name: ref }));
}

export async function newTag(tab: RepoTab, target: string): Promise<boolean> {
  const answers = await tab.app.ask(newTagQuestion());
  const name = answers ? answerText(answers, 'name') : '';
  if (name === '') return false;
  return tab.run(newTagVector(name, target));
}

export async function stashPush(tab: RepoTab): Promise<boolean> {
  const files = stashFiles(tab.status);
  if (files.length === 0) {
    tab.app.toast(translate('stash.nothing'), 'info');
    return false;
  }
  const answers = await tab.app.ask(stashQuestion(files));
  if (!answers) return false;
  const choice = stashChoice(files, answers);
  if (choice.chosen.length === 0) return false;
  const { vector, stdin } = stashPushCommand(choice);
  const ok = await tab.run(vector, translate('busy.stash'), stdin);
  tab.file = null;
  return ok;
}

export async function stashDrop(tab: RepoTab, stash: string): Promise<boolean> {
  if (!(await tab.app.ask(stashDropQuestion(stash)))) return false;
  return tab.run(stashDropVector(stash));
}
