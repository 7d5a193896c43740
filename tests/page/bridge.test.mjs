// The program's own bridge scripts in the page, over a fake transport: the message texts they
// post, how they take the reply texts apart, and the bridge object they leave in the page.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startHarness } from './support/browser.mjs';
import { loadBridgeScripts } from './support/bridge-stub.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

// Runs `invoke` as the page would, with the arguments named by `argsKind` built in the page
// (so typed arrays stay typed arrays), and gives { value } or { error, type }.
async function invokeIn(page, command, argsKind) {
  return page.evaluate(async ({ command, argsKind }) => {
    const build = {
      none: () => [],
      object: () => [{ level: 'deep' }],
      null: () => [null],
      bytes: () => [new Uint8Array([0, 127, 255])],
      view: () => [new Uint8Array([9, 1, 2, 9]).subarray(1, 3)],
      buffer: () => [new ArrayBuffer(2)],
      bigint: () => [{ big: 1n }],
    };
    try {
      return { value: await window.__AMBREL__.core.invoke(command, ...build[argsKind]()) };
    } catch (error) {
      return { error, type: typeof error };
    }
  }, { command, argsKind });
}

async function openWith(answers) {
  return harness.openPage({ answers: { get_platform: { value: 'windows' },
                                       get_copilot_status: { error: 'not now' }, ...answers } });
}

describe('messages the bridge posts', () => {
  const cases = [
    { name: 'no arguments', command: 'x', args: 'none', message: { command: 'x', json: {} } },
    { name: 'an object', command: 'x', args: 'object',
      message: { command: 'x', json: { level: 'deep' } } },
    { name: 'null', command: 'x', args: 'null', message: { command: 'x', json: null } },
    { name: 'a typed array as raw bytes', command: 'x', args: 'bytes',
      message: { command: 'x', raw: [0, 127, 255] } },
    { name: 'only the viewed part of a typed array', command: 'x',
      args: 'view', message: { command: 'x', raw: [1, 2] } },
    { name: 'an ArrayBuffer as raw bytes', command: 'x', args: 'buffer',
      message: { command: 'x', raw: [0, 0] } },
    { name: 'a command that is no text', command: 7, args: 'none',
      message: { command: '7', json: {} } },
  ];
  test('each call is one JSON text with the command and its json or raw arguments', async () => {
    const { page, context } = await openWith({ x: { value: 1 }, 7: { value: 1 } });
    for (const c of cases) {
      const before = await page.evaluate(() => window.__stub.messages.length);
      assert.deepEqual(await invokeIn(page, c.command, c.args), { value: 1 }, c.name);
      const messages = await page.evaluate(() => window.__stub.messages);
      assert.equal(messages.length, before + 1, c.name);
      assert.deepEqual(JSON.parse(messages.at(-1)), c.message, c.name);
    }
    await context.close();
  });

  test('arguments JSON cannot carry are refused in the page and never posted', async () => {
    const { page, context } = await openWith({});
    const before = await page.evaluate(() => window.__stub.messages.length);
    const outcome = await invokeIn(page, 'x', 'bigint');
    assert.equal(outcome.type, 'string');
    assert.match(outcome.error, /BigInt/);
    assert.equal(await page.evaluate(() => window.__stub.messages.length), before);
    await context.close();
  });
});

describe('replies the bridge reads', () => {
  const cases = [
    { name: 'a value keeps its members in the order written',
      answer: { reply: '{"ok":true,"value":{"b":1,"a":2}}' }, keys: ['b', 'a'] },
    { name: 'an error text', answer: { error: 'Access denied' }, error: 'Access denied' },
    { name: 'a reply that is no JSON', answer: { reply: 'not json' }, error: 'The shell sent no answer' },
    { name: 'an error that is no text', answer: { reply: '{"ok":false,"error":7}' },
      error: 'The shell sent no answer' },
    { name: 'ok that is not true', answer: { reply: '{"ok":"true","value":1}' },
      error: 'The shell sent no answer' },
    { name: 'a transport that fails', answer: { fail: 'channel closed' }, error: 'channel closed' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { page, context } = await openWith({ x: c.answer });
      const outcome = await invokeIn(page, 'x', 'none');
      if (c.keys) {
        assert.deepEqual(Object.keys(outcome.value), c.keys);
      } else {
        assert.deepEqual(outcome, { error: c.error, type: 'string' });
      }
      await context.close();
    });
  }
});

describe('the bridge object', () => {
  test('stays as the scripts made it, with the opener beside the core', async () => {
    const { page, context } = await openWith({});
    const seen = await page.evaluate(() => {
      const bridge = window.__AMBREL__;
      try { window.__AMBREL__ = null; } catch (_) { /* strict code would throw */ }
      try { bridge.core.invoke = null; } catch (_) { /* frozen */ }
      return {
        same: window.__AMBREL__ === bridge,
        invoke: typeof bridge.core.invoke,
        frozen: Object.isFrozen(bridge.core) && Object.isFrozen(bridge.opener),
        opener: Object.keys(bridge.opener).sort(),
      };
    });
    assert.deepEqual(seen, { same: true, invoke: 'function', frozen: true,
                             opener: ['openPath', 'openUrl', 'revealItemInDir'] });
    await context.close();
  });

  test('the opener posts its plug-in commands', async () => {
    const { page, context } = await openWith({ 'plugin:opener|open_path': { value: 'ignored' },
                                               'plugin:opener|reveal_item_in_dir': { value: 1 } });
    const values = await page.evaluate(async () => [
      await window.__AMBREL__.opener.openPath('/tmp/a', 'viewer'),
      await window.__AMBREL__.opener.revealItemInDir('/tmp/b'),
    ]);
    assert.deepEqual(values, [null, null]);
    const messages = (await page.evaluate(() => window.__stub.messages)).slice(-2).map((m) => JSON.parse(m));
    assert.deepEqual(messages, [
      { command: 'plugin:opener|open_path', json: { path: '/tmp/a', with: 'viewer' } },
      { command: 'plugin:opener|reveal_item_in_dir', json: { path: '/tmp/b' } },
    ]);
    await context.close();
  });

  test('without a transport the page gets no bridge and stays in its first state', async () => {
    const scripts = await loadBridgeScripts('null');
    const { page, context, errors } = await harness.openPage({ initScript: scripts });
    await page.waitForLoadState('load');
    assert.equal(await page.evaluate(() => typeof window.__AMBREL__), 'undefined');
    assert.equal(await page.textContent('#status-label'), 'Checking...');
    assert.deepEqual(errors, []);
    await context.close();
  });
});
