import { afterEach, describe, expect, it, vi } from 'vitest';
import { dateLocale, formatClock, formatTime, language, setLanguage, translate, uiStrings } from './index';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setLanguage('en');
});

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('strings table', () => {
  const en = uiStrings.en;
  const ru = uiStrings.ru;

  it('has the same keys in both languages', () => {
    expect(Object.keys(ru).sort()).toEqual(Object.keys(en).sort());
  });

  it('uses the same placeholders in both languages', () => {
    const mismatched = Object.keys(en).filter(
      (k) => placeholders(en[k as keyof typeof en]).join() !== placeholders(ru[k as keyof typeof ru]).join(),
    );
    expect(mismatched).toEqual([]);
  });

  it('uses only the known placeholder names, and plain one-line texts', () => {
    const known = 'branch choice current done error from hash head height n name path pattern percent rev size source target to total upstream url version width'.split(' ');
    for (const table of [en, ru]) {
      for (const text of Object.values(table)) {
        expect(text).not.toMatch(/[\n<>]/);
        expect(text.trim()).toBe(text);
        for (const p of placeholders(text)) expect(known).toContain(p);
      }
    }
  });

  it('has a key for each repository state the status reports', () => {
    for (const state of ['merge', 'rebase', 'cherry-pick', 'revert']) expect(en).toHaveProperty(`changes.${state}`);
  });
});

describe('translate', () => {
  it.each([
    ['en', 'busy.merge', { name: 'feature', head: 'main' }, 'Merging feature into main'],
    ['ru', 'busy.merge', { name: 'feature', head: 'main' }, 'Слияние feature в main'],
    ['en', 'ignore.files', { n: 3 }, '3 files'],
    ['en', 'update.downloading', { percent: 0 }, 'Downloading 0%'],
    ['en', 'common.cancel', undefined, 'Cancel'],
    ['ru', 'common.cancel', undefined, 'Отмена'],
    // a value that itself looks like a placeholder is not expanded again
    ['en', 'busy.pushTo', { branch: '{target}', target: 'origin/x' }, 'Pushing {target} to origin/x'],
    // a missing value leaves its placeholder visible rather than printing "undefined"
    ['en', 'busy.pullFrom', { source: 'origin/main' }, 'Pulling origin/main into {branch}'],
  ] as const)('%s %s %j', (lang, key, values, text) => {
    setLanguage(lang);
    expect(translate(key, values)).toBe(text);
  });
});

describe('setLanguage', () => {
  it.each([
    ['ru-RU', 'ru', 'ru-RU'],
    ['RU', 'ru', 'ru-RU'],
    ['de-DE', 'en', 'en-GB'],
    ['', 'en', 'en-GB'],
  ])('system with browser language %j', (browser, lang, locale) => {
    vi.stubGlobal('navigator', { language: browser });
    setLanguage('system');
    expect(language()).toBe(lang);
    expect(dateLocale()).toBe(locale);
  });

  it('an explicit choice ignores the browser language and marks the document', () => {
    vi.stubGlobal('navigator', { language: 'ru-RU' });
    const root = { lang: '' };
    vi.stubGlobal('document', { documentElement: root });
    setLanguage('en');
    expect(language()).toBe('en');
    expect(root.lang).toBe('en');
    setLanguage('ru');
    expect(root.lang).toBe('ru');
  });
});

describe('formatTime', () => {
  const at = (...parts: [number, number, number, number, number]) => new Date(...parts).getTime() / 1000;

  it.each([
    ['en', at(2024, 2, 5, 14, 7), '5 Mar, 14:07'],
    ['en', at(2023, 2, 5, 14, 7), '5 Mar 2023, 14:07'],
    ['en', at(2024, 11, 31, 0, 5), '31 Dec, 00:05'],
    ['ru', at(2024, 2, 5, 14, 7), '5 мар., 14:07'],
    ['ru', at(2023, 2, 5, 9, 7), '5 мар. 2023 г., 09:07'],
  ] as const)('%s %d', (lang, seconds, text) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 5, 15, 12, 0));
    setLanguage(lang);
    expect(formatTime(seconds)).toBe(text);
  });
});

describe('formatClock', () => {
  it.each([
    ['en', new Date(2024, 2, 5, 14, 7, 9).getTime(), '14:07:09'],
    ['en', new Date(2024, 2, 5, 0, 5, 0).getTime(), '00:05:00'],
    ['ru', new Date(2024, 2, 5, 21, 30, 1).getTime(), '21:30:01'],
  ] as const)('%s %d', (lang, ms, text) => {
    setLanguage(lang);
    expect(formatClock(ms)).toBe(text);
  });
});
