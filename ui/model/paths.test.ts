import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { displayPath } from './paths';

/** The host's escaped form of a byte string: valid UTF-8 as it is, other bytes as NUL + two hex digits. */
function escaped(bytes: Uint8Array): string {
  let out = '';
  let i = 0;
  while (i < bytes.length) {
    for (const n of [4, 3, 2, 1]) {
      if (i + n > bytes.length) continue;
      try {
        const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(i, i + n));
        if ([...text].length === 1 && text !== '\0') {
          out += text;
          i += n;
          break;
        }
      } catch {
        // not one character of this length
      }
      if (n === 1) {
        out += `\0${bytes[i].toString(16).toUpperCase().padStart(2, '0')}`;
        i += 1;
      }
    }
  }
  return out;
}

describe('displayPath', () => {
  it.each([
    ['plain/path.txt', 'plain/path.txt'],
    ['zoë/“quoted”.txt', 'zoë/“quoted”.txt'],
    ['caf\0E9 cr\0e8me.txt', 'caf\\xE9 cr\\xE8me.txt'],
    ['two\nlines\tand tab', 'two\nlines\tand tab'],
  ])('%j is shown as %j', (path, shown) => {
    expect(displayPath(path)).toBe(shown);
  });

  it('shows every escaped name without NUL, and names without NUL unchanged', () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 40 }), (bytes) => {
        const shown = displayPath(escaped(bytes));
        expect(shown).not.toContain('\0');
      }),
    );
    fc.assert(
      fc.property(fc.string({ unit: 'grapheme' }), (text) => {
        fc.pre(!text.includes('\0'));
        expect(displayPath(text)).toBe(text);
      }),
    );
  });

  it('keeps different names apart', () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 12 }), fc.uint8Array({ maxLength: 12 }), (a, b) => {
        fc.pre(escaped(a) !== escaped(b));
        // Only a name that itself contains "\x" followed by hex can look like an escaped one.
        fc.pre(!/\\x/.test(escaped(a) + escaped(b)));
        expect(displayPath(escaped(a))).not.toBe(displayPath(escaped(b)));
      }),
    );
  });
});
