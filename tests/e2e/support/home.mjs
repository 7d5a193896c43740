// A temporary home for one run of the program: fresh XDG folders (so the simulated hive and
// the web view's data start empty), a recording default handler for https links, and access
// to the hive file through ambrelctl.

import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { programs } from './builds.mjs';

// Removes a home once the program has ended. The web view's helper processes may still be
// writing into it for a moment, so the removal is tried again for a while; a home that still
// cannot be removed is left in the temporary folder with a warning, since the test is done.
function removeHome(root) {
  const pause = new Int32Array(new SharedArrayBuffer(4));
  for (let attempt = 1; ; attempt++) {
    try {
      rmSync(root, { recursive: true, force: true });
      return;
    } catch (error) {
      if (attempt === 50) {
        console.warn(`could not remove the test home ${root}: ${error.message}`);
        return;
      }
      Atomics.wait(pause, 0, 0, 200);
    }
  }
}

// Writes the stand-in browser: a script that appends each address it is given to a file,
// registered as the default handler of http and https links.
function installRecordingBrowser(root, dataHome, configHome, openedFile) {
  const script = path.join(root, 'record-url.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >>'${openedFile}'\n`);
  chmodSync(script, 0o755);
  const applications = path.join(dataHome, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(path.join(applications, 'recording-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recording browser', `Exec=${script} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', '',
  ].join('\n'));
  mkdirSync(configHome, { recursive: true });
  writeFileSync(path.join(configHome, 'mimeapps.list'), [
    '[Default Applications]', 'x-scheme-handler/https=recording-browser.desktop',
    'x-scheme-handler/http=recording-browser.desktop', '',
  ].join('\n'));
}

// One row of `ambrelctl audit`: "N. KEY | NAME | expected ... | found ... | blocking", and after
// it, for a value the user does not hold, who does ("| under the Cloud Policy key: ...").
function parseAuditLine(line) {
  const match = /^(\d+)\. (.+?) \| (.+?) \| expected (.+?) \| found (.+?) \| (blocking|not blocking)(?: \| .+)?$/.exec(line);
  if (!match) throw new Error(`unexpected audit line: ${line}`);
  return { row: Number(match[1]), key: match[2], name: match[3], found: match[5], blocking: match[6] === 'blocking' };
}

export function makeHome(display) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'ambrel-e2e-'));
  const dirs = {
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_STATE_HOME: path.join(root, 'state'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_RUNTIME_DIR: path.join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const openedFile = path.join(root, 'opened.txt');
  installRecordingBrowser(root, dirs.XDG_DATA_HOME, dirs.XDG_CONFIG_HOME, openedFile);
  const hivePath = path.join(dirs.XDG_STATE_HOME, 'ambrel', 'hkcu.reg');
  mkdirSync(path.dirname(hivePath), { recursive: true });

  const env = { ...process.env, ...dirs, DISPLAY: display.display };
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS; // no session bus from the caller's desktop
  // The web view's helper processes would otherwise go on filling a shader cache in the home
  // for a while after the window has gone.
  env.MESA_SHADER_CACHE_DISABLE = 'true';
  const ctl = (...args) => execFileSync(programs().ambrelctl, ['--hive', hivePath, ...args], { encoding: 'utf8' });

  return {
    root,
    env,
    hivePath,
    // Plants a block level in the hive before the program starts.
    plant: (level) => ctl('block', level),
    // The twelve rows as the hive holds them.
    audit: () => ctl('audit').trim().split('\n').map(parseAuditLine),
    // The key paths present in the hive file (UTF-16LE registry export).
    hiveKeys: () => {
      const text = new TextDecoder('utf-16le').decode(readFileSync(hivePath));
      return [...text.matchAll(/^\[HKEY_CURRENT_USER\\(.+)\]\r?$/gm)].map((m) => m[1].toLowerCase());
    },
    hiveBytes: () => (existsSync(hivePath) ? readFileSync(hivePath) : null),
    // Every address that reached the default https handler, in order.
    opened: () => (existsSync(openedFile) ? readFileSync(openedFile, 'utf8').split('\n').filter(Boolean) : []),
    close: () => removeHome(root),
  };
}
