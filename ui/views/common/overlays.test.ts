// @vitest-environment happy-dom
// Dialogs, the context menu and toasts inside the frame, against the real model.
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DialogAnswers } from '../../model/types';
import { button, click, mountApp, press, type Mounted } from '../testing/mount';

let mounted: Mounted;

afterEach(() => mounted?.destroy());

async function start() {
  const m = mountApp();
  mounted = m;
  await m.started;
  return m;
}

const dialog = () => document.querySelector<HTMLElement>('[role="alertdialog"], [role="dialog"]');
const inputs = () => [...document.querySelectorAll<HTMLInputElement | HTMLSelectElement>('.modal input, .modal select')];

function type(input: HTMLInputElement, text: string) {
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

function choose(select: HTMLSelectElement, value: string) {
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
  flushSync();
}

describe('the question dialog', () => {
  it('answers every field: text, a select whose options follow another answer, and a check box', async () => {
    const { app } = await start();
    const answer = app.ask({
      title: 'Push',
      message: 'Where to?',
      fields: [
        { key: 'remote', label: 'Remote', type: 'select', options: ['origin', 'fork'] },
        { key: 'branch', label: 'Branch', type: 'select', options: (a) => (a.remote === 'fork' ? ['f1', 'f2'] : ['main']) },
        { key: 'note', label: 'Note', value: 'x' },
        { key: 'force', label: 'Force', type: 'checkbox' },
      ],
      confirm: 'Push it',
      danger: true,
    });
    flushSync();
    const box = dialog()!;
    expect(box.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(box.getAttribute('aria-labelledby')!)?.textContent).toBe('Push');
    expect(document.getElementById(box.getAttribute('aria-describedby')!)?.textContent).toBe('Where to?');
    // The first field is a select: nothing in the form takes the focus by itself.
    expect(inputs().includes(document.activeElement as HTMLInputElement)).toBe(false);

    const [remote, branch, note, force] = inputs() as [HTMLSelectElement, HTMLSelectElement, HTMLInputElement, HTMLInputElement];
    expect([...branch.options].map((o) => o.value)).toEqual(['main']);
    choose(remote, 'fork');
    expect([...branch.options].map((o) => o.value)).toEqual(['f1', 'f2']);
    choose(branch, 'f2');
    type(note, 'hello');
    click(force);
    expect(button(box, 'Push it')?.classList.contains('danger')).toBe(true);
    click(button(box, 'Push it'));
    await expect(answer).resolves.toEqual({ remote: 'fork', branch: 'f2', note: 'hello', force: true } satisfies DialogAnswers);
    expect(app.dialog).toBeNull();
    expect(dialog()).toBeNull();
  });

  it('focuses a first text field and submits on Enter with the answers as they are (empty too)', async () => {
    const { app } = await start();
    const answer = app.ask({ title: 'New branch', fields: [{ key: 'name', label: 'Branch name' }], confirm: 'Create' });
    flushSync();
    await vi.waitFor(() => expect(document.activeElement).toBe(inputs()[0]));
    const form = document.querySelector('form')!;
    form.requestSubmit();
    flushSync();
    await expect(answer).resolves.toEqual({ name: '' });
  });

  it.each([
    ['Cancel', () => click(button(dialog()!, 'Cancel'))],
    ['the close button', () => click(button(dialog()!, 'Close'))],
    ['Escape', () => press('Escape')],
    ['a press on the backdrop', () => {
      document.querySelector('.backdrop')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      flushSync();
    }],
  ])('answers none on %s', async (_, close) => {
    const { app } = await start();
    const answer = app.ask({ title: 'Delete stash', message: 'Gone for good.', confirm: 'Delete', danger: true });
    flushSync();
    close();
    await expect(answer).resolves.toBeNull();
    expect(dialog()).toBeNull();
  });

  it('shows a waiting question after the first is answered, with fresh answers', async () => {
    const { app } = await start();
    const first = app.ask({ title: 'One', fields: [{ key: 'a', label: 'A', value: '1' }], confirm: 'OK' });
    const second = app.ask({ title: 'Two', fields: [{ key: 'a', label: 'A', value: '2' }], confirm: 'OK' });
    flushSync();
    type(inputs()[0] as HTMLInputElement, 'typed');
    click(button(dialog()!, 'OK'));
    await expect(first).resolves.toEqual({ a: 'typed' });
    flushSync();
    expect(dialog()?.querySelector('h2')?.textContent).toBe('Two');
    expect((inputs()[0] as HTMLInputElement).value).toBe('2');
    press('Escape');
    await expect(second).resolves.toBeNull();
  });

  it('closes only the topmost dialog on Escape, and gives the focus back', async () => {
    const { app, target } = await start();
    const settings = button(target, 'Settings')!;
    settings.focus();
    click(settings);
    await vi.waitFor(() => expect(dialog()?.contains(document.activeElement)).toBe(true));
    const answer = app.ask({ title: 'Question', confirm: 'OK' });
    flushSync();
    expect(document.querySelectorAll('.modal')).toHaveLength(2);
    press('Escape');
    await expect(answer).resolves.toBeNull();
    expect(app.settingsOpen).toBe(true);
    press('Escape');
    expect(app.settingsOpen).toBe(false);
    expect(document.activeElement).toBe(settings);
  });
});

describe('the context menu', () => {
  const menu = () => document.querySelector<HTMLElement>('[role="menu"]');
  const items = () => [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')];

  async function open(app: Mounted['app'], ran: string[]) {
    app.showMenu({ clientX: 40, clientY: 50, preventDefault() {} }, [
      { label: 'Check out', action: () => ran.push('checkout') },
      { label: 'Merge', action: () => ran.push('merge'), disabled: true },
      { label: 'Rename', action: () => ran.push('rename') },
      { label: 'Delete', action: () => ran.push('delete'), danger: true, divider: true },
    ]);
    flushSync();
    // The first item takes the focus once the menu is placed.
    await vi.waitFor(() => expect(document.activeElement?.getAttribute('role')).toBe('menuitem'));
  }

  it('draws items, a separator, disabled and destructive entries, and runs a choice after closing', async () => {
    const { app } = await start();
    const ran: string[] = [];
    await open(app, ran);
    expect(items().map((i) => i.textContent)).toEqual(['Check out', 'Merge', 'Rename', 'Delete']);
    expect(items()[1].getAttribute('aria-disabled')).toBe('true');
    expect(items()[3].classList.contains('danger')).toBe(true);
    expect(menu()?.querySelectorAll('[role="separator"]')).toHaveLength(1);
    expect(document.activeElement).toBe(items()[0]);

    click(items()[1]);
    expect(menu()).not.toBeNull();
    expect(ran).toEqual([]);

    let menuWhenRun: unknown = 'unset';
    app.menu!.items[2].action = () => (menuWhenRun = app.menu);
    click(items()[2]);
    await vi.waitFor(() => expect(menuWhenRun).toBeNull());
    expect(menu()).toBeNull();
  });

  it('moves with the arrow keys, Home, End and a letter, chooses with Enter, closes on Escape', async () => {
    const { app } = await start();
    const ran: string[] = [];
    await open(app, ran);
    press('ArrowDown');
    expect(document.activeElement?.textContent).toBe('Merge');
    press('ArrowUp');
    press('ArrowUp');
    expect(document.activeElement?.textContent).toBe('Delete');
    press('Home');
    expect(document.activeElement?.textContent).toBe('Check out');
    press('r');
    expect(document.activeElement?.textContent).toBe('Rename');
    press('End');
    expect(document.activeElement?.textContent).toBe('Delete');
    press('Escape');
    expect(menu()).toBeNull();
    expect(ran).toEqual([]);

    await open(app, ran);
    press('ArrowDown');
    press('ArrowDown');
    // Enter on a button clicks it (happy-dom does not, so click as the browser would).
    (document.activeElement as HTMLElement).click();
    await vi.waitFor(() => expect(ran).toEqual(['rename']));
  });

  it('closes without running anything on a press outside it or a right-click there', async () => {
    const { app } = await start();
    const ran: string[] = [];
    for (const type of ['pointerdown', 'contextmenu']) {
      await open(app, ran);
      const event = new MouseEvent(type, { bubbles: true, cancelable: true });
      document.querySelector('.menu-layer')!.dispatchEvent(type === 'pointerdown' ? new PointerEvent(type, { bubbles: true, cancelable: true }) : event);
      flushSync();
      expect(menu()).toBeNull();
      if (type === 'contextmenu') expect(event.defaultPrevented).toBe(true);
    }
    expect(ran).toEqual([]);
  });
});

describe('toasts', () => {
  it('stacks the newest last, announces errors as alerts and notices as status, and closes on its button', async () => {
    const { app } = await start();
    app.toast('fatal: one\nsecond line');
    app.toast('You have the latest version', 'info');
    flushSync();
    const toasts = [...document.querySelectorAll<HTMLElement>('.toast')];
    expect(toasts.map((t) => t.getAttribute('role'))).toEqual(['alert', 'status']);
    expect(toasts[0].querySelector('.text')?.textContent).toBe('fatal: one\nsecond line');
    click(button(toasts[0], 'Close'));
    expect([...document.querySelectorAll('.toast .text')].map((t) => t.textContent)).toEqual(['You have the latest version']);
  });
});
