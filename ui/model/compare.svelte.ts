// Comparing two commits, or a commit and the working tree: which rows of the history are picked,
// the files between the two sides, the one file shown, and swapping the sides.

import { Latest } from './latest.svelte';
import type { HostClient } from './host';
import type { CompareResult, StatusEntry } from './records';
import type { DialogQuestion } from './types';
import { translate } from '../strings';

/** The history's selection: the commit clicked and the one Ctrl+click added to it (at most two). */
export interface CommitSelection {
  selected: string | null;
  second: string | null;
}

/**
 * What Ctrl+click (or Space) on `hash` makes of the selection: with nothing selected it selects the
 * row; a selected row is let go (the other one stays); a third row replaces the second.
 */
export function toggleCommit({ selected, second }: CommitSelection, hash: string): CommitSelection {
  if (selected === null) return { selected: hash, second: null };
  if (hash === selected) return { selected: second, second: null };
  if (hash === second) return { selected, second: null };
  return { selected, second: hash };
}

/**
 * The two picked commits as the sides of a comparison: the older one (further down the list) first,
 * so the diff reads forward in time. Commits not in the list keep the order they were picked in.
 */
export function orderedSides(a: string, b: string, indexOf: (hash: string) => number): { from: string; to: string } {
  const [ia, ib] = [indexOf(a), indexOf(b)];
  if (ia >= 0 && ib >= 0 && ia < ib) return { from: b, to: a };
  return { from: a, to: b };
}

/** How a side is shown: a full hash shortened to 7, a name as it is; null is the working tree. */
export function sideName(side: string | null, workingTree: string): string {
  if (side === null) return workingTree;
  return /^[0-9a-f]{40}([0-9a-f]{24})?$/.test(side) ? side.slice(0, 7) : side;
}

/** "Compare with…": the other side, typed or picked from `refs`, starting at `suggested`. */
export function compareQuestion(name: string, suggested: string, refs: readonly string[]): DialogQuestion {
  return {
    title: translate('compare.askTitle', { name: sideName(name, '') }),
    fields: [{ key: 'other', label: translate('compare.other'), value: suggested, suggestions: refs.filter((r) => r !== name) }],
    confirm: translate('compare.confirm'),
  };
}

/** What the comparison needs of its tab. */
export interface CompareHost {
  readonly path: string;
  readonly host: HostClient;
  toast(text: string): void;
}

export class Comparison {
  /** The sides as they were named (a branch, a tag, a hash); null is the working tree. */
  from = $state<string | null>(null);
  to = $state<string | null>(null);
  /** The files between the two, with the sides fixed to hashes. */
  readonly files: Latest<CompareResult>;
  /** The file whose diff is shown. */
  selectedPath = $state<string | null>(null);

  readonly #tab: CompareHost;

  constructor(tab: CompareHost, from: string | null, to: string | null) {
    this.#tab = tab;
    this.from = from;
    this.to = to;
    this.files = new Latest<CompareResult>((text) => tab.toast(text));
  }

  /** The selected file's entry in the loaded list, or null. */
  get selectedFile(): StatusEntry | null {
    return this.files.value?.files.find((f) => f.path === this.selectedPath) ?? null;
  }

  /** Loads the list; the first file is selected unless the one selected before is still in it. */
  load(): Promise<void> {
    const { from, to } = this;
    return this.files.load(
      () => this.#tab.host.compareFiles(this.#tab.path, from, to),
      (result) => {
        if (!result.files.some((f) => f.path === this.selectedPath)) this.selectedPath = result.files[0]?.path ?? null;
      },
    );
  }

  /** Shows the comparison the other way round; the selected file stays where it is still listed. */
  swap(): Promise<void> {
    [this.from, this.to] = [this.to, this.from];
    // A renamed file is listed under its other name the other way round.
    const file = this.selectedFile;
    if (file?.old_path) this.selectedPath = file.old_path;
    return this.load();
  }

  /** The selected file's diff, between the hashes the list was made with. */
  fileDiff(file: StatusEntry): Promise<string> {
    const result = this.files.value;
    const from = result ? result.from : this.from;
    const to = result ? result.to : this.to;
    return this.#tab.host.compareFileDiff(this.#tab.path, from, to, file.path, file.old_path);
  }
}
