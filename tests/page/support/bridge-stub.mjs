// The page's bridge in the page tests: the program's own bridge scripts (printed by the
// build's bridge_script_export), run over a fake transport in place of the web view's
// message channel. The transport reads each message as the program would, records it in
// window.__stub.calls and answers with a reply text from window.__stub.answers, keyed
// "command:level" first, then "command"; "openUrl" answers the opener's open_url call, which
// is recorded as { command: 'openUrl', url }. An answer is { value } or { error }, and
// { hold: true } keeps it back until window.__stub.release(); { reply: TEXT } answers with
// that exact reply text and { fail: TEXT } makes the transport itself reject. The message
// texts as posted are kept in window.__stub.messages.

import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { buildDir } from './served-pages.mjs';

const exportTool = path.join(buildDir, 'bridge_script_export');

// The expression the bridge scripts take as their transport.
export const FAKE_POST = '(message) => window.__fakeTransport(message)';

// Resolves with the program's bridge scripts over `post` (default: the fake transport).
export function loadBridgeScripts(post = FAKE_POST) {
  if (!existsSync(exportTool)) {
    throw new Error(`${exportTool} is missing: build the native target bridge_script_export first`);
  }
  return new Promise((resolve, reject) => {
    execFile(exportTool, [post], (error, stdout, stderr) => {
      if (error) reject(new Error(`bridge_script_export failed: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

// Runs in the page before the bridge scripts: installs window.__fakeTransport and __stub.
export function installFakeTransport(answers) {
  const calls = [];
  const held = [];
  const stub = {
    calls,
    answers,
    messages: [],
    heldCount: () => held.length,
    release() {
      for (const settle of held.splice(0)) settle();
    },
  };

  const reply = (key, answer) => {
    if (!answer) return JSON.stringify({ ok: false, error: `no stub answer for ${key}` });
    if ('reply' in answer) return answer.reply;
    if ('fail' in answer) throw new Error(answer.fail);
    return JSON.stringify('error' in answer ? { ok: false, error: answer.error }
                                            : { ok: true, value: answer.value });
  };

  window.__stub = stub;
  window.__fakeTransport = (text) => {
    stub.messages.push(text);
    const message = JSON.parse(text);
    const args = 'raw' in message ? message.raw : message.json;
    let key;
    let answer;
    if (message.command === 'plugin:opener|open_url') {
      calls.push({ command: 'openUrl', url: args.url });
      key = 'openUrl';
      answer = stub.answers.openUrl;
    } else {
      calls.push({ command: message.command, args });
      key = message.command;
      answer = stub.answers[`${key}:${args?.level}`] ?? stub.answers[key];
    }
    const settle = (resolve, reject) => {
      try { resolve(reply(key, answer)); } catch (error) { reject(error); }
    };
    if (!answer?.hold) return new Promise(settle);
    return new Promise((resolve, reject) => held.push(() => settle(resolve, reject)));
  };
}
