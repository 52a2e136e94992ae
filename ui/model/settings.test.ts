import { describe, expect, it } from 'vitest';
import { defaultSettings, loadSettings, recentLimit, settingsKey, storeSettings, withRecent } from './settings';
import { MemoryStore } from './testing/fake-shell';

function stored(text: string | null): MemoryStore {
  const store = new MemoryStore();
  if (text !== null) store.setItem(settingsKey, text);
  return store;
}

describe('loadSettings', () => {
  it.each([
    ['nothing stored', null],
    ['text that is not JSON', '{"palette": "taiga",'],
    ['a JSON array', '["taiga"]'],
    ['JSON null', 'null'],
    ['a JSON number', '42'],
  ])('gives all defaults for %s', (_, text) => {
    expect(loadSettings(stored(text))).toEqual(defaultSettings());
  });

  it('lays stored members over the defaults one level deep and keeps unknown ones', () => {
    const settings = loadSettings(
      stored(JSON.stringify({ palette: 'fjord', sidebarWidth: 300, recent: ['/w/a'], future: { x: 1 } })),
    );
    expect(settings.historyShare).toBe(0.42);
    expect(settings.palette).toBe('fjord');
    expect(settings.sidebarWidth).toBe(300);
    expect(settings.recent).toEqual(['/w/a']);
    expect(settings.future).toEqual({ x: 1 });
  });

  it('keeps a stored value outside the handles\' range as it is', () => {
    expect(loadSettings(stored('{"sidebarWidth": 5000}')).sidebarWidth).toBe(5000);
  });

  it('reads damaged path lists as their texts only', () => {
    const settings = loadSettings(stored('{"tabs": "/w/a", "recent": ["/w/a", 3, null, "/w/b"], "active": 7}'));
    expect(settings.tabs).toEqual([]);
    expect(settings.recent).toEqual(['/w/a', '/w/b']);
    expect(settings.active).toBeNull();
  });

  it('keeps only the known white-space choices of each repository', () => {
    const read = (value: string) => loadSettings(stored(`{"diffWhitespace": ${value}}`)).diffWhitespace;
    expect(read('{"/w/a": "all", "/w/b": "amount", "/w/c": "exact", "/w/d": "-w", "/w/e": 1}')).toEqual({ '/w/a': 'all', '/w/b': 'amount' });
    expect(read('["/w/a"]')).toEqual({});
    expect(read('null')).toEqual({});
  });

  it('gives the defaults when the storage cannot be read, and ignores a failing write', () => {
    const broken = {
      getItem(): string | null {
        throw new Error('SecurityError');
      },
      setItem(): void {
        throw new Error('QuotaExceededError');
      },
    };
    expect(loadSettings(broken)).toEqual(defaultSettings());
    expect(() => storeSettings(broken, defaultSettings())).not.toThrow();
  });
});

describe('withRecent', () => {
  it('puts the root first without a repeat and keeps the newest twelve', () => {
    const full = Array.from({ length: recentLimit }, (_, i) => `/w/${i}`);
    expect(withRecent(full, '/w/new')).toEqual(['/w/new', ...full.slice(0, recentLimit - 1)]);
    expect(withRecent(['/w/a', '/w/b', '/w/c'], '/w/c')).toEqual(['/w/c', '/w/a', '/w/b']);
  });
});
