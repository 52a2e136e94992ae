// The user's preferences: one JSON object in the web view's local storage.

import type { LanguageSetting } from '../strings';
import type { ModeSetting, PaletteId } from './themes';
import type { KeyValueStore } from './window-shell';

export const settingsKey = 'ibis-git.settings';

/** The most entries `recent` keeps. */
export const recentLimit = 12;

export interface Settings {
  palette: PaletteId | 'system';
  mode: ModeSetting;
  lang: LanguageSetting;
  fileView: 'list' | 'tree';
  terminalHeight: number;
  logHeight: number;
  systemTitleBar: boolean;
  checkUpdates: boolean;
  /** A repository with a long history and no commit-graph gets one written in the background. */
  commitGraph: boolean;
  sidebarWidth: number;
  changesWidth: number;
  unstagedShare: number;
  historyShare: number;
  clientId: string;
  /** Repository roots, newest first, no repeats. */
  recent: string[];
  /** Open tabs' roots in tab order. */
  tabs: string[];
  /** The active tab's root. */
  active: string | null;
  /** Repository roots whose diffs ignore white space, and how (the exact diff is not stored). */
  diffWhitespace: Record<string, 'amount' | 'all'>;
  /** Members written by other versions are kept and written back. */
  [member: string]: unknown;
}

export function defaultSettings(): Settings {
  return {
    palette: 'ibis',
    mode: 'system',
    lang: 'system',
    fileView: 'list',
    terminalHeight: 320,
    logHeight: 200,
    systemTitleBar: false,
    checkUpdates: true,
    commitGraph: true,
    sidebarWidth: 256,
    changesWidth: 392,
    unstagedShare: 0.5,
    historyShare: 0.42,
    clientId: '',
    recent: [],
    tabs: [],
    active: null,
    diffWhitespace: {},
  };
}

function readStored(storage: KeyValueStore): Record<string, unknown> {
  let text: string | null;
  try {
    text = storage.getItem(settingsKey);
  } catch {
    return {};
  }
  if (text === null) return {};
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

/** Only the texts of a stored path list; the model walks these lists, so anything else would break it. */
function pathList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((p): p is string => typeof p === 'string') : [];
}

/**
 * The defaults with the stored members laid over them one level deep: a stored member replaces the
 * default whole, unknown members are kept. Unreadable or damaged text gives the defaults.
 */
export function loadSettings(storage: KeyValueStore): Settings {
  const stored = readStored(storage);
  const settings: Settings = { ...defaultSettings(), ...stored };
  settings.recent = pathList(settings.recent);
  settings.tabs = pathList(settings.tabs);
  if (typeof settings.active !== 'string') settings.active = null;
  settings.diffWhitespace = whitespaceChoices(settings.diffWhitespace);
  return settings;
}

/** Only the known white-space choices of a stored record; anything else is dropped. */
function whitespaceChoices(value: unknown): Settings['diffWhitespace'] {
  const out: Settings['diffWhitespace'] = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  for (const [root, choice] of Object.entries(value)) if (choice === 'amount' || choice === 'all') out[root] = choice;
  return out;
}

/** Writes the whole record; a storage that refuses is ignored, since nothing can be done about it. */
export function storeSettings(storage: KeyValueStore, settings: Settings): void {
  try {
    storage.setItem(settingsKey, JSON.stringify(settings));
  } catch {
    // Storage full or switched off: the settings live on for this run only.
  }
}

/** `recent` with the root at the front, an older occurrence removed, at most `recentLimit` kept. */
export function withRecent(recent: readonly string[], root: string): string[] {
  return [root, ...recent.filter((p) => p !== root)].slice(0, recentLimit);
}
