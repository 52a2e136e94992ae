import { describe, expect, it } from 'vitest';
import { HostClient } from './host';
import type { CommitSignature, SignatureVerdict } from './records';
import { SignatureCheck, signatureKind, signatureVerdict } from './signature.svelte';
import { deferred, FakeHost } from './testing/fake-host';
import { translate } from '../strings';

const signature = (verdict: SignatureVerdict): CommitSignature => ({
  kind: 'ssh',
  verdict,
  signer: 'ada@example.com',
  key: '',
  fingerprint: 'SHA256:x',
  message: '',
});

describe('how a verdict reads', () => {
  it.each([
    ['good', 'Good signature', 'good'],
    ['unknown', 'Good signature, key of unknown validity', 'unsure'],
    ['expired', 'Good signature, expired', 'unsure'],
    ['expiredKey', 'Good signature by an expired key', 'unsure'],
    ['revoked', 'Signed by a revoked key', 'bad'],
    ['bad', 'Bad signature', 'bad'],
    ['cannotCheck', 'Signature cannot be checked', 'unsure'],
    ['none', 'Not signed', 'unsure'],
  ] as const)('%s', (verdict, text, tone) => {
    const read = signatureVerdict(verdict);
    expect([translate(read.key), read.tone]).toEqual([text, tone]);
  });

  it.each([
    ['gpg', 'GPG'],
    ['ssh', 'SSH'],
    ['x509', 'X.509'],
  ] as const)('%s', (kind, name) => expect(translate(signatureKind(kind))).toBe(name));
});

describe('checking the shown commit', () => {
  it('cancels the check of a commit no longer shown and keeps only the newest answer', async () => {
    const fake = new FakeHost();
    const slow = deferred<CommitSignature>();
    fake.answer('commit_signature', ({ hash }) => (hash === 'a' ? slow.promise : signature('good')));
    fake.answer('cancel', null);
    const warnings: string[] = [];
    const check = new SignatureCheck(() => new HostClient(fake), '/r', (t) => warnings.push(t));
    const first = check.load('a');
    await check.load('b');
    const [a] = fake.argsOf('commit_signature');
    expect(fake.argsOf('cancel')).toEqual([{ id: String(a.cancel.id) }]);
    slow.resolve(signature('bad'));
    await first;
    expect([check.hash, check.value?.verdict]).toEqual(['b', 'good']);

    // A failure other than the cancel is passed on; stopping forgets the value.
    fake.fail('commit_signature', 'fatal: bad object c');
    await check.load('c');
    expect(warnings).toEqual(['fatal: bad object c']);
    check.stop();
    expect([check.hash, check.value]).toEqual([null, null]);
  });
});
