// Loaded before every test file (vite.config.ts). vi.waitFor gives up after one second of wall
// time and, unlike expect.poll, without a last look: a tab that opens over a few frames and timers
// misses that second whenever the busy machine leaves the worker unscheduled a moment. A wait
// names its own limit where it expects to take long; otherwise it gets ten seconds.
import { vi } from 'vitest';

const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === 'number' ? options : { timeout: 10_000, ...options })) as typeof vi.waitFor;
