import { describe, expect, it } from 'vitest';
import type { Overview, Stash } from '../../model/records';
import { branchFixture, overviewFixture } from '../../model/testing/fake-host';
import { scrollToRow } from '../common/listbox';
import { clampScroll, sidebarRowHeight, sectionPlaces, sectionRange, sidebarLists, trackMarks } from './sections';

const stash = (n: number, message: string): Stash => ({ name: `stash@{${n}}`, hash: `s${n}`, message });

const overview: Overview = overviewFixture({
  branches: ['main', 'Feature/Login', 'fix/typo', 'origin-mirror'].map((name) => branchFixture(name)),
  remote_branches: ['origin/main', 'origin/feature/login', 'backup/main'],
  tags: ['v1.0', 'V2.0-rc1', 'release-main'],
  stashes: [stash(0, 'WIP on main: try another answer'), stash(1, 'Черновик входа')],
});

/** Names per section: branches, remote branches, tags, stash messages. */
function names(filter: string) {
  const l = sidebarLists(overview, filter);
  return [l.branches.map((b) => b.name), l.remotes, l.tags, l.stashes.map((s) => s.message)];
}

describe('the filter', () => {
  it.each<[string, string, string[][]]>([
    ['empty: everything', '', [
      ['main', 'Feature/Login', 'fix/typo', 'origin-mirror'],
      ['origin/main', 'origin/feature/login', 'backup/main'],
      ['v1.0', 'V2.0-rc1', 'release-main'],
      ['WIP on main: try another answer', 'Черновик входа'],
    ]],
    ['ignores case both ways', 'LOGIN', [['Feature/Login'], ['origin/feature/login'], [], []]],
    ['a remote prefix keeps that remote\'s branches', 'origin/', [[], ['origin/main', 'origin/feature/login'], [], []]],
    ['matches inside names, in every section', 'main', [
      ['main'],
      ['origin/main', 'backup/main'],
      ['release-main'],
      ['WIP on main: try another answer'],
    ]],
    ['finds a stash by its message, not its stash@{n} name', 'stash@', [[], [], [], []]],
    ['lower-cases Cyrillic too', 'ЧЕРНОВИК', [[], [], [], ['Черновик входа']]],
    ['takes regular-expression characters literally', 'v1.', [[], [], ['v1.0'], []]],
    ['no match: every section empty', 'zzz', [[], [], [], []]],
  ])('%s', (_, filter, expected) => {
    expect(names(filter)).toEqual(expected);
  });

  it('keeps the host\'s order and gives empty lists before the overview arrives', () => {
    expect(sidebarLists(null, '')).toEqual({ branches: [], remotes: [], tags: [], stashes: [] });
    expect(sidebarLists(overview, 'v').tags).toEqual(['v1.0', 'V2.0-rc1']);
  });
});

describe('ahead and behind marks', () => {
  it.each([
    [0, 0, []],
    [3, 0, ['↑3']],
    [0, 2, ['↓2']],
    [1, 4, ['↑1', '↓4']],
  ])('ahead %i behind %i', (ahead, behind, expected) => {
    expect(trackMarks({ ahead, behind })).toEqual(expected);
  });
});

describe('rows in the scrolling column', () => {
  // Each header takes 12 + 24 + 4 = 40 px.
  const places = sectionPlaces([
    { count: 5000, open: true },
    { count: 20, open: false },
    { count: 5000, open: true },
    { count: 0, open: true },
  ]);

  it('places each section below the last, collapsed ones taking only their header', () => {
    expect(places).toEqual([
      { listTop: 40, listHeight: 5000 * sidebarRowHeight },
      { listTop: 80 + 5000 * sidebarRowHeight, listHeight: 0 },
      { listTop: 120 + 5000 * sidebarRowHeight, listHeight: 5000 * sidebarRowHeight },
      { listTop: 160 + 10000 * sidebarRowHeight, listHeight: 0 },
    ]);
  });

  it.each([
    ['the top: the first rows of branches, nothing of tags', 0, [0, 24], [0, 0]],
    ['in the middle of branches', 40 + 1000 * sidebarRowHeight, [994, 1025], [0, 0]],
    ['across the boundary: the last branches and the first tags', 5000 * sidebarRowHeight - 100, [4989, 5000], [0, 18]],
    ['deep in tags', 120 + 5000 * sidebarRowHeight + 4000 * sidebarRowHeight, [0, 0], [3994, 4025]],
  ])('%s', (_, scrollTop, branches, tags) => {
    const height = 600;
    const b = sectionRange(places[0], 5000, scrollTop, height);
    const t = sectionRange(places[2], 5000, scrollTop, height);
    expect([b.start, b.end]).toEqual(branches);
    expect([t.start, t.end]).toEqual(tags);
  });

  it('takes the offset the browser will clamp to when a filter has just shrunk the column', () => {
    const shrunk = sectionPlaces([
      { count: 1, open: true },
      { count: 0, open: false },
      { count: 1, open: true },
      { count: 0, open: true },
    ]);
    // 4 headers of 40 px, 2 rows and 8 px below: 232 px, shorter than the viewport.
    expect(clampScroll(10000 * sidebarRowHeight, shrunk, 600)).toBe(0);
    expect(clampScroll(10000 * sidebarRowHeight, shrunk, 200)).toBe(32);
    expect(clampScroll(20, shrunk, 200)).toBe(20);
    const top = clampScroll(10000 * sidebarRowHeight, shrunk, 200);
    expect(sectionRange(shrunk[2], 1, top, 200)).toEqual({ start: 0, end: 1 });
  });

  it('draws nothing of a collapsed section', () => {
    expect(sectionRange(places[1], 20, 5000 * sidebarRowHeight, 600)).toEqual({ start: 0, end: 0 });
  });

  it('scrolls a row of a later section into view, and not at all when it shows', () => {
    const tags = places[2];
    expect(scrollToRow(10, sidebarRowHeight, 0, 600, tags.listTop)).toBe(tags.listTop + 11 * sidebarRowHeight - 600);
    expect(scrollToRow(10, sidebarRowHeight, tags.listTop + 5 * sidebarRowHeight, 600, tags.listTop)).toBe(tags.listTop + 5 * sidebarRowHeight);
    expect(scrollToRow(10, sidebarRowHeight, tags.listTop + 20 * sidebarRowHeight, 600, tags.listTop)).toBe(tags.listTop + 10 * sidebarRowHeight);
  });
});
