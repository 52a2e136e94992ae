// The shared pieces of the end-to-end suites and the browser benches, in one place for files that
// import them all; new files import the module they use.

export * from './server';
export * from './repositories';
export * from './accessibility';
