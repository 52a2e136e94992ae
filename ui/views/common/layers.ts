// The stack of things drawn above the page (dialogs, the context menu). Only the topmost one
// answers Escape and keeps the keyboard focus inside it; each gives the focus back where it was
// when it goes.

export interface Layer {
  /** The element focus is kept inside (set once it is mounted). */
  element?: HTMLElement;
  /** Escape while this layer is on top. */
  escape(): void;
  /** Tab and Shift+Tab cycle inside the layer (dialogs); a menu closes instead. */
  trap: boolean;
}

const stack: Layer[] = [];
let removeKeys: (() => void) | null = null;

/** Puts a layer on top; the returned function takes it off. The key listener lives while any layer does. */
export function pushLayer(layer: Layer): () => void {
  const doc = typeof document === 'undefined' ? null : document;
  const previous = doc?.activeElement as HTMLElement | null | undefined;
  stack.push(layer);
  if (!removeKeys && typeof window !== 'undefined' && doc) removeKeys = installLayerKeys(window, doc);
  return () => {
    const at = stack.indexOf(layer);
    if (at < 0) return;
    stack.splice(at, 1);
    if (stack.length === 0 && removeKeys) {
      removeKeys();
      removeKeys = null;
    }
    // Focus goes back where it was, unless the user has put it somewhere else meanwhile.
    const now = doc?.activeElement;
    const lost = !now || now === doc?.body || (layer.element?.contains(now) ?? false);
    if (lost && previous?.isConnected && typeof previous.focus === 'function') previous.focus();
  };
}

export function topLayer(): Layer | undefined {
  return stack[stack.length - 1];
}

/** Whether any dialog or menu is open (page shortcuts are off meanwhile). */
export function layerOpen(): boolean {
  return stack.length > 0;
}

const focusable =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The elements Tab reaches inside `root`, in order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusable)].filter((e) => !e.closest('[inert]') && e.getClientRects().length > 0);
}

/** The element Tab (or Shift+Tab) should move to inside the layer, or null to let it be. */
export function trapTarget(items: readonly HTMLElement[], active: Element | null, backwards: boolean): HTMLElement | null {
  if (items.length === 0) return null;
  const at = active ? items.indexOf(active as HTMLElement) : -1;
  if (at < 0) return backwards ? items[items.length - 1] : items[0];
  if (backwards && at === 0) return items[items.length - 1];
  if (!backwards && at === items.length - 1) return items[0];
  return null;
}

/**
 * One window listener for all layers: Escape goes to the topmost layer only,
 * Tab stays inside a trapping layer. Returns the remover.
 */
export function installLayerKeys(target: Pick<Window, 'addEventListener' | 'removeEventListener'>, doc: Document): () => void {
  const onkeydown = (event: KeyboardEvent) => {
    const layer = topLayer();
    if (!layer) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      layer.escape();
      return;
    }
    if (event.key === 'Tab' && layer.element) {
      if (!layer.trap) {
        event.preventDefault();
        layer.escape();
        return;
      }
      const next = trapTarget(focusableIn(layer.element), doc.activeElement, event.shiftKey);
      const outside = !layer.element.contains(doc.activeElement);
      if (next || outside) {
        event.preventDefault();
        (next ?? focusableIn(layer.element)[0] ?? layer.element).focus();
      }
    }
  };
  // Capture, so a focused control (the terminal) cannot keep Escape from the dialog above it.
  target.addEventListener('keydown', onkeydown as EventListener, true);
  return () => target.removeEventListener('keydown', onkeydown as EventListener, true);
}
