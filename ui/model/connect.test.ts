import { describe, expect, it } from 'vitest';
import { chooseTransport, readToken, tokenStorageKey, type PageEnvironment } from './connect';

describe('chooseTransport', () => {
  const handler = { postMessage: () => Promise.resolve('[1,null,{}]') };
  it.each<[string, PageEnvironment, ReturnType<typeof chooseTransport>]>([
    ['the window', { webkit: { messageHandlers: { ibis: handler } }, location: { protocol: 'ibis:' } }, 'native'],
    ['the window, even if served over http', { webkit: { messageHandlers: { ibis: handler } }, location: { protocol: 'http:' } }, 'native'],
    ['browser mode', { location: { protocol: 'http:' } }, 'browser'],
    ['a browser over https', { location: { protocol: 'https:' } }, 'browser'],
    ['another WebKit page without our handler', { webkit: { messageHandlers: {} }, location: { protocol: 'http:' } }, 'browser'],
    ['a handler that cannot post', { webkit: { messageHandlers: { ibis: {} } }, location: { protocol: 'ibis:' } }, null],
    ['a file opened from disk', { location: { protocol: 'file:' } }, null],
    ['nothing at all', {}, null],
  ])('%s', (_name, env, expected) => {
    expect(chooseTransport(env)).toBe(expected);
  });
});

describe('readToken', () => {
  function storage(initial: Record<string, string> = {}) {
    const values = new Map(Object.entries(initial));
    return {
      values,
      getItem: (k: string) => values.get(k) ?? null,
      setItem: (k: string, v: string) => void values.set(k, v),
    };
  }

  it('takes the token from the fragment and keeps it for reloads', () => {
    const s = storage();
    expect(readToken('#token=ab12', s)).toBe('ab12');
    expect(s.values.get(tokenStorageKey)).toBe('ab12');
    expect(readToken('', s)).toBe('ab12');
  });

  it('finds the token among other fragment parameters', () => {
    expect(readToken('#x=1&token=cd34', storage())).toBe('cd34');
  });

  it('prefers a new fragment over a kept token, and has none without either', () => {
    expect(readToken('#token=new', storage({ [tokenStorageKey]: 'old' }))).toBe('new');
    expect(readToken('#other=1', storage())).toBe('');
    expect(readToken('', undefined)).toBe('');
  });
});
