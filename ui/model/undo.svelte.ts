// The undo history of one tab's repository: what Undo and Redo take back, restoring any earlier
// point, and the lost work the recover dialog offers. The list lives in the repository itself, so
// every tab of it shares one history.

import { errorText } from './host';
import { translate } from '../strings';
import type { ActionContext } from './types';
import type { HostClient } from './host';
import { listed, pruneDue, undoStacks, type RecoverList, type RestoreOutcome, type SnapshotOp } from './undo';

/** What the undo model needs of its tab. */
export interface UndoTab {
  readonly path: string;
  readonly context: ActionContext;
  readonly host: HostClient;
  warn(text: string): void;
}

export class UndoModel {
  readonly #tab: UndoTab;
  /** Every operation kept, newest first. */
  ops = $state.raw<SnapshotOp[]>([]);
  historyOpen = $state(false);
  recoverOpen = $state(false);
  readonly stacks = $derived(undoStacks(this.ops));

  constructor(tab: UndoTab) {
    this.#tab = tab;
  }

  /**
   * Reads the list again; a failure is only logged (undo then offers nothing new). When operations
   * are due to go, the host prunes them in the background and the list is read once more after.
   */
  async load(): Promise<void> {
    try {
      this.ops = await this.#tab.host.snapshotList(this.#tab.path);
    } catch (error) {
      this.#tab.warn(errorText(error));
      return;
    }
    if (this.#pruning || !pruneDue(this.ops, Date.now() / 1000)) return;
    this.#pruning = this.#tab.host
      .snapshotPrune(this.#tab.path)
      .then(
        () => this.load(),
        (error: unknown) => this.#tab.warn(errorText(error)),
      )
      .finally(() => {
        this.#pruning = null;
      });
  }

  /** The running prune, if any; tests wait for it. */
  #pruning: Promise<void> | null = null;
  get pruning(): Promise<void> | null {
    return this.#pruning;
  }

  undo(): Promise<boolean> {
    const op = this.stacks.undo;
    if (!op) return Promise.resolve(false);
    return this.#restore(op.id, 'undo', op.label, op.id, translate('undo.done', { name: op.label }));
  }

  redo(): Promise<boolean> {
    const op = this.stacks.redo;
    if (!op) return Promise.resolve(false);
    return this.#restore(op.id, 'redo', op.label, op.id, translate('undo.redone', { name: op.label }));
  }

  /** Brings back the state from before `op` (and so before everything after it). */
  restore(op: SnapshotOp): Promise<boolean> {
    const label = translate('undo.restoreLabel', { name: op.label });
    return this.#restore(op.id, 'restore', label, '', translate('undo.restored', { name: op.label }));
  }

  recoverList(): Promise<RecoverList> {
    return this.#tab.host.recoverList(this.#tab.path);
  }

  async #restore(target: string, kind: string, label: string, of: string, done: string): Promise<boolean> {
    const { context, host, path } = this.#tab;
    const run = (force: boolean) =>
      context.track(translate('undo.busy'), () => host.snapshotRestore(path, target, kind, label, of, force));
    let outcome: RestoreOutcome;
    try {
      outcome = await run(false);
      if (!outcome.restored) {
        const { shown, more } = listed(outcome.overwritten);
        const lines = shown.join('\n') + (more > 0 ? `\n${translate('undo.more', { n: String(more) })}` : '');
        const answer = await context.ask({
          title: translate('undo.outsideTitle'),
          message: `${translate('undo.outsideMessage')}\n\n${lines}`,
          confirm: translate('undo.overwrite'),
          danger: true,
        });
        if (!answer) return false;
        outcome = await run(true);
      }
    } catch (error) {
      context.toast(errorText(error));
      await context.refresh();
      await this.load();
      return false;
    }
    context.toast(done, 'info');
    await context.refresh();
    await this.load();
    return outcome.restored;
  }
}
