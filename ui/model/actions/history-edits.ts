// Editing the current branch's history: the edit dialog, the one-step edits of the commit menu and
// "Fixup into…" of the changes view. Each is one `rebase_interactive` run over a short range; a stop
// shows the operation banner in the changes view.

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
import { remoteRef } from '../refs';
import type { ActionContext, DialogQuestion, MenuItem } from '../types';
import { translate, type StringKey } from '../../strings';
import { answerText } from './answers';
import { currentBranch } from './branches';
import { pushVector } from './remotes';

function forcePushQuestion(upstream: string): DialogQuestion {
  return {
    title: translate('edit.forceTitle'),
    message: translate('edit.forceMessage', { upstream }),
    confirm: translate('edit.forcePush'),
    danger: true,
  };
}

function dropQuestion(hash: string): DialogQuestion {
  return {
    title: translate('edit.dropTitle'),
    message: translate('edit.dropMessage', { hash: hash.slice(0, 8) }),
    confirm: translate('edit.drop'),
    danger: true,
  };
}

/** The edit dialog, the commit menu's one-step edits and "Fixup into…". */
export class HistoryEdits {
  readonly #tab: ActionContext;

  constructor(tab: ActionContext) {
    this.#tab = tab;
  }

  /** Why history cannot be edited now (a detached HEAD, an operation in progress), or null. */
  blocker(): StringKey | null {
    if (!currentBranch(this.#tab.overview)) return 'edit.detached';
    if (this.#tab.status.state !== null) return 'edit.busy';
    return null;
  }

  async #range(from: string): Promise<HistoryRange | null> {
    const tab = this.#tab;
    try {
      return await tab.host.historyRange(tab.path, from);
    } catch (error) {
      tab.toast(errorText(error));
      return null;
    }
  }

  /** Opens the edit dialog on the commits from `hash` to HEAD. */
  async open(hash: string, rows = initialRows): Promise<boolean> {
    const range = await this.#range(hash);
    if (!range) return false;
    this.#tab.editHistory({
      branch: currentBranch(this.#tab.overview)?.name ?? 'HEAD',
      range,
      rows: rows(range),
      start: (chosen) => this.run(range, chosen),
    });
    return true;
  }

  /**
   * Runs the rows as one rebase (with the local changes stashed around it when there are any). After
   * a stop the changes view shows the banner; after rewriting pushed commits a force push is offered.
   */
  async run(range: HistoryRange, rows: readonly EditRow[]): Promise<boolean> {
    const tab = this.#tab;
    const plan = buildPlan(rows, range);
    const pushed = rewritesPushed(rows, range);
    const branch = currentBranch(tab.overview);
    const { staged, unstaged, conflicted } = tab.status;
    const dirty = staged.length + unstaged.length + conflicted.length > 0;
    let stopped = false;
    try {
      const label = translate('busy.editHistoryOf', { branch: branch?.name ?? 'HEAD' });
      const result = await tab.undoable(label, () =>
        tab.track(translate('busy.editHistory'), (task) =>
          tab.host.rebaseInteractive(tab.path, plan, dirty, (line) => applyProgress(task, line)),
        ),
      );
      stopped = result.stopped;
    } catch (error) {
      tab.toast(errorText(error));
      await tab.refresh();
      return false;
    }
    await tab.refresh();
    if (stopped) {
      tab.show('changes');
      tab.toast(translate('edit.stopped'), 'info');
      return true;
    }
    const target = branch ? remoteRef(branch.upstream, tab.overview?.remotes ?? []) : null;
    if (pushed && branch && target && (await tab.ask(forcePushQuestion(branch.upstream)))) {
      await tab.run(
        pushVector({ branch: branch.name, target, setUpstream: false, tags: false, force: true }),
        translate('busy.pushTo', { branch: branch.name, target: branch.upstream }),
      );
    }
    return true;
  }

  async #oneStep(from: string | undefined, rows: (range: HistoryRange) => EditRow[]): Promise<boolean> {
    if (!from) return false;
    const range = await this.#range(from);
    if (!range) return false;
    if (range.commits.length < 2 && rows !== dropRows) return false;
    return this.run(range, rows(range));
  }

  #parentOf(hash: string): string | undefined {
    return this.#tab.log.find((c) => c.hash === hash)?.parents[0];
  }

  /** HEAD's first-parent line among the loaded commits, newest first, while no merge is met. */
  #line(limit: number, stopAtMerge: boolean) {
    const byHash = new Map(this.#tab.log.map((c) => [c.hash, c]));
    const head = this.#tab.overview?.head_hash;
    const out = [];
    let at = head ? byHash.get(head) : undefined;
    while (at && out.length < limit && !(stopAtMerge && at.parents.length > 1)) {
      out.push(at);
      at = at.parents[0] ? byHash.get(at.parents[0]) : undefined;
    }
    return out;
  }

  async drop(hash: string): Promise<boolean> {
    if (!(await this.#tab.ask(dropQuestion(hash)))) return false;
    return this.#oneStep(hash, dropRows);
  }

  /** Whether the commit is on the first-parent line of HEAD among the loaded commits. */
  onCurrentBranch(hash: string): boolean {
    return this.#line(Infinity, false).some((c) => c.hash === hash);
  }

  /** The commit-menu items of history editing; disabled with the reason as the tooltip. */
  menuItems(hash: string): MenuItem[] {
    const blocker = this.blocker() ?? (this.onCurrentBranch(hash) ? null : 'edit.notOnBranch');
    const head = this.#tab.overview?.head_hash === hash;
    const parent = this.#parentOf(hash);
    const reason = (own: StringKey | null) => {
      const key = blocker ?? own;
      return key ? { disabled: true, title: translate(key) } : {};
    };
    return [
      { label: translate('edit.menu'), divider: true, action: () => this.open(hash), ...reason(null) },
      { label: translate('edit.reword'), action: () => this.open(hash, rewordRows), ...reason(null) },
      {
        label: translate('edit.squashParent'),
        action: () => this.#oneStep(parent, squashIntoParentRows),
        ...reason(parent ? null : 'edit.root'),
      },
      { label: translate('edit.moveUp'), action: () => this.#oneStep(hash, swapRows), ...reason(head ? 'edit.notHead' : null) },
      {
        label: translate('edit.moveDown'),
        action: () => this.#oneStep(parent, swapRows),
        ...reason(parent ? null : 'edit.root'),
      },
      { label: translate('edit.drop'), danger: true, action: () => this.drop(hash), ...reason(null) },
    ];
  }

  /** The commits "Fixup into…" offers: the current branch's first-parent line, newest first. */
  fixupCandidates(limit = 50): string[] {
    return this.#line(limit, true).map((c) => `${c.hash.slice(0, 8)} ${c.subject}`);
  }

  /** Why "Fixup into…" cannot run now, or null. */
  fixupBlocker(): StringKey | null {
    return this.blocker() ?? (this.#tab.status.staged.length === 0 ? 'edit.fixupNothing' : null);
  }

  /** Commits the staged changes as a fixup of a chosen older commit and folds it in. */
  async fixupInto(): Promise<boolean> {
    const tab = this.#tab;
    const blocker = this.fixupBlocker();
    if (blocker) {
      tab.toast(translate(blocker), 'info');
      return false;
    }
    const options = this.fixupCandidates();
    if (options.length === 0) return false;
    const answers = await tab.ask({
      title: translate('edit.fixupTitle'),
      fields: [{ key: 'commit', label: translate('edit.fixupTarget'), type: 'select', options, value: options[0] }],
      confirm: translate('edit.fixup'),
    });
    if (!answers) return false;
    const short = answerText(answers, 'commit').split(' ')[0];
    const target = tab.log.find((c) => c.hash.startsWith(short))?.hash;
    if (!target) return false;
    if (!(await tab.run(['commit', `--fixup=${target}`], translate('busy.commit')))) return false;
    return this.#oneStep(target, fixupRows);
  }
}
