// The page as the Windows program shows it, in Chromium: loaded from http://ambrel.localhost
// with exactly the answers of the page-file table (so Chromium enforces the program's own
// Content-Security-Policy), with the WebView2 backend's two bridge scripts placed before any
// page script, and with `window.chrome.webview` played by this file: the page's postMessage
// reaches the host here, which answers in a numbered envelope, later, through the `message`
// event, as the program's window does. Behind the host is the real command handler, run by
// `ambrelctl --hive FILE call`, on a hive file of the test's own.
//
// The two scripts are the ones the Windows backend adds, printed by the build's
// bridge_script_export over the WebView2 transport (--webview2).

import { execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadBridgeScripts } from './bridge-stub.mjs';
import { VIEWPORT, seedTheme } from './browser.mjs';
import { buildDir, getServed, headerValue, repoRoot } from './served-pages.mjs';

const ctlTool = path.join(buildDir, 'ambrelctl');
const addressSource = path.join(repoRoot, 'backend/src/desktop/page_address.hpp');

// The value of `http_page_origin`, the origin the WebView2 window serves its page from.
export const PAGE_ORIGIN = (() => {
  const match = /\bhttp_page_origin\s*=\s*"([^"\\]*)"\s*;/.exec(readFileSync(addressSource, 'utf8'));
  if (!match) throw new Error(`${addressSource} declares no http_page_origin`);
  return match[1];
})();

// The two scripts the WebView2 backend adds with AddScriptToExecuteOnDocumentCreated, in its
// order: the core script over the backend's transport, then the opener's.
export async function webview2BridgeScripts() {
  const printed = await loadBridgeScripts('--webview2');
  // bridge_script_export prints each script followed by a newline; each script ends with one.
  const parts = printed.split('})();\n\n(() => {');
  if (parts.length !== 2) throw new Error('bridge_script_export printed other than two scripts');
  return [`${parts[0]}})();\n`, `(() => {${parts[1].slice(0, -1)}`];
}

// A hive file of the test's own, in a fresh folder, with ambrelctl over it.
export function makeHive() {
  if (!existsSync(ctlTool)) throw new Error(`${ctlTool} is missing: build the native target ambrelctl first`);
  const root = mkdtempSync(path.join(os.tmpdir(), 'ambrel-page-hive-'));
  const file = path.join(root, 'hkcu.reg');
  const ctl = (...args) => execFileSync(ctlTool, ['--hive', file, ...args], { encoding: 'utf8' });
  return {
    file,
    plant: (level) => ctl('block', level),
    // Makes the hive refuse every write: a file that is no registry export is never overwritten.
    breakFile: () => writeFileSync(file, 'this is not a registry export\n'),
    bytes: () => (existsSync(file) ? readFileSync(file) : null),
    // The twelve rows of `ambrelctl audit`, each { row, blocking, absent }; a row may end with
    // who holds its value.
    audit: () => ctl('audit').trim().split('\n').map((line) => {
      const match = /^(\d+)\. .* \| found (.+?) \| (blocking|not blocking)(?: \| .+)?$/.exec(line);
      if (!match) throw new Error(`unexpected audit line: ${line}`);
      return { row: Number(match[1]), absent: match[2] === 'absent', blocking: match[3] === 'blocking' };
    }),
    close: () => rmSync(root, { recursive: true, force: true }),
  };
}

// Runs one command through the real handler: the reply text the program's channel would write
// for its answer ({"ok":true,"value":JSON} with the handler's text spliced in as written, or
// {"ok":false,"error":TEXT}).
function runCommand(hiveFile, command, args) {
  return new Promise((resolve) => {
    execFile(ctlTool, ['--hive', hiveFile, 'call', command, JSON.stringify(args ?? {})],
      { encoding: 'utf8' }, (error, stdout, stderr) => {
        if (!error) resolve(`{"ok":true,"value":${stdout.replace(/\n$/, '')}}`);
        else resolve(JSON.stringify({ ok: false, error: stderr.replace(/\n$/, '') || error.message }));
      });
  });
}

// The host's side of one message text (bridge/message_protocol.hpp): the program's commands
// go to the handler; the shell's own operations are not played here and fail the call.
function answerMessage(hiveFile, message) {
  let call;
  try { call = JSON.parse(message); } catch (_) { call = null; }
  if (!call || typeof call.command !== 'string' || !('json' in call)) {
    return Promise.resolve(JSON.stringify({ ok: false, error: `the test host cannot read ${message}` }));
  }
  if (call.command.startsWith('plugin:')) {
    return Promise.resolve(JSON.stringify({ ok: false, error: `the test host does not play ${call.command}` }));
  }
  return runCommand(hiveFile, call.command, call.json);
}

// Runs in every document before the bridge scripts, as the runtime's own object does: the
// `chrome.webview` of WebView2, whose postMessage hands the message to the host and whose
// `message` event carries what the host posts back.
function installWebView() {
  const toHost = window.__webviewHostPost;
  const webview = new EventTarget();
  webview.postMessage = (message) => {
    toHost(typeof message === 'string' ? { text: message } : { json: JSON.stringify(message) });
  };
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  window.__webviewHostReply = (text) => {
    setTimeout(() => webview.dispatchEvent(new MessageEvent('message', { data: text })), 0);
  };
}

// Reports every policy violation of the document to the test, from the first moment on.
function watchPolicy() {
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__policyViolation({
      directive: event.effectiveDirective, blocked: event.blockedURI, sample: event.sample,
    });
  });
}

// Opens the page in a fresh context of `browser`, served at PAGE_ORIGIN, with `hive` behind the
// bridge. Options: `storedTheme` planted in local storage before the first load, `document`
// to change the served document's text (a function of it). Gives the page, the context, and
// what was seen: messages (each { source, text } as posted), replies (envelope texts), requests
// and their statuses, requests outside the origin, policy violations, console errors, page errors.
export async function openWindowsPage(browser, hive, { storedTheme, document } = {}) {
  const scripts = await webview2BridgeScripts();
  const context = await browser.newContext({ viewport: VIEWPORT });
  const seen = {
    messages: [], replies: [], served: [], outside: [], violations: [], consoleErrors: [], errors: [],
  };

  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== PAGE_ORIGIN) {
      seen.outside.push(url.href);
      return route.abort();
    }
    const answer = await getServed(url.pathname + url.search);
    let body = answer.body;
    if (document && /^text\/html/.test(headerValue(answer, 'content-type') ?? '')) {
      body = Buffer.from(document(body.toString('utf8')), 'utf8');
    }
    seen.served.push({ path: url.pathname, status: answer.status });
    // The WebView2 hook gives the status, its reason, Content-Type and the table's headers;
    // the body's length is the browser's to frame.
    const headers = Object.fromEntries(answer.headers.filter(([name]) => !/^content-length$/i.test(name)));
    return route.fulfill({ status: answer.status, headers, body });
  });

  // One call at a time, in the order posted, as the window thread answers them.
  let queue = Promise.resolve();
  await context.exposeBinding('__webviewHostPost', ({ frame, page }, posted) => {
    seen.messages.push({ source: frame.url(), ...posted });
    queue = queue.then(async () => {
      // The host reads only text messages, and answers only envelopes with a number.
      if (!('text' in posted)) return;
      let envelope;
      try { envelope = JSON.parse(posted.text); } catch (_) { return; }
      if (!envelope || typeof envelope !== 'object' || typeof envelope.id !== 'number') return;
      const message = typeof envelope.message === 'string' ? envelope.message : '';
      const reply = await answerMessage(hive.file, message);
      const text = `{"id":${JSON.stringify(envelope.id)},"reply":${JSON.stringify(reply)}}`;
      seen.replies.push(text);
      // PostWebMessageAsString goes to the view's top document.
      await page.mainFrame().evaluate((t) => window.__webviewHostReply(t), text).catch(() => {});
    });
  });
  await context.exposeBinding('__policyViolation', (_source, violation) => {
    seen.violations.push(violation);
  });

  await seedTheme(context, storedTheme);
  await context.addInitScript(watchPolicy);
  await context.addInitScript(installWebView);
  for (const script of scripts) await context.addInitScript(script);

  const page = await context.newPage();
  page.on('pageerror', (error) => seen.errors.push(error));
  page.on('console', (message) => {
    if (message.type() === 'error') seen.consoleErrors.push(message.text());
  });
  await page.goto(`${PAGE_ORIGIN}/index.html`);
  return { page, context, seen };
}
