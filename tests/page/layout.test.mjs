// The document as served: its first state, its blocks and texts, its icons, and the content
// security policy it runs under.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { readState, saveScreenshot, startHarness, THEME_KEY, waitForStart } from './support/browser.mjs';
import { getServed, headerValue, repoRoot } from './support/served-pages.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const FIRST_STATE = {
  card: 'status-card',
  label: 'Checking...',
  desc: 'Reading system settings',
  ui: { checked: false, disabled: true },
  deep: { checked: false, disabled: true },
  deepWarning: false,
  restartNotice: false,
  platformWarning: false,
};

describe('without the bridge object', () => {
  test('the page stays in its first state and the theme button does nothing', async () => {
    const { page, context, errors } = await harness.openPage({ answers: null });
    assert.deepEqual(await readState(page), FIRST_STATE);
    await page.click('#theme-toggle');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), THEME_KEY), null);
    const hidden = await page.$$eval('.hidden', (nodes) =>
      nodes.map((n) => [n.id, getComputedStyle(n).display]));
    assert.deepEqual(hidden.sort(), [
      ['deep-warning', 'none'], ['platform-warning', 'none'], ['restart-notice', 'none'],
    ]);
    assert.deepEqual(errors, []);
    await saveScreenshot(page, 'first-state');
    await context.close();
  });
});

describe('document', () => {
  test('blocks, ids and classes stand in their order', async () => {
    const { page, context } = await harness.openPage({ answers: null });
    const blocks = await page.$$eval('body > div.app > *', (nodes) =>
      nodes.map((n) => `${n.tagName.toLowerCase()}#${n.id}.${n.className}`));
    assert.deepEqual(blocks, [
      'header#.header',
      'div#status-card.status-card',
      'div#.controls',
      'div#restart-notice.restart-notice hidden',
      'div#.upsell',
      'div#platform-warning.platform-warning hidden',
    ]);
    const bodyChildren = await page.$$eval('body > *', (nodes) => nodes.map((n) => n.tagName));
    assert.deepEqual(bodyChildren, ['DIV', 'SCRIPT']);
    const script = await page.$eval('body > script', (s) =>
      ({ src: s.getAttribute('src'), type: s.type, text: s.textContent }));
    assert.deepEqual(script, { src: 'main.js', type: 'module', text: '' });
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]').content,
      title: document.title,
      sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
    }));
    assert.deepEqual(head, {
      lang: 'en',
      charset: 'UTF-8',
      viewport: 'width=device-width, initial-scale=1.0',
      title: 'Corvane Ambrel',
      sheets: ['main.css'],
    });
    const controls = await page.$$eval('.controls > *', (nodes) => nodes.map((n) => n.className));
    assert.deepEqual(controls, ['toggle-row', 'toggle-divider', 'toggle-row', 'deep-warning hidden']);
    const switches = await page.$$eval('label.toggle-switch', (labels) => labels.map((l) =>
      [...l.querySelectorAll('*')].map((n) => `${n.tagName.toLowerCase()}.${n.className || n.id}`)));
    assert.deepEqual(switches, [
      ['input.ui-toggle', 'span.toggle-track', 'span.toggle-thumb'],
      ['input.deep-toggle', 'span.toggle-track', 'span.toggle-thumb'],
    ]);
    await context.close();
  });

  test('texts read exactly, with em dash, arrow and a plain ampersand', async () => {
    const { page, context } = await harness.openPage({ answers: null });
    const text = (selector) => page.$eval(selector, (n) => n.textContent.trim());
    const expected = [
      ['.header-text', 'Corvane Ambrel'],
      ['.toggle-row:nth-of-type(1) .toggle-title', 'Block Copilot UI'],
      ['.toggle-row:nth-of-type(1) .toggle-desc',
        'Disables Copilot in Excel. The button is deactivated and all Copilot features are turned off.'],
      ['.toggle-row:nth-of-type(3) .toggle-title', 'Deep Block \u2014 UI + Data'],
      ['.toggle-row:nth-of-type(3) .toggle-desc',
        'Also blocks AI from analyzing your spreadsheet data. Reduces Office telemetry to the minimum required.'],
      ['#deep-warning', 'This will also disable Smart Lookup, Editor grammar suggestions, Translator, '
        + 'Data Types, 3D Maps, Text Predictions, and Dictation until you turn Deep Block off. '
        + 'Basic spell check still works.'],
      ['#restart-notice', 'Restart Excel for changes to take effect'],
      ['.upsell-text', 'Want Pinned Views, Edit Rewind & Range Locks?'],
      ['#appstore-link', 'Get Corvane from AppSource \u2192'],
      ['#platform-warning', 'Copilot blocking is only available on Windows. Mac support coming soon.'],
    ];
    for (const [selector, want] of expected) assert.equal(await text(selector), want, selector);
    assert.equal(await page.getAttribute('#appstore-link', 'href'), '#');
    assert.equal(await page.getAttribute('#theme-toggle', 'aria-label'), 'Toggle theme');
    assert.equal(await text('#theme-toggle'), '');
    await context.close();
  });

  test('five inline icons, stroked in the current colour, and no style attribute or element', async () => {
    const { page, context } = await harness.openPage({ answers: null });
    const icons = await page.$$eval('svg', (svgs) => svgs.map((s) => ({
      where: s.parentElement.id || s.parentElement.className,
      cls: s.getAttribute('class'),
      size: `${s.getAttribute('width')}x${s.getAttribute('height')}`,
      viewBox: s.getAttribute('viewBox'),
    })));
    assert.deepEqual(icons, [
      { where: 'header', cls: 'logo', size: '28x28', viewBox: '0 0 36 36' },
      { where: 'theme-toggle', cls: 'theme-icon sun', size: '16x16', viewBox: '0 0 24 24' },
      { where: 'theme-toggle', cls: 'theme-icon moon', size: '16x16', viewBox: '0 0 24 24' },
      { where: 'status-icon', cls: null, size: '32x32', viewBox: '0 0 24 24' },
      { where: 'restart-notice', cls: null, size: '16x16', viewBox: '0 0 24 24' },
    ]);
    const logo = await page.evaluate(() => ({
      mask: document.querySelector('.logo mask')?.id,
      masked: document.querySelectorAll('.logo [mask="url(#shield-mask)"]').length,
      badge: document.querySelector('.logo circle[r="9"]')?.getAttribute('fill'),
    }));
    assert.deepEqual(logo, { mask: 'shield-mask', masked: 1, badge: '#10b981' });
    const styled = await page.evaluate(() => ({
      attributes: document.querySelectorAll('[style]').length,
      elements: document.querySelectorAll('style').length,
      inlineScripts: [...document.scripts].filter((s) => s.textContent.trim()).length,
      links: [...document.querySelectorAll('[src], [href]')]
        .map((n) => n.getAttribute('src') ?? n.getAttribute('href')),
    }));
    assert.deepEqual(styled, { attributes: 0, elements: 0, inlineScripts: 0, links: ['main.css', '#', 'main.js'] });
    await context.close();
  });

  test('the page loads only its own three files', async () => {
    const { page, context, outside } = await harness.openPage({
      answers: { get_platform: { value: 'windows' },
        get_copilot_status: { value: { uiBlocked: false, dataBlocked: false, telemetryBlocked: false, needsRestart: false } } },
    });
    await waitForStart(page);
    assert.deepEqual(outside, []);
    // The browser asks for /favicon.ico by itself; the document names no icon.
    const loaded = await page.evaluate(() => performance.getEntriesByType('resource')
      .map((e) => new URL(e.name).pathname).filter((p) => p !== '/favicon.ico').sort());
    assert.deepEqual(loaded, ['/main.css', '/main.js']);
    await context.close();
  });
});

describe('served files', () => {
  // The script and the stylesheet keep CR LF line ends; the document has LF only.
  const lineEnds = [['/main.js', 'crlf'], ['/main.css', 'crlf'], ['/', 'lf']];
  for (const [requestPath, kind] of lineEnds) {
    test(`${requestPath} is served with ${kind} line ends`, async () => {
      const text = (await getServed(requestPath)).body.toString('utf8');
      const lines = text.split('\n').length - 1;
      const crlf = text.split('\r\n').length - 1;
      assert.ok(lines > 10, 'the file has lines');
      assert.equal(crlf, kind === 'crlf' ? lines : 0);
    });
  }
});

// The hash source of a script as the policy names it, from the file alone: SHA-256 of its LF form.
function scriptHash(file) {
  const lf = readFileSync(file).toString('latin1').replaceAll('\r\n', '\n');
  return `'sha256-${createHash('sha256').update(lf, 'latin1').digest('base64')}'`;
}

describe('content security policy', () => {
  test('the document carries exactly the policy of this build, directive by directive', async () => {
    const header = headerValue(await getServed('/'), 'Content-Security-Policy') ?? '';
    const directives = header.split('; ').map((d) => {
      const [name, ...sources] = d.split(' ');
      return [name, sources.join(' ')];
    });
    const names = directives.map(([name]) => name);
    assert.deepEqual(names, [...new Set(names)], `a directive appears twice in: ${header}`);
    assert.deepEqual(Object.fromEntries(directives), {
      'default-src': "'self'",
      'style-src': "'self' 'unsafe-inline'",
      'font-src': "'self'",
      'img-src': "'self' asset: https://asset.localhost",
      'script-src': `'self' ${scriptHash(path.join(repoRoot, 'src', 'main.js'))}`,
    });
  });

  test('an inline script added to the served document does not run; main.js does', async () => {
    const served = await getServed('/');
    assert.match(headerValue(served, 'Content-Security-Policy') ?? '', /script-src 'self'/);
    const injected = '<script>window.__inlineRan = true;</script>';
    const html = served.body.toString('utf8').replace(/<body([^>]*)>/, `<body$1>${injected}`);
    assert.ok(html.includes(injected));
    harness.server.override('/', { ...served, body: Buffer.from(html) });
    try {
      const { page, context } = await harness.openPage({
        answers: { get_platform: { value: 'linux' } },
        initScript: () => {
          window.__violations = [];
          document.addEventListener('securitypolicyviolation',
            (e) => window.__violations.push(e.effectiveDirective));
        },
      });
      await waitForStart(page);
      assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
      assert.equal(await page.textContent('#status-label'), 'Windows Only');
      const violations = await page.evaluate(() => window.__violations);
      assert.ok(violations.some((d) => d.startsWith('script-src')), String(violations));
      await context.close();
    } finally {
      harness.server.clearOverrides();
    }
  });
});
