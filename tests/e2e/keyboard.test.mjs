// The standard switch with the keyboard only, in the real window: Tab reaches it and draws a
// focus ring, Space blocks, and once the answer is shown the switch still has focus, so a
// second Space removes the block again.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startSuite, TEXT } from './support/session.mjs';
import { waitFor } from './support/wait.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const KEY = { tab: '\uE004', space: '\uE00D' };
const ALL_ROWS = Array.from({ length: 12 }, (_, i) => i + 1);
const STANDARD_ROWS = ALL_ROWS.slice(0, 8);

// One key pressed and released, as the keyboard gives it to whatever has focus.
function press(window, key) {
  return window.call('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
}

const focused = (window) => window.script(`
  const active = document.activeElement;
  return { id: active?.id ?? '', visible: active ? active.matches(':focus-visible') : false };`);

async function tabTo(window, id) {
  for (let presses = 0; presses < 8; presses++) {
    await press(window, KEY.tab);
    if ((await focused(window)).id === id) return;
  }
  assert.fail(`Tab never reached #${id}`);
}

// The pixels of the switch's row, which hold the track and the ring around it.
async function rowPixels(window, id) {
  await window.asyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]));');
  const found = await window.call('POST', '/element', {
    using: 'css selector', value: `.toggle-row:has(#${id})`,
  });
  return Buffer.from(await window.call('GET', `/element/${found[ELEMENT]}/screenshot`), 'base64');
}

const blockingRows = (home) => home.audit().filter((row) => row.blocking).map((row) => row.row);

describe('the switches with the keyboard in the real window', () => {
  let suite;
  before(async () => { suite = await startSuite(); });
  after(() => suite?.close());

  test('Tab to the standard switch, Space blocks, Space again unblocks', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus(TEXT.active);
        const unfocused = await rowPixels(window, 'ui-toggle');

        await tabTo(window, 'ui-toggle');
        assert.deepEqual(await focused(window), { id: 'ui-toggle', visible: true });
        assert.ok(!unfocused.equals(await rowPixels(window, 'ui-toggle')),
          'the focused switch looks different from the unfocused one');
        await window.screenshot('keyboard-focus-dark');

        await press(window, KEY.space);
        await window.waitForView('the standard block', (view) => view.label === TEXT.blocked && !view.ui.disabled);
        assert.deepEqual(blockingRows(home), STANDARD_ROWS);
        assert.deepEqual(await waitFor('focus back on the switch', async () => {
          const now = await focused(window);
          return now.id === 'ui-toggle' ? now : null;
        }), { id: 'ui-toggle', visible: true });

        await press(window, KEY.space);
        await window.waitForView('the block removed', (view) => view.label === TEXT.active && !view.ui.disabled);
        assert.deepEqual(blockingRows(home), []);
        assert.deepEqual(home.audit().filter((row) => row.found !== 'absent').map((row) => row.row), [],
          'the hive holds none of the twelve values');
        assert.equal((await focused(window)).id, 'ui-toggle');
      });
    } finally {
      home.close();
    }
  });

  test('the focus ring in the light theme', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus(TEXT.active);
        await window.click('#theme-toggle');
        await window.waitForView('the light theme', (view) => view.theme === 'light');
        await tabTo(window, 'ui-toggle');
        assert.deepEqual(await focused(window), { id: 'ui-toggle', visible: true });
        await window.screenshot('keyboard-focus-light');
      });
    } finally {
      home.close();
    }
  });
});
