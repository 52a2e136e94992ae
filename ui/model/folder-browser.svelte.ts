// The page's own folder browser, for browser mode and wherever no system folder picker is at hand:
// the host lists the folders under a path (repositories marked), a typed path completes from them.

import { errorText, type FolderListing, type HostClient } from './host';

/** What asked for a folder; answered once with the chosen path, or null. */
export interface FolderBrowserRequest {
  title: string;
  resolve(path: string | null): void;
  /** Where a new repository may be made instead: "Create repository…" in the folder typed or shown. */
  create?: (path: string) => void;
}

/** A typed path split at its last separator: the folder to list and the start of a name in it. */
export function splitTyped(text: string): { folder: string; prefix: string } {
  const at = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  if (at < 0) return { folder: '', prefix: text };
  // "/" alone and "C:\" keep their separator: they are the top of the tree.
  const folder = at === 0 || (at === 2 && text[1] === ':') ? text.slice(0, at + 1) : text.slice(0, at);
  return { folder, prefix: text.slice(at + 1) };
}

/** The names that start with `prefix`, case ignored; hidden folders only when the prefix asks for them. */
export function completions(prefix: string, names: readonly string[]): string[] {
  const p = prefix.toLowerCase();
  return names.filter((n) => n.toLowerCase().startsWith(p) && (p.startsWith('.') || !n.startsWith('.')));
}

/** `folder` and a name in it, with the separator the folder uses. */
export function joinPath(folder: string, name: string): string {
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder.endsWith('/') || folder.endsWith('\\') ? folder + name : folder + separator + name;
}

export class FolderBrowser {
  /** The path in the text field. */
  typed = $state('');
  /** The listing of the folder the typed path is in (or is). */
  listing = $state.raw<FolderListing | null>(null);
  error = $state<string | null>(null);

  readonly #host: Pick<HostClient, 'folderList'>;
  #asked = 0;

  constructor(host: Pick<HostClient, 'folderList'>) {
    this.#host = host;
  }

  /** The folders shown: those of the listing that the typed name starts. */
  get shown(): { name: string; repo: boolean }[] {
    const listing = this.listing;
    if (!listing) return [];
    if (this.#typedIsListing()) return listing.folders.filter((f) => !f.name.startsWith('.'));
    const names = completions(splitTyped(this.typed).prefix, listing.folders.map((f) => f.name));
    return listing.folders.filter((f) => names.includes(f.name));
  }

  /** The typed path is a folder already known to be a repository. */
  get typedIsRepo(): boolean {
    if (!this.listing) return false;
    if (this.#typedIsListing()) return this.listing.repo;
    const { folder, prefix } = splitTyped(this.typed);
    const sameFolder = folder.replace(/[/\\]+$/, '') === this.listing.path.replace(/[/\\]+$/, '');
    return sameFolder && this.listing.folders.some((f) => f.repo && f.name === prefix);
  }

  #typedIsListing(): boolean {
    const t = this.typed.replace(/[/\\]+$/, '');
    const p = this.listing?.path.replace(/[/\\]+$/, '');
    return t === p || this.typed === this.listing?.path;
  }

  /** Shows the folder `path` ('' for home) and puts its path in the field. */
  async go(path: string): Promise<void> {
    const ask = ++this.#asked;
    try {
      const listing = await this.#host.folderList(path);
      if (ask !== this.#asked) return;
      this.listing = listing;
      this.typed = listing.path;
      this.error = null;
    } catch (error) {
      if (ask === this.#asked) this.error = errorText(error);
    }
  }

  /** The field changed: list the folder the text is in, to complete the name being typed. */
  async type(text: string): Promise<void> {
    this.typed = text;
    const { folder } = splitTyped(text);
    if (folder === '' || folder === this.listing?.path) return;
    const ask = ++this.#asked;
    try {
      const listing = await this.#host.folderList(folder);
      if (ask === this.#asked) {
        this.listing = listing;
        this.error = null;
      }
    } catch {
      // A folder being typed does not exist yet: nothing to complete from.
    }
  }

  /** Tab in the field: the longest start that every matching name shares, or the one match with its separator. */
  complete(): void {
    const listing = this.listing;
    if (!listing) return;
    const { prefix } = splitTyped(this.typed);
    const names = completions(prefix, listing.folders.map((f) => f.name));
    if (names.length === 0) return;
    if (names.length === 1) {
      void this.go(joinPath(listing.path, names[0]));
      return;
    }
    let common = names[0];
    for (const n of names) while (!n.toLowerCase().startsWith(common.toLowerCase())) common = common.slice(0, -1);
    if (common.length > prefix.length) this.typed = joinPath(listing.path, common);
  }

  up(): void {
    if (this.listing?.parent) void this.go(this.listing.parent);
  }

  open(name: string): void {
    if (this.listing) void this.go(joinPath(this.listing.path, name));
  }
}
