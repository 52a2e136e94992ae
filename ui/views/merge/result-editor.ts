// The editable result of the merge editor: CodeMirror with line numbers, undo, and each conflict's
// lines marked. Only "\n" splits lines, so a CR stays in its line and CR LF files keep their bytes.

import { EditorState, Prec, RangeSetBuilder, StateEffect, StateField, type Text } from '@codemirror/state';
import { Decoration, EditorView, drawSelection, keymap, lineNumbers, type DecorationSet } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import type { TextChange } from '../../model/merge-session.svelte';

/** A conflict's range in the result and whether it is settled. */
export interface MarkedRange {
  from: number;
  to: number;
  resolved: boolean;
}

const setRanges = StateEffect.define<MarkedRange[]>();

function decorate(ranges: readonly MarkedRange[], doc: Text): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const sorted = [...ranges].sort((a, b) => a.from - b.from);
  let next = 0; // first position not yet decorated, so overlapping ranges add each line once
  for (const r of sorted) {
    if (r.to <= r.from || r.from > doc.length) continue;
    const mark = Decoration.line({ class: r.resolved ? 'cm-merge-resolved' : 'cm-merge-conflict' });
    const last = doc.lineAt(Math.min(doc.length, r.to - 1)).number;
    for (let n = doc.lineAt(Math.max(r.from, next)).number; n <= last; n++) {
      const line = doc.line(n);
      if (line.from < next) continue;
      builder.add(line.from, line.from, mark);
      next = line.to + 1;
    }
  }
  return builder.finish();
}

const ranges = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(deco, tr) {
    for (const effect of tr.effects) if (effect.is(setRanges)) return decorate(effect.value, tr.state.doc);
    return deco.map(tr.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});

const theme = EditorView.theme({
  '&': { height: '100%', backgroundColor: 'var(--card)', color: 'var(--text)', fontSize: '12px' },
  '&.cm-focused': { outline: '2px solid var(--accent)', outlineOffset: '-2px' },
  '.cm-scroller': { fontFamily: 'var(--mono)', lineHeight: '1.6' },
  '.cm-content': { caretColor: 'var(--text)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--text)' },
  '.cm-gutters': { backgroundColor: 'var(--bg)', color: 'var(--text-3)', border: 'none', borderRight: '1px solid var(--line)' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground': {
    backgroundColor: 'color-mix(in srgb, var(--accent) 28%, transparent)',
  },
  '.cm-merge-conflict': { backgroundColor: 'color-mix(in srgb, var(--warn) 16%, transparent)' },
  '.cm-merge-resolved': { backgroundColor: 'color-mix(in srgb, var(--pos) 11%, transparent)' },
});

export interface ResultEditorOptions {
  parent: HTMLElement;
  doc: string;
  /** The accessible name of the text area. */
  label: string;
  /** Every change to the text, in the coordinates before it. */
  onchange(changes: TextChange[]): void;
  /** F7 and the other conflict keys while the editor has the focus. */
  onstep(step: 1 | -1): void;
}

export class ResultEditor {
  readonly view: EditorView;

  constructor(options: ResultEditorOptions) {
    const step = (by: 1 | -1) => () => {
      options.onstep(by);
      return true;
    };
    this.view = new EditorView({
      parent: options.parent,
      state: EditorState.create({
        doc: options.doc,
        extensions: [
          EditorState.lineSeparator.of('\n'),
          lineNumbers(),
          history(),
          drawSelection(),
          Prec.highest(
            keymap.of([
              { key: 'F7', run: step(1), shift: step(-1) },
              { key: 'Alt-ArrowDown', run: step(1) },
              { key: 'Alt-ArrowUp', run: step(-1) },
            ]),
          ),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          EditorView.contentAttributes.of({ 'aria-label': options.label, 'aria-multiline': 'true' }),
          ranges,
          theme,
          EditorView.updateListener.of((update) => {
            if (!update.docChanged) return;
            const changes: TextChange[] = [];
            update.changes.iterChanges((from, to, _fromB, _toB, inserted) => changes.push({ from, to, insert: inserted.toString() }));
            options.onchange(changes);
          }),
        ],
      }),
    });
  }

  /** Replaces a range (a choice's text), as one undoable step, and puts the cursor at its start. */
  apply(change: TextChange): void {
    this.view.dispatch({ changes: change, selection: { anchor: change.from }, scrollIntoView: true, userEvent: 'input.merge' });
  }

  mark(marked: MarkedRange[]): void {
    this.view.dispatch({ effects: setRanges.of(marked) });
  }

  /** Puts the cursor at `pos` and scrolls it to the middle. */
  reveal(pos: number): void {
    const at = Math.min(pos, this.view.state.doc.length);
    this.view.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'center' }) });
  }

  get focused(): boolean {
    return this.view.hasFocus;
  }

  destroy(): void {
    this.view.destroy();
  }
}
