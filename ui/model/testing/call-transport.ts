/// <reference types="node" />
// A transport for tests that reaches the real host: each command is one `ibis-git --call NAME JSON`
// run. Channel messages arrive on the program's standard error as JSON lines before it exits.

import { spawn } from 'node:child_process';
import { Channel, type Transport } from '../transport';

interface ChannelLine {
  channel: string;
  message: unknown;
}

export class CallTransport implements Transport {
  constructor(
    readonly program: string,
    readonly env: NodeJS.ProcessEnv,
  ) {}

  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const channels = new Map<string, Channel<unknown>>();
    for (const [key, value] of Object.entries(args)) if (value instanceof Channel) channels.set(key, value);

    return new Promise<T>((resolve, reject) => {
      const child = spawn(this.program, ['--call', command, JSON.stringify(args)], {
        env: this.env,
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let out = '';
      let pending = '';
      const failure: string[] = [];
      const line = (text: string) => {
        if (text.startsWith('{"channel":')) {
          const parsed = JSON.parse(text) as ChannelLine;
          const channel = channels.get(parsed.channel);
          if (channel) return channel.onmessage(parsed.message);
        }
        failure.push(text);
      };
      child.stdout.setEncoding('utf8').on('data', (chunk: string) => (out += chunk));
      child.stderr.setEncoding('utf8').on('data', (chunk: string) => {
        pending += chunk;
        for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
          line(pending.slice(0, end));
          pending = pending.slice(end + 1);
        }
      });
      child.on('error', (error) => reject(`Cannot run ${this.program}: ${error.message}`));
      child.on('close', (code) => {
        if (pending) line(pending);
        if (code === 0) resolve(JSON.parse(out) as T);
        else reject(failure.join('\n').trim());
      });
    });
  }
}
