// The status and the two switches in the real window, against the simulated hive in a fresh
// home: what the page shows at start, and what each click leaves in the hive file.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { startSuite, TEXT } from './support/session.mjs';

const ALL_ROWS = Array.from({ length: 12 }, (_, i) => i + 1);
const STANDARD_ROWS = ALL_ROWS.slice(0, 8);

function blockingRows(home) {
  return home.audit().filter((row) => row.blocking).map((row) => row.row);
}

function absentRows(home) {
  return home.audit().filter((row) => row.found === 'absent').map((row) => row.row);
}

describe('the status and the switches in the real window', () => {
  let suite;
  before(async () => { suite = await startSuite(); });
  after(() => suite?.close());

  const startCases = [
    { name: 'empty-hive', plant: null, label: TEXT.active, description: TEXT.enabled,
      card: 'status-card unblocked', ui: false, deep: false, deepWarning: false },
    { name: 'standard-block', plant: 'standard', label: TEXT.blocked, description: TEXT.standard,
      card: 'status-card blocked', ui: true, deep: false, deepWarning: false },
    { name: 'deep-block', plant: 'deep', label: TEXT.blocked, description: TEXT.deep,
      card: 'status-card blocked', ui: true, deep: true, deepWarning: true },
  ];
  for (const c of startCases) {
    test(`start with ${c.name.replace('-', ' ')} shows "${c.label}"`, async () => {
      const home = suite.newHome();
      try {
        if (c.plant) home.plant(c.plant);
        await suite.withWindow(home, async (window) => {
          const view = await window.waitForStatus(c.label);
          await window.screenshot(`start-${c.name}`);
          assert.equal(view.description, c.description);
          assert.equal(view.card, c.card);
          assert.deepEqual([view.ui, view.deep],
            [{ checked: c.ui, disabled: false }, { checked: c.deep, disabled: false }]);
          assert.equal(view.deepWarning, c.deepWarning);
          assert.equal(view.restartNotice, false, 'reading the status asks for no restart');
          assert.equal(view.platformWarning, false);
        });
      } finally {
        home.close();
      }
    });
  }

  test('deep on, deep off, standard off: the hive follows each click', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus(TEXT.active);

        await window.clickSwitch('deep-toggle');
        let view = await window.waitForStatus(TEXT.blocked);
        await window.screenshot('deep-on');
        assert.deepEqual(blockingRows(home), ALL_ROWS, 'all twelve values written');
        assert.equal(view.description, TEXT.deep);
        assert.deepEqual([view.ui.checked, view.deep.checked], [true, true]);
        assert.equal(view.deepWarning, true);
        assert.equal(view.restartNotice, true);

        await window.clickSwitch('deep-toggle');
        view = await window.waitForView('the standard description',
          (shown) => shown.description === TEXT.standard && !shown.ui.disabled);
        await window.screenshot('deep-off');
        assert.deepEqual(blockingRows(home), STANDARD_ROWS, 'the standard block stays');
        assert.deepEqual(absentRows(home), [9, 10, 11, 12], 'the four deep values are gone');
        assert.equal(view.description, TEXT.standard);
        assert.deepEqual([view.ui.checked, view.deep.checked], [true, false]);
        assert.equal(view.deepWarning, false);
        assert.equal(view.restartNotice, true, 'the restart notice stays once shown');

        const keysBefore = home.hiveKeys();
        await window.clickSwitch('ui-toggle');
        view = await window.waitForStatus(TEXT.active);
        await window.screenshot('standard-off');
        assert.deepEqual(absentRows(home), ALL_ROWS, 'every value is gone');
        assert.deepEqual(home.hiveKeys(), keysBefore, 'the keys are kept');
        assert.equal(view.description, TEXT.enabled);
        assert.deepEqual([view.ui.checked, view.deep.checked], [false, false]);
        assert.equal(view.restartNotice, true);
      });
    } finally {
      home.close();
    }
  });

  test('standard off while the deep block is on removes every value', async () => {
    const home = suite.newHome();
    try {
      home.plant('deep');
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus(TEXT.blocked);
        await window.clickSwitch('ui-toggle');
        const view = await window.waitForStatus(TEXT.active);
        assert.deepEqual(absentRows(home), ALL_ROWS);
        assert.deepEqual([view.ui.checked, view.deep.checked], [false, false]);
        assert.equal(view.deepWarning, false);
      });
    } finally {
      home.close();
    }
  });

  // A hive file that is not a registry export (hand-edited, or cut short by a full disk) makes
  // the simulated hive refuse every write and never overwrite the file. Tests run as root, so
  // file modes would not stop a write; this really refuses. Each switch gets a window of its
  // own, so that the error it waits for can only come from its own click.
  const refusedCases = [
    { id: 'ui-toggle', flipped: 'ui', screenshot: null },
    { id: 'deep-toggle', flipped: 'deep', screenshot: 'writes-refused' },
  ];
  for (const c of refusedCases) {
    test(`a hive that refuses every write: ${c.id} shows the error and changes nothing else`, async () => {
      const home = suite.newHome();
      try {
        writeFileSync(home.hivePath, 'this is not a registry export\n');
        const before = home.hiveBytes();
        await suite.withWindow(home, async (window) => {
          const start = await window.waitForStatus(TEXT.active);
          await window.clickSwitch(c.id);
          const view = await window.waitForStatus('Error');
          if (c.screenshot) await window.screenshot(c.screenshot);
          assert.equal(view.description, TEXT.writeRefused);
          assert.equal(view.card, start.card, 'the card keeps its colour');
          assert.equal(view[c.flipped].checked, true, 'the flipped switch stays where the user put it');
          assert.deepEqual([view.ui.disabled, view.deep.disabled], [false, false]);
          assert.deepEqual([view.deepWarning, view.restartNotice, view.platformWarning],
            [false, false, false]);
          assert.deepEqual(home.hiveBytes(), before, 'the hive file is untouched');
        });
      } finally {
        home.close();
      }
    });
  }
});
