// The theme: restored before the first command, switched by the button, kept in local
// storage under its key, and never stopped by a storage that fails.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startHarness, THEME_KEY, waitForStart } from './support/browser.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const WINDOWS_STANDARD = {
  get_platform: { value: 'windows' },
  get_copilot_status: { value: { uiBlocked: true, dataBlocked: false, telemetryBlocked: false, needsRestart: false } },
};

const themeOf = (page) => page.getAttribute('html', 'data-theme');
const storedTheme = (page) => page.evaluate((key) => localStorage.getItem(key), THEME_KEY);

describe('theme', () => {
  // stored: planted before the first load (undefined: nothing stored).
  const starts = [
    { stored: undefined, applied: 'dark', kept: 'dark', afterClick: 'light' },
    { stored: 'dark', applied: 'dark', kept: 'dark', afterClick: 'light' },
    { stored: 'light', applied: 'light', kept: 'light', afterClick: 'dark' },
    { stored: '', applied: 'dark', kept: 'dark', afterClick: 'light' },
    { stored: 'solarized', applied: 'solarized', kept: 'solarized', afterClick: 'dark' },
    { stored: 'Light', applied: 'Light', kept: 'Light', afterClick: 'dark' },
  ];
  for (const s of starts) {
    test(`stored ${JSON.stringify(s.stored)}: applied ${s.applied}, one click gives ${s.afterClick}`, async () => {
      const { page, context } = await harness.openPage({ answers: WINDOWS_STANDARD, storedTheme: s.stored });
      await waitForStart(page);
      assert.deepEqual([await themeOf(page), await storedTheme(page)], [s.applied, s.kept]);
      await page.click('#theme-toggle');
      assert.deepEqual([await themeOf(page), await storedTheme(page)], [s.afterClick, s.afterClick]);
      await context.close();
    });
  }

  test('the theme is restored before the first command is answered', async () => {
    const { page, context } = await harness.openPage({
      answers: { get_platform: { value: 'windows', hold: true } }, storedTheme: 'light',
    });
    await page.waitForFunction(() => window.__stub.heldCount() === 1);
    assert.equal(await themeOf(page), 'light');
    assert.equal(await page.textContent('#status-label'), 'Checking...');
    await context.close();
  });

  test('clicks alternate the theme and the last choice comes back after a reload', async () => {
    const { page, context } = await harness.openPage({ answers: WINDOWS_STANDARD });
    await waitForStart(page);
    const seen = [];
    for (let i = 0; i < 3; i++) {
      await page.click('#theme-toggle');
      seen.push(await themeOf(page));
    }
    assert.deepEqual(seen, ['light', 'dark', 'light']);
    await page.reload();
    await waitForStart(page);
    assert.deepEqual([await themeOf(page), await storedTheme(page)], ['light', 'light']);
    await context.close();
  });

  const brokenStorages = [
    ['getItem and setItem throw', () => {
      Storage.prototype.getItem = () => { throw new DOMException('denied', 'SecurityError'); };
      Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    }],
    ['localStorage itself throws', () => {
      Object.defineProperty(window, 'localStorage', {
        get() { throw new DOMException('denied', 'SecurityError'); },
      });
    }],
  ];
  for (const [name, breakStorage] of brokenStorages) {
    test(`a storage where ${name} is ignored`, async () => {
      const { page, context, errors } = await harness.openPage({
        answers: WINDOWS_STANDARD, storedTheme: 'light', initScript: breakStorage,
      });
      await waitForStart(page);
      assert.equal(await themeOf(page), 'dark');
      assert.equal(await page.textContent('#status-label'), 'Copilot Blocked');
      await page.click('#theme-toggle');
      assert.equal(await themeOf(page), 'light');
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

});
