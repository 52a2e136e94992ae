// Who commits, new repositories, the remotes themselves and annotated tags, against real git
// through the built program. `origin` is a bare repository on disk.

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AppModel } from '../app.svelte';
import { LogStore } from '../log.svelte';
import { CallTransport } from '../testing/call-transport';
import { FakeShell } from '../testing/fake-shell';
import { answerQuestions } from '../testing/questions';
import { openTab, program, sandbox, toastTexts, withOrigin, type Sandbox } from '../testing/real-git';

let box: Sandbox;
beforeAll(() => {
  box = sandbox();
});
afterAll(() => box.remove());

const refsOf = (repo: string, prefix: string) => box.git(repo, ['for-each-ref', '--format=%(refname)', prefix]);

describe('identity', { timeout: 90_000 }, () => {
  it('asks who commits when git knows nobody, saves it for this repository only and commits', async () => {
    const repo = box.repo('nobody');
    // Nobody in the environment, and git may not guess one from the system.
    const env = { ...box.env };
    for (const key of ['GIT_AUTHOR_NAME', 'GIT_AUTHOR_EMAIL', 'GIT_COMMITTER_NAME', 'GIT_COMMITTER_EMAIL', 'EMAIL'])
      delete env[key];
    box.git(repo, ['config', '--local', 'user.useConfigOnly', 'true']);
    box.write(repo, { 'a.txt': 'a\n' });
    box.git(repo, ['add', 'a.txt']);
    const { tab, questions, app } = await openTab({ ...box, env }, repo);

    tab.draft.summary = 'Add a';
    questions.respond = (q, a) => ({ ...a, name: 'Grace Hopper', email: 'grace@example.com', local: true });
    expect(await tab.commits.commit()).toBe(true);
    expect(questions.asked.map((q) => q.title)).toEqual(['Who is committing?']);
    expect(box.git(repo, ['log', '-1', '--format=%an <%ae>|%cn|%s'])).toBe('Grace Hopper <grace@example.com>|Grace Hopper|Add a\n');
    expect(box.git(repo, ['config', '--local', 'user.email'])).toBe('grace@example.com\n');
    expect(readFileSync(box.env.GIT_CONFIG_GLOBAL!, 'utf8')).not.toContain('grace');
    expect(toastTexts(app)).toEqual([]);

    // Cancelled: nothing is written, nothing committed, and the message stays.
    box.git(repo, ['config', '--local', '--unset', 'user.email']);
    box.write(repo, { 'b.txt': 'b\n' });
    box.git(repo, ['add', 'b.txt']);
    await tab.refresh();
    tab.draft.summary = 'Add b';
    questions.respond = () => null;
    expect(await tab.commits.commit()).toBe(false);
    expect(box.git(repo, ['log', '--format=%s'])).toBe('Add a\nfirst\n');
    expect(tab.draft.summary).toBe('Add b');
  });
});

describe('new repositories', { timeout: 90_000 }, () => {
  it('runs git init with the configured branch, with and without a README, and opens the tab', async () => {
    const app = new AppModel({ transport: new CallTransport(program, box.env), shell: new FakeShell(), log: new LogStore() });
    const questions = answerQuestions(app);
    writeFileSync(box.env.GIT_CONFIG_GLOBAL!, readFileSync(box.env.GIT_CONFIG_GLOBAL!, 'utf8').replace('defaultBranch = main', 'defaultBranch = trunk'));
    try {
      const plain = path.join(box.dir, 'new-plain');
      questions.respond = (q, a) => ({ ...a, readme: false });
      expect(await app.createRepository(plain)).toBe(true);
      expect(box.git(plain, ['symbolic-ref', 'HEAD'])).toBe('refs/heads/trunk\n');
      expect(box.git(plain, ['status', '--porcelain'])).toBe('');

      const full = path.join(box.dir, 'new-full');
      questions.respond = (q, a) => ({ ...a, gitignore: 'Node' });
      expect(await app.createRepository(full)).toBe(true);
      expect(box.git(full, ['status', '--porcelain'])).toBe('?? .gitignore\n?? README.md\n');
      expect(readFileSync(path.join(full, 'README.md'), 'utf8')).toBe('# new-full\n');
      expect(readFileSync(path.join(full, '.gitignore'), 'utf8')).toContain('node_modules/');
      expect(app.tabs.map((t) => t.path)).toEqual([plain, full]);
      expect(app.active?.overview?.head).toBe('trunk');
    } finally {
      writeFileSync(box.env.GIT_CONFIG_GLOBAL!, readFileSync(box.env.GIT_CONFIG_GLOBAL!, 'utf8').replace('defaultBranch = trunk', 'defaultBranch = main'));
    }
    expect(toastTexts(app)).toEqual([]);
  });
});

describe('remotes', { timeout: 90_000 }, () => {
  it('adds, renames, changes the URL of, prunes and removes a remote; a name starting with "-" is refused', async () => {
    const { repo, origin, colleague } = withOrigin(box, 'remotes');
    box.git(colleague, ['push', '-q', 'origin', 'main:gone']);
    const t = await openTab(box, repo);
    const { tab, questions, app } = t;
    await tab.remotes.fetch();
    expect(tab.overview!.remote_branches).toEqual(['origin/gone', 'origin/main']);

    questions.respond = (q, a) => ({ ...a, name: '-x', url: `file://${origin}` });
    expect(await tab.remoteSetup.add()).toBe(false);
    expect(toastTexts(app)).toEqual(['A remote name cannot start with "-": -x']);
    expect(box.git(repo, ['remote'])).toBe('origin\n');

    questions.respond = (q, a) => ({ ...a, name: 'backup', url: `file://${colleague}` });
    expect(await tab.remoteSetup.add()).toBe(true);
    expect(tab.overview!.remote_urls).toContainEqual({ remote: 'backup', url: `file://${colleague}`, kind: 'push' });

    questions.respond = (q, a) => ({ ...a, name: 'mirror' });
    expect(await tab.remoteSetup.rename('backup')).toBe(true);
    questions.respond = (q, a) => ({ ...a, url: origin });
    expect(await tab.remoteSetup.setUrl('mirror')).toBe(true);
    expect(box.git(repo, ['remote', 'get-url', 'mirror'])).toBe(`${origin}\n`);

    box.git(colleague, ['push', '-q', 'origin', '--delete', 'gone']);
    expect(await tab.remoteSetup.prune('origin')).toBe(true);
    expect(tab.overview!.remote_branches).toEqual(['origin/main']);

    questions.respond = () => {};
    expect(await tab.remoteSetup.remove('mirror')).toBe(true);
    expect(questions.asked.at(-1)?.title).toBe('Remove remote');
    expect(box.git(repo, ['remote'])).toBe('origin\n');

    // A remote that already bears such a name (written by hand) is left alone.
    box.git(repo, ['remote', 'add', '--', '-y', origin]);
    await tab.refresh();
    const before = box.git(repo, ['config', '--local', '--list']);
    const refused = [await tab.remoteSetup.rename('-y'), await tab.remoteSetup.remove('-y'), await tab.remoteSetup.setUrl('-y'), await tab.remoteSetup.prune('-y')];
    expect(refused).toEqual([false, false, false, false]);
    expect(box.git(repo, ['config', '--local', '--list'])).toBe(before);
    expect(toastTexts(app).at(-1)).toBe('A remote name cannot start with "-": -y');
  });
});

describe('annotated tags', { timeout: 90_000 }, () => {
  it('creates an annotated tag, pushes it alone and deletes it from the remote', async () => {
    const { repo, origin } = withOrigin(box, 'tags');
    box.git(repo, ['tag', 'other']);
    const t = await openTab(box, repo);
    const { tab, questions } = t;

    questions.respond = (q, a) => ({ ...a, name: 'v2.0', message: 'Second release\n\nWith notes' });
    expect(await tab.tags.create('main')).toBe(true);
    expect(box.git(repo, ['cat-file', '-t', 'v2.0'])).toBe('tag\n');
    expect(box.git(repo, ['tag', '-l', '--format=%(contents)', 'v2.0'])).toBe('Second release\n\nWith notes\n\n');
    expect(tab.overview!.tag_notes).toEqual([
      expect.objectContaining({ name: 'v2.0', tagger: 'Ada Lovelace', email: '<ada@example.com>', message: 'Second release\n\nWith notes' }),
    ]);

    questions.respond = () => {};
    expect(await tab.tags.push('v2.0')).toBe(true);
    expect(refsOf(origin, 'refs/tags')).toBe('refs/tags/v2.0\n');
    expect(box.git(origin, ['rev-parse', 'v2.0'])).toBe(box.git(repo, ['rev-parse', 'v2.0']));
    expect(refsOf(origin, 'refs/heads')).toBe('refs/heads/main\n');

    expect(await tab.tags.deleteRemote('v2.0')).toBe(true);
    expect(refsOf(origin, 'refs/tags')).toBe('');
    expect(refsOf(repo, 'refs/tags')).toBe('refs/tags/other\nrefs/tags/v2.0\n');
    expect(questions.asked.map((q) => q.title)).toEqual(['New tag', 'Push tag v2.0', 'Delete tag v2.0 from a remote']);
    expect(existsSync(origin)).toBe(true);
  });
});
