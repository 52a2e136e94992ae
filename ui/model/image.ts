// Pictures in a comparison: which files are shown as images, what their bytes really are, and where
// each side's bytes come from for each kind of change.

/** Where the host reads one side's bytes. */
export type ByteSource = 'worktree' | 'index' | 'revision';

/** One side of the comparison: a file at a revision, in the index or in the working tree. */
export interface ByteSide {
  source: ByteSource;
  /** The revision, for `revision` only. */
  rev: string | null;
  path: string;
}

/** Result of `file_bytes`: the file's size and its bytes in base64, none when it is too large to read. */
export interface FileBytes {
  size: number;
  tooLarge: boolean;
  data: string | null;
}

export type ImageType = 'png' | 'jpeg' | 'gif' | 'webp' | 'svg' | 'bmp';

export const imageMime: Record<ImageType, string> = {
  png: 'image/png',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
};

const extensions: Record<string, ImageType> = {
  png: 'png',
  jpg: 'jpeg',
  jpeg: 'jpeg',
  jpe: 'jpeg',
  gif: 'gif',
  webp: 'webp',
  svg: 'svg',
  bmp: 'bmp',
};

/** The picture type a file name promises, by its extension (any case); null for other files. */
export function imageTypeOfPath(path: string): ImageType | null {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return null;
  return extensions[name.slice(dot + 1).toLowerCase()] ?? null;
}

/** The leading bytes of each raster format; null in a pattern matches any byte. */
const magic: readonly { type: Exclude<ImageType, 'svg'>; at: number; bytes: readonly (number | null)[] }[] = [
  { type: 'png', at: 0, bytes: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] },
  { type: 'jpeg', at: 0, bytes: [0xff, 0xd8, 0xff] },
  { type: 'gif', at: 0, bytes: [0x47, 0x49, 0x46, 0x38, 0x37, 0x61] }, // GIF87a
  { type: 'gif', at: 0, bytes: [0x47, 0x49, 0x46, 0x38, 0x39, 0x61] }, // GIF89a
  { type: 'webp', at: 0, bytes: [0x52, 0x49, 0x46, 0x46, null, null, null, null, 0x57, 0x45, 0x42, 0x50] }, // RIFF….WEBP
  { type: 'bmp', at: 0, bytes: [0x42, 0x4d] },
];

/** The raster format the bytes start with, or null. */
export function sniffImage(bytes: Uint8Array): Exclude<ImageType, 'svg'> | null {
  for (const { type, at, bytes: pattern } of magic) {
    if (bytes.length < at + pattern.length) continue;
    if (pattern.every((b, i) => b === null || bytes[at + i] === b)) return type;
  }
  return null;
}

/**
 * The type a side is shown as: an SVG by its name (it is text; the picture element never runs its
 * scripts); a raster file by what its bytes are, whatever its extension says; null when the bytes
 * are no picture we know.
 */
export function shownImageType(path: string, bytes: Uint8Array): ImageType | null {
  const named = imageTypeOfPath(path);
  if (named === null) return null;
  if (named === 'svg') return 'svg';
  return sniffImage(bytes);
}

/** Base64 text as bytes. */
export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

/** What a file's diff header says about the change. */
export interface DiffChange {
  added: boolean;
  deleted: boolean;
  /** The name before a rename, or null. */
  oldPath: string | null;
}

// git writes a name with a tab, line break, quote or backslash in C quotes.
function unquote(name: string): string {
  if (!name.startsWith('"') || !name.endsWith('"') || name.length < 2) return name;
  const simple: Record<string, string> = { n: '\n', t: '\t', r: '\r', '"': '"', '\\': '\\', a: '\x07', b: '\b', f: '\f', v: '\v' };
  return name.slice(1, -1).replace(/\\([0-7]{3}|.)/g, (_, c: string) => (c.length === 3 ? String.fromCharCode(parseInt(c, 8)) : (simple[c] ?? c)));
}

/** Reads the header of one file's diff, up to its first hunk. */
export function diffChange(patch: string): DiffChange {
  const out: DiffChange = { added: false, deleted: false, oldPath: null };
  for (const line of patch.split('\n')) {
    if (line.startsWith('@@') || line.startsWith('Binary files') || line === 'GIT binary patch') break;
    if (line.startsWith('new file mode')) out.added = true;
    else if (line.startsWith('deleted file mode')) out.deleted = true;
    else if (line.startsWith('rename from ')) out.oldPath = unquote(line.slice('rename from '.length));
  }
  return out;
}

/** A change to compare: in the working tree, in the index, or in a commit. */
export type ImageChange =
  | { kind: 'unstaged'; path: string; untracked: boolean; change: DiffChange }
  | { kind: 'staged'; path: string; change: DiffChange }
  | { kind: 'commit'; hash: string; parent: string | null; path: string; oldPath: string | null; change: DiffChange };

export interface ImageSides {
  before: ByteSide | null;
  after: ByteSide | null;
}

/**
 * The two sides the text diff compares: the index against the working tree, HEAD against the
 * index, a commit's parent against the commit. An added file has no "before", a deleted one no
 * "after"; a root commit's files are all added.
 */
export function imageSides(change: ImageChange): ImageSides {
  const { added, deleted } = change.change;
  const oldPath = (change.kind === 'commit' ? change.oldPath : null) ?? change.change.oldPath ?? change.path;
  switch (change.kind) {
    case 'unstaged':
      return {
        before: added || change.untracked ? null : { source: 'index', rev: null, path: change.path },
        after: deleted ? null : { source: 'worktree', rev: null, path: change.path },
      };
    case 'staged':
      return {
        before: added ? null : { source: 'revision', rev: 'HEAD', path: oldPath },
        after: deleted ? null : { source: 'index', rev: null, path: change.path },
      };
    case 'commit':
      return {
        before: added || change.parent === null ? null : { source: 'revision', rev: change.parent, path: oldPath },
        after: deleted ? null : { source: 'revision', rev: change.hash, path: change.path },
      };
  }
}
