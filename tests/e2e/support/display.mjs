// A private X display for one test file: Xvfb on a free display number, with openbox as the
// window manager so that the window is placed, decorated and can be closed as a user would.

import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { waitFor } from './wait.mjs';

const SCREEN = '1280x1024x24';

// Reads the display number that Xvfb writes to the given pipe once it accepts clients.
async function readDisplayNumber(stream) {
  let text = '';
  for await (const chunk of stream) {
    text += chunk.toString();
    if (text.includes('\n')) break;
  }
  const number = Number.parseInt(text, 10);
  if (!Number.isInteger(number)) throw new Error(`Xvfb did not report a display (got "${text}")`);
  return number;
}

function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const ended = once(child, 'exit');
  child.kill('SIGTERM');
  return ended;
}

// Starts Xvfb and openbox; `close` stops both. `env` carries DISPLAY for the programs.
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await readDisplayNumber(xvfb.stdio[3]);
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  await waitFor('the window manager', () => spawnSync('wmctrl', ['-m'], { env }).status === 0);
  return {
    display,
    close: async () => {
      await stop(wm);
      await stop(xvfb);
    },
  };
}
