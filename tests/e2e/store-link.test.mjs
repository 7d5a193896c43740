// The store link in the real window reaches the system's default https handler (a recording
// stand-in registered in the temporary home) with the normalised store address, and only
// addresses inside the allowed scope ever reach it.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { APPSTORE_URL, startSuite } from './support/session.mjs';
import { waitFor } from './support/wait.mjs';

// Asks the bridge's URL opener from inside the page, as the page's own script would.
const OPEN_FROM_PAGE = `
  const [url, done] = arguments;
  window.__AMBREL__.opener.openUrl(url).then(() => done('opened'), (error) => done('refused: ' + error));`;

const OUTSIDE_SCOPE = [
  'http://appsource.microsoft.com/en-us/marketplace/apps',
  'https://appsource.microsoft.com.example.net/',
  'https://example.net/?next=https://appsource.microsoft.com/',
  'https://appsource.microsoft.com:8443/',
  'file:///etc/passwd',
  'javascript:alert(1)',
  'https://appsource.microsoft.com@example.net/',
  'https://example.net\\@appsource.microsoft.com/',
];

describe('the store link and the URL opener in the real window', () => {
  let suite;
  before(async () => { suite = await startSuite(); });
  after(() => suite?.close());

  test('a click on the store link opens the store address in the default browser', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        const before = await window.waitForStatus();
        await window.click('#appstore-link');
        await waitFor('the handler to be reached', () => home.opened().length > 0);
        assert.deepEqual(home.opened(), [APPSTORE_URL]);
        const view = await window.view();
        assert.equal(view.description, before.description, 'a successful opening changes nothing');
        assert.equal(await window.script('return location.pathname;'), '/index.html',
          'the window did not navigate');
      });
    } finally {
      home.close();
    }
  });

  test('addresses outside the scope never reach the handler; an allowed one arrives normalised', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus();
        for (const url of OUTSIDE_SCOPE) {
          const answer = await window.asyncScript(OPEN_FROM_PAGE, url);
          assert.match(answer, /^refused: /, `${url} must be refused`);
        }
        const answer = await window.asyncScript(OPEN_FROM_PAGE,
          'HTTPS://AppSource.Microsoft.COM:443/en-us/x/../marketplace/apps?search=Corvane');
        assert.equal(answer, 'opened');
        // The allowed address was asked for last: once it is there, any earlier one would be too.
        await waitFor('the handler to be reached', () => home.opened().length > 0);
        assert.deepEqual(home.opened(), [APPSTORE_URL]);
      });
    } finally {
      home.close();
    }
  });
});
