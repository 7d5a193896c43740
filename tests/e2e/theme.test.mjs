// The theme chosen with the theme button is kept by the web view and applied again when the
// program starts anew in the same home.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startSuite } from './support/session.mjs';

const THEME_KEY = 'corvane:ambrel:theme';
const storedTheme = (window) => window.script('return localStorage.getItem(arguments[0]);', THEME_KEY);

describe('the theme across a restart', () => {
  let suite;
  before(async () => { suite = await startSuite(); });
  after(() => suite?.close());

  test('the chosen theme survives a restart of the program', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        const first = await window.waitForStatus();
        assert.equal(first.theme, 'dark', 'a fresh home starts dark');
        assert.equal(await storedTheme(window), 'dark');
        await window.click('#theme-toggle');
        const view = await window.waitForView('the light theme', (shown) => shown.theme === 'light');
        assert.equal(view.label, first.label, 'the theme button leaves the status alone');
        await window.screenshot('theme-light');
      });
      await suite.withWindow(home, async (window) => {
        const view = await window.waitForStatus();
        assert.equal(view.theme, 'light');
        await window.screenshot('theme-light-after-restart');
        await window.click('#theme-toggle');
        await window.waitForView('the dark theme', (shown) => shown.theme === 'dark');
      });
      await suite.withWindow(home, async (window) => {
        assert.equal((await window.waitForStatus()).theme, 'dark', 'and back to dark');
      });
    } finally {
      home.close();
    }
  });
});
