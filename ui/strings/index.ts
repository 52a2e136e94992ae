// The UI's two languages: picking one, filling in templates and formatting dates.

import { createSubscriber } from 'svelte/reactivity';
import { en, type StringKey } from './en';
import { ru } from './ru';

export type { StringKey } from './en';
export type Language = 'en' | 'ru';
/** The `lang` setting: a language, or "system" to follow the web view's preferred language. */
export type LanguageSetting = Language | 'system';

export const uiStrings: Record<Language, Record<StringKey, string>> = { en, ru };

let current: Language = 'en';
const listeners = new Set<() => void>();

// Reading the language inside a view's effect subscribes it, so a change redraws every text.
const track = createSubscriber((update) => {
  listeners.add(update);
  return () => listeners.delete(update);
});

export function language(): Language {
  track();
  return current;
}

function preferredLanguage(): string {
  const nav = (globalThis as { navigator?: { language?: string } }).navigator;
  return nav?.language ?? '';
}

/** Sets the current language from the `lang` setting and marks the document with it. */
export function setLanguage(lang: LanguageSetting): void {
  const next: Language =
    lang === 'system' ? (preferredLanguage().toLowerCase().startsWith('ru') ? 'ru' : 'en') : lang === 'ru' ? 'ru' : 'en';
  const doc = (globalThis as { document?: Document }).document;
  if (doc?.documentElement) doc.documentElement.lang = next;
  if (next === current) return;
  current = next;
  for (const update of listeners) update();
}

export type TemplateValues = Record<string, string | number | boolean | null | undefined>;

/** The key's text in the current language with each {name} replaced by its value. */
export function translate(key: StringKey, values?: TemplateValues): string {
  const text = uiStrings[language()][key] ?? key;
  if (!values) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/**
 * Runs `work` with the texts of `lang`, without telling the views (nothing is redrawn): how a list
 * built once per language, such as a menu, is read in both.
 */
export function inLanguage<T>(lang: Language, work: () => T): T {
  const before = current;
  current = lang;
  try {
    return work();
  } finally {
    current = before;
  }
}

/** The locale that dates and sizes are formatted for. */
export function dateLocale(): string {
  return language() === 'ru' ? 'ru-RU' : 'en-GB';
}

// Making a formatter costs far more than using one, and the history formats a screenful of dates
// on every scrolled frame: keep them per locale.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, kind: 'day' | 'dayYear' | 'time' | 'clock'): Intl.DateTimeFormat {
  const key = `${locale}|${kind}`;
  let f = formatters.get(key);
  if (!f) {
    f =
      kind === 'time'
        ? new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
        : kind === 'clock'
          ? new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' })
          : new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', ...(kind === 'dayYear' ? { year: 'numeric' } : {}) });
    formatters.set(key, f);
  }
  return f;
}

/**
 * Makes the date formatters of the current language ahead of use: the first one starts the
 * platform's locale data (tens of milliseconds), better spent while a repository's log is on its
 * way than in the frame that first shows its rows.
 */
export function prepareFormatters(): void {
  const locale = dateLocale();
  for (const kind of ['day', 'dayYear', 'time'] as const) formatter(locale, kind);
}

/** Commit time: "5 Mar, 14:07" this year, "5 Mar 2023, 14:07" otherwise (local time). */
export function formatTime(seconds: number): string {
  const date = new Date(seconds * 1000);
  const locale = dateLocale();
  const sameYear = date.getFullYear() === new Date().getFullYear();
  const day = formatter(locale, sameYear ? 'day' : 'dayYear').format(date);
  return `${day}, ${formatter(locale, 'time').format(date)}`;
}

/** A log line's time of day, "14:07:09", in the UI language's form (never the 12-hour English one). */
export function formatClock(milliseconds: number): string {
  return formatter(dateLocale(), 'clock').format(new Date(milliseconds));
}
