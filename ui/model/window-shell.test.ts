// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { EventHub } from './channels';
import { BrowserWindowShell, installDragRegions, NativeWindowShell, type ShellPage, type WindowShell } from './window-shell';

function recordingShell(): { shell: WindowShell; calls: string[] } {
  const calls: string[] = [];
  const shell = new NativeWindowShell(async <T,>(op: string) => {
    calls.push(op);
    return undefined as T;
  }, new EventHub());
  return { shell, calls };
}

describe('installDragRegions', () => {
  document.body.innerHTML = `
    <header data-drag-region>
      <span id="logo">logo</span>
      <button id="button"><svg id="icon"></svg></button>
      <div data-no-drag><span id="kept">kept</span></div>
    </header>
    <main id="body">body</main>`;
  const press = (id: string, init: MouseEventInit = {}) =>
    document.getElementById(id)!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1, ...init }));

  it('starts a move from the empty parts of a region, never from its controls or outside it', async () => {
    const { shell, calls } = recordingShell();
    const remove = installDragRegions(shell, document);
    press('logo');
    press('icon');
    press('kept');
    press('body');
    press('logo', { button: 2 });
    press('logo', { detail: 2 });
    document.getElementById('logo')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    document.getElementById('button')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    remove();
    press('logo');
    expect(calls).toEqual(['start_drag', 'toggle_maximize']);
  });
});

describe('NativeWindowShell', () => {
  it('turns pushed events into the subscriptions the views use', () => {
    const events = new EventHub();
    const shell = new NativeWindowShell(async <T,>() => undefined as T, events);
    const seen: unknown[] = [];
    const offResize = shell.onResize(() => seen.push('resize'));
    shell.onFocus(() => seen.push('focus'));
    shell.onFilesDropped((paths) => seen.push(paths));
    events.emit('resize', { width: 1000, height: 700 });
    events.emit('state', { maximized: true });
    // Only gaining focus counts.
    events.emit('focus', false);
    events.emit('focus', true);
    events.emit('drop', ['/a', 3, '/b']);
    offResize();
    events.emit('resize', { width: 1, height: 1 });
    expect(seen).toEqual(['resize', 'resize', 'focus', ['/a', '/b']]);
  });
});

describe('BrowserWindowShell', () => {
  it('has no window operations and asks for folders in the page when the host has no dialog', async () => {
    const calls: string[] = [];
    const shell = new BrowserWindowShell(async <T,>(op: string) => {
      calls.push(op);
      if (op === 'pick_folder') throw new Error('Not available in browser mode: pick_folder');
      return '0.81.0' as T;
    });
    shell.askPath = async (title) => (title === 'Open repository' ? '/home/ada/repo' : null);
    await shell.minimize();
    await shell.setDecorations(false);
    expect(await shell.isMaximized()).toBe(false);
    expect(await shell.pickFolder('Open repository')).toBe('/home/ada/repo');
    // The host is asked once; afterwards the page asks at once.
    expect(await shell.pickFolder('Clone into')).toBeNull();
    expect(await shell.appVersion()).toBe('0.81.0');
    expect(calls).toEqual(['pick_folder', 'version']);
    expect(shell.native).toBe(false);
  });

  it.each([
    ['a folder', 'C:\\Users\\ada\\repo'],
    ['a cancel', null],
  ])("takes the host's system dialog where it has one: %s", async (_, picked) => {
    const asked: unknown[] = [];
    const shell = new BrowserWindowShell(async <T,>(op: string, args?: Record<string, unknown>) => {
      asked.push([op, args]);
      return picked as T;
    });
    shell.askPath = async () => {
      throw new Error('the page must not ask');
    };
    expect(await shell.pickFolder('Open repository')).toBe(picked);
    expect(await shell.pickFolder('Open repository')).toBe(picked);
    expect(asked).toEqual([
      ['pick_folder', { title: 'Open repository' }],
      ['pick_folder', { title: 'Open repository' }],
    ]);
  });
});

/** A page with what both shells read from it, recording what they do. */
function fakePage() {
  const listeners = new Map<string, Set<() => void>>();
  const scheme = new Set<() => void>();
  const page = {
    dark: false,
    copied: [] as string[],
    vars: new Map<string, string>(),
    items: new Map<string, string>(),
    fire: (name: string) => listeners.get(name)?.forEach((h) => h()),
    switchScheme: (dark: boolean) => {
      page.dark = dark;
      scheme.forEach((h) => h());
    },
    listening: () => [...listeners.values()].reduce((n, s) => n + s.size, 0) + scheme.size,
    window: {
      addEventListener: (name: string, h: () => void) => void (listeners.get(name) ?? listeners.set(name, new Set()).get(name)!).add(h),
      removeEventListener: (name: string, h: () => void) => void listeners.get(name)?.delete(h),
      document: { documentElement: { style: { setProperty: (n: string, v: string) => void page.vars.set(n, v) } } },
      navigator: { clipboard: { writeText: async (t: string) => void page.copied.push(t), readText: async () => page.copied.at(-1) ?? '' } },
      localStorage: { getItem: (k: string) => page.items.get(k) ?? null, setItem: (k: string, v: string) => void page.items.set(k, v) },
      matchMedia: () => ({
        get matches() {
          return page.dark;
        },
        addEventListener: (_: string, h: () => void) => void scheme.add(h),
        removeEventListener: (_: string, h: () => void) => void scheme.delete(h),
      }),
    } as unknown as ShellPage,
  };
  return page;
}

describe.each([
  ['NativeWindowShell', (page: ShellPage) => new NativeWindowShell(async <T,>() => undefined as T, new EventHub(), page)],
  ['BrowserWindowShell', (page: ShellPage) => new BrowserWindowShell(async <T,>() => undefined as T, page)],
])('%s on the page', (_name, make) => {
  it('keeps settings in local storage, themes the root, follows the colour scheme and copies', async () => {
    const page = fakePage();
    const shell = make(page.window);
    shell.storage.setItem('k', 'v');
    expect(page.items.get('k')).toBe('v');
    shell.themeTarget.root.style.setProperty('--bg', '#000');
    expect(page.vars.get('--bg')).toBe('#000');

    const seen: boolean[] = [];
    const off = shell.onColorSchemeChange(() => seen.push(shell.themeTarget.prefersDark()));
    page.switchScheme(true);
    page.switchScheme(false);
    off();
    page.switchScheme(true);
    expect(seen).toEqual([true, false]);

    await shell.writeClipboard('main');
    expect(page.copied).toEqual(['main']);
    expect(await shell.readClipboard()).toBe('main');
    expect(page.listening()).toBe(0);
  });
});

it('in browser mode the window gaining focus or resizing reaches the subscribers until they leave', () => {
  const page = fakePage();
  const shell = new BrowserWindowShell(async <T,>() => undefined as T, page.window);
  const seen: string[] = [];
  const offFocus = shell.onFocus(() => seen.push('focus'));
  const offResize = shell.onResize(() => seen.push('resize'));
  page.fire('focus');
  page.fire('blur');
  page.fire('resize');
  offFocus();
  offResize();
  page.fire('focus');
  expect(seen).toEqual(['focus', 'resize']);
  expect(page.listening()).toBe(0);
});
