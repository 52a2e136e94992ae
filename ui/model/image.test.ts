import { describe, expect, it } from 'vitest';
import { decodeBase64, diffChange, imageSides, imageTypeOfPath, shownImageType, sniffImage, type ImageChange, type ImageSides } from './image';

const bytes = (...b: number[]) => new Uint8Array(b);
const ascii = (text: string) => new TextEncoder().encode(text);
const join = (...parts: Uint8Array[]) => new Uint8Array(parts.flatMap((p) => [...p]));

describe('imageTypeOfPath', () => {
  it.each([
    ['a.png', 'png'],
    ['dir.v2/Logo.PNG', 'png'],
    ['photo.jpg', 'jpeg'],
    ['photo.JPEG', 'jpeg'],
    ['anim.gif', 'gif'],
    ['pic.webp', 'webp'],
    ['icon.svg', 'svg'],
    ['old.bmp', 'bmp'],
    ['notes.txt', null],
    ['png', null],
    ['.png', null],
    ['dir.png/readme', null],
    ['archive.svgz', null],
    ['a.png.orig', null],
  ])('%s', (path, type) => {
    expect(imageTypeOfPath(path)).toBe(type);
  });
});

describe('sniffImage', () => {
  it.each([
    ['PNG', bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13), 'png'],
    ['JPEG (JFIF)', bytes(0xff, 0xd8, 0xff, 0xe0, 0, 0x10), 'jpeg'],
    ['JPEG (Exif)', bytes(0xff, 0xd8, 0xff, 0xe1), 'jpeg'],
    ['GIF87a', ascii('GIF87a\x01\x00'), 'gif'],
    ['GIF89a', ascii('GIF89a'), 'gif'],
    ['WebP', join(ascii('RIFF'), bytes(0x24, 0, 0, 0), ascii('WEBPVP8 ')), 'webp'],
    ['BMP', join(ascii('BM'), bytes(0x36, 0, 0, 0)), 'bmp'],
    ['a RIFF that is no WebP (WAVE)', join(ascii('RIFF'), bytes(0x24, 0, 0, 0), ascii('WAVEfmt ')), null],
    ['GIF with a wrong version', ascii('GIF8xa'), null],
    ['a PNG signature cut short', bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a), null],
    ['text', ascii('hello world'), null],
    ['SVG text', ascii('<svg xmlns="http://www.w3.org/2000/svg"/>'), null],
    ['nothing', bytes(), null],
  ])('%s', (_, data, type) => {
    expect(sniffImage(data)).toBe(type);
  });
});

describe('shownImageType', () => {
  const png = bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);
  it.each([
    ['a.png', png, 'png'],
    // the bytes decide for raster files, whatever the name says
    ['really-a-png.jpg', png, 'png'],
    ['broken.png', ascii('version https://git-lfs.github.com/spec/v1'), null],
    // SVG is text: its name decides
    ['icon.svg', ascii('<svg/>'), 'svg'],
    ['notes.txt', png, null],
  ])('%s', (path, data, type) => {
    expect(shownImageType(path, data)).toBe(type);
  });
});

describe('decodeBase64', () => {
  it('gives the bytes back', () => {
    expect([...decodeBase64('iVBORw0KGgo=')]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    expect([...decodeBase64('AP+A')]).toEqual([0, 0xff, 0x80]);
    expect([...decodeBase64('')]).toEqual([]);
  });
});

describe('diffChange', () => {
  it.each([
    ['modified', 'diff --git a/a.png b/a.png\nindex 1111111..2222222 100644\nBinary files a/a.png and b/a.png differ\n', { added: false, deleted: false, oldPath: null }],
    ['added', 'diff --git a/a.png b/a.png\nnew file mode 100644\nindex 0000000..2222222\nBinary files /dev/null and b/a.png differ\n', { added: true, deleted: false, oldPath: null }],
    ['deleted', 'diff --git a/a.png b/a.png\ndeleted file mode 100644\nindex 1111111..0000000\nBinary files a/a.png and /dev/null differ\n', { added: false, deleted: true, oldPath: null }],
    ['renamed', 'diff --git a/old.png b/new.png\nsimilarity index 90%\nrename from old.png\nrename to new.png\nBinary files a/old.png and b/new.png differ\n', { added: false, deleted: false, oldPath: 'old.png' }],
    ['renamed, quoted', 'diff --git "a/t\\tb.svg" b/c.svg\nrename from "t\\tb.svg"\nrename to c.svg\n', { added: false, deleted: false, oldPath: 't\tb.svg' }],
    // a line in a hunk that only looks like a header line
    ['svg text', 'diff --git a/i.svg b/i.svg\nindex 1..2 100644\n--- a/i.svg\n+++ b/i.svg\n@@ -1 +1 @@\n-<svg/>\n+new file mode\n', { added: false, deleted: false, oldPath: null }],
  ])('%s', (_, patch, change) => {
    expect(diffChange(patch)).toEqual(change);
  });
});

describe('imageSides', () => {
  const plain = { added: false, deleted: false, oldPath: null };
  const added = { ...plain, added: true };
  const deleted = { ...plain, deleted: true };
  const index = (path = 'a.png') => ({ source: 'index', rev: null, path }) as const;
  const tree = (path = 'a.png') => ({ source: 'worktree', rev: null, path }) as const;
  const at = (rev: string, path = 'a.png') => ({ source: 'revision', rev, path }) as const;

  it.each<[string, ImageChange, ImageSides]>([
    // the working tree against the index
    ['unstaged change', { kind: 'unstaged', path: 'a.png', untracked: false, change: plain }, { before: index(), after: tree() }],
    ['untracked file', { kind: 'unstaged', path: 'a.png', untracked: true, change: added }, { before: null, after: tree() }],
    ['deleted in the working tree', { kind: 'unstaged', path: 'a.png', untracked: false, change: deleted }, { before: index(), after: null }],
    // the index against HEAD
    ['staged change', { kind: 'staged', path: 'a.png', change: plain }, { before: at('HEAD'), after: index() }],
    ['staged addition', { kind: 'staged', path: 'a.png', change: added }, { before: null, after: index() }],
    ['staged deletion', { kind: 'staged', path: 'a.png', change: deleted }, { before: at('HEAD'), after: null }],
    ['staged rename', { kind: 'staged', path: 'b.png', change: { ...plain, oldPath: 'a.png' } }, { before: at('HEAD', 'a.png'), after: index('b.png') }],
    // a commit against its parent
    ['commit change', { kind: 'commit', hash: 'c2', parent: 'c1', path: 'a.png', oldPath: null, change: plain }, { before: at('c1'), after: at('c2') }],
    ['commit addition', { kind: 'commit', hash: 'c2', parent: 'c1', path: 'a.png', oldPath: null, change: added }, { before: null, after: at('c2') }],
    ['commit deletion', { kind: 'commit', hash: 'c2', parent: 'c1', path: 'a.png', oldPath: null, change: deleted }, { before: at('c1'), after: null }],
    ['commit rename', { kind: 'commit', hash: 'c2', parent: 'c1', path: 'b.png', oldPath: 'a.png', change: plain }, { before: at('c1', 'a.png'), after: at('c2', 'b.png') }],
    ['root commit', { kind: 'commit', hash: 'c0', parent: null, path: 'a.png', oldPath: null, change: added }, { before: null, after: at('c0') }],
  ])('%s', (_, change, sides) => {
    expect(imageSides(change)).toEqual(sides);
  });
});
