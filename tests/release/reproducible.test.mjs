// Two builds of one commit give the same bytes: the shipped programs and the MSI are built once
// more, from a clone in another folder, with no compiler cache (each object really compiled
// again), and compared with the build that test.sh made. The clone gets the commit and any
// uncommitted change to the tracked files, so a working tree compares like with like.
//
// Nothing is left out of the comparison: the one field wixl randomises on every run (the MSI's
// package code) and the times it stamps are set by the packaging from the package's own bytes
// and SOURCE_DATE_EPOCH.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { BUILD, REPO, run, sha256, tempFolder } from './support/release.mjs';

const VERSION_FILE = (build) =>
  run('sed', ['-n', 's/^AMBREL_PACKAGE_VERSION:INTERNAL=//p', join(build, 'CMakeCache.txt')])
    .stdout.trim();

function mustRun(cmd, args, options) {
  const r = run(cmd, args, options);
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}:\n${r.stdout.slice(-4000)}${r.stderr.slice(-4000)}`);
  return r;
}

test('a second build from a clone in another folder gives byte-identical programs and MSI',
  { timeout: 120 * 60_000 }, (t) => {
    const version = VERSION_FILE(BUILD);
    const msi = `corvane-ambrel-${version}-x64.msi`;
    const shipped = ['ambrel.exe', 'ambrelctl.exe', msi,
      join('packaging', 'stage', 'ambrel.exe'), join('packaging', 'stage', 'ambrelctl.exe')];
    for (const file of shipped) assert.ok(existsSync(join(BUILD, file)), `${file} is not built`);

    const clone = join(tempFolder(t, 'reproduce'), 'another-folder', 'ambrel');
    const head = mustRun('git', ['-C', REPO, 'rev-parse', 'HEAD']).stdout.trim();
    mustRun('git', ['clone', '-q', '--no-checkout', REPO, clone]);
    mustRun('git', ['-C', clone, 'checkout', '-q', head]);
    const changes = mustRun('git', ['-C', REPO, 'diff', 'HEAD', '--binary']).stdout;
    if (changes) mustRun('git', ['-C', clone, 'apply', '--whitespace=nowarn'], { input: changes });

    const env = { ...process.env, CCACHE_DISABLE: '1' };
    const backend = join(clone, 'backend');
    mustRun('cmake', ['--preset', 'win', '-DAMBREL_WARNINGS_AS_ERRORS=ON',
      '-DAMBREL_GUI_BACKEND=webview2', '-DAMBREL_BUILD_TESTS=OFF'], { cwd: backend, env });
    mustRun('cmake', ['--build', '--preset', 'win', '--target', 'ambrel_msi'], { cwd: backend, env });

    const again = join(clone, 'build-win');
    const rows = shipped.map((file) => ({
      file, first: sha256(join(BUILD, file)), second: sha256(join(again, file)),
    }));
    process.stdout.write(`# SHA-256 of ${BUILD} and of ${again}:\n` +
      rows.map((r) => `#   ${r.file}\n#     ${r.first}\n#     ${r.second} ${r.first === r.second ? 'same' : 'DIFFERENT'}`)
        .join('\n') + '\n');
    for (const r of rows) {
      const where = r.first === r.second ? ''
        : run('sh', ['-c', `cmp -l "$0" "$1" | head -5`, join(BUILD, r.file), join(again, r.file)]).stdout;
      assert.equal(r.second, r.first, `${r.file} differs between the builds; first bytes:\n${where}`);
    }
  });
