// Keyboard movement in lists whose rows are selected (`role="listbox"`): Up/Down one row, Page
// Up/Down one page, Home/End to the ends, no wrapping round. Virtual lists render only some rows, so
// each row carries its position and the list's size for screen readers.

/** The row index a key moves to from `index` in a list of `count` rows, or null for other keys. */
export function listboxMove(key: string, index: number, count: number, page = 10): number | null {
  if (count <= 0) return null;
  const last = count - 1;
  // Nothing selected yet: End goes to the last row, every other movement key to the first.
  if (index < 0 || index > last) {
    if (key === 'End') return last;
    return ['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home'].includes(key) ? 0 : null;
  }
  switch (key) {
    case 'ArrowUp':
      return Math.max(0, index - 1);
    case 'ArrowDown':
      return Math.min(last, index + 1);
    case 'PageUp':
      return Math.max(0, index - Math.max(1, page));
    case 'PageDown':
      return Math.min(last, index + Math.max(1, page));
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}

/** The attributes of row `index` of `count`: its role and position ("3 of 2000"). */
export function optionAttributes(index: number, count: number, selected: boolean) {
  return { role: 'option', 'aria-selected': selected, 'aria-posinset': index + 1, 'aria-setsize': count } as const;
}

/** A row's element id inside the list `listId`, for `aria-activedescendant`. */
export function optionId(listId: string, index: number): string {
  return `${listId}-row-${index}`;
}

/**
 * The scroll offset that brings row `index` (rows `rowHeight` high) fully into a viewport of
 * `height` now scrolled to `scrollTop`; the same offset when it is already visible. `listTop` is
 * where the rows start inside the scrolled content, for lists that share it with other parts.
 */
export function scrollToRow(index: number, rowHeight: number, scrollTop: number, height: number, listTop = 0): number {
  const top = listTop + index * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + height) return Math.max(0, top + rowHeight - height);
  return scrollTop;
}

export interface ListboxOptions {
  /** How many rows the list has now. */
  count(): number;
  /** The selected (or focused) row, -1 for none. */
  index(): number;
  /** Called with the row a key moved to and the key event (Shift may extend a range). */
  move(index: number, event: KeyboardEvent): void;
  /** Rows per Page Up / Page Down; 10 when absent. */
  page?(): number;
  /** Enter on the list (opens or runs the row). */
  activate?(index: number, event: KeyboardEvent): void;
}

/**
 * An attachment for the focusable list element: `<div role="listbox" tabindex="0" {@attach
 * listbox({...})}>`. Keys pressed on a row's own controls (text fields) are left alone.
 */
export function listbox(options: ListboxOptions) {
  return (node: HTMLElement) => {
    const onkeydown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || isTextField(event.target)) return;
      const index = options.index();
      if (event.key === 'Enter' && options.activate && index >= 0) {
        event.preventDefault();
        options.activate(index, event);
        return;
      }
      if (event.ctrlKey || event.metaKey) return;
      const next = listboxMove(event.key, index, options.count(), options.page?.() ?? 10);
      if (next === null) return;
      event.preventDefault();
      if (next !== index) options.move(next, event);
    };
    node.addEventListener('keydown', onkeydown);
    return () => node.removeEventListener('keydown', onkeydown);
  };
}

/** An element that takes typed text, where letter and arrow keys belong to the field. */
export function isTextField(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== 'string') return false;
  if (element.isContentEditable) return true;
  const tag = element.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag !== 'input') return false;
  const type = (element as HTMLInputElement).type;
  return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(type);
}
