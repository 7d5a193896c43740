// The page as the Windows window shows it: at http://ambrel.localhost under the program's own
// policy header, with the WebView2 backend's bridge scripts over `chrome.webview`, and the real
// command handler on a hive file behind it (support/webview2-host.mjs). What it shows is what
// the Linux window shows for the same hive (tests/e2e/switches.test.mjs), and Chromium reports
// no policy violation on the way.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { TEXT } from '../e2e/support/session.mjs';
import { readState, saveScreenshot, startHarness, THEME_KEY } from './support/browser.mjs';
import { makeHive, openWindowsPage, PAGE_ORIGIN } from './support/webview2-host.mjs';

// The harness's browser; its loopback page server stays unused here.
let harness;
let browser;
before(async () => {
  harness = await startHarness();
  browser = harness.browser;
});
after(() => harness?.close());

const DOCUMENT = `${PAGE_ORIGIN}/index.html`;
const ALL_ROWS = Array.from({ length: 12 }, (_, i) => i + 1);
const STANDARD_ROWS = ALL_ROWS.slice(0, 8);

const blockingRows = (hive) => hive.audit().filter((r) => r.blocking).map((r) => r.row);
const absentRows = (hive) => hive.audit().filter((r) => r.absent).map((r) => r.row);
const commandsOf = (seen) => seen.messages.map((m) => JSON.parse(JSON.parse(m.text).message).command);

// Opens the page on `hive`, runs `body`, then checks what every test here requires: calls
// only from the page's own document, no policy violation, no error in the console or the
// page, nothing asked outside the origin, every file served with 200.
async function withPage(hive, options, body) {
  const opened = await openWindowsPage(browser, hive, options);
  try {
    await body(opened);
    const { seen } = opened;
    assert.deepEqual(seen.violations, [], 'no policy violation');
    assert.deepEqual(seen.consoleErrors, [], 'nothing in the console');
    assert.deepEqual(seen.errors, [], 'no page error');
    assert.deepEqual(seen.outside, [], 'nothing outside the page origin');
    assert.deepEqual(seen.served.filter((s) => s.status !== 200), [], 'every file found');
    assert.deepEqual([...new Set(seen.messages.map((m) => m.source))],
      seen.messages.length ? [DOCUMENT] : [], 'every call from the page document');
  } finally {
    await opened.context.close();
  }
}

// Waits until `accept` holds in the page, then gives what it shows.
async function view(page, what, accept, arg) {
  await page.waitForFunction(accept, arg, { timeout: 30_000 }).catch((error) => {
    throw new Error(`the page did not show ${what}: ${error.message.split('\n')[0]}`);
  });
  return readState(page);
}

// Waits for `label` with the switches enabled again (a command has finished).
const settled = (page, label) => view(page, `"${label}" with the switches enabled`, (l) =>
  document.getElementById('status-label').textContent === l
  && !document.getElementById('ui-toggle').disabled, label);

const flip = (page, id) => page.click(`#${id} + .toggle-track`);

describe('the page through the WebView2 bridge', () => {
  const starts = [
    { name: 'an empty hive', plant: null, label: TEXT.active, desc: TEXT.enabled,
      card: 'status-card unblocked', ui: false, deep: false },
    { name: 'a standard block', plant: 'standard', label: TEXT.blocked, desc: TEXT.standard,
      card: 'status-card blocked', ui: true, deep: false },
    { name: 'a deep block', plant: 'deep', label: TEXT.blocked, desc: TEXT.deep,
      card: 'status-card blocked', ui: true, deep: true },
  ];
  for (const s of starts) {
    test(`start on ${s.name}: the platform, then the status, shown as in the Linux window`, async () => {
      const hive = makeHive();
      try {
        if (s.plant) hive.plant(s.plant);
        await withPage(hive, {}, async ({ page, seen }) => {
          const state = await settled(page, s.label);
          assert.deepEqual(state, {
            card: s.card, label: s.label, desc: s.desc,
            ui: { checked: s.ui, disabled: false }, deep: { checked: s.deep, disabled: false },
            deepWarning: s.deep, restartNotice: false, platformWarning: false,
          });
          assert.deepEqual(commandsOf(seen), ['get_platform', 'get_copilot_status']);
          // Numbered envelopes, and the handler's answers carried back in them as written.
          assert.deepEqual(seen.messages.map((m) => JSON.parse(m.text).id), [1, 2]);
          assert.equal(seen.replies[0], '{"id":1,"reply":"{\\"ok\\":true,\\"value\\":\\"windows\\"}"}');
          assert.deepEqual(seen.served.map((f) => f.path).sort(), ['/index.html', '/main.css', '/main.js']);
          if (s.plant === 'deep') await saveScreenshot(page, 'webview2-start-deep');
        });
      } finally {
        hive.close();
      }
    });
  }

  test('deep on, then standard off: the hive follows each click and the page shows it', async () => {
    const hive = makeHive();
    try {
      await withPage(hive, {}, async ({ page, seen }) => {
        await settled(page, TEXT.active);

        await flip(page, 'deep-toggle');
        let state = await view(page, 'the deep block', () =>
          document.getElementById('status-desc').textContent.startsWith('Deep Block')
          && !document.getElementById('ui-toggle').disabled);
        assert.deepEqual(blockingRows(hive), ALL_ROWS, 'all twelve values written');
        assert.deepEqual(state, {
          card: 'status-card blocked', label: TEXT.blocked, desc: TEXT.deep,
          ui: { checked: true, disabled: false }, deep: { checked: true, disabled: false },
          deepWarning: true, restartNotice: true, platformWarning: false,
        });

        await flip(page, 'ui-toggle');
        state = await settled(page, TEXT.active);
        assert.deepEqual(absentRows(hive), ALL_ROWS, 'every value removed');
        assert.deepEqual(state, {
          card: 'status-card unblocked', label: TEXT.active, desc: TEXT.enabled,
          ui: { checked: false, disabled: false }, deep: { checked: false, disabled: false },
          deepWarning: false, restartNotice: true, platformWarning: false,
        });
        assert.deepEqual(commandsOf(seen),
          ['get_platform', 'get_copilot_status', 'set_copilot_blocked', 'unblock_copilot']);
        assert.deepEqual(JSON.parse(JSON.parse(seen.messages[2].text).message).json, { level: 'deep' });
      });
    } finally {
      hive.close();
    }
  });

  test('deep off from a deep block leaves the standard block', async () => {
    const hive = makeHive();
    try {
      hive.plant('deep');
      await withPage(hive, {}, async ({ page }) => {
        await settled(page, TEXT.blocked);
        await flip(page, 'deep-toggle');
        const state = await view(page, 'the standard block', () =>
          document.getElementById('status-desc').textContent.startsWith('Standard')
          && !document.getElementById('ui-toggle').disabled);
        assert.deepEqual(blockingRows(hive), STANDARD_ROWS);
        assert.deepEqual([state.ui.checked, state.deep.checked, state.deepWarning], [true, false, false]);
      });
    } finally {
      hive.close();
    }
  });

  test('a hive that refuses writes: "Error" with the handler\'s text, the hive untouched', async () => {
    const hive = makeHive();
    try {
      hive.breakFile();
      const before = hive.bytes();
      await withPage(hive, {}, async ({ page }) => {
        const start = await settled(page, TEXT.active);
        await flip(page, 'deep-toggle');
        const state = await settled(page, 'Error');
        assert.deepEqual(state, {
          ...start, label: 'Error', desc: TEXT.writeRefused, deep: { checked: true, disabled: false },
        });
        assert.deepEqual(hive.bytes(), before);
        await saveScreenshot(page, 'webview2-writes-refused');
      });
    } finally {
      hive.close();
    }
  });

  test('the handler\'s refusals reach the caller as their texts', async () => {
    const hive = makeHive();
    try {
      await withPage(hive, {}, async ({ page }) => {
        await settled(page, TEXT.active);
        const outcomes = await page.evaluate(async () => {
          const run = (command, args) => window.__AMBREL__.core.invoke(command, args)
            .then((value) => ({ value }), (error) => ({ error, type: typeof error }));
          return [await run('set_copilot_blocked', { level: 'bogus' }), await run('no_such_command', {})];
        });
        assert.deepEqual(outcomes, [
          { error: "Invalid block level: bogus. Use 'standard' or 'deep'.", type: 'string' },
          { error: 'Command no_such_command not found', type: 'string' },
        ]);
        assert.deepEqual(absentRows(hive), ALL_ROWS);
      });
    } finally {
      hive.close();
    }
  });

  // The runtime gives `chrome.webview` to frames as well; only the top document may call.
  test('a frame of the page, of its origin or a srcdoc, gets no bridge and posts nothing', async () => {
    const hive = makeHive();
    try {
      await withPage(hive, {}, async ({ page, seen }) => {
        await settled(page, TEXT.active);
        const framed = await page.evaluate(async () => {
          const load = (set) => new Promise((resolve) => {
            const frame = document.createElement('iframe');
            frame.addEventListener('load', () => resolve(frame.contentWindow), { once: true });
            set(frame);
            document.body.append(frame);
          });
          const frames = [
            await load((f) => { f.src = '/index.html?framed'; }),
            await load((f) => { f.srcdoc = '<p>framed</p>'; }),
          ];
          return frames.map((w) => ({
            origin: w.origin, webview: typeof w.chrome?.webview, bridge: typeof w.__AMBREL__,
          }));
        });
        assert.deepEqual(framed, [
          { origin: PAGE_ORIGIN, webview: 'object', bridge: 'undefined' },
          { origin: PAGE_ORIGIN, webview: 'object', bridge: 'undefined' },
        ]);
        assert.equal(seen.messages.length, 2, 'only the top document\'s two start-up calls');
      });
    } finally {
      hive.close();
    }
  });

  // The window's IsVisible goes false on minimise and true on restore; the document sees it as
  // its visibility (raised here by hand: headless Chromium never hides a page by itself).
  test('hidden, blocked outside with ambrelctl, shown again: the page reads and shows the deep block', async () => {
    const hive = makeHive();
    try {
      await withPage(hive, {}, async ({ page, seen }) => {
        await settled(page, TEXT.active);
        const visibility = (state) => {
          Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
          document.dispatchEvent(new Event('visibilitychange'));
        };
        await page.evaluate(visibility, 'hidden');
        hive.plant('deep');
        await page.evaluate(visibility, 'visible');
        const state = await view(page, 'the deep block', () =>
          document.getElementById('status-desc').textContent.startsWith('Deep Block'));
        assert.deepEqual([state.label, state.desc, state.ui.checked, state.deep.checked, state.restartNotice],
          [TEXT.blocked, TEXT.deep, true, true, false]);
        assert.deepEqual(commandsOf(seen), ['get_platform', 'get_copilot_status', 'get_copilot_status']);
      });
    } finally {
      hive.close();
    }
  });

  test('the theme: switched under the policy, kept at the origin, back after a reload', async () => {
    const hive = makeHive();
    try {
      await withPage(hive, { storedTheme: 'dark' }, async ({ page, seen }) => {
        await settled(page, TEXT.active);
        const colours = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        const dark = await colours();
        await page.click('#theme-toggle');
        await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
        assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
        assert.notEqual(await colours(), dark, 'the light theme\'s styles apply');
        await page.reload();
        await settled(page, TEXT.active);
        assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
        assert.equal(await page.evaluate((key) => localStorage.getItem(key), THEME_KEY), 'light');
        assert.equal(new URL(page.url()).origin, PAGE_ORIGIN);
        // The reloaded document numbers its calls afresh and is answered as the first was.
        assert.deepEqual(seen.messages.map((m) => JSON.parse(m.text).id), [1, 2, 1, 2]);
      });
    } finally {
      hive.close();
    }
  });
});

describe('the checks themselves', () => {
  test('the policy is enforced at this origin: an inline script is refused and reported', async () => {
    const hive = makeHive();
    const opened = await openWindowsPage(browser, hive, {
      document: (html) => html.replace('</head>', '<script>window.__inline = 1;</script></head>'),
    });
    try {
      const { page, seen } = opened;
      await settled(page, TEXT.active);
      assert.equal(await page.evaluate(() => window.__inline), undefined);
      assert.ok(seen.violations.some((v) => v.directive === 'script-src-elem' && v.blocked === 'inline'),
        JSON.stringify(seen.violations));
      assert.ok(seen.consoleErrors.some((text) => /Content Security Policy/.test(text)));
    } finally {
      await opened.context.close();
      hive.close();
    }
  });
});
