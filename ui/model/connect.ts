// Picks the transport for this page: the window's script message handler when it is there,
// browser mode when the page came from `ibis-git --serve`.

import type { Transport } from './transport';
import { NativeTransport, type MessageHandler } from './transport-native';
import { BrowserTransport } from './transport-browser';
import { BrowserWindowShell, installDragRegions, NativeWindowShell, type WindowShell } from './window-shell';

export type TransportKind = 'native' | 'browser';

/** The parts of the page the choice looks at. */
export interface PageEnvironment {
  webkit?: { messageHandlers?: Record<string, unknown> };
  location?: { protocol: string };
}

/** "native" inside the window, "browser" for a page served over HTTP, null when neither. */
export function chooseTransport(env: PageEnvironment): TransportKind | null {
  const handler = env.webkit?.messageHandlers?.ibis as { postMessage?: unknown } | undefined;
  if (handler && typeof handler.postMessage === 'function') return 'native';
  const protocol = env.location?.protocol;
  if (protocol === 'http:' || protocol === 'https:') return 'browser';
  return null;
}

export const tokenStorageKey = 'ibis-git.token';

/**
 * The browser-mode token: from the address's fragment (#token=...), else from this tab's session
 * storage, where it is kept so a reload still works after the fragment has been removed.
 */
export function readToken(hash: string, storage: Pick<Storage, 'getItem' | 'setItem'> | undefined): string {
  const match = /(?:^#|&)token=([^&]*)/.exec(hash);
  const fromHash = match ? decodeURIComponent(match[1]) : '';
  if (fromHash) {
    storage?.setItem(tokenStorageKey, fromHash);
    return fromHash;
  }
  return storage?.getItem(tokenStorageKey) ?? '';
}

export interface Connection {
  kind: TransportKind;
  transport: Transport;
  shell: WindowShell;
}

type HostWindow = Window & {
  webkit?: { messageHandlers?: Record<string, MessageHandler> };
  __ibisDeliver?: (batch: unknown) => Promise<void> | undefined;
};

/**
 * Connects this page to the host: the transport for commands and the window shell. Inside the window
 * the marked header regions move it for the page's lifetime (the UI draws its own title bar).
 */
export function connect(win: Window = window): Connection {
  const w = win as HostWindow;
  const kind = chooseTransport(w);
  if (kind === 'native') {
    const transport = new NativeTransport(w.webkit!.messageHandlers!.ibis);
    w.__ibisDeliver = (batch) => transport.receive(batch);
    const shell = new NativeWindowShell((op, args) => transport.shell(op, args), transport.events, w);
    installDragRegions(shell, w.document);
    return { kind, transport, shell };
  }
  const token = readToken(w.location.hash, w.sessionStorage);
  // Keep the token out of the address bar (and out of anything copied from it).
  if (w.location.hash) w.history.replaceState(null, '', w.location.pathname + w.location.search);
  const transport = new BrowserTransport({
    origin: w.location.origin,
    token,
    fetch: w.fetch.bind(w),
    openSocket: (url) => new WebSocket(url),
  });
  return { kind: 'browser', transport, shell: new BrowserWindowShell((op, args) => transport.shell(op, args), w) };
}
