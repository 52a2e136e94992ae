// How the UI reaches the host. Two implementations exist: the native one inside the window and the
// browser-mode one (HTTP + WebSocket); the model only ever sees this interface.

let nextChannelId = 1;

/** A progress channel: passed as an argument value; the host's messages arrive in send order. */
export class Channel<T = unknown> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void;
  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
  }
  /** Wire form of the channel inside an arguments object. */
  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

// Cancel keys are unique across pages (two browser tabs share one host), not only within this one.
const cancelPrefix = Array.from(crypto.getRandomValues(new Uint8Array(6)), (b) =>
  b.toString(16).padStart(2, '0'),
).join('');
let nextCancelId = 1;

/**
 * Lets the page stop a long host command: passed as the command's `cancel` argument value, then
 * handed to `HostClient.cancel`, which ends the command (it fails with "Cancelled").
 */
export class CancelKey {
  readonly id = `${cancelPrefix}.${nextCancelId++}`;
  /** Wire form inside an arguments object. */
  toJSON(): string {
    return this.id;
  }
}

export interface Transport {
  /** Runs a host command; resolves with its JSON result, rejects with the host's failure text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
}
