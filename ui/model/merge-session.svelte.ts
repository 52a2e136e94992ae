// One open merge editor: the sides, the result text and where each conflict stands in it, which
// conflict is current, and saving the result as the resolved file.

import { translate } from '../strings';
import type { DialogQuestion } from './types';
import { errorText } from './host';
import { mergeBlocks } from './merge-blocks';
import {
  choiceText,
  decodeSides,
  encodeResult,
  hasMarkers,
  initialResult,
  lineEnding,
  mergeFallback,
  withFileEndings,
  type BlockChoice,
  type ConflictStages,
  type MergeFallback,
  type MergeSides,
  type PlacedConflict,
} from './merge-text';
import type { RepoTab } from './repo-tab.svelte';

/** One replacement in the result, in the coordinates of the text before it. */
export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

/**
 * Where `pos` lands after `changes` (sorted, not overlapping). A position inside a replaced range,
 * or at a pure insertion, goes to its start when `assoc` < 0 and to its end otherwise.
 */
export function mapPosition(pos: number, changes: readonly TextChange[], assoc: -1 | 1): number {
  let delta = 0;
  for (const c of changes) {
    const grown = c.insert.length - (c.to - c.from);
    if (pos < c.from || (pos === c.from && (c.from < c.to || assoc < 0))) break;
    if (pos > c.to || (pos === c.to && c.from < c.to)) {
      delta += grown;
      continue;
    }
    // Inside the replaced range, or at an insertion with assoc > 0.
    return assoc < 0 && c.from < c.to ? c.from + delta : c.from + delta + c.insert.length;
  }
  return pos + delta;
}

export function applyChanges(text: string, changes: readonly TextChange[]): string {
  let out = '';
  let at = 0;
  for (const c of changes) {
    out += text.slice(at, c.from) + c.insert;
    at = c.to;
  }
  return out + text.slice(at);
}

export function saveQuestion(left: number): DialogQuestion {
  return {
    title: translate('merge.saveTitle'),
    message: left > 0 ? translate('merge.saveUnresolved', { n: left }) : translate('merge.saveMarkers'),
    confirm: translate('merge.saveAnyway'),
    danger: true,
  };
}

export class MergeSession {
  readonly path: string;
  readonly fallback: MergeFallback;
  readonly sides: MergeSides;
  readonly eol: '\n' | '\r\n';
  /** The result as the editor holds it. */
  text = $state('');
  conflicts = $state.raw<PlacedConflict[]>([]);
  /** Index of the conflict the buttons and next / previous refer to. */
  current = $state(0);
  /** Conflicts whose range still holds a marker line. */
  readonly left = $derived(this.conflicts.filter((c) => hasMarkers(this.text.slice(c.from, c.to))).length);
  readonly initialText: string;

  constructor(path: string, stages: ConflictStages) {
    this.path = path;
    this.fallback = mergeFallback(stages);
    this.sides = decodeSides(stages);
    const { base, ours, theirs } = this.sides;
    this.eol = lineEnding(ours, theirs, base);
    const first = this.fallback ? { text: '', conflicts: [] } : initialResult(mergeBlocks(base, ours, theirs), this.eol);
    this.initialText = first.text;
    this.text = first.text;
    this.conflicts = first.conflicts;
  }

  resolved(index: number): boolean {
    const c = this.conflicts[index];
    return c !== undefined && !hasMarkers(this.text.slice(c.from, c.to));
  }

  /** The change that settles conflict `index` with `choice`; the editor applies it and reports it back through `edit`. */
  choiceChange(index: number, choice: BlockChoice): TextChange {
    const c = this.conflicts[index];
    return { from: c.from, to: c.to, insert: choiceText(c, choice, this.eol) };
  }

  /** The editor's changes: the text follows, and each conflict's range grows with text typed at its edges. */
  edit(changes: readonly TextChange[]): void {
    if (changes.length === 0) return;
    this.text = applyChanges(this.text, changes);
    this.conflicts = this.conflicts.map((c) => ({
      ...c,
      from: mapPosition(c.from, changes, -1),
      to: mapPosition(c.to, changes, 1),
    }));
  }

  next(step: 1 | -1): void {
    this.current = Math.max(0, Math.min(this.conflicts.length - 1, this.current + step));
  }

  /** The bytes to write, escaped; null when an 8-bit file's result holds a character beyond one byte. */
  output(): string | null {
    const { base, ours, theirs } = this.sides;
    return encodeResult(withFileEndings(this.text, [base, ours, theirs]), this.sides.eightBit);
  }

  /**
   * Asks first while conflicts or marker lines remain, then writes and stages the result. True
   * when the file was resolved.
   */
  async save(tab: RepoTab): Promise<boolean> {
    const app = tab.app;
    if ((this.left > 0 || hasMarkers(this.text)) && (await app.ask(saveQuestion(this.left))) === null) return false;
    const content = this.output();
    if (content === null) {
      app.toast(translate('merge.notEightBit'));
      return false;
    }
    let ok = true;
    try {
      // One of the tab's actions: a refresh meanwhile leaves the index to it.
      const label = translate('busy.resolve', { path: this.path });
      await tab.undoable(label, () => tab.context.track(label, () => app.host.resolveConflictWith(tab.path, this.path, content)));
    } catch (error) {
      ok = false;
      app.toast(errorText(error));
    }
    await tab.refreshOrToast();
    return ok;
  }
}
