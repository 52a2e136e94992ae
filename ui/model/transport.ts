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

export interface Transport {
  /** Runs a host command; resolves with its JSON result, rejects with the host's failure text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
}
