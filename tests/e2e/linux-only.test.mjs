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
        // A click on a disabled switch does nothing: no command, no hive.
        await window.clickSwitch('deep-toggle');
        const after = await window.view();
        assert.deepEqual(after, view);
        assert.equal(existsSync(home.hivePath), false, 'the hive was never touched');
      });
    } finally {
      home.close();
    }
  });
});
