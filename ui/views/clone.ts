// The clone dialog's rules: where a clone goes and which of the user's repositories are listed.

import type { GithubRepo } from '../model/records';

/**
 * The folder name an address gives: its last piece after "/", without a final ".git", then the last
 * piece of that after ":" (so git@host:repo.git gives repo). Empty when the address ends in a slash.
 */
export function cloneName(address: string): string {
  const last = address.trim().split('/').pop() ?? '';
  const bare = last.endsWith('.git') ? last.slice(0, -'.git'.length) : last;
  return bare.split(':').pop() ?? '';
}

/** parent + separator + name; the separator is a backslash when the parent has one. Empty when either is. */
export function cloneDestination(address: string, parent: string): string {
  const name = cloneName(address);
  if (parent === '' || name === '') return '';
  return parent + (parent.includes('\\') ? '\\' : '/') + name;
}

/** How many repositories the list shows at most. */
export const repoListLimit = 50;

/** The first repositories whose full name contains the search, ignoring letter case, in the host's order. */
export function matchingRepos(repos: readonly GithubRepo[], search: string): GithubRepo[] {
  const needle = search.toLowerCase();
  const out: GithubRepo[] = [];
  for (const repo of repos) {
    if (!repo.full_name.toLowerCase().includes(needle)) continue;
    out.push(repo);
    if (out.length === repoListLimit) break;
  }
  return out;
}
