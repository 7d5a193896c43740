// The bridge in the real window: answers reach the page byte for byte as ambrelctl prints
// them (members in the program's order), a page of any other origin gets no bridge and
// reaches no command, and the program's page can neither leave the window nor open another.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { programs } from './support/builds.mjs';
import { startSuite } from './support/session.mjs';
import { waitFor } from './support/wait.mjs';

const COMMANDS = [
  ['get_platform', {}],
  ['get_copilot_status', {}],
  ['set_copilot_blocked', { level: 'deep' }],
  ['unblock_copilot', {}],
];

// Runs `count` calls of one command in the page, one after the other, and gives each answer
// as JSON.stringify wrote it.
const INVOKE_IN_PAGE = `
  const [command, args, count, done] = arguments;
  (async () => {
    const answers = [];
    for (let i = 0; i < count; i++) {
      answers.push(JSON.stringify(await window.__AMBREL__.core.invoke(command, args)));
    }
    return answers;
  })().then(done, (error) => done(['rejected: ' + error]));`;

// A call made by hand over the message channel, as a page without the bridge object could.
const POST_BY_HAND = `
  const [command, args, done] = arguments;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ambrel;
  if (!channel) { done('no channel'); return; }
  channel.postMessage(JSON.stringify({ command, json: args })).then(
    (reply) => done(typeof reply === 'string' ? reply : JSON.stringify(reply)),
    (error) => done('error: ' + error));`;

function ctlCall(home, command, args) {
  return execFileSync(programs().ambrelctl, ['--hive', home.hivePath, 'call', command, JSON.stringify(args)],
    { encoding: 'utf8' }).replace(/\n$/, '');
}

// A page of another origin, served on the loopback interface.
async function startForeignSite() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end('<!doctype html><title>foreign</title><p>another origin</p>');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { url: `http://127.0.0.1:${server.address().port}/foreign.html`, close: () => server.close() };
}

describe('the bridge in the real window', () => {
  let suite;
  before(async () => { suite = await startSuite(); });
  after(() => suite?.close());

  test('20 answers in a row keep the members in the order ambrelctl prints them', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus();
        const sets = await window.asyncScript(INVOKE_IN_PAGE, 'set_copilot_blocked', { level: 'deep' }, 20);
        const expectedSet = ctlCall(home, 'set_copilot_blocked', { level: 'deep' });
        assert.equal(expectedSet,
          '{"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":true}');
        assert.deepEqual(sets, Array(20).fill(expectedSet));

        const gets = await window.asyncScript(INVOKE_IN_PAGE, 'get_copilot_status', {}, 20);
        assert.deepEqual(gets, Array(20).fill(ctlCall(home, 'get_copilot_status', {})));

        for (const command of ['get_platform', 'unblock_copilot']) {
          const [answer] = await window.asyncScript(INVOKE_IN_PAGE, command, {}, 1);
          assert.equal(answer, ctlCall(home, command, {}), command);
        }
      });
    } finally {
      home.close();
    }
  });

  test('a page of another origin has no bridge object and reaches none of the four commands', async () => {
    const home = suite.newHome();
    const site = await startForeignSite();
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus();
        assert.equal(home.hiveBytes(), null, 'reading the status writes nothing');
        const page = await window.script('return location.href;');
        await window.call('POST', '/url', { url: site.url });
        assert.equal(await window.script('return location.href;'), site.url);
        assert.equal(await window.script('return typeof window.__AMBREL__;'), 'undefined');
        for (const [command, args] of COMMANDS) {
          const reply = JSON.parse(await window.asyncScript(POST_BY_HAND, command, args));
          assert.equal(reply.ok, false, `${command} must be rejected`);
          assert.equal(reply.error, `The page is not allowed to use the command "${command}".`);
        }
        // Back on the program's page, one call of its own goes through the same channel to the
        // same handler: once it is answered, the refused calls before it have had their turn.
        await window.call('POST', '/url', { url: page });
        await window.waitForStatus();
        const [status] = await window.asyncScript(INVOKE_IN_PAGE, 'get_copilot_status', {}, 1);
        assert.equal(status, ctlCall(home, 'get_copilot_status', {}));
        assert.equal(home.hiveBytes(), null, 'nothing was written');
      });
    } finally {
      site.close();
      home.close();
    }
  });

  test('the page cannot navigate the window away or open another window', async () => {
    const home = suite.newHome();
    try {
      await suite.withWindow(home, async (window) => {
        await window.waitForStatus();
        const page = (await window.script('return location.href;')).split(/[?#]/)[0];
        const entries = await window.script('return history.length;');
        // Each refused address is followed by an allowed one, the page itself, through the same
        // navigation policy: once that has loaded, the refused one has had its turn, and it left
        // no entry in the history.
        const targets = ['file:///etc/hostname', 'https://appsource.microsoft.com/', 'about:blank'];
        for (const [i, target] of targets.entries()) {
          await window.script('location.href = arguments[0];', target);
          const control = `${page}?after=${i + 1}`;
          await window.script('location.href = arguments[0];', control);
          await waitFor(`${control} to load`, async () =>
            (await window.script('return location.href;')) === control);
          assert.equal(await window.script('return history.length;'), entries + i + 1,
            `${target} must be refused`);
        }
        assert.equal(await window.script('return window.open("https://example.net/") === null;'), true);
        assert.equal((await window.call('GET', '/window/handles')).length, 1);
        // The page is still live: its own calls are answered.
        const [status] = await window.asyncScript(INVOKE_IN_PAGE, 'get_copilot_status', {}, 1);
        assert.equal(status, ctlCall(home, 'get_copilot_status', {}));
      });
    } finally {
      home.close();
    }
  });
});
