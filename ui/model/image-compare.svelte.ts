// Both sides of an image comparison, read from the host and held as object URLs of typed blobs.
// The URLs are the comparison's own: `close` revokes them, and an answer that arrives after it is
// dropped without making any.

import { errorText } from './host';
import { decodeBase64, imageMime, shownImageType, type ByteSide, type FileBytes, type ImageSides, type ImageType } from './image';

export type ImageSideState =
  | { status: 'loading' }
  | { status: 'ready'; size: number; type: ImageType; url: string; width: number | null; height: number | null }
  | { status: 'tooLarge'; size: number }
  /** The bytes are no picture we know: shown as a binary file. */
  | { status: 'unknown'; size: number }
  | { status: 'failed'; error: string };

export type ImageSideName = 'before' | 'after';

export class ImageComparison {
  /** null: the side does not exist (an added file has no "before", a deleted one no "after"). */
  before = $state.raw<ImageSideState | null>(null);
  after = $state.raw<ImageSideState | null>(null);

  readonly #read: (side: ByteSide) => Promise<FileBytes>;
  readonly #sides: ImageSides;
  readonly #urls: string[] = [];
  #closed = false;

  constructor(read: (side: ByteSide) => Promise<FileBytes>, sides: ImageSides) {
    this.#read = read;
    this.#sides = sides;
    if (sides.before) this.before = { status: 'loading' };
    if (sides.after) this.after = { status: 'loading' };
  }

  /** Reads both sides at once; each settles on its own. */
  async load(): Promise<void> {
    await Promise.all((['before', 'after'] as const).map((name) => this.#loadSide(name)));
  }

  /** Neither side is a picture: the view shows the binary file note instead. */
  get unknown(): boolean {
    const sides = [this.before, this.after].filter((s) => s !== null);
    return sides.length > 0 && sides.every((s) => s.status === 'unknown');
  }

  /** The picture's own size in pixels, once the page has decoded it. */
  measured(name: ImageSideName, width: number, height: number): void {
    const side = this[name];
    if (side?.status === 'ready' && (side.width !== width || side.height !== height)) this[name] = { ...side, width, height };
  }

  /** Revokes the object URLs; later answers are dropped. */
  close(): void {
    this.#closed = true;
    for (const url of this.#urls.splice(0)) URL.revokeObjectURL(url);
  }

  async #loadSide(name: ImageSideName): Promise<void> {
    const side = this.#sides[name];
    if (!side) return;
    let file: FileBytes;
    try {
      file = await this.#read(side);
    } catch (error) {
      if (!this.#closed) this[name] = { status: 'failed', error: errorText(error) };
      return;
    }
    if (this.#closed) return;
    if (file.tooLarge || file.data === null) {
      this[name] = { status: 'tooLarge', size: file.size };
      return;
    }
    const bytes = decodeBase64(file.data);
    const type = shownImageType(side.path, bytes);
    if (type === null) {
      this[name] = { status: 'unknown', size: file.size };
      return;
    }
    // A typed blob: an SVG shown through an image element never runs script or loads anything.
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: imageMime[type] }));
    this.#urls.push(url);
    this[name] = { status: 'ready', size: file.size, type, url, width: null, height: null };
  }
}
