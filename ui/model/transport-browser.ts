// Browser mode: the page was served by `ibis-git --serve`. Calls are POST requests carrying the
// per-run token; channel messages arrive over one WebSocket, whose id the calls name so the host
// knows where to send them.

import { ChannelRegistry, EventHub, receiveBatch, type ChannelCounts } from './channels';
import { deliveryHeld } from './delivery-hold';
import type { Transport } from './transport';

export const tokenHeader = 'X-Ibis-Token';
export const socketHeader = 'X-Ibis-Socket';
export const channelsHeader = 'X-Ibis-Channels';
/** What the page answers on the socket for every batch, once its consumers have caught up with it. */
export const takenMessage = 'taken';

/** What the browser transport needs from the page (replaced in tests). */
export interface BrowserEnvironment {
  /** The server's origin, e.g. "http://127.0.0.1:4242". */
  origin: string;
  token: string;
  fetch: typeof fetch;
  /** Opens the channel socket; omitted when channels are not needed. */
  openSocket?: (url: string) => WebSocket;
}

export class BrowserTransport implements Transport {
  readonly events = new EventHub();
  private readonly registry = new ChannelRegistry();
  private socketId: number | null = null;
  private socketReady: Promise<void> | null = null;

  constructor(private readonly env: BrowserEnvironment) {}

  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
    return this.post<T>(`/api/call/${encodeURIComponent(command)}`, args ?? {});
  }

  /** The few shell facilities that browser mode has (version, opener). */
  shell<T = unknown>(op: string, args?: Record<string, unknown>): Promise<T> {
    return this.post<T>(`/api/shell/${encodeURIComponent(op)}`, args ?? {});
  }

  private async post<T>(path: string, args: Record<string, unknown>): Promise<T> {
    const channels = this.registry.attach(args);
    if (channels.length > 0) await this.connect();
    const headers: Record<string, string> = { 'Content-Type': 'application/json', [tokenHeader]: this.env.token };
    if (this.socketId !== null) headers[socketHeader] = String(this.socketId);
    let response: Response;
    let text: string;
    try {
      response = await this.env.fetch(this.env.origin + path, { method: 'POST', headers, body: JSON.stringify(args) });
      text = await response.text();
    } catch (error) {
      this.registry.detach(channels);
      throw error instanceof Error ? error.message : String(error);
    }
    let counts: ChannelCounts | undefined;
    try {
      counts = JSON.parse(response.headers.get(channelsHeader) ?? '{}') as ChannelCounts;
    } catch {
      counts = undefined;
    }
    await this.registry.settle(channels, counts);
    if (response.status === 200) return JSON.parse(text) as T;
    // 422 carries the command's failure text; anything else is the server refusing the request.
    throw response.status === 422 ? text : `${response.status} ${text}`.trim();
  }

  /** Opens the channel socket once; resolves when the host has named it (or it failed). */
  private connect(): Promise<void> {
    if (this.socketReady) return this.socketReady;
    const open = this.env.openSocket;
    if (!open) return Promise.resolve();
    this.socketReady = new Promise<void>((resolve) => {
      const url = `${this.env.origin.replace(/^http/, 'ws')}/ws?token=${encodeURIComponent(this.env.token)}`;
      let socket: WebSocket;
      try {
        socket = open(url);
      } catch {
        this.socketReady = null;
        return resolve();
      }
      // The host sends more only as batches are taken, so a consumer that falls behind (a terminal
      // parsing a flood) holds the host back instead of letting output pile up in the page.
      const taken = () => {
        try {
          socket.send(takenMessage);
        } catch {
          // The socket is closing: nothing waits for the answer any more.
        }
      };
      socket.onmessage = (event: MessageEvent) => {
        let batch: unknown;
        try {
          batch = JSON.parse(String(event.data));
        } catch {
          taken();
          return;
        }
        const id = receiveBatch(batch, this.registry, this.events);
        const held = deliveryHeld();
        if (held) void held.then(taken);
        else taken();
        if (id !== null) {
          this.socketId = id;
          resolve();
        }
      };
      const lost = () => {
        // Calls still waiting for messages are released; the next call with a channel reconnects.
        this.socketId = null;
        this.socketReady = null;
        this.registry.abandonAll();
        resolve();
      };
      socket.onclose = lost;
      socket.onerror = lost;
    });
    return this.socketReady;
  }
}
