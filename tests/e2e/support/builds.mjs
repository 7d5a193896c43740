// The programs under test. The shipped program and ambrelctl come from the native build
// folder (AMBREL_BUILD_DIR, default build/). The two test variants are the CMake presets of the
// same names (backend/CMakePresets.json), each built in a folder of its own below the native
// build folder, so that the shipped build never carries the automation hook:
//   e2e-automation: AMBREL_TEST_AUTOMATION=ON              (WebDriver may drive the window)
//   e2e-linux:      also AMBREL_REPORT_WINDOWS_PLATFORM=OFF (the plain Linux program)

import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(repoRoot, process.env.AMBREL_BUILD_DIR || 'build');
export const screenshotDir = path.join(buildDir, 'screenshots', 'e2e');

const VARIANTS = {
  automation: { preset: 'e2e-automation' },
  linux: { preset: 'e2e-linux' },
};

function must(what, result) {
  if (result.status === 0) return;
  throw new Error(`${what} failed (status ${result.status}):\n${result.stdout ?? ''}${result.stderr ?? ''}`);
}

export function programs() {
  return { ambrel: path.join(buildDir, 'ambrel'), ambrelctl: path.join(buildDir, 'ambrelctl') };
}

// Configures (once) and builds the variant's program; returns its path. An up-to-date build is
// a quick no-op, so every test file may call this.
export function buildVariant(name) {
  const variant = VARIANTS[name];
  const folder = path.join(buildDir, variant.preset);
  if (!existsSync(path.join(folder, 'CMakeCache.txt'))) {
    must(`configuring ${folder}`, spawnSync('cmake', ['--preset', variant.preset, '-B', folder],
      { cwd: path.join(repoRoot, 'backend'), encoding: 'utf8' }));
  }
  must(`building ${folder}`, spawnSync('cmake', ['--build', folder, '--target', 'ambrel', '-j2'],
    { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 }));
  return path.join(folder, 'ambrel');
}

// Fails early, with a clear text, when the native build has not been made.
export function assertNativeBuild() {
  for (const program of Object.values(programs())) {
    if (!existsSync(program)) throw new Error(`${program} is missing: build the native preset first`);
  }
}
