// The plain Linux program (built without the simulated Windows hive) in the real window: the
// page says it needs Windows and offers no switch to flip.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { startSuite, TEXT } from './support/session.mjs';

describe('the program on a platform it does not serve', () => {
  let suite;
  before(async () => { suite = await startSuite('linux'); });
  after(() => suite?.close());

  test('shows "Windows Only", the platform warning and both switches disabled', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        const view = await window.waitForStatus(TEXT.windowsOnly);
        await window.screenshot('windows-only');
        assert.equal(view.description, TEXT.needsWindows);
        assert.equal(view.platformWarning, true);
        assert.equal(view.card, 'status-card', 'the card stays neutral');
        assert.deepEqual([view.ui, view.deep],
          [{ checked: false, disabled: true }, { checked: false, disabled: true }]);
        // A click on a disabled switch does nothing: no command, no hive. The theme button,
        // clicked next, must be seen to work (the clicks before it have been handled by then),
        // and a call of the page's own answered after them (any command sent has been too).
        await window.clickSwitch('deep-toggle');
        await window.click('#theme-toggle');
        const after = await window.waitForView('the theme button to take effect',
          (shown) => shown.theme !== view.theme);
        const platform = await window.asyncScript(`
          const done = arguments[arguments.length - 1];
          window.__AMBREL__.core.invoke('get_platform').then((answer) => done(answer), (error) => done('rejected: ' + error));`);
        assert.equal(platform, 'linux');
        assert.deepEqual({ ...after, theme: view.theme }, view);
        assert.equal(existsSync(home.hivePath), false, 'the hive was never touched');
      });
    } finally {
      home.close();
    }
  });
});
