// Every keyboard shortcut of the app, as the "Keyboard shortcuts" list shows them. The keys are
// handled where they apply (shortcuts.ts for the page-wide ones, the lists, the commit box, the
// merge editor); this table is what tells the user.

import type { StringKey } from '../../strings';

export interface ShortcutEntry {
  /** The keys as pressed; alternatives are separate entries of the array. */
  keys: readonly string[];
  label: StringKey;
}

export interface ShortcutGroup {
  title: StringKey;
  entries: readonly ShortcutEntry[];
}

export const paletteKeys = ['Ctrl+Shift+P', 'F1'] as const;

export const shortcutGroups: readonly ShortcutGroup[] = [
  {
    title: 'keys.general',
    entries: [
      { keys: paletteKeys, label: 'commands.open' },
      { keys: ['?'], label: 'keys.title' },
      { keys: ['Ctrl+Tab', 'Ctrl+PageDown'], label: 'toolbar.nextTab' },
      { keys: ['Ctrl+Shift+Tab', 'Ctrl+PageUp'], label: 'toolbar.prevTab' },
      { keys: ['Esc'], label: 'keys.close' },
      { keys: ['Tab', 'Shift+Tab'], label: 'keys.focus' },
    ],
  },
  {
    title: 'keys.lists',
    entries: [
      { keys: ['↑', '↓'], label: 'keys.move' },
      { keys: ['Home', 'End'], label: 'keys.ends' },
      { keys: ['←', '→'], label: 'keys.panes' },
      { keys: ['Shift+F10', 'Menu'], label: 'keys.menu' },
      { keys: ['Space'], label: 'keys.toggle' },
      { keys: ['Shift+↑', 'Shift+↓'], label: 'keys.extend' },
      { keys: ['B'], label: 'blame.open' },
    ],
  },
  {
    title: 'side.history',
    entries: [
      { keys: ['Ctrl+F', '/'], label: 'keys.search' },
      { keys: ['F3', 'Shift+F3'], label: 'keys.matches' },
    ],
  },
  {
    title: 'side.changes',
    entries: [
      { keys: ['Ctrl+A'], label: 'keys.allFiles' },
      { keys: ['Ctrl+Enter'], label: 'keys.commit' },
    ],
  },
  {
    title: 'keys.merge',
    entries: [
      { keys: ['F7', 'Alt+↓'], label: 'keys.nextConflict' },
      { keys: ['Shift+F7', 'Alt+↑'], label: 'keys.prevConflict' },
    ],
  },
];
