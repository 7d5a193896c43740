// Coming back to the window: a status changed from outside while the window was hidden or
// unfocused is read afresh on the first return, once, and never over a switch command.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { readState, startHarness, stubCalls, waitForStart } from './support/browser.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const DEEP_DESC = 'Deep Block active \u2014 Copilot disabled, data analysis blocked, telemetry reduced.';
const STANDARD_DESC = 'Standard block active \u2014 Copilot disabled in Excel.';
const status = (ui, data, telemetry, needsRestart = false) =>
  ({ uiBlocked: ui, dataBlocked: data, telemetryBlocked: telemetry, needsRestart });
const UNBLOCKED = status(false, false, false);
const STANDARD = status(true, false, false);
const DEEP = status(true, true, true);

async function openReady(firstStatus, answers = {}) {
  const opened = await harness.openPage({
    answers: { get_platform: { value: 'windows' }, get_copilot_status: { value: firstStatus }, ...answers },
  });
  await waitForStart(opened.page);
  return opened;
}

// The two ways of leaving and coming back. The page sees them as the web view raises them:
// the document's visibility changes, or the window loses and regains focus.
const WAYS = {
  hidden: {
    leave: () => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    },
    back: () => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
      document.dispatchEvent(new Event('visibilitychange'));
    },
  },
  unfocused: {
    leave: () => window.dispatchEvent(new Event('blur')),
    back: () => window.dispatchEvent(new Event('focus')),
  },
};

const statusReads = async (page) =>
  (await stubCalls(page)).filter((call) => call.command === 'get_copilot_status').length;

// Lets the page finish what the last event started: the stub records a call when it is sent
// and answers through promises, which all settle before the next task runs.
const flush = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('coming back to the window', () => {
  for (const [way, { leave, back }] of Object.entries(WAYS)) {
    test(`after the window was ${way}, the status changed outside is shown`, async () => {
      const { page, context } = await openReady(UNBLOCKED);
      await page.evaluate(leave);
      await page.evaluate((deep) => { window.__stub.answers.get_copilot_status = { value: deep }; }, DEEP);
      await flush(page);
      assert.equal(await statusReads(page), 1, 'leaving reads nothing');
      await page.evaluate(back);
      await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Copilot Blocked');
      const shown = await readState(page);
      assert.equal(shown.desc, DEEP_DESC);
      assert.deepEqual([shown.ui, shown.deep], [{ checked: true, disabled: false }, { checked: true, disabled: false }]);
      assert.equal(shown.restartNotice, false, 'a fresh read asks for no restart');
      assert.equal(await statusReads(page), 2);
      await context.close();
    });
  }

  test('one return reads once, however many events it raises; no leave, no read', async () => {
    const { page, context } = await openReady(STANDARD);
    await page.evaluate(WAYS.unfocused.back);
    await flush(page);
    assert.equal(await statusReads(page), 1, 'focus without having left reads nothing');
    await page.evaluate(WAYS.unfocused.leave);
    await page.evaluate(WAYS.hidden.leave);
    await page.evaluate(WAYS.hidden.back);
    await page.evaluate(WAYS.unfocused.back);
    await page.evaluate(WAYS.unfocused.back);
    await flush(page);
    assert.equal(await statusReads(page), 2);
    await context.close();
  });

  test('a return while a switch command is in flight reads nothing; the command answers', async () => {
    const { page, context } = await openReady(UNBLOCKED, {
      'set_copilot_blocked:standard': { value: STANDARD, hold: true },
    });
    await page.click('#ui-toggle + .toggle-track');
    await page.waitForFunction(() => window.__stub.heldCount() === 1);
    await page.evaluate(WAYS.unfocused.leave);
    await page.evaluate(WAYS.unfocused.back);
    await flush(page);
    assert.equal(await statusReads(page), 1);
    await page.evaluate(() => window.__stub.release());
    await page.waitForFunction(() => !document.getElementById('ui-toggle').disabled);
    assert.equal((await readState(page)).desc, STANDARD_DESC);
    await context.close();
  });

  test('a fresh read that a switch command overtook is not rendered', async () => {
    const { page, context } = await openReady(UNBLOCKED);
    await page.evaluate((deep) => { window.__stub.answers.get_copilot_status = { value: deep, hold: true }; }, DEEP);
    await page.evaluate(WAYS.hidden.leave);
    await page.evaluate(WAYS.hidden.back);
    await page.waitForFunction(() => window.__stub.heldCount() === 1);
    await page.evaluate((standard) => {
      window.__stub.answers['set_copilot_blocked:standard'] = { value: { ...standard, needsRestart: true } };
    }, STANDARD);
    await page.click('#ui-toggle + .toggle-track');
    await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Copilot Blocked');
    await page.evaluate(() => window.__stub.release());
    await flush(page);
    const shown = await readState(page);
    assert.equal(shown.desc, STANDARD_DESC, 'the older read does not replace the newer answer');
    assert.deepEqual([shown.ui.checked, shown.deep.checked], [true, false]);
    await context.close();
  });

  test('a failed fresh read shows the error like any failed read', async () => {
    const { page, context } = await openReady(STANDARD);
    await page.evaluate(() => { window.__stub.answers.get_copilot_status = { error: 'the hive is gone' }; });
    await page.evaluate(WAYS.unfocused.leave);
    await page.evaluate(WAYS.unfocused.back);
    await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Error');
    const shown = await readState(page);
    assert.equal(shown.desc, 'the hive is gone');
    assert.equal(shown.card, 'status-card blocked', 'the card keeps its colour');
    await context.close();
  });

  test('the "Windows Only" page and a start without a platform never read the status', async () => {
    for (const answers of [{ get_platform: { value: 'linux' } }, { get_platform: { error: 'no bridge' } }]) {
      const { page, context } = await harness.openPage({ answers: { ...answers, get_copilot_status: { value: DEEP } } });
      await waitForStart(page);
      const before = await readState(page);
      for (const way of Object.values(WAYS)) {
        await page.evaluate(way.leave);
        await page.evaluate(way.back);
      }
      await flush(page);
      assert.equal(await statusReads(page), 0);
      assert.deepEqual(await readState(page), before);
      await context.close();
    }
  });
});
