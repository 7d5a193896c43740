// The real window when it comes back: a script changes the values while the window is
// minimised or another window has the focus; on return the page shows the new status.

import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { programs } from './support/builds.mjs';
import { startSuite, TEXT } from './support/session.mjs';
import { waitFor } from './support/wait.mjs';

const TITLE = 'Corvane Ambrel';

function xdotool(env, ...args) {
  return spawnSync('xdotool', args, { env, encoding: 'utf8' });
}

async function windowId(env, title) {
  return waitFor(`the window "${title}"`, () => {
    const ids = xdotool(env, 'search', '--onlyvisible', '--name', `^${title}$`).stdout.split('\n').filter(Boolean);
    return ids.length === 1 && ids[0];
  });
}

// Raises and focuses a window through the window manager, as a click on it would.
function activate(env, id) {
  assert.equal(spawnSync('wmctrl', ['-i', '-a', id], { env }).status, 0, 'the window manager took the request');
}

const pageState = (window) => window.script('return { visibility: document.visibilityState, focused: document.hasFocus() };');

describe('the real window after it was away', () => {
  let suite;
  before(async () => { suite = await startSuite(); });
  after(() => suite?.close());

  test('minimised while a script blocks: on return it shows the deep block', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus(TEXT.active);
        const id = await windowId(home.env, TITLE);
        assert.equal(xdotool(home.env, 'windowminimize', '--sync', id).status, 0);
        await waitFor('the page to be hidden', async () => (await pageState(window)).visibility === 'hidden');
        home.plant('deep');
        assert.equal((await window.view()).label, TEXT.active, 'nothing is read while it is away');
        activate(home.env, id);
        const view = await window.waitForView('the deep block', (shown) => shown.description === TEXT.deep);
        await window.screenshot('return-after-minimise');
        assert.equal(view.label, TEXT.blocked);
        assert.deepEqual([view.ui, view.deep], [{ checked: true, disabled: false }, { checked: true, disabled: false }]);
        assert.equal(view.restartNotice, false, 'a fresh read asks for no restart');
      });
    } finally {
      home.close();
    }
  });

  test('unfocused while a script unblocks: on return it shows Copilot active', async () => {
    const home = suite.newHome();
    home.plant('standard');
    const other = spawn('xmessage', ['-name', 'other', '-title', 'Other window', 'another program'], { env: home.env, stdio: 'ignore' });
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus(TEXT.blocked);
        const id = await windowId(home.env, TITLE);
        activate(home.env, id);
        await waitFor('the page to have the focus', async () => (await pageState(window)).focused);
        activate(home.env, await windowId(home.env, 'Other window'));
        await waitFor('the page to lose the focus', async () => !(await pageState(window)).focused);
        execFileSync(programs().ambrelctl, ['--hive', home.hivePath, 'unblock']);
        assert.equal((await window.view()).label, TEXT.blocked, 'nothing is read while it is away');
        activate(home.env, id);
        const view = await window.waitForView('Copilot active', (shown) => shown.label === TEXT.active);
        await window.screenshot('return-after-focus');
        assert.equal(view.description, TEXT.enabled);
        assert.deepEqual([view.ui.checked, view.deep.checked], [false, false]);
      });
    } finally {
      other.kill();
      home.close();
    }
  });
});
