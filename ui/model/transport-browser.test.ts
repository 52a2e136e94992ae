import { describe, expect, it } from 'vitest';
import { BrowserTransport, channelsHeader, socketHeader, takenMessage, tokenHeader } from './transport-browser';
import { holdDelivery } from './delivery-hold';
import { Channel } from './transport';

type Sent = { url: string; headers: Record<string, string>; body: unknown };

/** A server stand-in: answers fetches from a script and pushes frames on a fake socket. */
function fakeServer(answer: (sent: Sent, socket: FakeSocket) => { status: number; body: string; counts?: string }) {
  const sent: Sent[] = [];
  const sockets: FakeSocket[] = [];
  const env = {
    origin: 'http://127.0.0.1:4242',
    token: 'secret',
    fetch: (async (url: string, init: RequestInit) => {
      const s: Sent = { url, headers: init.headers as Record<string, string>, body: JSON.parse(String(init.body)) };
      sent.push(s);
      const a = answer(s, sockets[0]);
      const headers = new Headers();
      if (a.counts) headers.set(channelsHeader, a.counts);
      return new Response(a.body, { status: a.status, headers });
    }) as typeof fetch,
    openSocket: (url: string) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      setTimeout(() => socket.frame([{ socket: 9 }]), 0);
      return socket as unknown as WebSocket;
    },
  };
  return { env, sent, sockets };
}

class FakeSocket {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  /** What the page sent back. */
  readonly answers: string[] = [];
  constructor(readonly url: string) {}
  send(text: string) {
    this.answers.push(text);
  }
  frame(batch: unknown) {
    this.onmessage?.({ data: JSON.stringify(batch) } as MessageEvent);
  }
}

describe('BrowserTransport', () => {
  it('posts the command with the token and parses the result', async () => {
    const server = fakeServer(() => ({ status: 200, body: '"/work/repo"' }));
    const transport = new BrowserTransport(server.env);
    await expect(transport.invoke('launch_path')).resolves.toBe('/work/repo');
    expect(server.sent[0].url).toBe('http://127.0.0.1:4242/api/call/launch_path');
    expect(server.sent[0].headers[tokenHeader]).toBe('secret');
    expect(server.sockets).toEqual([]);
  });

  it('rejects with the failure text on 422 and names the status otherwise', async () => {
    const failing = new BrowserTransport(fakeServer(() => ({ status: 422, body: 'Unknown command: nope' })).env);
    await expect(failing.invoke('nope')).rejects.toBe('Unknown command: nope');
    const refused = new BrowserTransport(fakeServer(() => ({ status: 403, body: 'Forbidden' })).env);
    await expect(refused.invoke('launch_path')).rejects.toBe('403 Forbidden');
  });

  it('opens the socket for a channel, names it on the call and waits for every message', async () => {
    const server = fakeServer((s, socket) => {
      const id = (s.body as { progress: { __channel__: number } }).progress.__channel__;
      socket.frame([{ c: id, i: 1, m: 'b' }]);
      setTimeout(() => socket.frame([{ c: id, i: 0, m: 'a' }, { c: id, e: 2 }]), 5);
      return { status: 200, body: 'null', counts: `{"${id}":2}` };
    });
    const transport = new BrowserTransport(server.env);
    const lines: unknown[] = [];
    await transport.invoke('git_action', { repo: '/r', args: ['fetch'], progress: new Channel((m) => lines.push(m)) });
    expect(lines).toEqual(['a', 'b']);
    expect(server.sockets[0].url).toBe('ws://127.0.0.1:4242/ws?token=secret');
    expect(server.sent[0].headers[socketHeader]).toBe('9');
  });

  it('stops waiting for messages when the socket closes', async () => {
    const server = fakeServer((s, socket) => {
      setTimeout(() => socket.onclose?.(), 5);
      return { status: 200, body: '"ok"', counts: `{"${(s.body as { progress: { __channel__: number } }).progress.__channel__}":5}` };
    });
    const transport = new BrowserTransport(server.env);
    await expect(transport.invoke('git_action', { progress: new Channel() })).resolves.toBe('ok');
  });

  it('answers every batch once its consumers have caught up, so the host can hold back a flood', async () => {
    let release = () => {};
    const server = fakeServer((s, socket) => {
      const id = (s.body as { progress: { __channel__: number } }).progress.__channel__;
      socket.frame([{ c: id, i: 0, m: 'slow' }]);
      socket.frame([{ c: id, i: 1, m: 'fast' }, { c: id, e: 2 }]);
      return { status: 200, body: 'null', counts: `{"${id}":2}` };
    });
    const transport = new BrowserTransport(server.env);
    const lines: unknown[] = [];
    const channel = new Channel((m) => {
      lines.push(m);
      // A consumer that falls behind on the first message holds the delivery until it catches up.
      if (m === 'slow') holdDelivery(new Promise<void>((resolve) => (release = resolve)));
    });
    await transport.invoke('git_action', { progress: channel });
    expect(lines).toEqual(['slow', 'fast']);
    const socket = server.sockets[0];
    // The socket's name is taken at once; the two batches only once the consumer has caught up.
    expect(socket.answers).toEqual([takenMessage]);
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(socket.answers).toEqual([takenMessage, takenMessage, takenMessage]);
  });
});
