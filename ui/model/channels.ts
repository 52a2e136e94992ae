// Channel reassembly and the envelopes the host pushes to the page.
//
// The host numbers each channel's messages from 0 and ends the channel with a marker that carries
// the count. Transports may deliver out of order, so every channel releases its messages strictly
// by index, holding early arrivals back. A call's reply also tells how many messages each of its
// channels sent, so the call can resolve only after all of them have been released.

import { Channel } from './transport';

/** What the host pushes: channel messages, channel ends, window events, the browser socket id. */
export type Envelope =
  | { c: number; i: number; m: unknown }
  | { c: number; e: number }
  | { ev: string; v: unknown }
  | { socket: number };

/** Messages sent per channel id, as the host reports it with a call's reply. */
export type ChannelCounts = Record<string, number>;

/** Releases one channel's messages in index order; drops duplicates and anything past the end. */
export class ChannelReceiver {
  private next = 0;
  private readonly held = new Map<number, unknown>();
  private endCount: number | null = null;
  private waiters: { count: number; resolve: () => void }[] = [];

  constructor(private readonly release: (message: unknown) => void) {}

  /** How many messages have been handed to the callback so far. */
  get released(): number {
    return this.next;
  }

  /** Messages that arrived ahead of a missing one. */
  get holding(): number {
    return this.held.size;
  }

  /** The end marker has come and every message before it has been released. */
  get done(): boolean {
    return this.endCount !== null && this.next >= this.endCount;
  }

  push(index: number, message: unknown): void {
    if (!Number.isSafeInteger(index) || index < this.next || this.held.has(index)) return;
    if (this.endCount !== null && index >= this.endCount) return;
    this.held.set(index, message);
    while (this.held.has(this.next)) {
      const m = this.held.get(this.next);
      this.held.delete(this.next);
      this.next++;
      try {
        this.release(m);
      } catch (error) {
        // One failing handler must not stall the channel.
        console.error(error);
      }
    }
    this.wake();
  }

  end(count: number): void {
    if (!Number.isSafeInteger(count) || count < 0) return;
    this.endCount = count;
    for (const index of [...this.held.keys()]) if (index >= count) this.held.delete(index);
    this.wake();
  }

  /** Resolves once `count` messages have been released (or at once after `abandon`). */
  whenReleased(count: number): Promise<void> {
    if (this.next >= count || this.done) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push({ count, resolve }));
  }

  /** The connection is gone: nothing more will come, so nobody should wait. */
  abandon(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w.resolve();
  }

  private wake(): void {
    const done = this.done;
    this.waiters = this.waiters.filter((w) => {
      if (done || this.next >= w.count) {
        w.resolve();
        return false;
      }
      return true;
    });
  }
}

/** The channels among a call's arguments (top-level values). */
export function channelsIn(args: Record<string, unknown> | undefined): Channel[] {
  if (!args) return [];
  return Object.values(args).filter((v): v is Channel => v instanceof Channel);
}

/** Routes envelopes to the open channels of one page connection. */
export class ChannelRegistry {
  private readonly receivers = new Map<number, ChannelReceiver>();

  /** Registers the channels of a call before it is sent; returns them. */
  attach(args: Record<string, unknown> | undefined): Channel[] {
    const channels = channelsIn(args);
    for (const channel of channels) {
      if (!this.receivers.has(channel.id))
        this.receivers.set(channel.id, new ChannelReceiver((m) => channel.onmessage(m)));
    }
    return channels;
  }

  /** Forgets channels whose call never reached the host. */
  detach(channels: Channel[]): void {
    for (const channel of channels) this.receivers.delete(channel.id);
  }

  /** Handles one channel envelope; anything for an unknown channel is dropped. */
  dispatch(envelope: { c: number; i?: number; m?: unknown; e?: number }): void {
    const receiver = this.receivers.get(envelope.c);
    if (!receiver) return;
    if (typeof envelope.e === 'number') receiver.end(envelope.e);
    else if (typeof envelope.i === 'number') receiver.push(envelope.i, envelope.m);
  }

  /** After a call's reply: waits until each channel has released what the host sent, then forgets it. */
  async settle(channels: Channel[], counts: ChannelCounts | undefined): Promise<void> {
    await Promise.all(
      channels.map(async (channel) => {
        const receiver = this.receivers.get(channel.id);
        if (!receiver) return;
        await receiver.whenReleased(counts?.[String(channel.id)] ?? 0);
        this.receivers.delete(channel.id);
      }),
    );
  }

  /** The connection to the host is gone: release every waiting call. */
  abandonAll(): void {
    for (const receiver of this.receivers.values()) receiver.abandon();
  }

  /** Open channels (for tests and diagnostics). */
  get size(): number {
    return this.receivers.size;
  }
}

type EventHandler = (value: unknown) => void;

/** Window events pushed by the host ("focus", "resize", "state", "drop"). */
export class EventHub {
  private readonly handlers = new Map<string, Set<EventHandler>>();

  on(name: string, handler: EventHandler): () => void {
    let set = this.handlers.get(name);
    if (!set) this.handlers.set(name, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  emit(name: string, value: unknown): void {
    for (const handler of [...(this.handlers.get(name) ?? [])]) {
      try {
        handler(value);
      } catch (error) {
        console.error(error);
      }
    }
  }
}

/**
 * Handles one pushed batch (a JSON array of envelopes, or one envelope): channel envelopes go to
 * the registry, events to the hub; returns the socket id when the batch announces one.
 */
export function receiveBatch(batch: unknown, registry: ChannelRegistry, events: EventHub): number | null {
  let socket: number | null = null;
  for (const envelope of Array.isArray(batch) ? batch : [batch]) {
    if (!envelope || typeof envelope !== 'object') continue;
    const e = envelope as Record<string, unknown>;
    if (typeof e.c === 'number') registry.dispatch(e as { c: number });
    else if (typeof e.ev === 'string') events.emit(e.ev, e.v);
    else if (typeof e.socket === 'number') socket = e.socket;
  }
  return socket;
}
