// The window's own facilities beside the commands: window operations, events, the folder picker,
// the opener and the version. In browser mode the window operations do nothing (the views hide
// their buttons), and the folder picker becomes a question in the page.

import type { EventHub } from './channels';

export interface WindowShell {
  /** True inside the window; false in browser mode. */
  readonly native: boolean;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  /** Shows (true) or hides (false) the system title bar and frame. */
  setDecorations(decorated: boolean): Promise<void>;
  /** Starts moving the window with the mouse button that is down now. */
  startDrag(): Promise<void>;
  /** Asks for a folder; null when the user cancels. */
  pickFolder(title: string): Promise<string | null>;
  /** Opens a web page (http, https) or a folder (absolute path) with the desktop's handler. */
  open(target: string): Promise<void>;
  version(): Promise<string>;
  /** The window's size or state changed. Returns the unsubscribe function. */
  onResize(handler: () => void): () => void;
  onFocus(handler: (focused: boolean) => void): () => void;
  /** Folders (or files) dropped on the window, as local paths. */
  onDrop(handler: (paths: string[]) => void): () => void;
}

/** Sends one shell-table call to the host. */
export type ShellCall = <T>(op: string, args?: Record<string, unknown>) => Promise<T>;

export class NativeWindowShell implements WindowShell {
  readonly native = true;

  constructor(
    private readonly call: ShellCall,
    private readonly events: EventHub,
  ) {}

  minimize(): Promise<void> {
    return this.call('minimize');
  }
  toggleMaximize(): Promise<void> {
    return this.call('toggle_maximize');
  }
  close(): Promise<void> {
    return this.call('close');
  }
  isMaximized(): Promise<boolean> {
    return this.call('is_maximized');
  }
  setDecorations(decorated: boolean): Promise<void> {
    return this.call('set_decorations', { decorated });
  }
  startDrag(): Promise<void> {
    return this.call('start_drag');
  }
  pickFolder(title: string): Promise<string | null> {
    return this.call('pick_folder', { title });
  }
  open(target: string): Promise<void> {
    return this.call('open', { target });
  }
  version(): Promise<string> {
    return this.call('version');
  }
  onResize(handler: () => void): () => void {
    const a = this.events.on('resize', () => handler());
    const b = this.events.on('state', () => handler());
    return () => {
      a();
      b();
    };
  }
  onFocus(handler: (focused: boolean) => void): () => void {
    return this.events.on('focus', (v) => handler(v === true));
  }
  onDrop(handler: (paths: string[]) => void): () => void {
    return this.events.on('drop', (v) => {
      if (Array.isArray(v)) handler(v.filter((p): p is string => typeof p === 'string'));
    });
  }
}

/** Asks for a folder path inside the page (browser mode has no system folder picker). */
export type PathQuestion = (title: string) => Promise<string | null>;

export class BrowserWindowShell implements WindowShell {
  readonly native = false;
  /** Replaced by the views with a dialog of their own; the default is the browser's prompt. */
  askPath: PathQuestion = async (title) => {
    const answer = globalThis.prompt?.(title) ?? null;
    return answer && answer.trim() ? answer.trim() : null;
  };

  constructor(
    private readonly call: ShellCall,
    private readonly target: Pick<Window, 'addEventListener' | 'removeEventListener'> | undefined = globalThis.window,
  ) {}

  async minimize(): Promise<void> {}
  async toggleMaximize(): Promise<void> {}
  async close(): Promise<void> {}
  async isMaximized(): Promise<boolean> {
    return false;
  }
  async setDecorations(_decorated: boolean): Promise<void> {}
  async startDrag(): Promise<void> {}
  pickFolder(title: string): Promise<string | null> {
    return this.askPath(title);
  }
  open(target: string): Promise<void> {
    return this.call('open', { target });
  }
  version(): Promise<string> {
    return this.call('version');
  }
  onResize(handler: () => void): () => void {
    return this.listen('resize', () => handler());
  }
  onFocus(handler: (focused: boolean) => void): () => void {
    const a = this.listen('focus', () => handler(true));
    const b = this.listen('blur', () => handler(false));
    return () => {
      a();
      b();
    };
  }
  onDrop(): () => void {
    // A browser page never learns the paths of dropped folders.
    return () => {};
  }

  private listen(name: string, handler: () => void): () => void {
    const target = this.target;
    if (!target) return () => {};
    target.addEventListener(name, handler);
    return () => target.removeEventListener(name, handler);
  }
}

/** Elements (and their children) that start a window move when pressed. */
export const dragRegionAttribute = 'data-drag-region';
const noDrag = 'button, a, input, textarea, select, [role="button"], [role="tab"], [data-no-drag]';

/**
 * Lets the marked regions move the window: a press with the main button starts a move drag, a
 * double click toggles maximize. Controls inside a region keep their clicks. Returns the remover.
 */
export function installDragRegions(shell: WindowShell, root: Pick<Document, 'addEventListener' | 'removeEventListener'>): () => void {
  const inRegion = (target: EventTarget | null): boolean => {
    const element = target as Element | null;
    if (!element || typeof element.closest !== 'function') return false;
    return element.closest(`[${dragRegionAttribute}]`) !== null && element.closest(noDrag) === null;
  };
  const down = (event: Event) => {
    const e = event as MouseEvent;
    if (e.button !== 0 || e.detail > 1 || !inRegion(e.target)) return;
    void shell.startDrag().catch(() => {});
  };
  const double = (event: Event) => {
    if (inRegion(event.target)) void shell.toggleMaximize().catch(() => {});
  };
  root.addEventListener('mousedown', down);
  root.addEventListener('dblclick', double);
  return () => {
    root.removeEventListener('mousedown', down);
    root.removeEventListener('dblclick', double);
  };
}
