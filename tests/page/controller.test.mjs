// The controller through the stub bridge: the start sequence, rendering a status, the two
// switches and their commands, failures, the in-flight guard and the store link.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  APPSTORE_URL, readState, saveScreenshot, startHarness, stubCalls, waitForStart,
} from './support/browser.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const STANDARD_DESC = 'Standard block active \u2014 Copilot disabled in Excel.';
const DEEP_DESC = 'Deep Block active \u2014 Copilot disabled, data analysis blocked, telemetry reduced.';
const ACTIVE_DESC = 'Copilot is enabled in Excel.';
const ENABLED = { disabled: false };

const status = (ui, data, telemetry, needsRestart = false) =>
  ({ uiBlocked: ui, dataBlocked: data, telemetryBlocked: telemetry, needsRestart });
const UNBLOCKED = status(false, false, false);
const STANDARD = status(true, false, false);
const DEEP = status(true, true, true);

// Opens the page on "windows" with the given first status and waits for it to render.
async function openReady(firstStatus, answers = {}) {
  const opened = await harness.openPage({
    answers: { get_platform: { value: 'windows' }, get_copilot_status: { value: firstStatus }, ...answers },
  });
  await waitForStart(opened.page);
  return opened;
}

// Flips a switch the way a user does, by clicking its drawn track.
async function flip(page, id) {
  await page.click(`#${id} + .toggle-track`);
}

async function waitIdle(page) {
  await page.waitForFunction(() => !document.getElementById('ui-toggle').disabled);
}

describe('start sequence', () => {
  test('on "windows" the platform is read, then the status, and it is rendered', async () => {
    const { page, context } = await openReady(STANDARD);
    assert.deepEqual(await stubCalls(page), [
      { command: 'get_platform', args: {} },
      { command: 'get_copilot_status', args: {} },
    ]);
    assert.equal(await page.textContent('#status-label'), 'Copilot Blocked');
    await context.close();
  });

  for (const platform of ['Windows', 'WINDOWS', 'linux', 'macos', '', ' windows']) {
    test(`platform ${JSON.stringify(platform)} counts as not Windows`, async () => {
      const { page, context } = await harness.openPage({ answers: { get_platform: { value: platform } } });
      await waitForStart(page);
      assert.deepEqual(await readState(page), {
        card: 'status-card',
        label: 'Windows Only',
        desc: 'Copilot blocking requires Windows. Mac support coming soon.',
        ui: { checked: false, disabled: true },
        deep: { checked: false, disabled: true },
        deepWarning: false,
        restartNotice: false,
        platformWarning: true,
      });
      assert.deepEqual(await stubCalls(page), [{ command: 'get_platform', args: {} }]);
      if (platform === 'linux') await saveScreenshot(page, 'windows-only');
      await context.close();
    });
  }

  const startFailures = [
    { name: 'get_platform rejects', answers: { get_platform: { error: 'Bridge gone' } } },
    { name: 'get_copilot_status rejects',
      answers: { get_platform: { value: 'windows' }, get_copilot_status: { error: 'Bridge gone' } } },
  ];
  for (const { name, answers } of startFailures) {
    test(`${name}: "Error" with the text, switches enabled and off`, async () => {
      const { page, context } = await harness.openPage({ answers });
      await waitForStart(page);
      assert.deepEqual(await readState(page), {
        card: 'status-card',
        label: 'Error',
        desc: 'Bridge gone',
        ui: { checked: false, disabled: false },
        deep: { checked: false, disabled: false },
        deepWarning: false,
        restartNotice: false,
        platformWarning: false,
      });
      await context.close();
    });
  }
});

describe('rendering a status', () => {
  const outcomes = [
    { name: 'deep', status: DEEP, card: 'status-card blocked', label: 'Copilot Blocked', desc: DEEP_DESC, ui: true, deep: true },
    { name: 'standard', status: STANDARD, card: 'status-card blocked', label: 'Copilot Blocked', desc: STANDARD_DESC, ui: true, deep: false },
    { name: 'data-only', status: status(false, true, true), card: 'status-card unblocked', label: 'Copilot Active', desc: ACTIVE_DESC, ui: false, deep: true },
    { name: 'unblocked', status: UNBLOCKED, card: 'status-card unblocked', label: 'Copilot Active', desc: ACTIVE_DESC, ui: false, deep: false },
    // Only one of data and telemetry blocked is not a deep block.
    { name: 'data without telemetry', status: status(true, true, false), card: 'status-card blocked', label: 'Copilot Blocked', desc: STANDARD_DESC, ui: true, deep: false },
    { name: 'telemetry without data', status: status(false, false, true), card: 'status-card unblocked', label: 'Copilot Active', desc: ACTIVE_DESC, ui: false, deep: false },
    // Missing members count as false; a truthy non-boolean is not true.
    { name: 'missing members', status: { uiBlocked: true }, card: 'status-card blocked', label: 'Copilot Blocked', desc: STANDARD_DESC, ui: true, deep: false },
    { name: 'text "true"', status: { uiBlocked: 'true', dataBlocked: 1, telemetryBlocked: 1 }, card: 'status-card unblocked', label: 'Copilot Active', desc: ACTIVE_DESC, ui: false, deep: false },
  ];
  for (const outcome of outcomes) {
    test(`${outcome.name}: card, label, description, switches, deep warning`, async () => {
      const { page, context } = await openReady(outcome.status);
      assert.deepEqual(await readState(page), {
        card: outcome.card,
        label: outcome.label,
        desc: outcome.desc,
        ui: { checked: outcome.ui, ...ENABLED },
        deep: { checked: outcome.deep, ...ENABLED },
        deepWarning: outcome.deep,
        restartNotice: false,
        platformWarning: false,
      });
      if (['deep', 'standard', 'data-only', 'unblocked'].includes(outcome.name)) {
        await saveScreenshot(page, `outcome-${outcome.name}`);
      }
      await context.close();
    });
  }

  test('the restart notice, once shown, stays shown', async () => {
    const { page, context } = await openReady(UNBLOCKED, {
      'set_copilot_blocked:standard': { value: status(true, false, false, true) },
      unblock_copilot: { value: status(false, false, false, false) },
    });
    assert.equal((await readState(page)).restartNotice, false);
    await flip(page, 'ui-toggle');
    await page.waitForFunction(() => !document.getElementById('restart-notice').classList.contains('hidden'));
    await waitIdle(page);
    await flip(page, 'ui-toggle');
    await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Copilot Active');
    await waitIdle(page);
    assert.equal((await readState(page)).restartNotice, true);
    await saveScreenshot(page, 'restart-notice');
    await context.close();
  });
});

describe('switches', () => {
  const flips = [
    { from: 'unblocked', first: UNBLOCKED, toggle: 'ui-toggle', sends: { command: 'set_copilot_blocked', args: { level: 'standard' } }, answer: STANDARD, label: 'Copilot Blocked', desc: STANDARD_DESC, ui: true, deep: false },
    { from: 'standard', first: STANDARD, toggle: 'ui-toggle', sends: { command: 'unblock_copilot', args: {} }, answer: UNBLOCKED, label: 'Copilot Active', desc: ACTIVE_DESC, ui: false, deep: false },
    { from: 'deep', first: DEEP, toggle: 'ui-toggle', sends: { command: 'unblock_copilot', args: {} }, answer: UNBLOCKED, label: 'Copilot Active', desc: ACTIVE_DESC, ui: false, deep: false },
    { from: 'deep', first: DEEP, toggle: 'deep-toggle', sends: { command: 'set_copilot_blocked', args: { level: 'standard' } }, answer: STANDARD, label: 'Copilot Blocked', desc: STANDARD_DESC, ui: true, deep: false },
    { from: 'unblocked', first: UNBLOCKED, toggle: 'deep-toggle', sends: { command: 'set_copilot_blocked', args: { level: 'deep' } }, answer: DEEP, label: 'Copilot Blocked', desc: DEEP_DESC, ui: true, deep: true },
    { from: 'standard', first: STANDARD, toggle: 'deep-toggle', sends: { command: 'set_copilot_blocked', args: { level: 'deep' } }, answer: DEEP, label: 'Copilot Blocked', desc: DEEP_DESC, ui: true, deep: true },
  ];
  for (const f of flips) {
    test(`${f.toggle} from ${f.from} sends ${f.sends.command} ${f.sends.args.level ?? ''}`, async () => {
      const key = f.sends.args.level ? `${f.sends.command}:${f.sends.args.level}` : f.sends.command;
      const { page, context } = await openReady(f.first, { [key]: { value: { ...f.answer, needsRestart: true } } });
      await flip(page, f.toggle);
      await page.waitForFunction(() => document.getElementById('restart-notice').checkVisibility());
      await waitIdle(page);
      const calls = await stubCalls(page);
      assert.deepEqual(calls.slice(2), [f.sends]);
      const state = await readState(page);
      assert.deepEqual(
        { label: state.label, desc: state.desc, ui: state.ui.checked, deep: state.deep.checked, deepWarning: state.deepWarning },
        { label: f.label, desc: f.desc, ui: f.ui, deep: f.deep, deepWarning: f.deep });
      await context.close();
    });
  }

  test('a failed flip keeps the user\'s position and the card, and shows the text as text', async () => {
    const hostile = '<img src=x onerror="window.__pwned = 1">Access <b>denied</b>';
    const { page, context } = await openReady(STANDARD, {
      'set_copilot_blocked:deep': { error: hostile },
    });
    await flip(page, 'deep-toggle');
    await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Error');
    assert.deepEqual(await readState(page), {
      card: 'status-card blocked',
      label: 'Error',
      desc: hostile,
      ui: { checked: true, disabled: false },
      deep: { checked: true, disabled: false },
      deepWarning: false,
      restartNotice: false,
      platformWarning: false,
    });
    const markup = await page.evaluate(() => ({
      children: document.getElementById('status-desc').children.length,
      images: document.images.length,
      pwned: window.__pwned,
    }));
    assert.deepEqual(markup, { children: 0, images: 0, pwned: undefined });
    await saveScreenshot(page, 'error');
    await context.close();
  });

  test('after a failed flip the next flip sends its command again', async () => {
    const { page, context } = await openReady(UNBLOCKED, {
      'set_copilot_blocked:standard': { error: 'Could not write any Copilot settings. Check your permissions.' },
    });
    await flip(page, 'ui-toggle');
    await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Error');
    await flip(page, 'ui-toggle');
    await page.waitForFunction(() => window.__stub.calls.length === 4);
    assert.deepEqual((await stubCalls(page)).slice(2).map((c) => c.command),
      ['set_copilot_blocked', 'unblock_copilot']);
    await context.close();
  });

  test('change events while a command is in flight are ignored', async () => {
    const { page, context } = await openReady(UNBLOCKED, {
      'set_copilot_blocked:standard': { value: STANDARD, hold: true },
    });
    await flip(page, 'ui-toggle');
    await page.waitForFunction(() => window.__stub.heldCount() === 1);
    const busy = await readState(page);
    assert.deepEqual([busy.ui, busy.deep], [{ checked: true, disabled: true }, { checked: false, disabled: true }]);
    // Disabled switches take no clicks, so raise the events directly, as a late event would.
    await page.evaluate(() => {
      for (const id of ['ui-toggle', 'deep-toggle']) {
        document.getElementById(id).dispatchEvent(new Event('change'));
      }
    });
    assert.equal((await stubCalls(page)).length, 3);
    await page.evaluate(() => window.__stub.release());
    await waitIdle(page);
    assert.equal(await page.textContent('#status-label'), 'Copilot Blocked');
    assert.equal((await stubCalls(page)).length, 3);
    await context.close();
  });

  test('the theme button and the store link work while the start is still in flight', async () => {
    const { page, context } = await harness.openPage({
      answers: { get_platform: { value: 'windows', hold: true }, openUrl: { value: null } },
    });
    await page.waitForFunction(() => window.__stub.heldCount() === 1);
    await page.click('#theme-toggle');
    await page.click('#appstore-link');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    await page.waitForFunction(() => window.__stub.calls.some((c) => c.command === 'openUrl'));
    await context.close();
  });
});

describe('store link', () => {
  test('opens the store address and leaves the page as it is', async () => {
    const { page, context } = await openReady(STANDARD, { openUrl: { value: null } });
    const before = await readState(page);
    await page.click('#appstore-link');
    await page.waitForFunction(() => window.__stub.calls.length === 3);
    assert.deepEqual((await stubCalls(page))[2], { command: 'openUrl', url: APPSTORE_URL });
    assert.deepEqual(await readState(page), before);
    assert.ok(!(await page.evaluate(() => location.href)).includes('#'), 'the link does not navigate');
    await context.close();
  });

  test('a refusal shows "Visit: " and the address, with the label unchanged', async () => {
    const { page, context } = await openReady(STANDARD, { openUrl: { error: 'Not allowed to open url' } });
    const before = await readState(page);
    await page.click('#appstore-link');
    await page.waitForFunction(() => document.getElementById('status-desc').textContent.startsWith('Visit: '));
    assert.deepEqual(await readState(page), { ...before, desc: `Visit: ${APPSTORE_URL}` });
    assert.ok(!(await page.evaluate(() => location.href)).includes('#'), 'the link does not navigate');
    await saveScreenshot(page, 'store-link-refused');
    await context.close();
  });
});
