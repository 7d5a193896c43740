// The page for keyboard and screen-reader users: an automated accessibility check of every
// state in both themes, the switches as Chromium's accessibility tree exposes them, keyboard
// focus that is visible and survives a flip, the live status, and reduced motion.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import { contrast, over, parseColor } from './support/contrast.mjs';
import {
  readState, saveScreenshot, settle, startHarness, stubCalls, waitForStart,
} from './support/browser.mjs';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const status = (ui, deep, needsRestart = false) =>
  ({ uiBlocked: ui, dataBlocked: deep, telemetryBlocked: deep, needsRestart });
const UNBLOCKED = status(false, false);
const STANDARD = status(true, false);
const windowsWith = (first, more = {}) =>
  ({ get_platform: { value: 'windows' }, get_copilot_status: { value: first }, ...more });

const THEMES = ['dark', 'light'];

// Opens the page, waits for its start sequence (when there is a bridge), applies the theme
// and lets every transition finish.
async function openIn(theme, answers) {
  const opened = await harness.openPage({ answers });
  if (answers) await waitForStart(opened.page);
  await opened.page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
  await settle(opened.page);
  return opened;
}

const activeId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

// Presses Tab until the element with `id` has focus; fails after a few presses.
async function tabTo(page, id) {
  for (let presses = 0; presses < 6; presses++) {
    await page.keyboard.press('Tab');
    if ((await activeId(page)) === id) return;
  }
  assert.fail(`Tab never reached #${id}`);
}

const waitIdle = (page) =>
  page.waitForFunction(() => !document.getElementById('ui-toggle').disabled);

describe('automated accessibility check (axe-core)', () => {
  const STATES = [
    { name: 'first state', answers: null },
    { name: 'unblocked', answers: windowsWith(UNBLOCKED) },
    { name: 'standard', answers: windowsWith(STANDARD) },
    { name: 'deep with the restart notice', answers: windowsWith(status(true, true, true)) },
    { name: 'error', answers: windowsWith(STANDARD, { get_copilot_status: { error: 'Access denied' } }) },
    { name: 'Windows only', answers: { get_platform: { value: 'linux' } } },
  ];

  // Contrast findings that come from the page's own palette, which stays as it is. Each is
  // the element's selector as axe reports it, with the lowest ratio the palette gives it; a
  // finding below that ratio, or any other finding of any rule, fails.
  const PALETTE_CONTRAST = {
    dark: new Map([
      ['.upsell-text', 4.05], // --text-dim #6b7280 on #0a0a1a: 4.05
    ]),
    light: new Map([
      ['#status-desc', 4.30], // --text-muted #6b7280 on the card: 4.30 (neutral), 4.34 (blocked)
      ['.upsell-text', 2.41], // --text-dim #9ca3af on #f8f9fa: 2.41
      ['#appstore-link', 2.41], // #10b981 on #f8f9fa: 2.41
      ['#platform-warning', 4.14], // --error-text #dc2626 on its tint: 4.14
    ]),
  };

  // Runs axe over one state in one theme: the findings the palette explains (selector and
  // ratio) and every other one.
  async function findings(theme, state) {
    const { page, context } = await openIn(theme, state.answers);
    await page.evaluate(AXE_SOURCE);
    const violations = await page.evaluate(async () =>
      (await window.axe.run(document, { resultTypes: ['violations'] })).violations
        .map((v) => ({
          id: v.id,
          nodes: v.nodes.map((n) => ({ target: n.target.join(' '), ratio: n.any[0]?.data?.contrastRatio })),
        })));
    await context.close();
    const tolerated = [];
    const unexpected = [];
    for (const { id, nodes } of violations) {
      for (const { target, ratio } of nodes) {
        const floor = PALETTE_CONTRAST[theme].get(target);
        // axe cuts the ratio to hundredths, the palette's ratios above are rounded: compare in
        // hundredths, one of them allowed for the rounding.
        const atFloor = floor !== undefined && Math.round(ratio * 100) + 1 >= Math.round(floor * 100);
        if (id === 'color-contrast' && atFloor) {
          tolerated.push(target);
        } else {
          unexpected.push(`${id}: ${target}${ratio === undefined ? '' : ` (${ratio}:1)`}`);
        }
      }
    }
    return { tolerated, unexpected };
  }

  for (const theme of THEMES) {
    for (const state of STATES) {
      test(`${state.name}, ${theme} theme: no finding beyond the palette's contrast`, async () => {
        assert.deepEqual((await findings(theme, state)).unexpected, []);
      });
    }
  }

  test('every tolerated contrast finding still occurs (the list does not go stale)', async () => {
    for (const theme of THEMES) {
      const seen = new Set();
      for (const state of STATES) {
        for (const target of (await findings(theme, state)).tolerated) seen.add(target);
      }
      assert.deepEqual([...seen].sort(), [...PALETTE_CONTRAST[theme].keys()].sort(), theme);
    }
  });
});

// The switches as Chromium's own accessibility tree exposes them.
async function accessibleSwitches(page, context) {
  const cdp = await context.newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const property = (node, name) => node.properties?.find((p) => p.name === name)?.value.value;
  return {
    switches: nodes.filter((n) => !n.ignored && n.role?.value === 'switch').map((n) => ({
      name: n.name?.value,
      description: n.description?.value,
      checked: property(n, 'checked'),
    })),
    live: nodes.filter((n) => !n.ignored && property(n, 'live') && property(n, 'live') !== 'off')
      .map((n) => ({ role: n.role?.value, live: property(n, 'live'), atomic: property(n, 'atomic') })),
    graphics: nodes.filter((n) => !n.ignored && /image|graphics|svg/i.test(n.role?.value ?? '')).length,
    nodes,
  };
}

describe('names, roles and descriptions', () => {
  const UI = {
    name: 'Block Copilot UI',
    description: 'Disables Copilot in Excel. The button is deactivated and all Copilot features are turned off.',
  };
  const DEEP = {
    name: 'Deep Block \u2014 UI + Data',
    description: 'Also blocks AI from analyzing your spreadsheet data. Reduces Office telemetry to the minimum required.',
  };

  test('both switches are named by their titles, described, and follow each flip', async () => {
    const { page, context } = await openIn('dark', windowsWith(UNBLOCKED, {
      'set_copilot_blocked:deep': { value: status(true, true, true) },
      'set_copilot_blocked:standard': { value: STANDARD },
      unblock_copilot: { value: UNBLOCKED },
    }));
    const steps = [
      { flip: null, ui: 'false', deep: 'false' },
      { flip: 'deep-toggle', ui: 'true', deep: 'true' },
      { flip: 'deep-toggle', ui: 'true', deep: 'false' },
      { flip: 'ui-toggle', ui: 'false', deep: 'false' },
    ];
    for (const step of steps) {
      if (step.flip) {
        const calls = (await stubCalls(page)).length;
        await page.click(`#${step.flip} + .toggle-track`);
        await page.waitForFunction((n) => window.__stub.calls.length === n + 1, calls);
        await waitIdle(page);
      }
      const { switches } = await accessibleSwitches(page, context);
      assert.deepEqual(switches, [{ ...UI, checked: step.ui }, { ...DEEP, checked: step.deep }],
        `after ${step.flip ?? 'the start'}`);
    }
    await context.close();
  });

  test('one polite, atomic live region: the status card, holding label and description', async () => {
    const { page, context } = await openIn('dark', windowsWith(STANDARD));
    const tree = await accessibleSwitches(page, context);
    assert.deepEqual(tree.live, [{ role: 'status', live: 'polite', atomic: true }]);
    // Nothing inside the card is a live region of its own, which would announce twice.
    const regions = await page.evaluate(() =>
      [...document.querySelectorAll('[aria-live], [role=status], [role=alert], [role=log]')].map((n) => n.id));
    assert.deepEqual(regions, ['status-card']);
    const inside = await page.evaluate(() => {
      const card = document.getElementById('status-card');
      return ['status-label', 'status-desc'].map((id) => card.contains(document.getElementById(id)));
    });
    assert.deepEqual(inside, [true, true]);
    assert.equal(tree.graphics, 0, 'the decorative icons are hidden from assistive technology');
    assert.equal(await page.$$eval('svg:not([aria-hidden="true"])', (n) => n.length), 0);
    await context.close();
  });

  test('clicking a title or a description does not flip the switch', async () => {
    const { page, context } = await openIn('dark', windowsWith(UNBLOCKED));
    const before = await readState(page);
    for (const selector of ['#ui-toggle-title', '#ui-toggle-desc', '#deep-toggle-title', '#deep-toggle-desc']) {
      await page.click(selector);
    }
    assert.deepEqual(await readState(page), before);
    assert.equal((await stubCalls(page)).length, 2, 'only the start sequence was sent');
    await context.close();
  });
});

describe('keyboard', () => {
  test('Tab, Space, and Space again once the command has answered', async () => {
    const { page, context } = await openIn('dark', windowsWith(UNBLOCKED, {
      'set_copilot_blocked:standard': { value: { ...STANDARD, needsRestart: true }, hold: true },
      unblock_copilot: { value: { ...UNBLOCKED, needsRestart: true } },
    }));
    assert.equal(await activeId(page), 'BODY', 'the start sequence moves no focus');
    await tabTo(page, 'ui-toggle');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__stub.heldCount() === 1);
    assert.equal(await page.$eval('#ui-toggle', (n) => n.disabled), true);
    await page.evaluate(() => window.__stub.release());
    await waitIdle(page);
    assert.equal(await activeId(page), 'ui-toggle', 'focus is back on the switch');
    assert.equal(await page.$eval('#ui-toggle', (n) => n.matches(':focus-visible')), true);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__stub.calls.length === 4);
    await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Copilot Active');
    assert.deepEqual((await stubCalls(page)).slice(2), [
      { command: 'set_copilot_blocked', args: { level: 'standard' } },
      { command: 'unblock_copilot', args: {} },
    ]);
    assert.equal(await activeId(page), 'ui-toggle');
    await context.close();
  });

  test('after a rejected command focus is back on the switch as well', async () => {
    const { page, context } = await openIn('dark', windowsWith(STANDARD, {
      'set_copilot_blocked:deep': { error: 'Access denied', hold: true },
    }));
    await tabTo(page, 'deep-toggle');
    await page.keyboard.press('Space');
    // Held, so the disabled switch really loses its focus before the answer comes.
    await page.waitForFunction(() => window.__stub.heldCount() === 1);
    await page.evaluate(() => window.__stub.release());
    await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Error');
    await waitIdle(page);
    assert.equal(await activeId(page), 'deep-toggle');
    await context.close();
  });

  test('focus the user moved elsewhere while the command ran stays there', async () => {
    const { page, context } = await openIn('dark', windowsWith(UNBLOCKED, {
      'set_copilot_blocked:standard': { value: STANDARD, hold: true },
    }));
    await tabTo(page, 'ui-toggle');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__stub.heldCount() === 1);
    await page.focus('#theme-toggle');
    await page.evaluate(() => window.__stub.release());
    await waitIdle(page);
    assert.equal(await activeId(page), 'theme-toggle');
    await context.close();
  });

  for (const theme of THEMES) {
    test(`${theme} theme: a focus ring around the track, 3:1 against the page, keyboard only`, async () => {
      const { page, context } = await openIn(theme, windowsWith(STANDARD));
      const ring = () => page.evaluate(() => {
        const style = getComputedStyle(document.querySelector('#ui-toggle + .toggle-track'));
        return {
          style: style.outlineStyle,
          width: parseFloat(style.outlineWidth),
          color: style.outlineColor,
          page: getComputedStyle(document.body).backgroundColor,
        };
      });
      const area = async () => {
        const box = await page.$eval('#ui-toggle + .toggle-track', (n) => n.getBoundingClientRect().toJSON());
        return page.screenshot({ clip: { x: box.x - 8, y: box.y - 8, width: box.width + 16, height: box.height + 16 } });
      };
      const unfocused = await area();
      assert.equal((await ring()).style, 'none');

      await tabTo(page, 'ui-toggle');
      const focused = await ring();
      assert.equal(focused.style, 'solid');
      assert.ok(focused.width >= 2, `ring width ${focused.width}`);
      const page_ = parseColor(focused.page);
      const ratio = contrast(over(parseColor(focused.color), page_), page_);
      assert.ok(ratio >= 3, `ring contrast ${ratio.toFixed(2)}:1`);
      assert.ok(!unfocused.equals(await area()), 'the focused switch looks different');
      await saveScreenshot(page, `focus-${theme}`);
      await context.close();
    });
  }

  test('a flip by mouse shows no focus ring afterwards', async () => {
    const { page, context } = await openIn('dark', windowsWith(UNBLOCKED, {
      'set_copilot_blocked:standard': { value: STANDARD },
    }));
    await page.click('#ui-toggle + .toggle-track');
    await page.waitForFunction(() => document.getElementById('status-label').textContent === 'Copilot Blocked');
    await waitIdle(page);
    const outline = await page.$eval('#ui-toggle + .toggle-track', (n) => getComputedStyle(n).outlineStyle);
    assert.equal(outline, 'none');
    await context.close();
  });
});

describe('reduced motion', () => {
  const cases = [
    { motion: 'no-preference', animated: true },
    { motion: 'reduce', animated: false },
  ];
  for (const c of cases) {
    test(`${c.motion}: a theme change and a flip ${c.animated ? 'run' : 'run no'} transitions`, async () => {
      const { page, context } = await openIn('dark', windowsWith(UNBLOCKED, {
        'set_copilot_blocked:standard': { value: STANDARD, hold: true },
      }));
      await page.emulateMedia({ reducedMotion: c.motion });
      const running = await page.evaluate(() => {
        document.getElementById('theme-toggle').click();
        document.getElementById('ui-toggle').click();
        return document.getAnimations().map((a) => a.transitionProperty).sort();
      });
      if (c.animated) {
        for (const property of ['background-color', 'transform']) {
          assert.ok(running.includes(property), `${property} in ${running}`);
        }
      } else {
        assert.deepEqual(running, []);
      }
      await context.close();
    });
  }
});
