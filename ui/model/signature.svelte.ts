// The signature of the commit whose details are shown. Checking runs gpg, gpgsm or ssh-keygen, so it
// is asked for after the details and only for that commit; a newer request cancels the one before.

import { CancelKey } from './transport';
import { errorText, isCancelled, type HostClient } from './host';
import type { CommitSignature, SignatureVerdict } from './records';
import type { StringKey } from '../strings';

/** How a verdict reads: its text and whether it is fine, worth a look or a warning. */
export function signatureVerdict(verdict: SignatureVerdict): { key: StringKey; tone: 'good' | 'unsure' | 'bad' } {
  switch (verdict) {
    case 'good':
      return { key: 'signature.good', tone: 'good' };
    case 'unknown':
      return { key: 'signature.unknown', tone: 'unsure' };
    case 'expired':
      return { key: 'signature.expired', tone: 'unsure' };
    case 'expiredKey':
      return { key: 'signature.expiredKey', tone: 'unsure' };
    case 'cannotCheck':
      return { key: 'signature.cannotCheck', tone: 'unsure' };
    case 'revoked':
      return { key: 'signature.revoked', tone: 'bad' };
    case 'bad':
      return { key: 'signature.bad', tone: 'bad' };
    case 'none':
      return { key: 'signature.none', tone: 'unsure' };
  }
}

/** The name of a signature's kind. */
export function signatureKind(kind: CommitSignature['kind']): StringKey {
  return kind === 'ssh' ? 'signature.ssh' : kind === 'x509' ? 'signature.x509' : 'signature.gpg';
}

export class SignatureCheck {
  /** The shown commit's signature; null while it is checked or when it could not be. */
  value = $state.raw<CommitSignature | null>(null);
  /** The commit `value` and any request on its way are for. */
  hash = $state<string | null>(null);

  readonly #host: () => HostClient;
  readonly #repo: string;
  readonly #warn: (text: string) => void;
  #key: CancelKey | null = null;

  /** `warn` hears a check that failed for another reason than being cancelled. */
  constructor(host: () => HostClient, repo: string, warn: (text: string) => void) {
    this.#host = host;
    this.#repo = repo;
    this.#warn = warn;
  }

  /** Checks `hash`'s signature, cancelling the check of any other commit. */
  async load(hash: string): Promise<void> {
    this.stop();
    this.hash = hash;
    const key = (this.#key = new CancelKey());
    try {
      const signature = await this.#host().commitSignature(this.#repo, hash, key);
      if (this.#key === key) this.value = signature;
    } catch (error) {
      if (this.#key === key && !isCancelled(error)) this.#warn(errorText(error));
    } finally {
      if (this.#key === key) this.#key = null;
    }
  }

  /** Cancels the check on its way and forgets the value (the selection moved on). */
  stop(): void {
    const key = this.#key;
    this.#key = null;
    this.value = null;
    this.hash = null;
    if (key) void this.#host().cancel(key);
  }
}
