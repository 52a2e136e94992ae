// What the model needs from the window shell besides host commands. The window, browser mode and
// the tests each supply one object of this shape, so the model never asks which one it runs in.

import type { ThemeTarget } from '../strings/themes';

/** Undoes a subscription. */
export type Unsubscribe = () => void;

/** A per-user persistent text store; the web view's local storage has this shape. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface ShellFacilities {
  /** Keeps the settings text between runs. */
  readonly storage: KeyValueStore;
  /** Where `applyTheme` writes the theme variables, and the system's light or dark preference. */
  readonly themeTarget: ThemeTarget;

  /** The system folder chooser; null when the user cancels (or there is none, as in browser mode). */
  pickFolder(title: string): Promise<string | null>;
  /** Opens a web address or a folder with the system's default handler. */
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

  /** The window gained focus. */
  onFocus(handler: () => void): Unsubscribe;
  /** The window was resized (also maximised or restored). */
  onResize(handler: () => void): Unsubscribe;
  /** Files or folders were dropped on the window; paths in the order the shell gives them. */
  onFilesDropped(handler: (paths: string[]) => void): Unsubscribe;
  /** The operating system switched between light and dark. */
  onColorSchemeChange(handler: () => void): Unsubscribe;
}
