// Who commits: git refuses a commit when it knows no user.name or user.email. The commit then
// asks for them, writes them for every repository (or this one only) and commits again.

import type { DialogQuestion } from '../types';
import type { Identities } from '../records';
import { translate } from '../../strings';

/** Fragments of git's English refusal to commit without a name or e-mail. */
export const missingIdentityPatterns: readonly string[] = [
  'Please tell me who you are',
  'unable to auto-detect email address',
  'empty ident name',
  'auto-detection is disabled',
];

export function isMissingIdentity(error: string): boolean {
  return missingIdentityPatterns.some((p) => error.includes(p));
}

/** The name and e-mail that apply: this repository's own, else the ones for every repository. */
export function effectiveIdentity(identities: Identities | null): { name: string; email: string } {
  const local = identities?.local;
  return {
    name: local?.name || identities?.global.name || '',
    email: local?.email || identities?.global.email || '',
  };
}

export function identityQuestion(identities: Identities | null): DialogQuestion {
  const { name, email } = effectiveIdentity(identities);
  return {
    title: translate('identity.askTitle'),
    message: translate('identity.askMessage'),
    fields: [
      { key: 'name', label: translate('identity.name'), value: name },
      { key: 'email', label: translate('identity.email'), value: email },
      { key: 'local', label: translate('identity.thisRepo'), type: 'checkbox', value: false },
    ],
    confirm: translate('identity.saveAndCommit'),
  };
}

/** Why the answers cannot be saved, or null. */
export function identityProblem(name: string, email: string): string | null {
  if (name.trim() === '' || email.trim() === '') return translate('identity.bothNeeded');
  if (/[<>\r\n]/.test(name + email)) return translate('identity.badCharacters');
  return null;
}
