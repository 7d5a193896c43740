// Computed styles where they carry meaning: the palettes, the card's state colours, the
// switch drawing, the `hidden` rule, and a layout that never scrolls sideways.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { readState, saveScreenshot, settle, startHarness, waitForStart } from './support/browser.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const status = (ui, deep, needsRestart = false) =>
  ({ uiBlocked: ui, dataBlocked: deep, telemetryBlocked: deep, needsRestart });
const windowsWith = (first) =>
  ({ get_platform: { value: 'windows' }, get_copilot_status: { value: first } });

async function openSettled(options) {
  const opened = await harness.openPage(options);
  if (options.answers) await waitForStart(opened.page);
  await settle(opened.page);
  return opened;
}

function computed(page, selector, properties) {
  return page.$eval(selector, (node, names) => {
    const style = getComputedStyle(node);
    return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()]));
  }, properties);
}

const PALETTE = [
  '--bg', '--bg-card', '--bg-card-blocked', '--border', '--border-blocked', '--text-primary',
  '--text-secondary', '--text-muted', '--text-dim', '--divider', '--toggle-track',
  '--toggle-track-on', '--toggle-thumb', '--warning-bg', '--warning-border', '--warning-text',
  '--error-bg', '--error-border', '--error-text', '--logo-color',
];

describe('themes', () => {
  // theme: the root's data-theme (null: attribute removed).
  const themes = [
    { theme: 'dark', bg: 'rgb(10, 10, 26)', text: 'rgb(229, 231, 235)', icons: ['block', 'none'] },
    { theme: 'light', bg: 'rgb(248, 249, 250)', text: 'rgb(55, 65, 81)', icons: ['none', 'block'] },
    // No icon rule matches: both icons show, as the button's flex items.
    { theme: 'sepia', bg: 'rgb(10, 10, 26)', text: 'rgb(229, 231, 235)', icons: ['block', 'block'] },
    { theme: null, bg: 'rgb(10, 10, 26)', text: 'rgb(229, 231, 235)', icons: ['block', 'block'] },
  ];
  for (const t of themes) {
    test(`data-theme ${JSON.stringify(t.theme)}: palette and theme icon`, async () => {
      const { page, context } = await openSettled({
        answers: windowsWith(status(true, false)), storedTheme: t.theme ?? 'dark',
      });
      if (t.theme === null) {
        await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
        await settle(page);
      }
      const body = await computed(page, 'body', ['background-color', 'color']);
      assert.deepEqual(body, { 'background-color': t.bg, color: t.text });
      const palette = await computed(page, 'html', PALETTE);
      assert.deepEqual(PALETTE.filter((name) => palette[name] === ''), [], 'every property is defined');
      const icons = [
        (await computed(page, '.theme-icon.sun', ['display'])).display,
        (await computed(page, '.theme-icon.moon', ['display'])).display,
      ];
      assert.deepEqual(icons, t.icons, '[sun, moon]');
      if (t.theme === 'dark' || t.theme === 'light') await saveScreenshot(page, `theme-${t.theme}`);
      await context.close();
    });
  }

  test('the light palette overrides every property of the dark one', async () => {
    const { page, context } = await openSettled({ answers: windowsWith(status(true, false)), storedTheme: 'light' });
    const light = await computed(page, 'html', PALETTE);
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    const dark = await computed(page, 'html', PALETTE);
    const same = PALETTE.filter((name) => light[name] === dark[name]);
    // Only the switch's green and the thumb's white are shared by both themes.
    assert.deepEqual(same, ['--toggle-track-on', '--toggle-thumb']);
    await context.close();
  });

  test('no text can be selected', async () => {
    const { page, context } = await openSettled({ answers: null });
    assert.equal((await computed(page, '#status-desc', ['user-select']))['user-select'], 'none');
    await context.close();
  });
});

describe('status card', () => {
  const NEUTRAL = {
    card: { 'background-color': 'rgba(255, 255, 255, 0.05)', 'border-top-color': 'rgba(255, 255, 255, 0.1)' },
    icon: 'rgb(107, 114, 128)',
  };
  const cards = [
    { name: 'neutral', answers: null, ...NEUTRAL },
    { name: 'unblocked', answers: windowsWith(status(false, true)), ...NEUTRAL },
    { name: 'blocked', answers: windowsWith(status(true, false)),
      card: { 'background-color': 'rgba(16, 185, 129, 0.08)', 'border-top-color': 'rgba(16, 185, 129, 0.25)' },
      icon: 'rgb(16, 185, 129)' },
  ];
  for (const c of cards) {
    test(`${c.name} card colours`, async () => {
      const { page, context } = await openSettled({ answers: c.answers });
      assert.deepEqual(await computed(page, '#status-card', ['background-color', 'border-top-color']), c.card);
      assert.equal((await computed(page, '#status-icon', ['color'])).color, c.icon);
      await context.close();
    });
  }
});

describe('hidden', () => {
  test('beats the restart notice\'s own flex row and more specific display rules', async () => {
    const { page, context } = await openSettled({ answers: windowsWith(status(true, false, true)) });
    assert.equal((await readState(page)).restartNotice, true);
    assert.equal((await computed(page, '#restart-notice', ['display'])).display, 'flex');
    await page.evaluate(() => document.getElementById('restart-notice').classList.add('hidden'));
    assert.equal((await computed(page, '#restart-notice', ['display'])).display, 'none');
    await page.evaluate(() => document.querySelector('.theme-icon.sun').classList.add('hidden'));
    assert.equal((await computed(page, '.theme-icon.sun', ['display'])).display, 'none');
    await context.close();
  });
});

describe('switch', () => {
  async function drawing(page, id) {
    return page.evaluate((inputId) => {
      const input = document.getElementById(inputId);
      const track = input.nextElementSibling;
      const thumb = track.querySelector('.toggle-thumb');
      const t = track.getBoundingClientRect();
      const h = thumb.getBoundingClientRect();
      const trackStyle = getComputedStyle(track);
      return {
        track: [t.width, t.height],
        thumbFrom: [h.left - t.left, h.top - t.top],
        thumbSize: [h.width, h.height],
        background: trackStyle.backgroundColor,
        opacity: trackStyle.opacity,
        trackCursor: trackStyle.cursor,
        labelCursor: getComputedStyle(input.parentElement).cursor,
        inputSize: [input.offsetWidth, input.offsetHeight],
      };
    }, id);
  }
  const OFF = { track: [44, 24], thumbFrom: [3, 3], thumbSize: [18, 18], background: 'rgb(55, 65, 81)', inputSize: [0, 0] };
  const ON = { ...OFF, thumbFrom: [23, 3], background: 'rgb(16, 185, 129)' };
  const ENABLED = { opacity: '1', trackCursor: 'pointer', labelCursor: 'pointer' };
  const DISABLED = { opacity: '0.5', trackCursor: 'not-allowed', labelCursor: 'not-allowed' };

  test('enabled: off and on positions', async () => {
    const { page, context } = await openSettled({ answers: windowsWith(status(true, false)) });
    assert.deepEqual(await drawing(page, 'ui-toggle'), { ...ON, ...ENABLED });
    assert.deepEqual(await drawing(page, 'deep-toggle'), { ...OFF, ...ENABLED });
    await context.close();
  });

  test('disabled, on or off: half opacity and the not-allowed cursor', async () => {
    const { page, context } = await openSettled({ answers: null });
    await page.evaluate(() => { document.getElementById('ui-toggle').checked = true; });
    await settle(page);
    assert.deepEqual(await drawing(page, 'ui-toggle'), { ...ON, ...DISABLED });
    assert.deepEqual(await drawing(page, 'deep-toggle'), { ...OFF, ...DISABLED });
    await context.close();
  });

  test('keeps 44 x 24 beside a long description, and the page never scrolls sideways', async () => {
    const { page, context } = await openSettled({ answers: windowsWith(status(false, false)) });
    await page.evaluate(() => {
      const desc = document.querySelector('.toggle-desc');
      desc.textContent = 'A very long description that keeps going '.repeat(12);
    });
    const geometry = await page.evaluate(() => {
      const track = document.querySelector('#ui-toggle + .toggle-track').getBoundingClientRect();
      const scroller = document.scrollingElement;
      return {
        track: [track.width, track.height],
        trackInside: track.right <= window.innerWidth - 20,
        widerThanWindow: scroller.scrollWidth > scroller.clientWidth,
        tallerThanWindow: scroller.scrollHeight > scroller.clientHeight,
        bodyOverflow: [getComputedStyle(document.body).overflowX, getComputedStyle(document.body).overflowY],
      };
    });
    assert.deepEqual(geometry, {
      track: [44, 24], trackInside: true, widerThanWindow: false, tallerThanWindow: true, bodyOverflow: ['hidden', 'auto'],
    });
    await page.evaluate(() => window.scrollTo(0, 10_000));
    assert.ok(await page.evaluate(() => window.scrollY > 0), 'a tall page scrolls vertically');
    await context.close();
  });
});
