import { describe, expect, it } from 'vitest';
import { completions, FolderBrowser, joinPath, splitTyped } from './folder-browser.svelte';
import type { FolderListing } from './host';

describe('typed paths', () => {
  it.each([
    ['/home/ada/wo', '/home/ada', 'wo'],
    ['/home/ada/', '/home/ada', ''],
    ['/ho', '/', 'ho'],
    ['C:\\Users\\ad', 'C:\\Users', 'ad'],
    ['C:\\Us', 'C:\\', 'Us'],
    ['C:/work/r', 'C:/work', 'r'],
    ['word', '', 'word'],
  ])('%s is the folder %s and the name start %s', (text, folder, prefix) => {
    expect(splitTyped(text)).toEqual({ folder, prefix });
  });

  it('completes names by their start, case ignored, hidden ones only when asked', () => {
    const names = ['Work', 'web', '.config', 'notes', 'work-old'];
    expect(completions('w', names)).toEqual(['Work', 'web', 'work-old']);
    expect(completions('WO', names)).toEqual(['Work', 'work-old']);
    expect(completions('.', names)).toEqual(['.config']);
    expect(completions('', names)).toEqual(['Work', 'web', 'notes', 'work-old']);
  });

  it.each([
    ['/home/ada', 'x', '/home/ada/x'],
    ['/', 'home', '/home'],
    ['C:\\', 'Users', 'C:\\Users'],
    ['C:\\Users', 'ada', 'C:\\Users\\ada'],
  ])('joins %s and %s', (folder, name, joined) => expect(joinPath(folder, name)).toBe(joined));
});

describe('the folder browser', () => {
  const tree: Record<string, FolderListing> = {
    '/home/ada': {
      path: '/home/ada',
      parent: '/home',
      repo: false,
      folders: [
        { name: '.cache', repo: false },
        { name: 'work', repo: false },
        { name: 'website', repo: true },
        { name: 'notes', repo: true },
      ],
    },
    '/home/ada/website': { path: '/home/ada/website', parent: '/home/ada', repo: true, folders: [] },
    '/home/ada/work': { path: '/home/ada/work', parent: '/home/ada', repo: false, folders: [] },
    '/home': { path: '/home', parent: '/', repo: false, folders: [{ name: 'ada', repo: false }] },
  };
  const host = {
    folderList: async (path: string) => {
      const listing = tree[path === '' ? '/home/ada' : path];
      if (!listing) throw `No such folder: ${path}`;
      return listing;
    },
  };

  it('starts at home, lists visible folders with repositories marked, goes up and into folders', async () => {
    const b = new FolderBrowser(host);
    await b.go('');
    expect(b.typed).toBe('/home/ada');
    expect(b.shown).toEqual([
      { name: 'work', repo: false },
      { name: 'website', repo: true },
      { name: 'notes', repo: true },
    ]);
    b.up();
    await Promise.resolve();
    await Promise.resolve();
    expect(b.typed).toBe('/home');
    await b.go('/home/ada');
    b.open('website');
    await Promise.resolve();
    await Promise.resolve();
    expect(b.listing?.repo).toBe(true);
  });

  it('narrows the list as a name is typed and completes it with Tab', async () => {
    const b = new FolderBrowser(host);
    await b.go('');
    await b.type('/home/ada/w');
    expect(b.shown.map((f) => f.name)).toEqual(['work', 'website']);
    b.complete();
    expect(b.typed).toBe('/home/ada/w');
    await b.type('/home/ada/web');
    b.complete();
    await Promise.resolve();
    await Promise.resolve();
    expect(b.typed).toBe('/home/ada/website');
  });

  it('knows when the typed folder is a repository already, listed or named in its listing', async () => {
    const b = new FolderBrowser(host);
    await b.go('');
    const cases: [string, boolean][] = [
      ['/home/ada', false],
      ['/home/ada/', false],
      ['/home/ada/website', true],
      ['/home/ada/webs', false],
      ['/home/ada/work', false],
      ['/home/ada/new-folder', false],
    ];
    for (const [typed, repo] of cases) {
      await b.type(typed);
      expect([typed, b.typedIsRepo]).toEqual([typed, repo]);
    }
    await b.go('/home/ada/website');
    expect(b.typedIsRepo).toBe(true);
  });

  it('says when a folder cannot be listed and keeps what it showed', async () => {
    const b = new FolderBrowser(host);
    await b.go('');
    await b.go('/nowhere');
    expect(b.error).toBe('No such folder: /nowhere');
    expect(b.listing?.path).toBe('/home/ada');
  });
});
