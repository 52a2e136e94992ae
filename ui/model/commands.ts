// The commands of the command palette: one registry every part of the app adds its commands to.
// A source is asked each time the palette opens, so what it lists follows the current tab and
// selection; menus are turned into commands by `menuCommands`, so a menu and the palette never disagree.

import { inLanguage, translate, uiStrings, type Language, type StringKey, type TemplateValues } from '../strings';
import type { MenuItem } from './types';

export interface Command {
  /** Stable while the palette is open; unique among the listed commands. */
  id: string;
  /** The label in the current language. */
  label: string;
  /** The label in every language, for filtering: a user may type either. */
  labels: readonly string[];
  /** What the command belongs to ("Commit 1a2b3c4", "View"), shown beside it. */
  group: string;
  /** The key that does the same outside the palette, as shown ("Ctrl+Shift+P"). */
  shortcut?: string;
  /** Why it cannot run now; absent when it can. */
  disabled?: string;
  danger?: boolean;
  run(): unknown;
}

/** Gives the commands that apply now; it reads the models it was made with. */
export type CommandSource = () => Command[];

const sources = new Set<CommandSource>();

/** Adds a source of commands; the returned function takes it away again. */
export function registerCommands(source: CommandSource): () => void {
  sources.add(source);
  return () => sources.delete(source);
}

/** Every command every source gives now, in the order the sources were added; a failing source gives none. */
export function listCommands(): Command[] {
  const all: Command[] = [];
  const seen = new Set<string>();
  for (const source of [...sources]) {
    let commands: Command[];
    try {
      commands = source();
    } catch {
      commands = [];
    }
    for (const command of commands) {
      if (seen.has(command.id)) continue;
      seen.add(command.id);
      all.push(command);
    }
  }
  return all;
}

const languages = Object.keys(uiStrings) as Language[];

/** The label of a key in every language (the current one first). */
export function labelsOf(key: StringKey, values?: TemplateValues): string[] {
  const labels = languages.map((lang) => inLanguage(lang, () => translate(key, values)));
  return [...new Set([translate(key, values), ...labels])];
}

/** A command whose label is a strings key. */
export function command(fields: Omit<Command, 'label' | 'labels'> & { key: StringKey; values?: TemplateValues }): Command {
  const { key, values, ...rest } = fields;
  return { ...rest, label: translate(key, values), labels: labelsOf(key, values) };
}

/**
 * The items of a menu as commands. The menu is built once per language so each item also matches
 * its label in the other one; menus have the same items in every language, so they pair by place.
 * A disabled item says why through its tooltip, or `why` when it has none.
 */
export function menuCommands(prefix: string, group: string, build: () => MenuItem[], why: string): Command[] {
  const items = build();
  const others = languages.map((lang) => inLanguage(lang, build));
  return items.map((item, i) => ({
    id: `${prefix}:${i}:${item.label}`,
    label: item.label,
    labels: [...new Set([item.label, ...others.map((list) => list[i]?.label).filter((l): l is string => !!l)])],
    group,
    disabled: item.disabled ? (item.title ?? why) : undefined,
    danger: item.danger,
    run: () => item.action(),
  }));
}

/**
 * How well `query` matches `text`: null when its letters (spaces ignored, case folded) do not occur
 * in order; otherwise a score, higher for matches at word starts and in runs, and for a prefix.
 */
export function fuzzyScore(query: string, text: string): number | null {
  const q = query.toLocaleLowerCase().replace(/\s+/g, '');
  if (q === '') return 0;
  const t = text.toLocaleLowerCase();
  let score = 0;
  let at = 0;
  let last = -2;
  for (const ch of q) {
    const found = t.indexOf(ch, at);
    if (found < 0) return null;
    const wordStart = found === 0 || /[\s\-_/.(:]/.test(t[found - 1]);
    score += 1 + (wordStart ? 4 : 0) + (found === last + 1 ? 3 : 0);
    last = found;
    at = found + 1;
  }
  if (t.startsWith(q)) score += 10;
  // Shorter labels first among equal matches.
  return score - t.length / 100;
}

/** The commands matching `query` in any of their labels, best first; all of them in order for an empty query. */
export function filterCommands(commands: readonly Command[], query: string): Command[] {
  if (query.trim() === '') return [...commands];
  const scored: { command: Command; score: number; at: number }[] = [];
  commands.forEach((command, at) => {
    let best: number | null = null;
    for (const label of [...command.labels, `${command.group} ${command.label}`]) {
      const score = fuzzyScore(query, label);
      if (score !== null && (best === null || score > best)) best = score;
    }
    if (best !== null) scored.push({ command, score: best, at });
  });
  scored.sort((a, b) => b.score - a.score || a.at - b.at);
  return scored.map((s) => s.command);
}
