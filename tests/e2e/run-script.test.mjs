// ./run.sh with and without a display, in a copy of the repository's top with recording
// stand-ins for the package installer, cmake, xvfb-run and the program: without a display it
// asks for Xvfb and opens the window through xvfb-run -a; with one, it opens it directly.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { repoRoot } from './support/builds.mjs';

// A stand-in that appends its name and arguments to the log, then runs `then` (shell).
function recorder(file, log, name, then = '') {
  writeFileSync(file, `#!/bin/sh\nprintf '%s\\n' "${name} $*" >>'${log}'\n${then}\n`);
  chmodSync(file, 0o755);
}

function runInCopy(display) {
  const root = mkdtempSync(path.join(os.tmpdir(), 'ambrel-run-'));
  try {
    const log = path.join(root, 'log.txt');
    const bin = path.join(root, 'bin');
    for (const dir of ['scripts', 'backend', 'build-run', bin]) mkdirSync(path.resolve(root, dir), { recursive: true });
    copyFileSync(path.join(repoRoot, 'run.sh'), path.join(root, 'run.sh'));
    recorder(path.join(root, 'scripts', 'install-deps.sh'), log, 'install-deps');
    recorder(path.join(root, 'build-run', 'ambrel'), log, 'ambrel', `printf 'ambrel on %s\\n' "$DISPLAY" >>'${log}'`);
    recorder(path.join(bin, 'cmake'), log, 'cmake');
    // xvfb-run gives the program a display and runs it, as the real one does.
    recorder(path.join(bin, 'xvfb-run'), log, 'xvfb-run', 'shift; DISPLAY=:99 exec "$@"');
    const env = { PATH: `${bin}:/usr/bin:/bin`, HOME: root };
    if (display) env.DISPLAY = display;
    const result = execFileSync('bash', [path.join(root, 'run.sh')], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    const lines = readFileSync(log, 'utf8').split('\n').filter((line) => line && !/^ambrel *$/.test(line));
    return { log: lines, output: result };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

test('without a display, run.sh installs Xvfb and opens the window under xvfb-run -a', () => {
  const { log } = runInCopy(null);
  assert.equal(log[0], 'install-deps run-headless');
  assert.ok(log.includes('cmake --build build-run --target ambrel'), log.join('\n'));
  assert.deepEqual(log.slice(-2), ['xvfb-run -a build-run/ambrel', 'ambrel on :99']);
});

test('with a display, run.sh installs only what the window needs and opens it there', () => {
  const { log } = runInCopy(':5');
  assert.equal(log[0], 'install-deps run');
  assert.equal(log.at(-1), 'ambrel on :5');
  assert.ok(!log.some((line) => line.startsWith('xvfb-run')), log.join('\n'));
});
