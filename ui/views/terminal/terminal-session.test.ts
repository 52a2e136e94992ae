import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostClient } from '../../model/host';
import { deliveryHeld } from '../../model/delivery-hold';
import { deferred, FakeHost } from '../../model/testing/fake-host';
import type { Channel } from '../../model/transport';
import {
  openGrace,
  outputHighWater,
  outputLowWater,
  refreshDelay,
  TerminalSession,
  type TerminalWidget,
} from './terminal-session';

class FakeWidget implements TerminalWidget {
  cols = 80;
  rows = 24;
  written: string[] = [];
  raw: (string | Uint8Array)[] = [];
  selection = '';
  keyHandler: ((event: KeyboardEvent) => boolean) | null = null;
  #data = new Set<(data: string) => void>();
  #resize = new Set<(size: { cols: number; rows: number }) => void>();

  /** What the widget has yet to parse, oldest first, with the callback for each. */
  unparsed: { length: number; parsed?: () => void }[] = [];
  write(data: string | Uint8Array, parsed?: () => void): void {
    this.unparsed.push({ length: data.length, parsed });
    this.raw.push(data);
    this.written.push(typeof data === 'string' ? data : new TextDecoder().decode(data));
  }
  onData(listener: (data: string) => void) {
    this.#data.add(listener);
    return { dispose: () => this.#data.delete(listener) };
  }
  onResize(listener: (size: { cols: number; rows: number }) => void) {
    this.#resize.add(listener);
    return { dispose: () => this.#resize.delete(listener) };
  }
  attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean): void {
    this.keyHandler = handler;
  }
  hasSelection(): boolean {
    return this.selection !== '';
  }
  getSelection(): string {
    return this.selection;
  }
  clearSelection(): void {
    this.selection = '';
  }
  /** Parses the oldest writes until at most `left` bytes are waiting. */
  parse(left = 0): void {
    while (this.unparsed.reduce((n, w) => n + w.length, 0) > left) this.unparsed.shift()!.parsed?.();
  }
  type(data: string): void {
    for (const listener of this.#data) listener(data);
  }
  resize(cols: number, rows: number): void {
    this.cols = cols;
    this.rows = rows;
    for (const listener of this.#resize) listener({ cols, rows });
  }
  /** Sends a key-down through the key filter; true when the widget would handle it. */
  press(key: string, mods: { ctrl?: boolean; shift?: boolean } = {}): { handled: boolean; prevented: boolean } {
    let prevented = false;
    const event = {
      type: 'keydown',
      key,
      code: `Key${key.toUpperCase()}`,
      ctrlKey: mods.ctrl ?? false,
      shiftKey: mods.shift ?? false,
      altKey: false,
      metaKey: false,
      preventDefault: () => (prevented = true),
    } as unknown as KeyboardEvent;
    return { handled: this.keyHandler!(event), prevented };
  }
}

const text = (s: string) => [...new TextEncoder().encode(s)];

function setup() {
  const host = new FakeHost();
  const opened = deferred<null>();
  let output: Channel<number[]> | null = null;
  host
    .answer('terminal_open', (args) => {
      output = args.output;
      return opened.promise;
    })
    .answer('terminal_write', null)
    .answer('terminal_resize', null)
    .answer('terminal_close', null);
  const widget = new FakeWidget();
  const copied: string[] = [];
  const refresh = vi.fn(() => Promise.resolve());
  const ended = vi.fn();
  const session = new TerminalSession(widget, {
    host: new HostClient(host),
    cwd: '/w/repo',
    copy: (t) => copied.push(t),
    refresh,
    ended,
  });
  const started = session.start();
  const send = (message: number[]) => output!.onmessage(message);
  return { host, opened, widget, copied, refresh, ended, session, started, send };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('TerminalSession', () => {
  it('connects input, output and size before terminal_open answers, which happens only when the shell ends', async () => {
    const { host, widget, send, opened, started, session } = setup();
    const [open] = host.argsOf('terminal_open');
    expect(open).toMatchObject({ id: session.id, cwd: '/w/repo', cols: 80, rows: 24 });

    // The shell runs while terminal_open is still unanswered.
    send(text('$ '));
    widget.type('ls\r');
    widget.resize(100, 30);
    expect(widget.written).toEqual(['$ ']);
    expect(host.argsOf('terminal_write')).toEqual([{ id: session.id, data: 'ls\r' }]);
    expect(host.argsOf('terminal_resize')).toEqual([{ id: session.id, cols: 100, rows: 30 }]);

    opened.resolve(null);
    await started;
  });

  it('holds what is typed and the size until the shell has spoken, since the host drops writes for a session it has not registered', async () => {
    const { host, widget, send, session } = setup();
    widget.type('p');
    widget.type('wd\r');
    widget.resize(100, 30);
    expect(host.argsOf('terminal_write')).toEqual([]);
    expect(host.argsOf('terminal_resize')).toEqual([]);
    send(text('$ '));
    expect(host.argsOf('terminal_resize')).toEqual([{ id: session.id, cols: 100, rows: 30 }]);
    expect(host.argsOf('terminal_write')).toEqual([{ id: session.id, data: 'pwd\r' }]);
  });

  it('sends what waited after a while when the shell says nothing (an empty prompt)', async () => {
    const { host, widget, session } = setup();
    widget.type('ls\r');
    await vi.advanceTimersByTimeAsync(openGrace - 1);
    expect(host.argsOf('terminal_write')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.argsOf('terminal_write')).toEqual([{ id: session.id, data: 'ls\r' }]);
    // The size did not change: no resize.
    expect(host.argsOf('terminal_resize')).toEqual([]);
  });

  it('sends input in order, one write at a time, joining what was typed meanwhile', async () => {
    const { host, widget, session, send } = setup();
    send(text('$ '));
    const first = deferred<null>();
    host.answer('terminal_write', ({ data }) => (data === 'g' ? first.promise : null));
    for (const key of 'git status\r') widget.type(key);
    expect(host.argsOf('terminal_write')).toEqual([{ id: session.id, data: 'g' }]);
    first.resolve(null);
    await vi.waitFor(() => expect(host.argsOf('terminal_write')).toHaveLength(2));
    expect(host.argsOf('terminal_write')[1]).toEqual({ id: session.id, data: 'it status\r' });

    // A failed write does not hold up the next one.
    host.fail('terminal_write', 'gone');
    widget.type('a');
    widget.type('b');
    await vi.waitFor(() => expect(host.argsOf('terminal_write').map((a) => a.data)).toEqual(['g', 'it status\r', 'a', 'b']));
  });

  it('takes a new id for every session, never reusing one', () => {
    const a = setup().session.id;
    const b = setup().session.id;
    expect(b).toBeGreaterThan(a);
  });

  it('hands the bytes on unchanged, so the widget joins a character split over two messages', () => {
    const { widget, send } = setup();
    const bytes = text('ё');
    send([bytes[0]]);
    send([bytes[1], 27, 91, 109]);
    expect(widget.raw).toEqual([Uint8Array.of(bytes[0]), Uint8Array.of(bytes[1], 27, 91, 109)]);
  });

  it('holds the next delivery from the host while the widget has more than the high water to parse, until it is down to the low water', async () => {
    const { widget, send, session } = setup();
    const block = Array<number>(8192).fill(121);
    let sent = 0;
    while (sent <= outputHighWater) {
      expect(deliveryHeld()).toBeUndefined();
      send(block);
      sent += block.length;
    }
    const held = deliveryHeld()!;
    let released = false;
    void held.then(() => (released = true));
    // Output that still arrives is written, in order; the hold stays until the widget catches up.
    send(text('tail'));
    widget.parse(outputLowWater + 1);
    await Promise.resolve();
    expect(released).toBe(false);
    widget.parse(outputLowWater);
    await held;
    expect(released).toBe(true);
    expect(deliveryHeld()).toBeUndefined();
    expect(widget.written.at(-1)).toBe('tail');

    // A pane that closes while it is behind lets go at once.
    for (let n = 0; n <= outputHighWater; n += block.length) send(block);
    expect(deliveryHeld()).toBeDefined();
    session.close();
    await deliveryHeld();
    expect(deliveryHeld()).toBeUndefined();
  });

  it('refreshes once, 600 ms after the output that follows an Enter stops', async () => {
    const { widget, send, refresh } = setup();
    widget.type('git commit -m x');
    send(text('git commit -m x'));
    await vi.advanceTimersByTimeAsync(refreshDelay * 2);
    expect(refresh).not.toHaveBeenCalled(); // no Enter yet

    widget.type('\r');
    for (let i = 0; i < 5; i++) {
      send(text(`line ${i}\r\n`));
      await vi.advanceTimersByTimeAsync(refreshDelay - 100);
    }
    expect(refresh).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(refresh).toHaveBeenCalledTimes(1);

    // Output without a new Enter (a clock in the prompt, a background job) refreshes nothing.
    send(text('tick'));
    await vi.advanceTimersByTimeAsync(refreshDelay * 2);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('ignores a failing refresh and refreshes again after the next command', async () => {
    const { widget, send, refresh } = setup();
    refresh.mockImplementationOnce(() => Promise.reject('fatal: index.lock exists'));
    widget.type('\r');
    send(text('x'));
    await vi.advanceTimersByTimeAsync(refreshDelay);
    widget.type('\r');
    send(text('y'));
    await vi.advanceTimersByTimeAsync(refreshDelay);
    expect(refresh).toHaveBeenCalledTimes(2);
  });

  it('reports the end once and writes nothing more after it', async () => {
    const { send, ended, widget, session, host } = setup();
    send(text('exit\r\n'));
    send([]);
    send([]);
    expect(ended).toHaveBeenCalledTimes(1);
    session.close();
    send(text('late block'));
    expect(widget.written).toEqual(['exit\r\n']);
    expect(host.argsOf('terminal_close')).toEqual([{ id: session.id }]);
  });

  it('closing ends the shell and cancels a pending refresh; input and size changes stop', async () => {
    const { widget, send, session, host, refresh } = setup();
    widget.type('make\r');
    send(text('building'));
    session.close();
    session.close();
    await vi.advanceTimersByTimeAsync(refreshDelay * 2);
    expect(refresh).not.toHaveBeenCalled();
    expect(host.argsOf('terminal_close')).toHaveLength(1);
    widget.type('x');
    widget.resize(10, 10);
    expect(host.argsOf('terminal_write')).toHaveLength(1);
    expect(host.argsOf('terminal_resize')).toHaveLength(0);
  });

  it('writes a failure of terminal_open into the widget and leaves failing writes unreported', async () => {
    const host = new FakeHost().fail('terminal_open', 'No such file or directory').fail('terminal_write', 'gone');
    const widget = new FakeWidget();
    const session = new TerminalSession(widget, {
      host: new HostClient(host),
      cwd: '/gone',
      copy: () => {},
      refresh: () => Promise.resolve(),
      ended: () => {},
    });
    await expect(session.start()).resolves.toBeUndefined();
    expect(widget.written).toEqual(['No such file or directory\r\n']);
    widget.type('x');
    await vi.runAllTimersAsync();
  });

  it('copies the selection instead of interrupting, and leaves paste to the page', () => {
    const { widget, copied, host } = setup();
    widget.selection = 'abc';
    expect(widget.press('c', { ctrl: true })).toEqual({ handled: false, prevented: true });
    expect(copied).toEqual(['abc']);
    expect(widget.selection).toBe('');

    // Without a selection Ctrl+C is the interrupt; Ctrl+Shift+C copies empty text.
    expect(widget.press('c', { ctrl: true })).toEqual({ handled: true, prevented: false });
    expect(widget.press('C', { ctrl: true, shift: true })).toEqual({ handled: false, prevented: true });
    expect(copied).toEqual(['abc', '']);

    // Paste: the widget does not handle it and the page's paste event is not stopped.
    expect(widget.press('v', { ctrl: true })).toEqual({ handled: false, prevented: false });
    expect(host.argsOf('terminal_write')).toEqual([]);
  });
});
