// Editing the current branch's history: the edit dialog, the one-step edits of the commit menu and
// "Fixup into…" of the changes view. Each is one `rebase_interactive` run over a short range; a stop
// shows the operation banner in the changes view.

import type { DialogQuestion, MenuItem } from '../app.svelte';
import { applyProgress, errorText } from '../host';
import {
  buildPlan,
  dropRows,
  fixupRows,
  initialRows,
  rewordRows,
  rewritesPushed,
  squashIntoParentRows,
  swapRows,
  type EditRow,
  type HistoryRange,
} from '../history-edit';
import type { RepoTab } from '../repo-tab.svelte';
import { translate, type StringKey } from '../../strings';
import { answerText } from './answers';
import { pushVector } from './remotes';

/** The edit dialog of one tab, with the rows it opens with. */
export interface EditHistoryRequest {
  repo: RepoTab;
  range: HistoryRange;
  rows: EditRow[];
}

/** Why history cannot be edited now (a detached HEAD, an operation in progress), or null. */
export function editBlocker(tab: RepoTab): StringKey | null {
  if (!tab.currentBranch) return 'edit.detached';
  if (tab.status.state !== null) return 'edit.busy';
  return null;
}

async function loadRange(tab: RepoTab, from: string): Promise<HistoryRange | null> {
  try {
    return await tab.app.host.historyRange(tab.path, from);
  } catch (error) {
    tab.app.toast(errorText(error));
    return null;
  }
}

/** Opens the edit dialog on the commits from `hash` to HEAD. */
export async function openEditHistory(tab: RepoTab, hash: string, rows = initialRows): Promise<boolean> {
  const range = await loadRange(tab, hash);
  if (!range) return false;
  tab.app.editHistory = { repo: tab, range, rows: rows(range) };
  return true;
}

function forcePushQuestion(upstream: string): DialogQuestion {
  return {
    title: translate('edit.forceTitle'),
    message: translate('edit.forceMessage', { upstream }),
    confirm: translate('edit.forcePush'),
    danger: true,
  };
}

/**
 * Runs the rows as one rebase (with the local changes stashed around it when there are any). After
 * a stop the changes view shows the banner; after rewriting pushed commits a force push is offered.
 */
export async function runEdit(tab: RepoTab, range: HistoryRange, rows: readonly EditRow[]): Promise<boolean> {
  const app = tab.app;
  const plan = buildPlan(rows, range);
  const pushed = rewritesPushed(rows, range);
  const branch = tab.currentBranch;
  let stopped = false;
  try {
    const result = await app.track(translate('busy.editHistory'), true, (task) =>
      app.host.rebaseInteractive(tab.path, plan, tab.changeCount > 0, (line) => applyProgress(task, line)),
    );
    stopped = result.stopped;
  } catch (error) {
    app.toast(errorText(error));
    await tab.refreshOrToast();
    return false;
  }
  await tab.refreshOrToast();
  if (stopped) {
    tab.view = 'changes';
    app.toast(translate('edit.stopped'), 'info');
    return true;
  }
  const target = branch ? tab.remoteRef(branch.upstream) : null;
  if (pushed && branch && target && (await app.ask(forcePushQuestion(branch.upstream)))) {
    await tab.run(
      pushVector({ branch: branch.name, target, setUpstream: false, tags: false, force: true }),
      translate('busy.pushTo', { branch: branch.name, target: branch.upstream }),
    );
  }
  return true;
}

async function oneStep(tab: RepoTab, from: string | undefined, rows: (range: HistoryRange) => EditRow[]): Promise<boolean> {
  if (!from) return false;
  const range = await loadRange(tab, from);
  if (!range) return false;
  if (range.commits.length < 2 && rows !== dropRows) return false;
  return runEdit(tab, range, rows(range));
}

const parentOf = (tab: RepoTab, hash: string) => tab.commits.find((c) => c.hash === hash)?.parents[0];

export function dropCommit(tab: RepoTab, hash: string): Promise<boolean> {
  return tab.app
    .ask({
      title: translate('edit.dropTitle'),
      message: translate('edit.dropMessage', { hash: hash.slice(0, 8) }),
      confirm: translate('edit.drop'),
      danger: true,
    })
    .then((answers) => (answers ? oneStep(tab, hash, dropRows) : false));
}

/** Whether the commit is on the first-parent line of HEAD among the loaded commits. */
export function onCurrentBranch(tab: RepoTab, hash: string): boolean {
  const byHash = new Map(tab.commits.map((c) => [c.hash, c]));
  let at = tab.overview?.head_hash ? byHash.get(tab.overview.head_hash) : undefined;
  while (at) {
    if (at.hash === hash) return true;
    at = at.parents[0] ? byHash.get(at.parents[0]) : undefined;
  }
  return false;
}

/** The commit-menu items of history editing; disabled with the reason as the tooltip. */
export function historyEditItems(tab: RepoTab, hash: string): MenuItem[] {
  const blocker = editBlocker(tab) ?? (onCurrentBranch(tab, hash) ? null : 'edit.notOnBranch');
  const head = tab.overview?.head_hash === hash;
  const parent = parentOf(tab, hash);
  const reason = (own: StringKey | null) => {
    const key = blocker ?? own;
    return key ? { disabled: true, title: translate(key) } : {};
  };
  return [
    { label: translate('edit.menu'), divider: true, action: () => openEditHistory(tab, hash), ...reason(null) },
    { label: translate('edit.reword'), action: () => openEditHistory(tab, hash, rewordRows), ...reason(null) },
    {
      label: translate('edit.squashParent'),
      action: () => oneStep(tab, parent, squashIntoParentRows),
      ...reason(parent ? null : 'edit.root'),
    },
    { label: translate('edit.moveUp'), action: () => oneStep(tab, hash, swapRows), ...reason(head ? 'edit.notHead' : null) },
    {
      label: translate('edit.moveDown'),
      action: () => oneStep(tab, parent, swapRows),
      ...reason(parent ? null : 'edit.root'),
    },
    { label: translate('edit.drop'), danger: true, action: () => dropCommit(tab, hash), ...reason(null) },
  ];
}

/** The commits "Fixup into…" offers: the current branch's first-parent line, newest first. */
export function fixupCandidates(tab: RepoTab, limit = 50): string[] {
  const byHash = new Map(tab.commits.map((c) => [c.hash, c]));
  const out: string[] = [];
  let at = tab.overview?.head_hash ? byHash.get(tab.overview.head_hash) : undefined;
  while (at && out.length < limit && at.parents.length <= 1) {
    out.push(`${at.hash.slice(0, 8)} ${at.subject}`);
    at = at.parents[0] ? byHash.get(at.parents[0]) : undefined;
  }
  return out;
}

/** Why "Fixup into…" cannot run now, or null. */
export function fixupBlockerOf(tab: RepoTab): StringKey | null {
  return editBlocker(tab) ?? (tab.status.staged.length === 0 ? 'edit.fixupNothing' : null);
}

/** Commits the staged changes as a fixup of a chosen older commit and folds it in. */
export async function fixupInto(tab: RepoTab): Promise<boolean> {
  const app = tab.app;
  const blocker = fixupBlockerOf(tab);
  if (blocker) {
    app.toast(translate(blocker), 'info');
    return false;
  }
  const options = fixupCandidates(tab);
  if (options.length === 0) return false;
  const answers = await app.ask({
    title: translate('edit.fixupTitle'),
    fields: [{ key: 'commit', label: translate('edit.fixupTarget'), type: 'select', options, value: options[0] }],
    confirm: translate('edit.fixup'),
  });
  if (!answers) return false;
  const short = answerText(answers, 'commit').split(' ')[0];
  const target = tab.commits.find((c) => c.hash.startsWith(short))?.hash;
  if (!target) return false;
  if (!(await tab.run(['commit', `--fixup=${target}`], translate('busy.commit')))) return false;
  return oneStep(tab, target, fixupRows);
}
