// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { EventHub } from './channels';
import { BrowserWindowShell, installDragRegions, NativeWindowShell, type WindowShell } from './window-shell';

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
    shell.onFocus((focused) => seen.push(focused));
    shell.onDrop((paths) => seen.push(paths));
    events.emit('resize', { width: 1000, height: 700 });
    events.emit('state', { maximized: true });
    events.emit('focus', false);
    events.emit('drop', ['/a', 3, '/b']);
    offResize();
    events.emit('resize', { width: 1, height: 1 });
    expect(seen).toEqual(['resize', 'resize', false, ['/a', '/b']]);
  });
});

describe('BrowserWindowShell', () => {
  it('has no window operations and asks for folders in the page', async () => {
    const calls: string[] = [];
    const shell = new BrowserWindowShell(async <T,>(op: string) => {
      calls.push(op);
      return '0.81.0' as T;
    });
    shell.askPath = async (title) => (title === 'Open repository' ? '/home/ada/repo' : null);
    await shell.minimize();
    await shell.setDecorations(false);
    expect(await shell.isMaximized()).toBe(false);
    expect(await shell.pickFolder('Open repository')).toBe('/home/ada/repo');
    expect(await shell.version()).toBe('0.81.0');
    expect(calls).toEqual(['version']);
    expect(shell.native).toBe(false);
  });
});
