// The sidebar's four sections: what the filter leaves in each, and where each section's rows sit in
// the one scrolling column, so that only the rows in sight are drawn.

import type { Branch, Overview, Stash, Submodule, Worktree } from '../../model/records';
import { visibleRange, type RowRange } from '../common/visible-range';

export type SectionKey = 'branches' | 'remotes' | 'tags' | 'stashes' | 'worktrees' | 'submodules';

/** Top to bottom. */
export const sectionKeys: readonly SectionKey[] = ['branches', 'remotes', 'tags', 'stashes'];

/** Branches and Stashes start open, Remotes and Tags collapsed. */
export function initialClosed(): Record<SectionKey, boolean> {
  return { branches: false, remotes: true, tags: true, stashes: false, worktrees: false, submodules: false };
}

/**
 * Whether a section shows open. While a filter is typed, a section with matches opens (unless it
 * was collapsed during this filter), so what was found is in sight; otherwise the user's choice holds.
 */
export function sectionOpen(state: { filter: string; matches: number; closed: boolean; closedWhileFiltering: boolean }): boolean {
  return state.filter !== '' && state.matches > 0 ? !state.closedWhileFiltering : !state.closed;
}

export interface SidebarLists {
  branches: Branch[];
  remotes: string[];
  tags: string[];
  stashes: Stash[];
}

/** Each item beside its lower-cased filter key; built once per overview, reused for every key typed. */
export interface SidebarIndex {
  branches: { item: Branch; key: string }[];
  remotes: { item: string; key: string }[];
  tags: { item: string; key: string }[];
  stashes: { item: Stash; key: string }[];
}

export function indexOverview(overview: Overview | null): SidebarIndex {
  const lower = <T>(items: readonly T[] | undefined, key: (item: T) => string) =>
    (items ?? []).map((item) => ({ item, key: key(item).toLowerCase() }));
  return {
    branches: lower(overview?.branches, (b) => b.name),
    remotes: lower(overview?.remote_branches, (r) => r),
    tags: lower(overview?.tags, (t) => t),
    // A stash is found by what the user wrote, not by its stash@{n} name.
    stashes: lower(overview?.stashes, (s) => s.message),
  };
}

/** The items whose key contains the filter text, both lower-cased; all of them for an empty filter. */
export function filterIndex(index: SidebarIndex, filter: string): SidebarLists {
  const needle = filter.toLowerCase();
  const pick = <T>(entries: { item: T; key: string }[]) =>
    needle === '' ? entries.map((e) => e.item) : entries.filter((e) => e.key.includes(needle)).map((e) => e.item);
  return {
    branches: pick(index.branches),
    remotes: pick(index.remotes),
    tags: pick(index.tags),
    stashes: pick(index.stashes),
  };
}

export function sidebarLists(overview: Overview | null, filter: string): SidebarLists {
  return filterIndex(indexOverview(overview), filter);
}

/** "↑2" and "↓1" for a branch ahead of and behind its upstream, ahead first; none at 0. */
export function trackMarks(branch: Pick<Branch, 'ahead' | 'behind'>): string[] {
  return [...(branch.ahead > 0 ? [`↑${branch.ahead}`] : []), ...(branch.behind > 0 ? [`↓${branch.behind}`] : [])];
}

// Heights in CSS pixels; the components draw with these same numbers.
export const sidebarRowHeight = 32;
export const headerHeight = 24;
export const headerAbove = 12;
export const headerBelow = 4;
/** Space below the last section. */
export const columnBelow = 8;
/** Rows drawn beyond each edge of the viewport. */
export const sidebarOverscan = 6;

export interface SectionPlace {
  /** Where the section's first row sits in the scrolling column. */
  listTop: number;
  /** The rows' total height; 0 while collapsed. */
  listHeight: number;
}

/** Each section's rows in the column: headers with their spacing, then the rows of open sections. */
export function sectionPlaces(sections: readonly { count: number; open: boolean }[]): SectionPlace[] {
  let y = 0;
  return sections.map(({ count, open }) => {
    y += headerAbove + headerHeight + headerBelow;
    const place = { listTop: y, listHeight: open ? count * sidebarRowHeight : 0 };
    y += place.listHeight;
    return place;
  });
}

/** The column's scroll height: every section and the space below the last. */
export function columnHeight(places: readonly SectionPlace[]): number {
  const last = places.at(-1);
  return last ? last.listTop + last.listHeight + columnBelow : 0;
}

/**
 * The scroll offset the column will have: a filter that shrinks the column makes the browser
 * clamp its offset, but the scroll event that says so comes a frame later.
 */
export function clampScroll(scrollTop: number, places: readonly SectionPlace[], height: number): number {
  return Math.max(0, Math.min(scrollTop, columnHeight(places) - height));
}

/** The rows of a section that the viewport (`scrollTop`, `height` of the column) shows. */
export function sectionRange(place: SectionPlace, count: number, scrollTop: number, height: number): RowRange {
  if (place.listHeight === 0) return { start: 0, end: 0 };
  return visibleRange({ scrollTop: scrollTop - place.listTop, height, rowHeight: sidebarRowHeight, count, overscan: sidebarOverscan });
}

/**
 * The sections below the four: Worktrees once the list is loaded (it always holds the main one),
 * Submodules only in a repository that has some.
 */
export function linkSections(worktrees: readonly Worktree[], submodules: readonly Submodule[]): SectionKey[] {
  return [...(worktrees.length > 0 ? (['worktrees'] as const) : []), ...(submodules.length > 0 ? (['submodules'] as const) : [])];
}

export interface LinkLists {
  worktrees: Worktree[];
  submodules: Submodule[];
}

/** Worktrees by folder and branch, submodules by path, as the filter text matches them. */
export function filterLinks(worktrees: readonly Worktree[], submodules: readonly Submodule[], filter: string): LinkLists {
  const needle = filter.toLowerCase();
  const has = (...texts: (string | null)[]) => needle === '' || texts.some((t) => t !== null && t.toLowerCase().includes(needle));
  return {
    worktrees: worktrees.filter((w) => has(w.path, w.branch)),
    submodules: submodules.filter((s) => has(s.path)),
  };
}

/** The last folder of a worktree's path, as its row names it. */
export function worktreeName(path: string): string {
  return path.split(/[/\\]/).filter((p) => p !== '').pop() ?? path;
}
