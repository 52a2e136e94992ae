// A window shell for model tests: in-memory storage and clipboard, events the test fires itself.

import type { ThemeTarget } from '../themes';
import type { KeyValueStore, Unsubscribe, WindowShell } from '../window-shell';

export class MemoryStore implements KeyValueStore {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}

class Listeners<A extends unknown[]> {
  readonly #handlers = new Set<(...args: A) => void>();
  add(handler: (...args: A) => void): Unsubscribe {
    this.#handlers.add(handler);
    return () => this.#handlers.delete(handler);
  }
  fire(...args: A): void {
    for (const handler of [...this.#handlers]) handler(...args);
  }
  get size(): number {
    return this.#handlers.size;
  }
}

export class FakeShell implements WindowShell {
  /** Has window operations, like the real window. */
  native = true;
  readonly storage = new MemoryStore();
  /** Theme variables as the last `applyTheme` set them. */
  readonly themeVars = new Map<string, string>();
  dark = true;
  readonly themeTarget: ThemeTarget = {
    root: { style: { setProperty: (name, value) => void this.themeVars.set(name, value) } },
    prefersDark: () => this.dark,
  };

  clipboard = '';
  /** What the next folder picker answers. */
  folder: string | null = null;
  decorations: boolean[] = [];
  decorationsFailure: string | null = null;
  opened: string[] = [];
  openFailure: string | null = null;
  maximized = false;
  version = '0.81.0';
  /** The window operations asked for so far. */
  minimized = 0;
  closed = false;
  drags = 0;

  readonly focus = new Listeners<[]>();
  readonly resize = new Listeners<[]>();
  readonly drop = new Listeners<[string[]]>();
  readonly colorScheme = new Listeners<[]>();

  async pickFolder(): Promise<string | null> {
    return this.folder;
  }
  async openExternal(target: string): Promise<void> {
    if (this.openFailure !== null) throw this.openFailure;
    this.opened.push(target);
  }
  async writeClipboard(text: string): Promise<void> {
    this.clipboard = text;
  }
  async readClipboard(): Promise<string> {
    return this.clipboard;
  }
  async appVersion(): Promise<string> {
    return this.version;
  }
  async setDecorations(visible: boolean): Promise<void> {
    if (this.decorationsFailure !== null) throw this.decorationsFailure;
    this.decorations.push(visible);
  }
  async minimize(): Promise<void> {
    this.minimized++;
  }
  async toggleMaximize(): Promise<void> {
    this.maximized = !this.maximized;
    this.resize.fire();
  }
  async close(): Promise<void> {
    this.closed = true;
  }
  async startDrag(): Promise<void> {
    this.drags++;
  }
  async isMaximized(): Promise<boolean> {
    return this.maximized;
  }
  onFocus(handler: () => void): Unsubscribe {
    return this.focus.add(handler);
  }
  onResize(handler: () => void): Unsubscribe {
    return this.resize.add(handler);
  }
  onFilesDropped(handler: (paths: string[]) => void): Unsubscribe {
    return this.drop.add(handler);
  }
  onColorSchemeChange(handler: () => void): Unsubscribe {
    return this.colorScheme.add(handler);
  }
}
