// The transport inside the window: calls go through the WebKit script message handler "ibis",
// whose postMessage returns a promise of the host's reply text; channel messages and window events
// are pushed by the host into window.__ibisDeliver, which the host waits for before the next batch.

import { ChannelRegistry, EventHub, receiveBatch, type ChannelCounts } from './channels';
import { deliveryHeld } from './delivery-hold';
import type { Transport } from './transport';

/** The page's side of the host's script message handler. */
export interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

/** The host's reply: [1, result, counts] or [0, failure text, counts]. */
type Reply = [1, unknown, ChannelCounts?] | [0, string, ChannelCounts?];

/** A rejection of postMessage itself (not a command failure) as text. */
function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class NativeTransport implements Transport {
  readonly events = new EventHub();
  private readonly registry = new ChannelRegistry();

  constructor(private readonly handler: MessageHandler) {}

  /** Takes one batch pushed by the host; a promise while a consumer is still behind (delivery-hold). */
  receive(batch: unknown): Promise<void> | undefined {
    receiveBatch(batch, this.registry, this.events);
    return deliveryHeld();
  }

  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
    return this.request<T>({ call: command, args: args ?? {} });
  }

  /** A call of the window's shell table (window operations, folder picker, opener, version). */
  shell<T = unknown>(op: string, args?: Record<string, unknown>): Promise<T> {
    return this.request<T>({ shell: op, args: args ?? {} });
  }

  private async request<T>(body: { call?: string; shell?: string; args: Record<string, unknown> }): Promise<T> {
    const channels = this.registry.attach(body.args);
    let text: unknown;
    try {
      text = await this.handler.postMessage(JSON.stringify(body));
    } catch (error) {
      this.registry.detach(channels);
      throw errorText(error);
    }
    let reply: Reply;
    try {
      reply = JSON.parse(String(text)) as Reply;
    } catch {
      this.registry.detach(channels);
      throw 'The host sent an unreadable reply';
    }
    await this.registry.settle(channels, reply[2]);
    if (reply[0] === 1) return reply[1] as T;
    throw reply[1];
  }
}
