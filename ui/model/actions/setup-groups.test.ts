import { describe, expect, it } from 'vitest';
import { actionHarness, toasted } from '../testing/action-harness';
import { overviewFixture } from '../testing/fake-host';
import type { Overview } from '../records';
import {
  addRemoteVector,
  pruneRemoteVector,
  remoteInputProblem,
  remoteTooltip,
  removeRemoteVector,
  renameRemoteVector,
  setRemoteUrlVector,
} from './remote-setup';
import { deleteRemoteTagVector, newTagVector, pushTagVector, tagNoteText, tagNotesAt } from './tags';
import { isMissingIdentity } from './identity';
import { createRepoQuestion, startingFiles } from '../new-repo';
import { initialAnswers } from '../app.svelte';

const overview = (over: Partial<Overview> = {}) =>
  overviewFixture({
    remotes: ['origin', 'backup'],
    remote_branches: ['origin/main'],
    tags: ['v1', 'v2'],
    tag_notes: [{ name: 'v2', tagger: 'Ada Lovelace', email: '<ada@example.com>', time: 1, message: 'Second\n\nNotes' }],
    remote_urls: [
      { remote: 'origin', url: 'https://example.com/r.git', kind: 'fetch' },
      { remote: 'origin', url: 'https://example.com/r.git', kind: 'push' },
      { remote: 'backup', url: '/srv/in', kind: 'fetch' },
      { remote: 'backup', url: '/srv/out', kind: 'push' },
    ],
    ...over,
  });

describe('remote vectors and input', () => {
  it.each([
    ['add', addRemoteVector('up', 'https://h/r.git'), ['remote', 'add', '--', 'up', 'https://h/r.git']],
    ['rename', renameRemoteVector('up', 'down'), ['remote', 'rename', '--', 'up', 'down']],
    ['remove', removeRemoteVector('up'), ['remote', 'remove', '--', 'up']],
    ['set-url', setRemoteUrlVector('up', '/srv/r'), ['remote', 'set-url', '--', 'up', '/srv/r']],
    ['prune', pruneRemoteVector('up'), ['remote', 'prune', '--', 'up']],
  ])('%s', (_, vector, expected) => {
    expect(vector).toEqual(expected);
  });

  it.each<[string, string | undefined, string | null]>([
    ['origin', 'https://h/r.git', null],
    ['origin', undefined, null],
    ['', 'x', 'Enter a name for the remote'],
    ['-x', 'x', 'A remote name cannot start with "-": -x'],
    ['--upload-pack=touch', undefined, 'A remote name cannot start with "-": --upload-pack=touch'],
    ['my remote', 'x', 'A remote name cannot contain spaces: my remote'],
    ['origin', '', "Enter the remote's URL"],
    ['origin', '--upload-pack=touch /tmp/x', 'A URL cannot start with "-": --upload-pack=touch /tmp/x'],
  ])('name %j, URL %j', (name, url, problem) => {
    expect(remoteInputProblem(name, url)).toBe(problem);
  });

  it('shows one URL when fetch and push agree, else each with its kind', () => {
    const o = overview();
    expect(remoteTooltip(o, 'origin')).toBe('origin\nhttps://example.com/r.git');
    expect(remoteTooltip(o, 'backup')).toBe('backup\nFetch: /srv/in\nPush: /srv/out');
    expect(remoteTooltip(o, 'nowhere')).toBe('nowhere\nNo URL');
  });
});

describe('remote actions', () => {
  it('asks, then sends each operation; remove asks first and a cancel sends nothing', async () => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, name: ' up ', url: ' https://h/up.git ' });
    expect(await h.tab.remoteSetup.add()).toBe(true);
    h.questions.respond = (q, a) => ({ ...a, name: 'mirror' });
    await h.tab.remoteSetup.rename('backup');
    h.questions.respond = (q, a) => a;
    await h.tab.remoteSetup.setUrl('origin');
    await h.tab.remoteSetup.prune('origin');
    h.questions.respond = () => null;
    expect(await h.tab.remoteSetup.remove('origin')).toBe(false);
    h.questions.respond = () => {};
    expect(await h.tab.remoteSetup.remove('origin')).toBe(true);
    expect(h.vectors()).toEqual([
      ['remote', 'add', '--', 'up', 'https://h/up.git'],
      ['remote', 'rename', '--', 'backup', 'mirror'],
      ['remote', 'set-url', '--', 'origin', 'https://example.com/r.git'],
      ['remote', 'prune', '--', 'origin'],
      ['remote', 'remove', '--', 'origin'],
    ]);
    expect(h.questions.asked.map((q) => q.title)).toEqual([
      'Add remote',
      'Rename remote',
      'URL of origin',
      'Remove remote',
      'Remove remote',
    ]);
  });

  it.each<[string, (h: Awaited<ReturnType<typeof actionHarness>>) => Promise<boolean>]>([
    ['an added name', (h) => ((h.questions.respond = (q, a) => ({ ...a, name: '-x', url: 'u' })), h.tab.remoteSetup.add())],
    ['a new name', (h) => ((h.questions.respond = (q, a) => ({ ...a, name: '-x' })), h.tab.remoteSetup.rename('origin'))],
    ['a remote to rename', (h) => h.tab.remoteSetup.rename('-x')],
    ['a remote to remove', (h) => h.tab.remoteSetup.remove('-x')],
    ['a remote whose URL changes', (h) => h.tab.remoteSetup.setUrl('-x')],
    ['a remote to prune', (h) => h.tab.remoteSetup.prune('-x')],
  ])('refuses "-x" as %s with a message, sending nothing', async (_, act) => {
    const h = await actionHarness({ overview: overview() });
    expect(await act(h)).toBe(false);
    expect(h.vectors()).toEqual([]);
    expect(toasted(h.app)).toEqual([['error', 'A remote name cannot start with "-": -x']]);
  });
});

describe('annotated tags', () => {
  it.each([
    ['lightweight without a message', newTagVector('v1', 'main'), ['tag', 'v1', 'main']],
    ['blank message stays lightweight', newTagVector('v1', 'main', '  \n'), ['tag', 'v1', 'main']],
    ['annotated with a message', newTagVector('v1', 'main', ' Release\n'), ['tag', '-a', '-m', 'Release', 'v1', 'main']],
    ['a message that looks like an option', newTagVector('v1', 'c0', '--sign'), ['tag', '-a', '-m', '--sign', 'v1', 'c0']],
    ['a tag name starting with "-"', newTagVector('-f', 'c0', 'm'), ['tag', '-a', '-m', 'm', '--end-of-options', '-f', 'c0']],
    ['push one tag', pushTagVector('origin', 'v1'), ['push', 'origin', 'refs/tags/v1:refs/tags/v1']],
    ['push to a remote starting with "-"', pushTagVector('-r', 'v1'), ['push', '--end-of-options', '-r', 'refs/tags/v1:refs/tags/v1']],
    ['delete on the remote', deleteRemoteTagVector('origin', 'v1'), ['push', 'origin', '--delete', 'refs/tags/v1']],
    ['delete on a remote starting with "-"', deleteRemoteTagVector('-r', 'v1'), ['push', '--delete', '--end-of-options', '-r', 'refs/tags/v1']],
  ])('%s', (_, vector, expected) => {
    expect(vector).toEqual(expected);
  });

  it('finds annotated tags among a commit’s decorations and words their notes', () => {
    const o = overview();
    expect(tagNotesAt(o, 'HEAD -> main, tag: v1, tag: v2, origin/main').map((n) => n.name)).toEqual(['v2']);
    expect(tagNotesAt(o, '')).toEqual([]);
    expect(tagNoteText(o.tag_notes![0])).toBe('Second\n\nNotes\n\nTagged by Ada Lovelace <ada@example.com>');
    expect(tagNoteText(undefined)).toBeNull();
  });

  it('pushes a tag to the chosen remote and deletes it there; no remote, no question', async () => {
    const h = await actionHarness({ overview: overview() });
    h.questions.respond = (q, a) => ({ ...a, remote: 'backup' });
    await h.tab.tags.push('v2');
    h.questions.respond = () => {};
    await h.tab.tags.deleteRemote('v2');
    expect(h.vectors()).toEqual([
      ['push', 'backup', 'refs/tags/v2:refs/tags/v2'],
      ['push', 'origin', '--delete', 'refs/tags/v2'],
    ]);
    expect(h.sent[0].label).toBe('Pushing tag v2 to backup');
    const none = await actionHarness({ overview: overview({ remotes: [] }) });
    expect(await none.tab.tags.push('v2')).toBe(false);
    expect([none.questions.asked, none.vectors()]).toEqual([[], []]);
  });
});

describe('committing without an identity', () => {
  const refusal = 'Author identity unknown\n\n*** Please tell me who you are.\n\nfatal: unable to auto-detect email address';

  it.each([
    [refusal, true],
    ['fatal: no email was given and auto-detection is disabled', true],
    ['fatal: no name was given and auto-detection is disabled', true],
    ['fatal: empty ident name (for <a@x>) not allowed', true],
    ['nothing to commit, working tree clean', false],
  ])('%j is a missing identity: %s', (text, expected) => {
    expect(isMissingIdentity(text)).toBe(expected);
  });

  it('asks for a name and e-mail, saves them and commits again, toasting nothing', async () => {
    const h = await actionHarness();
    h.host.answer('identity', { global: { name: 'Ada', email: '' }, local: { name: '', email: '' } });
    h.host.answer('set_identity', null);
    let refused = false;
    h.onGit = () => {
      if (!refused) {
        refused = true;
        return refusal;
      }
    };
    h.tab.draft.summary = 'Fix';
    h.questions.respond = (q, a) => ({ ...a, email: 'ada@example.com' });
    expect(await h.tab.commits.commit()).toBe(true);
    expect(h.questions.asked[0].fields?.map((f) => [f.key, f.value])).toEqual([
      ['name', 'Ada'],
      ['email', ''],
      ['local', false],
    ]);
    expect(h.host.argsOf('set_identity')).toEqual([{ repo: '/w/repo', local: false, name: 'Ada', email: 'ada@example.com' }]);
    expect(h.vectors()).toEqual([
      ['commit', '-m', 'Fix'],
      ['commit', '-m', 'Fix'],
    ]);
    expect(h.tab.draft.summary).toBe('');
    expect(toasted(h.app)).toEqual([]);
  });

  it.each<[string, Record<string, string | boolean> | null, string[]]>([
    ['cancelled', null, []],
    ['an empty e-mail', { name: 'Ada', email: ' ' }, ['Enter both a name and an e-mail address']],
  ])('keeps the message and commits nothing more when %s', async (_, answers, toasts) => {
    const h = await actionHarness();
    h.host.answer('identity', { global: { name: '', email: '' }, local: null });
    h.onGit = () => refusal;
    h.tab.draft.summary = 'Fix';
    h.questions.respond = (q, a) => (answers === null ? null : { ...a, ...answers });
    expect(await h.tab.commits.commit()).toBe(false);
    expect(h.vectors()).toEqual([['commit', '-m', 'Fix']]);
    expect(h.host.argsOf('set_identity')).toEqual([]);
    expect(h.tab.draft.summary).toBe('Fix');
    expect(toasted(h.app).map(([, text]) => text)).toEqual(toasts);
  });

  it('shows any other commit failure as before', async () => {
    const h = await actionHarness();
    h.onGit = () => 'nothing to commit';
    h.tab.draft.summary = 'Fix';
    expect(await h.tab.commits.commit()).toBe(false);
    expect(h.questions.asked).toEqual([]);
    expect(toasted(h.app)).toEqual([['error', 'nothing to commit']]);
  });
});

describe('new repository files', () => {
  it.each<[string, Record<string, string | boolean>, { readme: string | null; gitignore: string | null }]>([
    ['the defaults: a README, no .gitignore', {}, { readme: '# project\n', gitignore: null }],
    ['neither', { readme: false }, { readme: null, gitignore: null }],
    ['a .gitignore from the list', { readme: false, gitignore: 'Rust' }, { readme: null, gitignore: 'target/\n' }],
  ])('%s', (_, change, expected) => {
    const question = createRepoQuestion('/home/ada/project');
    const answers = { ...initialAnswers(question.fields ?? []), ...change };
    expect(startingFiles('/home/ada/project/', answers)).toEqual(expected);
  });
});
