// Drives the program's real window through WebKitWebDriver, which starts the program (an
// automation build) and talks to its web view over the inspector. Plain W3C WebDriver over
// fetch: sessions, elements, clicks, scripts and screenshots.

import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { screenshotDir } from './builds.mjs';
import { waitFor } from './wait.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, route, body) {
  const response = await fetch(base + route, {
    method,
    headers: { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) {
    const { error, message } = answer.value ?? {};
    throw new Error(`WebDriver ${method} ${route}: ${error}: ${message}`);
  }
  return answer.value;
}

// Starts WebKitWebDriver and, through a new session, the program `binary` with `env` (its
// DISPLAY and home). Returns the driven window; `quit` ends the session and the program.
export async function launch(binary, env) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let driverErrors = '';
  driver.stderr.on('data', (chunk) => { driverErrors += chunk; });
  const base = `http://127.0.0.1:${port}`;
  await waitFor('WebKitWebDriver to listen', async () => (await request(base, 'GET', '/status')).ready);
  const session = await request(base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
  });
  const pid = Number(spawnSync('pgrep', ['-P', String(driver.pid)], { encoding: 'utf8' }).stdout.trim().split('\n')[0]);
  return new DrivenWindow(base, session.sessionId, driver, pid, () => driverErrors);
}

// A process that has ended, or has ended and waits only to be reaped, counts as gone.
function processGone(pid) {
  const stat = spawnSync('ps', ['-o', 'stat=', '-p', String(pid)], { encoding: 'utf8' }).stdout.trim();
  return stat === '' || stat.startsWith('Z');
}

export class DrivenWindow {
  constructor(base, id, driver, pid, driverErrors) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.pid = pid; // the program's own process
    this.driverErrors = driverErrors;
  }

  call(method, route, body) {
    return request(this.base, method, `/session/${this.id}${route}`, body);
  }

  async find(selector) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: selector });
    return found[ELEMENT];
  }

  // A real click at the element's centre, as the mouse would give it.
  async click(selector) {
    const element = await this.find(selector);
    await this.call('POST', `/element/${element}/click`, {});
  }

  // Clicks the switch: the visible track inside the label that holds the input with `id`.
  clickSwitch(id) {
    return this.click(`label.toggle-switch:has(#${id}) .toggle-track`);
  }

  async text(selector) {
    return this.call('GET', `/element/${await this.find(selector)}/text`);
  }

  script(source, ...args) {
    return this.call('POST', '/execute/sync', { script: source, args });
  }

  asyncScript(source, ...args) {
    return this.call('POST', '/execute/async', { script: source, args });
  }

  // What the page shows: texts, classes and switch states, read from the live document.
  view() {
    return this.script(`
      const byId = (id) => document.getElementById(id);
      const shown = (id) => !byId(id).classList.contains('hidden');
      return {
        label: byId('status-label').textContent,
        description: byId('status-desc').textContent,
        card: byId('status-card').className,
        ui: { checked: byId('ui-toggle').checked, disabled: byId('ui-toggle').disabled },
        deep: { checked: byId('deep-toggle').checked, disabled: byId('deep-toggle').disabled },
        deepWarning: shown('deep-warning'),
        restartNotice: shown('restart-notice'),
        platformWarning: shown('platform-warning'),
        theme: document.documentElement.dataset.theme,
      };`);
  }

  // Waits until what the page shows satisfies `predicate` and the switches are not busy.
  waitForView(what, predicate) {
    return waitFor(what, async () => {
      const view = await this.view();
      return predicate(view) ? view : null;
    });
  }

  // Waits until the page has left its first state (the status, an error or Windows only).
  waitForStatus(label) {
    return waitFor(`the status label${label ? ` "${label}"` : ''}`, async () => {
      const view = await this.view();
      const settled = label ? view.label === label : view.label !== 'Checking...';
      return settled && (view.ui.disabled === false || view.label === 'Windows Only') ? view : null;
    });
  }

  // Saves the window's page as build/screenshots/e2e/NAME.png.
  async screenshot(name) {
    // The document may have changed since the last paint: let two frames pass first.
    await this.asyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]));');
    const png = Buffer.from(await this.call('GET', '/screenshot'), 'base64');
    mkdirSync(screenshotDir, { recursive: true });
    const file = path.join(screenshotDir, `${name}.png`);
    writeFileSync(file, png);
    return file;
  }

  // Ends the session, which closes the window and so ends the program, then stops the driver.
  async quit() {
    try {
      // The driver closes the window; it then finds no window left, which is expected here.
      await this.call('DELETE', '').catch(() => {});
      await waitFor('the program to end', () => processGone(this.pid));
    } finally {
      if (!processGone(this.pid)) process.kill(this.pid, 'SIGKILL');
      if (this.driver.exitCode === null) {
        const ended = once(this.driver, 'exit');
        this.driver.kill('SIGTERM');
        await ended;
      }
    }
  }
}
