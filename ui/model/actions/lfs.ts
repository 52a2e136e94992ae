// Argument vectors of the Git LFS view. Patterns in .gitattributes come with the repository, so a
// pattern that begins with "-" is put after "--" (git-lfs reads no options there).

export const lfsInstallVector = (): string[] => ['lfs', 'install', '--local'];
export const lfsPullVector = (): string[] => ['lfs', 'pull'];

function patternOperand(pattern: string): string[] {
  return pattern.startsWith('-') ? ['--', pattern] : [pattern];
}

export const lfsTrackVector = (pattern: string): string[] => ['lfs', 'track', ...patternOperand(pattern)];
export const lfsUntrackVector = (pattern: string): string[] => ['lfs', 'untrack', ...patternOperand(pattern)];
