import { describe, expect, it, vi } from 'vitest';
import { taskLinger } from '../app.svelte';
import { pathsPerCommand } from '../host';
import type { RepoTab } from '../repo-tab.svelte';
import type { CommitDetail, Overview, StatusEntry } from '../records';
import { actionHarness, toasted } from '../testing/action-harness';
import { overviewFixture, statusFixture } from '../testing/fake-host';
import { cancel } from '../testing/questions';

const entry = (path: string, code = 'M', old_path: string | null = null): StatusEntry => ({ path, code, old_path });
const detail = (message: string, parents: string[] = ['p1']): CommitDetail => ({
  hash: 'c0',
  parents,
  author: 'A',
  email: 'a@example.test',
  time: 0,
  message,
  files: [],
});

describe('runAll', () => {
  it('sends two full commands of staged paths and a part, advancing the bar by command', async () => {
    const h = await actionHarness();
    const files = Array.from({ length: 2 * pathsPerCommand + 50 }, (_, i) => entry(`f${i}.txt`));
    const refreshes = h.refreshes();
    expect(await h.tab.tree.stage(files)).toBe(true);
    expect(h.sent.map((s) => [s.args.length - 3, s.percent, s.label])).toEqual([
      [pathsPerCommand, 0, 'git add -A'],
      [pathsPerCommand, 33, 'git add -A'],
      [50, 66, 'git add -A'],
    ]);
    expect(h.refreshes()).toBe(refreshes + 1);
    // The default label does not linger.
    expect(h.app.task).toBeNull();
  });

  it('stops at the first failure, toasts it with the sign-in hint, and still refreshes', async () => {
    const h = await actionHarness();
    h.onGit = () => 'fatal: Authentication failed for https://example.test/r.git';
    const refreshes = h.refreshes();
    const ok = await h.tab.context.runAll([['fetch', 'origin'], ['fetch', 'backup']], 'Fetching');
    expect(ok).toBe(false);
    expect(h.vectors()).toEqual([['fetch', 'origin']]);
    expect(toasted(h.app)).toEqual([
      ['error', 'fatal: Authentication failed for https://example.test/r.git\n\nSign in to GitHub or add an SSH key in Settings.'],
    ]);
    expect(h.app.log.open).toBe(true);
    expect(h.refreshes()).toBe(refreshes + 1);
    expect(h.app.task).toBeNull();
  });

  it('shows progress lines, lingers with a given label, and toasts a failed refresh', async () => {
    vi.useFakeTimers();
    try {
      const h = await actionHarness();
      const seen: [string | undefined, number | null | undefined][] = [];
      h.onGit = (args) => {
        args.progress.onmessage('remote:   Counting objects: 12% (1/8)');
        seen.push([h.app.task?.detail, h.app.task?.percent]);
      };
      h.host.fail('status', 'fatal: index file corrupt');
      expect(await h.tab.context.run(['fetch', '--all', '--prune'], 'Fetching all remotes')).toBe(true);
      expect(seen).toEqual([['Counting objects: 12% (1/8)', 12]]);
      expect(h.app.task?.done).toBe(true);
      vi.advanceTimersByTime(taskLinger);
      expect(h.app.task).toBeNull();
      expect(toasted(h.app)).toEqual([['error', 'fatal: index file corrupt']]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('does nothing at all for no vectors', async () => {
    const h = await actionHarness();
    const refreshes = h.refreshes();
    expect(await h.tab.context.runAll([])).toBe(true);
    expect(await h.tab.tree.stage([])).toBe(true);
    expect([h.sent, h.refreshes(), h.app.task]).toEqual([[], refreshes, null]);
  });
});

// One action each: what it sends, on standard input, under which label.
describe('action vectors', () => {
  const patch = 'diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y\n';
  const H = 'c0ffee12deadbeef';
  it.each<[string, (tab: RepoTab) => Promise<unknown>, string[][], string | undefined, string]>([
    ['stage', (t) => t.tree.stage([entry('a.txt')]), [['add', '-A', '--', 'a.txt']], undefined, 'git add -A'],
    ['unstage', (t) => t.tree.unstage([entry('a.txt')]), [['reset', '-q', 'HEAD', '--', 'a.txt']], undefined, 'git reset -q HEAD'],
    ['stage hunk', (t) => t.tree.stageHunk(patch), [['apply', '--cached', '--recount', '-']], patch, 'git apply --cached --recount'],
    ['unstage hunk', (t) => t.tree.unstageHunk(patch), [['apply', '--cached', '--reverse', '--recount', '-']], patch, 'git apply --cached --reverse'],
    ['check out a commit', (t) => t.commits.checkout(H), [['checkout', H]], undefined, `git checkout ${H}`],
    ['cherry-pick', (t) => t.commits.cherryPick(H), [['cherry-pick', H]], undefined, `git cherry-pick ${H}`],
    ['revert a commit', (t) => t.commits.revert(H), [['revert', '--no-edit', H]], undefined, `git revert --no-edit ${H}`],
    ['soft reset', (t) => t.commits.reset(H, 'soft'), [['reset', '--soft', H]], undefined, `git reset --soft ${H}`],
    ['mixed reset', (t) => t.commits.reset(H, 'mixed'), [['reset', '--mixed', H]], undefined, `git reset --mixed ${H}`],
    ['enable LFS', (t) => t.lfs.install(), [['lfs', 'install', '--local']], undefined, 'Setting up Git LFS in this repository'],
    ['download LFS files', (t) => t.lfs.pull(), [['lfs', 'pull']], undefined, 'Downloading LFS files'],
    ['stop tracking an LFS pattern', (t) => t.lfs.untrack('*.psd'), [['lfs', 'untrack', '*.psd']], undefined, 'No longer tracking *.psd with Git LFS'],
    ['stop tracking an LFS pattern that looks like an option', (t) => t.lfs.untrack('-x'), [['lfs', 'untrack', '--', '-x']], undefined, 'No longer tracking -x with Git LFS'],
    [
      'take theirs, then stage',
      (t) => t.tree.resolveConflict(entry('a.txt', 'U'), 'theirs'),
      [['checkout', '--theirs', '--', 'a.txt'], ['add', '-A', '--', 'a.txt']],
      undefined,
      'git checkout --theirs',
    ],
  ])('%s', async (_, action, vectors, stdin, label) => {
    const h = await actionHarness();
    await action(h.tab);
    expect(h.vectors()).toEqual(vectors);
    // Patches go as bytes in the escaped form the diff came in.
    expect(h.sent[0].stdin ?? h.sent[0].stdinBytes).toBe(stdin);
    if (stdin?.startsWith('diff')) expect(h.sent[0].stdin).toBeUndefined();
    expect(h.sent[0].label).toBe(label);
    expect(h.questions.asked).toEqual([]);
  });

  it.each([
    ['applies', undefined, [['apply', '--check', '--reverse', '-'], ['add', '--intent-to-add', '--', 'n.txt'], ['apply', '--cached', '--recount', '-']]],
    [
      'fails and takes the intent to add back',
      'error: n.txt: patch does not apply',
      [['apply', '--check', '--reverse', '-'], ['add', '--intent-to-add', '--', 'n.txt'], ['apply', '--cached', '--recount', '-'], ['rm', '--cached', '-q', '-f', '--', 'n.txt']],
    ],
  ])('staging lines of an untracked file checks the shown diff first, then %s', async (_, failure, vectors) => {
    const h = await actionHarness();
    const diff = 'diff --git a/n.txt b/n.txt\nnew file mode 100644\n--- /dev/null\n+++ b/n.txt\n@@ -0,0 +1,2 @@\n+1\n+2\n';
    h.onGit = (args) => (failure && args.args.includes('--cached') && args.args[0] === 'apply' ? failure : undefined);
    expect(await h.tab.tree.stageHunk(patch, { diff, path: 'n.txt', untracked: true })).toBe(failure === undefined);
    expect(h.vectors()).toEqual(vectors);
    expect(h.sent.map((s) => s.stdinBytes)).toEqual([diff, undefined, patch, ...(failure ? [undefined] : [])]);
  });

  it('a check that fails stages nothing', async () => {
    const h = await actionHarness();
    h.onGit = () => 'error: patch failed: a:1\nerror: a: patch does not apply';
    expect(await h.tab.tree.stageHunk(patch, { diff: patch, path: 'a', untracked: false })).toBe(false);
    expect(h.vectors()).toEqual([['apply', '--check', '--reverse', '-']]);
    expect(toasted(h.app)).toEqual([['error', 'error: patch failed: a:1\nerror: a: patch does not apply']]);
  });

  it('does not stage a conflict side that failed', async () => {
    const h = await actionHarness();
    h.onGit = () => "error: path 'a.txt' does not have their version";
    expect(await h.tab.tree.resolveConflict(entry('a.txt', 'U'), 'theirs')).toBe(false);
    expect(h.vectors()).toEqual([['checkout', '--theirs', '--', 'a.txt']]);
  });
});

describe('revert', () => {
  it('asks once, naming the count, then deletes new files and restores modified ones', async () => {
    const h = await actionHarness();
    await h.tab.tree.revert([entry('a.txt', '?'), entry('b.txt')], false);
    expect(h.questions.asked).toEqual([
      { title: 'Revert changes', message: 'Changes in 2 files will be lost.', confirm: 'Revert', danger: true },
    ]);
    expect(h.vectors()).toEqual([
      ['clean', '-f', '--', 'a.txt'],
      ['restore', '--', 'b.txt'],
    ]);
    expect(h.sent[0].label).toBe('Reverting files (2)');
  });

  it('names the one file, and a staged rename goes back to its old name', async () => {
    const h = await actionHarness();
    await h.tab.tree.revert([entry('new.txt', 'R', 'old.txt')], true);
    expect(h.questions.asked[0].message).toBe('Changes in new.txt will be lost.');
    expect(h.vectors()).toEqual([
      ['rm', '-f', '--', 'new.txt'],
      ['restore', '--source=HEAD', '--staged', '--worktree', '--', 'old.txt'],
    ]);
  });

  it('sends nothing and does not refresh when cancelled', async () => {
    const h = await actionHarness();
    h.questions.respond = cancel;
    const refreshes = h.refreshes();
    expect(await h.tab.tree.revert([entry('b.txt')], false)).toBe(false);
    expect(await h.tab.tree.revertHunk('diff --git a/b.txt b/b.txt\n', 'b.txt')).toBe(false);
    expect([h.sent, h.refreshes()]).toEqual([[], refreshes]);
  });

  it('asks the same question before reverting a hunk, then applies it in reverse', async () => {
    const h = await actionHarness();
    const patch = 'diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y\n';
    expect(await h.tab.tree.revertHunk(patch, 'a')).toBe(true);
    expect(h.questions.asked).toEqual([
      { title: 'Revert changes', message: 'Changes in a will be lost.', confirm: 'Revert', danger: true },
    ]);
    expect(h.vectors()).toEqual([['apply', '--reverse', '--recount', '-']]);
    expect([h.sent[0].stdinBytes, h.sent[0].label]).toEqual([patch, 'git apply --reverse --recount']);
  });

  it('works without a commit: unstage and revert remove the files from the index', async () => {
    const h = await actionHarness({ overview: overviewFixture({ head_hash: null, branches: [] }) });
    await h.tab.tree.unstage([entry('a.txt', 'A')]);
    await h.tab.tree.revert([entry('a.txt', 'A'), entry('b.txt', 'A')], true);
    expect(h.vectors()).toEqual([
      ['rm', '--cached', '--', 'a.txt'],
      ['rm', '-f', '--', 'a.txt', 'b.txt'],
    ]);
  });
});

describe('ignore', () => {
  const status = statusFixture({
    staged: [entry('new.log', 'A'), entry('old.log')],
    unstaged: [entry('old.log'), entry('scratch.log', '?'), entry('src/a.ts')],
  });

  async function ignoring(ignored: string[]) {
    const h = await actionHarness({ status });
    h.host.answer('ignore_paths', () => ignored);
    h.tab.file = { path: 'old.log', staged: false, untracked: false, conflict: false };
    return h;
  }

  it('sends every changed path, untracks new files quietly and committed ones after asking', async () => {
    const h = await ignoring(['new.log', 'old.log', 'scratch.log']);
    await h.tab.tree.ignore(['*.log']);
    expect(h.host.argsOf('ignore_paths')).toEqual([
      { repo: '/w/repo', patterns: ['*.log'], paths: ['new.log', 'old.log', 'scratch.log', 'src/a.ts'] },
    ]);
    expect(h.questions.asked.map((q) => [q.title, q.confirm, q.danger])).toEqual([['Stop tracking files', 'Stop tracking', undefined]]);
    expect(h.questions.asked[0].message).toMatch(/^1 of these files are already in the repository/);
    expect(h.vectors()).toEqual([
      ['rm', '--cached', '-q', '-f', '--', 'new.log'],
      ['rm', '--cached', '-q', '-f', '--', 'old.log'],
    ]);
    expect(h.sent[0].label).toBe('Adding to .gitignore');
    expect(h.tab.file).toBeNull();
  });

  it('keeps committed files tracked when the question is cancelled', async () => {
    const h = await ignoring(['new.log', 'old.log']);
    h.questions.respond = cancel;
    await h.tab.tree.ignore(['*.log']);
    expect(h.vectors()).toEqual([['rm', '--cached', '-q', '-f', '--', 'new.log']]);
  });

  it('only refreshes for untracked files, or for a tracked one the user keeps', async () => {
    for (const [ignored, respond] of [[['scratch.log'], undefined], [['old.log'], cancel]] as const) {
      const h = await ignoring([...ignored]);
      if (respond) h.questions.respond = respond;
      const refreshes = h.refreshes();
      expect(await h.tab.tree.ignore(['*.log'])).toBe(true);
      expect([h.sent, h.refreshes(), h.questions.asked.length]).toEqual([[], refreshes + 1, respond ? 1 : 0]);
    }
  });

  it('toasts a failure of the host and stops', async () => {
    const h = await actionHarness({ status });
    h.host.fail('ignore_paths', 'Cannot write .gitignore: Permission denied');
    const refreshes = h.refreshes();
    expect(await h.tab.tree.ignore(['*.log'])).toBe(false);
    expect(toasted(h.app)).toEqual([['error', 'Cannot write .gitignore: Permission denied']]);
    expect([h.sent, h.refreshes()]).toEqual([[], refreshes]);
  });
});

describe('commit and amend', () => {
  it.each<[string, string, string, boolean, string[]]>([
    ['summary only', ' Fix the bug ', '', false, ['commit', '-m', 'Fix the bug']],
    ['a description of spaces is left out', 'Fix', '   \n ', false, ['commit', '-m', 'Fix']],
    ['summary and description', 'Fix', '\nLonger text.\n', false, ['commit', '-m', 'Fix', '-m', 'Longer text.']],
    ['amend', 'Fix', 'Body', true, ['commit', '--amend', '-m', 'Fix', '-m', 'Body']],
    ['a summary that looks like an option stays the message', '--amend', '', false, ['commit', '-m', '--amend']],
  ])('%s', async (_, summary, description, amend, vector) => {
    const h = await actionHarness();
    Object.assign(h.tab.draft, { summary, description, amend });
    h.tab.file = { path: 'a', staged: true, untracked: false, conflict: false };
    h.tab.draft.amended = amend ? { summary, description } : null;
    expect(await h.tab.commits.commit()).toBe(true);
    expect(h.vectors()).toEqual([vector]);
    expect(h.sent[0].label).toBe('Committing');
    expect([h.tab.draft.summary, h.tab.draft.description, h.tab.draft.amend, h.tab.draft.amended, h.tab.file]).toEqual(['', '', false, null, null]);
  });

  it('keeps the message when the commit fails', async () => {
    const h = await actionHarness();
    h.onGit = () => 'nothing to commit, working tree clean';
    Object.assign(h.tab.draft, { summary: 'Fix', description: 'Body', amend: true });
    expect(await h.tab.commits.commit()).toBe(false);
    expect([h.tab.draft.summary, h.tab.draft.description, h.tab.draft.amend]).toEqual(['Fix', 'Body', true]);
  });

  it('fills an empty box with the last message and takes an untouched one back', async () => {
    const h = await actionHarness();
    h.host.answer('commit_show', () => detail('  Subject line\n\nFirst para.\nSecond line.\n'));
    await h.tab.commits.toggleAmend(true);
    expect(h.host.argsOf('commit_show')).toEqual([{ repo: '/w/repo', hash: 'c0' }]);
    expect([h.tab.draft.amend, h.tab.draft.summary, h.tab.draft.description]).toEqual([true, 'Subject line', 'First para.\nSecond line.']);
    await h.tab.commits.toggleAmend(false);
    expect([h.tab.draft.amend, h.tab.draft.summary, h.tab.draft.description, h.tab.draft.amended]).toEqual([false, '', '', null]);
  });

  it('keeps an edited or already written message', async () => {
    const h = await actionHarness();
    h.host.answer('commit_show', () => detail('Subject'));
    await h.tab.commits.toggleAmend(true);
    h.tab.draft.summary = 'Subject, edited';
    await h.tab.commits.toggleAmend(false);
    expect(h.tab.draft.summary).toBe('Subject, edited');
    await h.tab.commits.toggleAmend(true);
    expect(h.host.argsOf('commit_show')).toHaveLength(1);
    expect(h.tab.draft.summary).toBe('Subject, edited');
  });

  it('toasts a failed read of the last commit and stays on', async () => {
    const h = await actionHarness();
    h.host.fail('commit_show', 'Cannot read the commit');
    await h.tab.commits.toggleAmend(true);
    expect([h.tab.draft.amend, toasted(h.app)]).toEqual([true, [['error', 'Cannot read the commit']]]);
  });
});

describe('undoCommit', () => {
  const tracking = (ahead: number): Partial<Overview> => ({
    remotes: ['origin'],
    branches: [{ name: 'main', upstream: 'origin/main', ahead, behind: 0, hash: 'c0', current: true, elsewhere: false }],
  });

  it('undoes an unpushed commit without asking and puts its message in the box', async () => {
    const h = await actionHarness({ overview: overviewFixture(tracking(1)) });
    h.host.answer('commit_show', () => detail('Subject\n\nBody'));
    h.tab.draft.amend = true;
    expect(await h.tab.commits.undo()).toBe(true);
    expect(h.questions.asked).toEqual([]);
    expect(h.vectors()).toEqual([['reset', '--soft', 'HEAD~1']]);
    expect(h.sent[0].label).toBe('Undoing the commit');
    expect([h.tab.draft.summary, h.tab.draft.description, h.tab.draft.amend, h.tab.view]).toEqual(['Subject', 'Body', false, 'changes']);
  });

  it('asks before undoing a pushed commit, and does nothing on cancel', async () => {
    const h = await actionHarness({ overview: overviewFixture(tracking(0)) });
    h.host.answer('commit_show', () => detail('Subject'));
    h.questions.respond = cancel;
    h.tab.draft.summary = 'mine';
    expect(await h.tab.commits.undo()).toBe(false);
    expect(h.questions.asked.map((q) => [q.title, q.message, q.danger])).toEqual([
      ['Undo a pushed commit', 'This commit is already on origin/main. After undoing it, pushing again will need a force push.', true],
    ]);
    expect(h.sent).toEqual([]);
    h.questions.respond = () => {};
    expect(await h.tab.commits.undo()).toBe(true);
    expect([h.vectors(), h.tab.draft.summary]).toEqual([[['reset', '--soft', 'HEAD~1']], 'mine']);
  });

  it.each([
    ['a merge commit', ['p1', 'p2'], 'A merge commit cannot be undone this way'],
    ['the first commit', [], 'The first commit of a repository cannot be undone'],
  ])('refuses %s', async (_, parents, text) => {
    const h = await actionHarness();
    h.host.answer('commit_show', () => detail('Merge', parents));
    expect(await h.tab.commits.undo()).toBe(false);
    expect([h.sent, toasted(h.app)]).toEqual([[], [['error', text]]]);
  });

  it('does nothing in a repository without commits', async () => {
    const h = await actionHarness({ overview: overviewFixture({ head_hash: null, branches: [] }) });
    expect(await h.tab.commits.undo()).toBe(false);
    expect(h.host.argsOf('commit_show')).toEqual([]);
  });
});

describe('operations in progress', () => {
  it.each<[string, 'merge' | 'rebase' | 'cherry-pick' | 'revert', string, string[], string]>([
    ['merge with a written summary commits it', 'merge', 'Merge feature', ['commit', '-m', 'Merge feature'], 'Committing'],
    ['merge with an empty summary uses the prepared message', 'merge', ' ', ['commit', '--no-edit'], 'git commit --no-edit'],
    ['rebase', 'rebase', 'ignored', ['rebase', '--continue'], 'git rebase --continue'],
    ['cherry-pick', 'cherry-pick', '', ['cherry-pick', '--continue'], 'git cherry-pick --continue'],
    ['revert', 'revert', '', ['revert', '--continue'], 'git revert --continue'],
  ])('continue: %s', async (_, state, summary, vector, label) => {
    const h = await actionHarness({ status: statusFixture({ state }) });
    h.tab.draft.summary = summary;
    await h.tab.commits.continueOperation();
    expect(h.vectors()).toEqual([vector]);
    expect(h.sent[0].label).toBe(label);
  });

  it('aborts the operation in progress, and does nothing without one', async () => {
    const h = await actionHarness({ status: statusFixture({ state: 'rebase' }) });
    await h.tab.commits.abortOperation();
    h.repo.status = statusFixture();
    await h.tab.refresh();
    await h.tab.commits.abortOperation();
    await h.tab.commits.continueOperation();
    expect(h.vectors()).toEqual([['rebase', '--abort']]);
  });
});

describe('reset and LFS questions', () => {
  it('asks before a hard reset, naming the short hash', async () => {
    const h = await actionHarness();
    h.questions.respond = cancel;
    await h.tab.commits.reset('0123456789abcdef', 'hard');
    expect(h.sent).toEqual([]);
    expect(h.questions.asked).toEqual([
      {
        title: 'Hard reset',
        message: 'All uncommitted changes will be lost and the branch will move to 01234567.',
        confirm: 'Reset',
        danger: true,
      },
    ]);
    h.questions.respond = () => {};
    await h.tab.commits.reset('0123456789abcdef', 'hard');
    expect(h.vectors()).toEqual([['reset', '--hard', '0123456789abcdef']]);
  });

  it('tracks the pattern typed into the LFS question, and nothing for an empty one', async () => {
    const h = await actionHarness();
    await h.tab.lfs.track();
    h.questions.respond = (_, a) => ({ ...a, pattern: '*.psd' });
    await h.tab.lfs.track();
    expect(h.questions.asked[0]).toEqual({
      title: 'Track with LFS',
      fields: [{ key: 'pattern', label: 'Pattern, for example *.psd' }],
      confirm: 'Add',
    });
    expect(h.vectors()).toEqual([['lfs', 'track', '*.psd']]);
    expect(h.sent[0].label).toBe('Tracking *.psd with Git LFS');
  });
});
