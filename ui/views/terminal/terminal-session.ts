// One terminal pane's connection to its host session: the widget's input, size changes and key
// filter on one side, the shell's output and end on the other, and the refresh of the tab after a
// command has run.

import { holdDelivery } from '../../model/delivery-hold';
import { errorText, type HostClient } from '../../model/host';
import { Channel } from '../../model/transport';
import { terminalKeyAction } from './key-filter';

/** After output that follows an Enter stops for this long, the tab refreshes. */
export const refreshDelay = 600;

/**
 * Input and size changes wait for the host's session: until the shell's first output, or this long
 * after `terminal_open` was sent (a shell with an empty prompt says nothing).
 */
export const openGrace = 1000;

/**
 * Output bytes the widget may have waiting to be parsed before the session holds the host's next
 * delivery, and the level at which it lets go again. The widget parses far slower than a shell can
 * print; without a bound a flood piles up in the page (the widget drops what is beyond 50 MB) and
 * an interrupt reaches the screen only after everything already read has been drawn.
 */
export const outputHighWater = 128 * 1024;
export const outputLowWater = 32 * 1024;

interface Disposable {
  dispose(): void;
}

/** What the session needs of the terminal widget (xterm.js's Terminal has this shape). */
export interface TerminalWidget {
  readonly cols: number;
  readonly rows: number;
  /** `parsed` is called once the widget has worked through `data`. */
  write(data: string | Uint8Array, parsed?: () => void): void;
  onData(listener: (data: string) => void): Disposable;
  onResize(listener: (size: { cols: number; rows: number }) => void): Disposable;
  attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean): void;
  hasSelection(): boolean;
  getSelection(): string;
  clearSelection(): void;
}

export interface TerminalSessionOptions {
  host: Pick<HostClient, 'terminalOpen' | 'terminalWrite' | 'terminalResize' | 'terminalClose'>;
  /** The repository folder the shell starts in. */
  cwd: string;
  copy(text: string): void;
  /** Refreshes the pane's tab. */
  refresh(): Promise<void>;
  /** The shell has exited (called once). */
  ended(): void;
}

// Ids come from one counter for the whole page and are never reused, so a late message or call for
// an ended session can never reach a newer one.
let lastId = 0;

export function nextTerminalId(): number {
  return ++lastId;
}

export class TerminalSession {
  readonly id = nextTerminalId();
  readonly #widget: TerminalWidget;
  readonly #options: TerminalSessionOptions;
  #subscriptions: Disposable[] = [];
  #commandEntered = false;
  #refreshTimer: ReturnType<typeof setTimeout> | undefined;
  #ended = false;
  #closed = false;
  // Input not yet sent, and whether a write is on its way: one at a time keeps keys in order,
  // since separate calls may overtake each other on the way to the host.
  #input = '';
  #writing = false;
  // The host drops writes for a session it has not registered yet, and terminal_open is registered
  // on a background task that a write sent right after it may overtake.
  #open = false;
  #openTimer: ReturnType<typeof setTimeout> | undefined;
  #openSize = { cols: 0, rows: 0 };
  // Output written to the widget and not yet parsed, and the end of the hold on the host's delivery.
  #unparsed = 0;
  #letGo: (() => void) | undefined;

  constructor(widget: TerminalWidget, options: TerminalSessionOptions) {
    this.#widget = widget;
    this.#options = options;
  }

  /**
   * Wires input, output, size changes and the key filter, then opens the host session. The host
   * answers `terminal_open` only when the shell ends, so everything is connected before it is sent;
   * the returned promise settles then (an opening failure is written into the widget).
   */
  async start(): Promise<void> {
    const widget = this.#widget;
    const { host } = this.#options;
    widget.attachCustomKeyEventHandler((event) => this.#key(event));
    const output = new Channel<number[]>((bytes) => this.#output(bytes));
    this.#subscriptions.push(
      widget.onData((data) => {
        if (data.includes('\r')) this.#commandEntered = true;
        this.#write(data);
      }),
      widget.onResize(({ cols, rows }) => {
        if (this.#open) host.terminalResize(this.id, cols, rows).catch(() => {});
      }),
    );
    this.#openSize = { cols: widget.cols, rows: widget.rows };
    this.#openTimer = setTimeout(() => this.#opened(), openGrace);
    try {
      await host.terminalOpen(this.id, this.#options.cwd, widget.cols, widget.rows, output);
    } catch (error) {
      if (!this.#closed) widget.write(`${errorText(error)}\r\n`);
    }
  }

  /** The pane goes away: no more refreshes, the shell is ended; the caller disposes of the widget. */
  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    clearTimeout(this.#refreshTimer);
    clearTimeout(this.#openTimer);
    for (const subscription of this.#subscriptions.splice(0)) subscription.dispose();
    this.#options.host.terminalClose(this.id).catch(() => {});
    this.#release();
  }

  /** The host has the session: what waited is sent, and the size if it changed meanwhile. */
  #opened(): void {
    if (this.#open || this.#closed) return;
    this.#open = true;
    clearTimeout(this.#openTimer);
    const { cols, rows } = this.#widget;
    if (cols !== this.#openSize.cols || rows !== this.#openSize.rows)
      this.#options.host.terminalResize(this.id, cols, rows).catch(() => {});
    if (this.#input !== '' && !this.#writing) void this.#flush();
  }

  #write(data: string): void {
    this.#input += data;
    if (this.#open && !this.#writing) void this.#flush();
  }

  async #flush(): Promise<void> {
    this.#writing = true;
    while (this.#input !== '' && !this.#closed) {
      const data = this.#input;
      this.#input = '';
      await this.#options.host.terminalWrite(this.id, data).catch(() => {});
    }
    this.#writing = false;
  }

  #output(message: unknown): void {
    if (this.#closed) return;
    const bytes = Array.isArray(message) ? message : [];
    this.#opened();
    if (bytes.length === 0) {
      if (this.#ended) return;
      this.#ended = true;
      this.#options.ended();
      return;
    }
    const length = bytes.length;
    this.#unparsed += length;
    this.#widget.write(Uint8Array.from(bytes), () => {
      this.#unparsed -= length;
      if (this.#unparsed <= outputLowWater) this.#release();
    });
    if (this.#unparsed > outputHighWater && !this.#letGo && !this.#closed)
      holdDelivery(new Promise((resolve) => (this.#letGo = resolve)));
    if (this.#commandEntered) {
      clearTimeout(this.#refreshTimer);
      this.#refreshTimer = setTimeout(() => {
        this.#commandEntered = false;
        this.#options.refresh().catch(() => {});
      }, refreshDelay);
    }
  }

  #release(): void {
    const letGo = this.#letGo;
    this.#letGo = undefined;
    letGo?.();
  }

  #key(event: KeyboardEvent): boolean {
    const widget = this.#widget;
    const action = terminalKeyAction(event, widget.hasSelection());
    if (action === 'copy') {
      // The page's own copy would run after the selection is cleared and copy nothing.
      event.preventDefault();
      this.#options.copy(widget.hasSelection() ? widget.getSelection() : '');
      widget.clearSelection();
      return false;
    }
    return action === 'widget';
  }
}
