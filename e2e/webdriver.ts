// A small WebDriver client for WebKitWebDriver, which drives the real window (not Chromium).

import { spawn, type ChildProcess } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { inflateSync } from 'node:zlib';

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

export class WebDriver {
  private constructor(
    private readonly driver: ChildProcess,
    private readonly base: string,
  ) {}

  /** Starts WebKitWebDriver on a free loopback port and waits until it answers. */
  static async start(env: NodeJS.ProcessEnv): Promise<WebDriver> {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    const wd = new WebDriver(driver, `http://127.0.0.1:${port}`);
    const deadline = Date.now() + 15_000;
    for (;;) {
      try {
        const status = await fetch(`${wd.base}/status`);
        if (status.ok) return wd;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline || driver.exitCode !== null) {
        await wd.stop();
        throw new Error('WebKitWebDriver did not start');
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async request<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message}`);
    return json.value;
  }

  /** Opens a session on `binary` with `args` (our program needs --automation). */
  async session(binary: string, args: string[]): Promise<Session> {
    const value = await this.request<{ sessionId: string }>('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(this, value.sessionId);
  }

  /** The processes the driver started (the program under test), from /proc. */
  children(): number[] {
    const pid = this.driver.pid;
    if (!pid) return [];
    try {
      return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
        readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number),
      );
    } catch {
      return [];
    }
  }

  /** Waits until the program the driver started has exited (after its session was closed). */
  async programsGone(timeoutMs = 15_000): Promise<boolean> {
    const deadline = Date.now() + timeoutMs;
    while (this.children().length > 0) {
      if (Date.now() > deadline) return false;
      await new Promise((r) => setTimeout(r, 50));
    }
    return true;
  }

  async stop(): Promise<void> {
    if (this.driver.exitCode !== null || this.driver.signalCode !== null) return;
    const exited = new Promise((r) => this.driver.once('exit', r));
    this.driver.kill('SIGTERM');
    await exited;
  }
}

export class Session {
  constructor(
    private readonly wd: WebDriver,
    readonly id: string,
  ) {}

  private path(p: string) {
    return `/session/${this.id}${p}`;
  }
  title(): Promise<string> {
    return this.wd.request('GET', this.path('/title'));
  }
  url(): Promise<string> {
    return this.wd.request('GET', this.path('/url'));
  }
  /** Runs `script` as an async function body; `arguments[arguments.length - 1]` is the callback. */
  executeAsync<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.wd.request('POST', this.path('/execute/async'), { script, args });
  }
  /** How long executeAsync waits for its callback (the driver's default is 30 s). */
  async scriptTimeout(ms: number): Promise<void> {
    await this.wd.request('POST', this.path('/timeouts'), { script: ms });
  }
  execute<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.wd.request('POST', this.path('/execute/sync'), { script, args });
  }
  /** W3C input actions: real pointer and key events. */
  async actions(sources: unknown[]): Promise<void> {
    await this.wd.request('POST', this.path('/actions'), { actions: sources });
    await this.wd.request('DELETE', this.path('/actions'));
  }
  /** Presses the mouse button (0 main, 2 secondary) at a point of the page. */
  click(x: number, y: number, button = 0): Promise<void> {
    return this.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
          { type: 'pointerDown', button },
          { type: 'pointerUp', button },
        ],
      },
    ]);
  }
  /** Presses keys one after another (WebDriver key codes, for example Key.ArrowDown). */
  keys(...keys: string[]): Promise<void> {
    return this.actions([{ type: 'key', id: 'keyboard', actions: keys.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }]);
  }
  /** Runs `script` (a function body returning a value) until the value is truthy; returns it. */
  async waitFor<T>(script: string, args: unknown[] = [], timeoutMs = 10_000): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute<T>(script, args).catch(() => undefined);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  /**
   * What the window shows. Without compositing (no GPU), WebKit answers a viewport screenshot only
   * after the page's next presentation, and a page with nothing to repaint never makes one: the
   * request would wait forever. So one corner pixel repaints every frame (alpha too small to change
   * what it covers) until the picture is there.
   */
  async screenshot(): Promise<Buffer> {
    await this.execute(
      `if (window.__ibisNudge) return;
       const pixel = document.createElement('div');
       pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
       document.documentElement.append(pixel);
       let odd = false;
       const step = () => {
         if (!window.__ibisNudge) return pixel.remove();
         odd = !odd;
         pixel.style.backgroundColor = odd ? 'rgba(0,0,0,0.001)' : 'rgba(0,0,0,0.002)';
         requestAnimationFrame(step);
       };
       window.__ibisNudge = true;
       step();`,
    );
    try {
      return Buffer.from(await this.wd.request<string>('GET', this.path('/screenshot')), 'base64');
    } finally {
      await this.execute('window.__ibisNudge = false;').catch(() => {});
    }
  }
  /** Ends the session; the driver closes the window and the program exits. */
  async close(): Promise<void> {
    await this.wd.request('DELETE', this.path(''));
  }
}

/** WebDriver key codes. */
export const Key = { Enter: '\uE007', Escape: '\uE00C', Tab: '\uE004', ArrowUp: '\uE013', ArrowDown: '\uE015' } as const;

/** The distinct colours of an 8-bit RGB or RGBA PNG (what WebDriver screenshots are). */
export function pngColours(png: Buffer): Map<number, number> {
  if (png.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const idat: Buffer[] = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('ascii', offset + 4, offset + 8);
    const data = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      const depth = data[8];
      const colourType = data[9];
      if (depth !== 8 || (colourType !== 2 && colourType !== 6) || data[12] !== 0)
        throw new Error(`unsupported PNG: depth ${depth}, colour type ${colourType}`);
      channels = colourType === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  const colours = new Map<number, number>();
  for (let i = 0; i < pixels.length; i += channels) {
    const rgb = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    colours.set(rgb, (colours.get(rgb) ?? 0) + 1);
  }
  return colours;
}
