import { describe, expect, it, vi } from 'vitest';
import { holdDelivery } from './delivery-hold';
import { NativeTransport, type MessageHandler } from './transport-native';
import { Channel } from './transport';

/** Answers each posted request with a scripted reply, recording what was sent. */
class FakeHandler implements MessageHandler {
  sent: unknown[] = [];
  constructor(private readonly answer: (request: { call?: string; shell?: string; args: Record<string, unknown> }) => string | Promise<string>) {}
  async postMessage(message: string): Promise<unknown> {
    const request = JSON.parse(message);
    this.sent.push(request);
    return this.answer(request);
  }
}

describe('NativeTransport', () => {
  it('sends the command with its arguments and resolves with the parsed result', async () => {
    const handler = new FakeHandler(() => '[1,{"head":"main"},{}]');
    const transport = new NativeTransport(handler);
    await expect(transport.invoke('overview', { repo: '/r' })).resolves.toEqual({ head: 'main' });
    expect(handler.sent).toEqual([{ call: 'overview', args: { repo: '/r' } }]);
  });

  it("rejects with the host's failure text, unchanged", async () => {
    const transport = new NativeTransport(new FakeHandler(() => '[0,"fatal: not a git repository",{}]'));
    await expect(transport.invoke('status', { repo: '/x' })).rejects.toBe('fatal: not a git repository');
  });

  it('sends a channel as its wire form and resolves only after every message was released', async () => {
    let transport!: NativeTransport;
    const handler = new FakeHandler(async (request) => {
      const id = (request.args.progress as { __channel__: number }).__channel__;
      // The last two messages arrive after the reply, and out of order.
      transport.receive([{ c: id, i: 0, m: 'one' }]);
      setTimeout(() => transport.receive([{ c: id, i: 2, m: 'three' }, { c: id, i: 1, m: 'two' }, { c: id, e: 3 }]), 5);
      return `[1,"done",{"${id}":3}]`;
    });
    transport = new NativeTransport(handler);
    const lines: unknown[] = [];
    const result = await transport.invoke('git_action', { repo: '/r', args: ['fetch'], progress: new Channel((m) => lines.push(m)) });
    expect(result).toBe('done');
    expect(lines).toEqual(['one', 'two', 'three']);
    expect((handler.sent[0] as { args: Record<string, unknown> }).args.progress).toEqual({
      __channel__: expect.any(Number),
    });
  });

  it('turns a failing postMessage into a rejection text', async () => {
    const transport = new NativeTransport({ postMessage: () => Promise.reject(new Error('page is closing')) });
    await expect(transport.invoke('launch_path')).rejects.toBe('page is closing');
  });

  it('sends shell-table calls apart from commands', async () => {
    const handler = new FakeHandler(() => '[1,"0.81.0",{}]');
    const transport = new NativeTransport(handler);
    await expect(transport.shell('version')).resolves.toBe('0.81.0');
    expect(handler.sent).toEqual([{ shell: 'version', args: {} }]);
  });

  it('answers a pushed batch with a promise while a consumer holds delivery, so the host waits', async () => {
    const transport = new NativeTransport(new FakeHandler(() => '[1,null,{}]'));
    expect(transport.receive([])).toBeUndefined();
    let letGo!: () => void;
    holdDelivery(new Promise<void>((resolve) => (letGo = resolve)));
    let settled = false;
    void transport.receive([])!.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    letGo();
    await vi.waitFor(() => expect(settled).toBe(true));
    expect(transport.receive([])).toBeUndefined();
  });
});
