// Adding, renaming, removing and pruning remotes and changing their URLs. git accepts a remote
// named "-x", which every later command would then read as an option; such names and URLs are
// refused here with a message instead of reaching git. Operands still follow "--".

import type { DialogQuestion } from '../types';
import type { Overview, RemoteUrl } from '../records';
import { translate } from '../../strings';
import { looksLikeOption } from './operands';
import type { ActionContext } from '../types';
import { answerText } from './answers';

export const addRemoteVector = (name: string, url: string): string[] => ['remote', 'add', '--', name, url];
export const renameRemoteVector = (from: string, to: string): string[] => ['remote', 'rename', '--', from, to];
export const removeRemoteVector = (name: string): string[] => ['remote', 'remove', '--', name];
export const setRemoteUrlVector = (name: string, url: string): string[] => ['remote', 'set-url', '--', name, url];
export const pruneRemoteVector = (name: string): string[] => ['remote', 'prune', '--', name];

/** Why a remote name or URL cannot be used, or null when it can. */
export function remoteInputProblem(name: string, url?: string): string | null {
  if (name === '') return translate('remote.nameMissing');
  if (looksLikeOption(name)) return translate('remote.nameDash', { name });
  if (/\s/.test(name)) return translate('remote.nameSpace', { name });
  if (url === undefined) return null;
  if (url === '') return translate('remote.urlMissing');
  if (looksLikeOption(url)) return translate('remote.urlDash', { url });
  return null;
}

/** The URLs of one remote: one line when fetch and push agree, else one line each. */
export function remoteUrlLines(urls: readonly RemoteUrl[] | undefined, remote: string): string[] {
  const mine = (urls ?? []).filter((u) => u.remote === remote);
  const fetch = mine.filter((u) => u.kind === 'fetch').map((u) => u.url);
  const push = mine.filter((u) => u.kind === 'push').map((u) => u.url);
  if (fetch.length + push.length === 0) return [translate('remote.noUrl')];
  if (fetch.join('\n') === push.join('\n')) return fetch;
  return [
    ...fetch.map((url) => translate('remote.fetchUrl', { url })),
    ...push.map((url) => translate('remote.pushUrl', { url })),
  ];
}

/** A remote row's tooltip: the remote's name and its URLs. */
export function remoteTooltip(overview: Overview | null, remote: string): string {
  return [remote, ...remoteUrlLines(overview?.remote_urls, remote)].join('\n');
}

/** The first fetch URL, for the change-URL question. */
export function fetchUrlOf(overview: Overview | null, remote: string): string {
  return overview?.remote_urls?.find((u) => u.remote === remote && u.kind === 'fetch')?.url ?? '';
}

export function addRemoteQuestion(): DialogQuestion {
  return {
    title: translate('remote.addTitle'),
    fields: [
      { key: 'name', label: translate('remote.name'), value: '' },
      { key: 'url', label: translate('remote.url'), value: '' },
    ],
    confirm: translate('remote.add'),
  };
}

export function renameRemoteQuestion(name: string): DialogQuestion {
  return {
    title: translate('remote.renameTitle'),
    fields: [{ key: 'name', label: translate('remote.newName'), value: name }],
    confirm: translate('remote.rename'),
  };
}

export function setRemoteUrlQuestion(name: string, url: string): DialogQuestion {
  return {
    title: translate('remote.urlTitle', { name }),
    fields: [{ key: 'url', label: translate('remote.url'), value: url }],
    confirm: translate('remote.changeUrl'),
  };
}

export function removeRemoteQuestion(name: string): DialogQuestion {
  return {
    title: translate('remote.removeTitle'),
    message: translate('remote.removeMessage', { name }),
    confirm: translate('remote.remove'),
    danger: true,
  };
}

/** The remotes themselves (not their branches): the Remotes section's menus. */
export class RemoteSetupActions {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  /** Toasts the problem and answers false, or answers true when the input can go to git. */
  #usable(name: string, url?: string): boolean {
    const problem = remoteInputProblem(name, url);
    if (problem) this.#tab.toast(problem);
    return problem === null;
  }

  async add(): Promise<boolean> {
    const answers = await this.#tab.ask(addRemoteQuestion());
    if (!answers) return false;
    const name = answerText(answers, 'name').trim();
    const url = answerText(answers, 'url').trim();
    if (!this.#usable(name, url)) return false;
    return this.#tab.run(addRemoteVector(name, url));
  }

  async rename(name: string): Promise<boolean> {
    if (!this.#usable(name)) return false;
    const answers = await this.#tab.ask(renameRemoteQuestion(name));
    const to = answers ? answerText(answers, 'name').trim() : '';
    if (!answers || to === name) return false;
    if (!this.#usable(to)) return false;
    return this.#tab.run(renameRemoteVector(name, to));
  }

  async remove(name: string): Promise<boolean> {
    if (!this.#usable(name)) return false;
    if (!(await this.#tab.ask(removeRemoteQuestion(name)))) return false;
    return this.#tab.run(removeRemoteVector(name));
  }

  async setUrl(name: string): Promise<boolean> {
    if (!this.#usable(name)) return false;
    const answers = await this.#tab.ask(setRemoteUrlQuestion(name, fetchUrlOf(this.#tab.overview, name)));
    if (!answers) return false;
    const url = answerText(answers, 'url').trim();
    if (!this.#usable(name, url)) return false;
    return this.#tab.run(setRemoteUrlVector(name, url));
  }

  /** Drops the remote-tracking branches the remote no longer has. */
  prune(name: string): Promise<boolean> {
    if (!this.#usable(name)) return Promise.resolve(false);
    return this.#tab.run(pruneRemoteVector(name), translate('busy.prune', { name }));
  }
}
