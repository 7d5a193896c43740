// One headless Chromium per test file, kept off the network; a fresh context per test with
// the program's window size, the program's bridge scripts over a fake transport installed
// before the page's scripts, and the page loaded from the loopback server that serves what
// the program serves.

import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { installFakeTransport, loadBridgeScripts } from './bridge-stub.mjs';
import { startPageServer } from './page-server.mjs';
import { assertPagesToolBuilt, buildDir, repoRoot } from './served-pages.mjs';

export const APPSTORE_URL = 'https://appsource.microsoft.com/en-us/marketplace/apps?search=Corvane';
export const THEME_KEY = 'corvane:ambrel:theme';
export const VIEWPORT = windowInnerSize();

// The program's window size, read from its settings, so the page is laid out as it is there.
function windowInnerSize() {
  const file = path.join(repoRoot, 'backend/src/config/app_settings.hpp');
  const settings = readFileSync(file, 'utf8');
  const window = settings.slice(settings.indexOf('main_window{'));
  const width = /\.inner_width = (\d+),/.exec(window);
  const height = /\.inner_height = (\d+),/.exec(window);
  if (!width || !height) throw new Error(`${file} has no inner_width/inner_height of main_window`);
  return { width: Number(width[1]), height: Number(height[1]) };
}

const CHROMIUM_FLAGS = [
  '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Starts the browser and the page server; call `close` in the file's `after` hook.
export async function startHarness() {
  assertPagesToolBuilt();
  const bridgeScripts = await loadBridgeScripts();
  const server = await startPageServer();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  return {
    server,
    browser,
    openPage: (options) => openPage(browser, server, bridgeScripts, options),
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

// Stores `storedTheme` (when given) in the page's local storage before its first load only, so
// that a reload shows what the page itself stored since.
export async function seedTheme(context, storedTheme) {
  if (storedTheme === undefined) return;
  await context.addInitScript(({ key, value }) => {
    if (sessionStorage.getItem('__seeded')) return;
    sessionStorage.setItem('__seeded', '1');
    localStorage.setItem(key, value);
  }, { key: THEME_KEY, value: storedTheme });
}

// Options: `answers` for the stub bridge (null: no bridge at all), `storedTheme` planted in
// local storage before the first load, `initScript` run before the page's own scripts.
async function openPage(browser, server, bridgeScripts,
                        { answers = null, storedTheme, initScript, path = '/' } = {}) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  const outside = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(server.origin + '/')) return route.continue();
    outside.push(url);
    return route.abort();
  });
  await seedTheme(context, storedTheme);
  if (initScript) await context.addInitScript(initScript);
  if (answers) {
    await context.addInitScript(installFakeTransport, answers);
    await context.addInitScript(bridgeScripts);
  }

  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  await page.goto(server.origin + path);
  return { page, context, outside, errors };
}

// Waits until the start sequence has left "Checking...".
export async function waitForStart(page) {
  await page.waitForFunction(
    () => document.getElementById('status-label').textContent !== 'Checking...');
}

// Waits until every running CSS transition has finished, so computed colours are final.
export async function settle(page) {
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
}

// Everything the controller may change, in one comparable record.
export function readState(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const toggle = (id) => ({ checked: byId(id).checked, disabled: byId(id).disabled });
    const shown = (id) => !byId(id).classList.contains('hidden');
    return {
      card: byId('status-card').className,
      label: byId('status-label').textContent,
      desc: byId('status-desc').textContent,
      ui: toggle('ui-toggle'),
      deep: toggle('deep-toggle'),
      deepWarning: shown('deep-warning'),
      restartNotice: shown('restart-notice'),
      platformWarning: shown('platform-warning'),
    };
  });
}

export function stubCalls(page) {
  return page.evaluate(() => window.__stub.calls);
}

// Saves a screenshot under the build folder's screenshots/ for a person to look at.
export async function saveScreenshot(page, name) {
  const dir = path.join(buildDir, 'screenshots');
  mkdirSync(dir, { recursive: true });
  await settle(page);
  await page.screenshot({ path: path.join(dir, `${name}.png`) });
}
