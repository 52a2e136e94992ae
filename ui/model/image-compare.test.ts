import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ImageComparison } from './image-compare.svelte';
import type { ByteSide, FileBytes } from './image';

const pngBase64 = 'iVBORw0KGgo='; // the signature alone is enough to be known as a PNG
const side = (path: string, rev: string | null = null): ByteSide => ({ source: rev ? 'revision' : 'worktree', rev, path });

let made: { url: string; type: string }[];
let revoked: string[];

beforeEach(() => {
  made = [];
  revoked = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:test/${made.length}`;
    made.push({ url, type: (blob as Blob).type });
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});

afterEach(() => vi.restoreAllMocks());

describe('ImageComparison', () => {
  it('makes a typed object URL per side and revokes them all on close', async () => {
    const answers: Record<string, FileBytes> = {
      'a.png': { size: 8, tooLarge: false, data: pngBase64 },
      'b.svg': { size: 6, tooLarge: false, data: btoa('<svg/>') },
    };
    const c = new ImageComparison(async (s) => answers[s.path], { before: side('a.png', 'HEAD'), after: side('b.svg') });
    expect([c.before?.status, c.after?.status]).toEqual(['loading', 'loading']);
    await c.load();
    expect(c.before).toEqual({ status: 'ready', size: 8, type: 'png', url: 'blob:test/0', width: null, height: null });
    expect(c.after).toMatchObject({ status: 'ready', type: 'svg', url: 'blob:test/1' });
    expect(made.map((m) => m.type)).toEqual(['image/png', 'image/svg+xml']);
    c.measured('before', 2, 3);
    expect(c.before).toMatchObject({ width: 2, height: 3 });
    c.close();
    expect(revoked).toEqual(['blob:test/0', 'blob:test/1']);
  });

  it('leaves out a side the change has not, and tells a side too large, unknown or unreadable', async () => {
    const answers: Record<string, FileBytes | string> = {
      'big.png': { size: 30_000_000, tooLarge: true, data: null },
      'lfs.png': { size: 12, tooLarge: false, data: btoa('version lfs') },
      'gone.png': 'fatal: path does not exist',
    };
    const read = async (s: ByteSide) => {
      const answer = answers[s.path];
      if (typeof answer === 'string') throw answer;
      return answer;
    };
    const only = new ImageComparison(read, { before: null, after: side('big.png') });
    await only.load();
    expect([only.before, only.after]).toEqual([null, { status: 'tooLarge', size: 30_000_000 }]);
    const odd = new ImageComparison(read, { before: side('gone.png', 'HEAD'), after: side('lfs.png') });
    await odd.load();
    expect([odd.before, odd.after]).toEqual([{ status: 'failed', error: 'fatal: path does not exist' }, { status: 'unknown', size: 12 }]);
    expect(odd.unknown).toBe(false);
    const unknown = new ImageComparison(read, { before: null, after: side('lfs.png') });
    await unknown.load();
    expect(unknown.unknown).toBe(true);
    expect(made).toEqual([]);
  });

  it('makes no URL for an answer that arrives after it was closed', async () => {
    let answer!: (bytes: FileBytes) => void;
    const c = new ImageComparison(() => new Promise((resolve) => (answer = resolve)), { before: null, after: side('a.png') });
    const loading = c.load();
    c.close();
    answer({ size: 8, tooLarge: false, data: pngBase64 });
    await loading;
    expect(made).toEqual([]);
    expect(c.after).toEqual({ status: 'loading' });
  });
});
