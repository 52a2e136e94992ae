// The window shell: what the UI needs from the window and the page besides host commands — window
// operations and events, the folder picker, the opener, the version, the clipboard, local storage and
// the theme's root. The window, browser mode and the tests each supply one object of this shape, so
// the model never asks which one it runs in. In browser mode the window operations do nothing (the
// views hide their buttons) and the folder picker is the host's system dialog where it has one (on
// Windows), else a question in the page.

import type { ThemeTarget } from './themes';
import type { EventHub } from './channels';

/** Undoes a subscription. */
export type Unsubscribe = () => void;

/** A per-user persistent text store; the web view's local storage has this shape. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface WindowShell {
  /** True inside the window (it has window operations); false in browser mode. */
  readonly native: boolean;
  /** Keeps the settings text between runs. */
  readonly storage: KeyValueStore;
  /** Where `applyTheme` writes the theme variables, and the system's light or dark preference. */
  readonly themeTarget: ThemeTarget;

  /**
   * Asks for a folder; null when the user cancels. A picker of the page's own also offers `create`
   * (a new repository in the folder shown), when given; it then answers null.
   */
  pickFolder(title: string, create?: (path: string) => void): Promise<string | null>;
  /** Opens a web page (http, https) or a folder (absolute path) with the desktop's handler. */
  openExternal(target: string): Promise<void>;
  writeClipboard(text: string): Promise<void>;
  readClipboard(): Promise<string>;
  /** The running application's version, for example "0.81.0". */
  appVersion(): Promise<string>;

  /** Shows (true) or hides (false) the system title bar and frame. */
  setDecorations(visible: boolean): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  /** Starts moving the window with the mouse button that is down now. */
  startDrag(): Promise<void>;

  /** The window gained focus. */
  onFocus(handler: () => void): Unsubscribe;
  /** The window was resized (also maximised or restored). */
  onResize(handler: () => void): Unsubscribe;
  /** Folders (or files) were dropped on the window; local paths in the order the shell gives them. */
  onFilesDropped(handler: (paths: string[]) => void): Unsubscribe;
  /** The operating system switched between light and dark. */
  onColorSchemeChange(handler: () => void): Unsubscribe;
}

/** Sends one shell-table call to the host. */
export type ShellCall = <T>(op: string, args?: Record<string, unknown>) => Promise<T>;

/** The parts of the page both shells use (the real window in the app, happy-dom in tests). */
export type ShellPage = Pick<Window, 'addEventListener' | 'removeEventListener' | 'document' | 'navigator'> & {
  readonly localStorage?: Storage;
  matchMedia?: Window['matchMedia'];
};

const darkQuery = '(prefers-color-scheme: dark)';

class MemoryStore implements KeyValueStore {
  readonly #items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.#items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.#items.set(key, value);
  }
}

/** The page's local storage; reading `localStorage` itself throws where storage is switched off. */
function pageStorage(page: ShellPage | undefined): KeyValueStore {
  try {
    if (page?.localStorage) return page.localStorage;
  } catch {
    // Fall through: settings then live for this page only.
  }
  return new MemoryStore();
}

/** What both shells take from the page itself: storage, theme root, colour scheme and clipboard. */
abstract class PageShell {
  readonly storage: KeyValueStore;
  readonly themeTarget: ThemeTarget;

  constructor(protected readonly page: ShellPage | undefined) {
    this.storage = pageStorage(page);
    const root = page?.document?.documentElement ?? { style: { setProperty() {} } };
    this.themeTarget = { root, prefersDark: () => page?.matchMedia?.(darkQuery).matches ?? false };
  }

  async writeClipboard(text: string): Promise<void> {
    const clipboard = this.page?.navigator?.clipboard;
    if (clipboard) return clipboard.writeText(text);
    // Without the asynchronous clipboard: the page's copy command on a selected text area.
    const doc = this.page?.document;
    if (!doc?.body) throw new Error('No clipboard');
    const area = doc.createElement('textarea');
    area.value = text;
    area.style.position = 'fixed';
    area.style.opacity = '0';
    doc.body.append(area);
    area.select();
    const copied = doc.execCommand('copy');
    area.remove();
    if (!copied) throw new Error('No clipboard');
  }

  async readClipboard(): Promise<string> {
    const clipboard = this.page?.navigator?.clipboard;
    return clipboard ? clipboard.readText() : '';
  }

  onColorSchemeChange(handler: () => void): Unsubscribe {
    const query = this.page?.matchMedia?.(darkQuery);
    if (!query) return () => {};
    const listener = () => handler();
    query.addEventListener('change', listener);
    return () => query.removeEventListener('change', listener);
  }

  protected listen(name: string, handler: () => void): Unsubscribe {
    const page = this.page;
    if (!page) return () => {};
    page.addEventListener(name, handler);
    return () => page.removeEventListener(name, handler);
  }
}

/** Inside the window: operations through the host's shell table, events pushed by the host. */
export class NativeWindowShell extends PageShell implements WindowShell {
  readonly native = true;

  constructor(
    private readonly call: ShellCall,
    private readonly events: EventHub,
    page: ShellPage | undefined = globalThis.window,
  ) {
    super(page);
  }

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
  setDecorations(visible: boolean): Promise<void> {
    return this.call('set_decorations', { decorated: visible });
  }
  startDrag(): Promise<void> {
    return this.call('start_drag');
  }
  pickFolder(title: string): Promise<string | null> {
    return this.call('pick_folder', { title });
  }
  openExternal(target: string): Promise<void> {
    return this.call('open', { target });
  }
  appVersion(): Promise<string> {
    return this.call('version');
  }
  onResize(handler: () => void): Unsubscribe {
    // Maximize and restore come as "state"; gtk's own maximized flag lags behind the resize.
    const a = this.events.on('resize', () => handler());
    const b = this.events.on('state', () => handler());
    return () => {
      a();
      b();
    };
  }
  onFocus(handler: () => void): Unsubscribe {
    return this.events.on('focus', (focused) => {
      if (focused === true) handler();
    });
  }
  onFilesDropped(handler: (paths: string[]) => void): Unsubscribe {
    return this.events.on('drop', (v) => {
      if (Array.isArray(v)) handler(v.filter((p): p is string => typeof p === 'string'));
    });
  }
}

/** Asks for a folder path inside the page (browser mode has no system folder picker). */
export type PathQuestion = (title: string, create?: (path: string) => void) => Promise<string | null>;

/** Browser mode (`ibis-git --serve`): no window operations, no dropped paths, folders typed in. */
export class BrowserWindowShell extends PageShell implements WindowShell {
  readonly native = false;
  /** Replaceable with a dialog of the page's own; the default is the browser's prompt. */
  askPath: PathQuestion = async (title) => {
    const answer = globalThis.prompt?.(title) ?? null;
    return answer && answer.trim() ? answer.trim() : null;
  };

  constructor(
    private readonly call: ShellCall,
    page: ShellPage | undefined = globalThis.window,
  ) {
    super(page);
  }

  async minimize(): Promise<void> {}
  async toggleMaximize(): Promise<void> {}
  async close(): Promise<void> {}
  async isMaximized(): Promise<boolean> {
    return false;
  }
  async setDecorations(_visible: boolean): Promise<void> {}
  async startDrag(): Promise<void> {}
  /** False once the host has said it has no folder dialog for browser mode. */
  #hostPicker = true;
  async pickFolder(title: string, create?: (path: string) => void): Promise<string | null> {
    if (this.#hostPicker) {
      try {
        return await this.call<string | null>('pick_folder', { title });
      } catch {
        this.#hostPicker = false;
      }
    }
    return this.askPath(title, create);
  }
  openExternal(target: string): Promise<void> {
    return this.call('open', { target });
  }
  appVersion(): Promise<string> {
    return this.call('version');
  }
  onResize(handler: () => void): Unsubscribe {
    return this.listen('resize', handler);
  }
  onFocus(handler: () => void): Unsubscribe {
    return this.listen('focus', handler);
  }
  onFilesDropped(): Unsubscribe {
    // A browser page never learns the paths of dropped folders.
    return () => {};
  }
}

/** Elements (and their children) that start a window move when pressed. */
export const dragRegionAttribute = 'data-drag-region';
const noDrag = 'button, a, input, textarea, select, [role="button"], [role="tab"], [data-no-drag]';

/**
 * Lets the marked regions move the window: a press with the main button starts a move drag, a
 * double click toggles maximize. Controls inside a region keep their clicks. Returns the remover.
 */
export function installDragRegions(
  shell: Pick<WindowShell, 'startDrag' | 'toggleMaximize'>,
  root: Pick<Document, 'addEventListener' | 'removeEventListener'>,
): Unsubscribe {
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
