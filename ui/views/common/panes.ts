// Left and Right move the keyboard focus between the panes of a view (commit list → file list →
// diff); each pane is focused at its own focusable list or, failing that, itself.

import { isTextField } from './listbox';

/** The pane index Left or Right leads to from `index` of `count`, stopping at the ends; null for other keys. */
export function paneStep(key: string, index: number, count: number): number | null {
  if (index < 0 || count === 0) return null;
  if (key === 'ArrowLeft') return index > 0 ? index - 1 : null;
  if (key === 'ArrowRight') return index < count - 1 ? index + 1 : null;
  return null;
}

/**
 * An attachment for the element around a view's panes: `<div {@attach panes(() => [list, files,
 * diff])}>`. Panes that are not shown may be given as undefined; they are skipped.
 */
export function panes(list: () => (HTMLElement | null | undefined)[]) {
  return (node: HTMLElement) => {
    const onkeydown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      if (isTextField(event.target)) return;
      const shown = list().filter((p): p is HTMLElement => !!p);
      const from = shown.findIndex((p) => p.contains(event.target as Node));
      const to = paneStep(event.key, from, shown.length);
      if (to === null) return;
      const pane = shown[to];
      const target = pane.matches('[tabindex="0"]') ? pane : (pane.querySelector<HTMLElement>('[role="listbox"], [tabindex="0"]') ?? pane);
      event.preventDefault();
      target.focus();
    };
    node.addEventListener('keydown', onkeydown);
    return () => node.removeEventListener('keydown', onkeydown);
  };
}
