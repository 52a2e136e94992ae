// Names that reach git from a repository's refs (fetched from someone else's server) or from a file
// list can begin with "-". git's option parser reads such an argument as an option wherever it
// stands, so a branch called "-f" would turn a checkout into a forced one. Ordinary names keep the
// plain vectors; a name that begins with "-" gets an explicit end of the options before it.

/** Whether git would read the argument as an option. */
export function looksLikeOption(arg: string): boolean {
  return arg.startsWith('-');
}

/**
 * The trailing non-option arguments of a vector: as they are, or after "--end-of-options" when one
 * of them begins with "-". Only for commands whose "--" is not a path separator (not checkout).
 */
export function operands(...args: string[]): string[] {
  return args.some(looksLikeOption) ? ['--end-of-options', ...args] : args;
}

/**
 * `git checkout` takes "--end-of-options" for a path before git 2.43, so a name that begins with "-"
 * goes through `git switch`, which has always honoured it. `options` are the switch's options.
 */
export function checkoutOperand(name: string, checkoutOptions: string[], switchOptions: string[]): string[] {
  return looksLikeOption(name)
    ? ['switch', ...switchOptions, '--end-of-options', name]
    : ['checkout', ...checkoutOptions, name];
}
