// Tags: creating, checking out and deleting. Tags are fetched from remotes, so names go through
// `operands`.

import type { DialogQuestion } from '../types';
import { translate } from '../../strings';
import { checkoutOperand, operands } from './operands';
import type { ActionContext } from '../types';
import type { Overview, TagNote } from '../records';
import { answerText, askValid } from './answers';
import { parseRefs } from '../refs';

export function newTagQuestion(): DialogQuestion {
  return {
    title: translate('tag.newTitle'),
    fields: [
      { key: 'name', label: translate('tag.name') },
      { key: 'message', label: translate('tag.message') },
    ],
    confirm: translate('common.create'),
  };
}

/** A tag on a branch or commit: annotated when it has a message, else lightweight. */
export const newTagVector = (name: string, target: string, message = ''): string[] =>
  message.trim() === '' ? ['tag', ...operands(name, target)] : ['tag', '-a', '-m', message.trim(), ...operands(name, target)];

/** One tag to one remote, and nothing else. */
export const pushTagVector = (remote: string, tag: string): string[] => [
  'push',
  ...operands(remote, `refs/tags/${tag}:refs/tags/${tag}`),
];

/** Deletes the tag on the remote; the local tag stays. */
export function deleteRemoteTagVector(remote: string, tag: string): string[] {
  const ref = `refs/tags/${tag}`;
  return remote.startsWith('-') ? ['push', '--delete', ...operands(remote, ref)] : ['push', remote, '--delete', ref];
}

/** Which remote a tag goes to (or is deleted from); the first remote is chosen. */
export function tagRemoteQuestion(title: string, remotes: readonly string[], confirm: string, danger = false): DialogQuestion {
  return {
    title,
    fields: [{ key: 'remote', label: translate('pull.remote'), type: 'select', options: remotes, value: remotes[0] ?? '' }],
    confirm,
    danger,
  };
}

/** An annotated tag's tooltip and details text: its message, then who tagged it. */
export function tagNoteText(note: TagNote | undefined): string | null {
  if (!note) return null;
  const by = translate('tag.by', { name: `${note.tagger} ${note.email}`.trim() });
  return note.message === '' ? by : `${note.message}\n\n${by}`;
}

export function tagNote(overview: Overview | null, tag: string): TagNote | undefined {
  return overview?.tag_notes?.find((n) => n.name === tag);
}

/** The annotated tags among a commit's decorations ("HEAD -> main, tag: v1"), in their order. */
export function tagNotesAt(overview: Overview | null, refs: string | null | undefined): TagNote[] {
  return parseRefs(refs, overview?.remotes ?? [])
    .filter((label) => label.kind === 'tag')
    .flatMap((label) => tagNote(overview, label.name) ?? []);
}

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
    if (!answers || name === '') return false;
    return this.#tab.run(newTagVector(name, target, answerText(answers, 'message')));
  }

  /** Pushes the one tag to a remote the user picks. */
  async push(tag: string): Promise<boolean> {
    const remote = await this.#pickRemote(translate('tag.pushTitle', { name: tag }), translate('tag.push'));
    if (remote === null) return false;
    return this.#tab.run(pushTagVector(remote, tag), translate('busy.pushTag', { name: tag, target: remote }));
  }

  /** Deletes the tag on a remote the user picks; the local tag stays. */
  async deleteRemote(tag: string): Promise<boolean> {
    const remote = await this.#pickRemote(translate('tag.deleteRemoteTitle', { name: tag }), translate('common.delete'), true);
    if (remote === null) return false;
    return this.#tab.run(deleteRemoteTagVector(remote, tag), translate('busy.deleteRemote', { name: `${remote} ${tag}` }));
  }

  async #pickRemote(title: string, confirm: string, danger = false): Promise<string | null> {
    const remotes = this.#tab.overview?.remotes ?? [];
    if (remotes.length === 0) {
      this.#tab.toast(translate('tag.noRemote'), 'info');
      return null;
    }
    const answers = await this.#tab.ask(tagRemoteQuestion(title, remotes, confirm, danger));
    const remote = answers ? answerText(answers, 'remote') : '';
    return remote === '' ? null : remote;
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
