// The shipped program (no automation hook) in the real window: closing the window through the
// window manager ends the process with status 0 and nothing on standard error.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { assertNativeBuild, programs, screenshotDir } from './support/builds.mjs';
import { startDisplay } from './support/display.mjs';
import { makeHome } from './support/home.mjs';
import { sleep, waitFor } from './support/wait.mjs';

const TITLE = 'Corvane Ambrel';

function windowIds(env) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${TITLE}$`], { env, encoding: 'utf8' });
  return found.stdout.split('\n').filter(Boolean);
}

describe('the shipped program and the window manager', () => {
  let display;
  before(async () => {
    assertNativeBuild();
    display = await startDisplay();
  });
  after(() => display?.close());

  test('closing the window ends the process with status 0 and empty standard error', async () => {
    const home = makeHome(display);
    const program = spawn(programs().ambrel, [], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    program.stderr.on('data', (chunk) => { stderr += chunk; });
    const exited = once(program, 'exit');
    try {
      const [id] = await waitFor('the window', () => windowIds(home.env).length === 1 && windowIds(home.env));
      // Let the page paint, then keep a picture of the whole window with its frame.
      await sleep(2000);
      mkdirSync(screenshotDir, { recursive: true });
      spawnSync('import', ['-window', 'root', path.join(screenshotDir, 'shipped-window.png')], { env: home.env });
      const closed = spawnSync('wmctrl', ['-i', '-c', id], { env: home.env });
      assert.equal(closed.status, 0, 'the window manager took the close request');
      const [code, signal] = await exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
      assert.equal(stderr, '');
    } finally {
      if (program.exitCode === null && program.signalCode === null) program.kill('SIGKILL');
      home.close();
    }
  });
});
