// @vitest-environment happy-dom
// The command palette and the shortcuts list inside the frame, against the real model and a fake host.
import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { commitsFixture, overviewFixture } from '../../model/testing/fake-host';
import { registerCommands } from '../../model/commands';
import { setLanguage } from '../../strings';
import { click, mountApp, press, type Mounted } from '../testing/mount';

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.destroy();
  mounted = undefined;
  setLanguage('en');
});

async function start() {
  const commits = commitsFixture(5);
  const m = mountApp({
    roots: [{ root: '/w/repo', commits, overview: overviewFixture({ head_hash: commits[0].hash }) }],
    stored: { tabs: ['/w/repo'], active: '/w/repo' },
  });
  mounted = m;
  await m.started;
  await vi.waitFor(() => expect(m.app.active?.overview).not.toBeNull(), { timeout: 10_000 });
  flushSync();
  return m;
}

const combobox = () => document.querySelector<HTMLInputElement>('[role="combobox"]');
const optionLabels = () => [...document.querySelectorAll('[role="dialog"] [role="option"] .label')].map((e) => e.textContent);
function type(text: string) {
  const input = combobox()!;
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

describe('the command palette', { timeout: 30_000 }, () => {
  it.each([
    ['Ctrl+Shift+P', 'P', { ctrlKey: true, shiftKey: true }],
    ['F1', 'F1', {}],
  ])('%s opens it with the focus in its search field, listing the toolbar, the selection and others', async (_, key, init) => {
    const { app } = await start();
    app.active!.selected = app.active!.log[1].hash;
    flushSync();
    press(key, document.body, init);
    const input = combobox();
    expect(input).not.toBeNull();
    await vi.waitFor(() => expect(document.activeElement).toBe(input));
    expect(input!.getAttribute('aria-controls')).toBe(document.querySelector('[role="dialog"] [role="listbox"]')!.id);
    const labels = optionLabels();
    for (const label of ['Fetch', 'Pull', 'Push', 'Settings', 'Keyboard shortcuts', 'Revert commit', 'Cherry-pick']) {
      expect(labels).toContain(label);
    }
    press('Escape', input);
    expect(combobox()).toBeNull();
  });

  it('filters in both languages, shows why a command is disabled and runs the chosen one with Enter', async () => {
    const { app } = await start();
    const run = vi.fn();
    const remove = registerCommands(() => [
      { id: 'test.polish', label: 'Polish the lens', labels: ['Polish the lens', 'Протереть линзу'], group: 'Test', shortcut: 'F5', run },
      { id: 'test.off', label: 'Polish the lens later', labels: ['Polish the lens later'], group: 'Test', disabled: 'Not now', run },
    ]);
    try {
      app.paletteOpen = true;
      flushSync();
      type('протерет');
      expect(optionLabels()).toEqual(['Polish the lens']);
      expect(document.querySelector('[role="dialog"] [role="option"] kbd')?.textContent).toBe('F5');

      type('polish the lens lat');
      const off = document.querySelector('[role="dialog"] [role="option"]')!;
      expect(off.getAttribute('aria-disabled')).toBe('true');
      expect(off.textContent).toContain('Not now');
      press('Enter', combobox());
      expect(run).not.toHaveBeenCalled();
      expect(combobox()).not.toBeNull();

      type('polish');
      press('ArrowDown', combobox());
      press('ArrowUp', combobox());
      press('Enter', combobox());
      expect(combobox()).toBeNull();
      await vi.waitFor(() => expect(run).toHaveBeenCalledTimes(1));
    } finally {
      remove();
    }
  });

  it('F1 inside it and ? outside text fields show the keyboard shortcuts in the UI language', async () => {
    const { app } = await start();
    app.paletteOpen = true;
    flushSync();
    press('F1', combobox());
    expect(combobox()).toBeNull();
    const title = () => document.querySelector('[role="dialog"] h2')?.textContent;
    expect(title()).toBe('Keyboard shortcuts');
    expect(document.querySelector('[role="dialog"]')!.textContent).toContain('Ctrl+Shift+P');
    click(document.querySelector('[role="dialog"] button[aria-label="Close"]'));
    expect(document.querySelector('[role="dialog"]')).toBeNull();

    app.settings.lang = 'ru';
    setLanguage('ru');
    flushSync();
    press('?', document.body, { shiftKey: true });
    expect(title()).toBe('Сочетания клавиш');
    expect(document.querySelector('[role="dialog"]')!.textContent).toContain('Следующий конфликт');
  });
});
