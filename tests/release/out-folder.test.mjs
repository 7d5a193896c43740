// The release replaces its --out folder whole, so it refuses one that is not its own to
// replace: the checkout or the build folder, a folder holding either, a file, a folder that is
// not empty and not an earlier release. It refuses before it looks at the build, so the script
// runs here in a checkout of its own (a git repository holding a copy of it), which a wrong
// answer would wipe instead of this one.

import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { RELEASE_SH, run, tempFolder } from './support/release.mjs';

const SUMS = (name) => `${'0'.repeat(64)}  ${name}\n`;

// A checkout with the script, a build folder inside it, and the --out folders the cases name.
function checkout(t) {
  const root = join(tempFolder(t, 'out-folder'), 'checkout');
  mkdirSync(join(root, 'scripts'), { recursive: true });
  cpSync(RELEASE_SH, join(root, 'scripts', 'release.sh'));
  const git = run('git', ['init', '-q', root]);
  assert.equal(git.status, 0, git.stderr);
  writeFileSync(join(root, 'README.md'), 'the checkout\n');
  mkdirSync(join(root, 'build-win'));
  writeFileSync(join(root, 'build-win', 'ambrel.exe'), 'a program\n');
  mkdirSync(join(root, 'other'));
  writeFileSync(join(root, 'other', 'notes.txt'), 'not a release\n');
  mkdirSync(join(root, 'foreign'));
  writeFileSync(join(root, 'foreign', 'SHA256SUMS'), SUMS('someone-else-1.0-x64.msi'));
  writeFileSync(join(root, 'a-file'), 'a file\n');
  mkdirSync(join(root, 'empty'));
  mkdirSync(join(root, 'earlier'));
  writeFileSync(join(root, 'earlier', 'SHA256SUMS'), SUMS('corvane-ambrel-1.0.0-x64.msi'));
  writeFileSync(join(root, 'earlier', 'corvane-ambrel-1.0.0-x64.msi'), 'an earlier MSI\n');
  return root;
}

function release(root, out) {
  return run('bash', [join(root, 'scripts', 'release.sh'), '--build', 'build-win', '--out', out],
    { cwd: root });
}

const everything = (root) => readdirSync(root, { recursive: true }).sort();

test('an --out that is not the release\'s own to replace is refused, and nothing is removed', (t) => {
  const root = checkout(t);
  const before = everything(root);
  const cases = [
    { out: '.', says: `holds the checkout ${root}` },
    { out: '..', says: `holds the checkout ${root}` },
    { out: '/', says: `holds the checkout ${root}` },
    { out: 'build-win', says: `holds the build folder ${join(root, 'build-win')}` },
    { out: 'a-file', says: 'is not a folder' },
    { out: 'other', says: 'is not empty and not an earlier release' },
    { out: 'foreign', says: 'is not empty and not an earlier release' },
  ];
  for (const { out, says } of cases) {
    const r = release(root, out);
    assert.equal(r.status, 2, `--out ${out}: exit ${r.status}\n${r.stderr}`);
    assert.match(r.stderr, /^release\.sh: REFUSED: --out /, `--out ${out}`);
    assert.ok(r.stderr.includes(says), `--out ${out}: ${r.stderr}`);
    assert.ok(r.stderr.includes('nothing was removed'), `--out ${out}: ${r.stderr}`);
    assert.deepEqual(everything(root), before, `--out ${out} changed the checkout`);
  }
  assert.ok(existsSync(join(root, '.git', 'HEAD')), 'the checkout lost its .git');
});

test('an earlier release, an empty folder or none is taken, as far as the build', (t) => {
  const root = checkout(t);
  for (const out of ['earlier', 'empty', 'new', join('build-win', 'release')]) {
    const r = release(root, out);
    // The build folder is not a configured one: the release stops there, touching nothing.
    assert.equal(r.status, 1, `--out ${out}: exit ${r.status}\n${r.stderr}`);
    assert.doesNotMatch(r.stderr, /REFUSED/, `--out ${out}`);
    assert.match(r.stderr, /is not a configured build folder/, `--out ${out}`);
  }
  assert.ok(existsSync(join(root, 'earlier', 'corvane-ambrel-1.0.0-x64.msi')));
});
