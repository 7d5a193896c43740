// One release, one version: every place a version of Corvane Ambrel appears in the release
// folder, in the MSI and in the files it installs says the programs' own version (the
// project's, project(VERSION) in backend/CMakeLists.txt, the one place it is written), and the
// File table gives each file the version its own resource holds; so do the Node project and
// the guides wherever they name the package, the programs' --version or the newest release.
// The places are listed in the test's output.

import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { parse } from 'yaml';
import {
  BUILD, PACKAGING, RELEASE, REPO, msiFiles, msiProperty, msiTable, peVersionInfo, run,
} from './support/release.mjs';

const WINE_RUN = join(BUILD, 'wine-run.sh');

const projectVersion = () =>
  /project\(ambrel VERSION ([0-9.]+)/.exec(readFileSync(join(REPO, 'backend', 'CMakeLists.txt'), 'utf8'))[1];

test('every version in the release and in the installed files is the programs\' own', (t) => {
  const version = projectVersion();
  const places = []; // [where, what it says, what it must say]
  const say = (where, found, expected = version) => places.push([where, found, expected]);

  // The release folder's own names.
  const names = readdirSync(RELEASE);
  const msiName = names.find((n) => n.endsWith('.msi'));
  const bomName = names.find((n) => n.endsWith('.cdx.json'));
  say('release: MSI file name', /^corvane-ambrel-(.+)-x64\.msi$/.exec(msiName)?.[1]);
  say('release: bill of materials file name', /^corvane-ambrel-(.+)\.cdx\.json$/.exec(bomName)?.[1]);
  for (const line of readFileSync(join(RELEASE, 'SHA256SUMS'), 'utf8').trim().split('\n')) {
    const m = /corvane-ambrel-([^-]+(?:-[^-x][^-]*)*?)(?:-x64)?\.(?:msi|cdx\.json)$/.exec(line);
    if (m) say(`SHA256SUMS: ${line.split(/\s+/).at(-1)}`, m[1]);
  }
  say('build: AMBREL_PACKAGE_VERSION', run('sed', ['-n', 's/^AMBREL_PACKAGE_VERSION:INTERNAL=//p',
    join(BUILD, 'CMakeCache.txt')]).stdout.trim());

  // The MSI.
  const msi = join(RELEASE, msiName);
  say('MSI: ProductVersion', msiProperty(msi, 'ProductVersion'));
  say('MSI: ProductCode (product-code.sh of the version)', msiProperty(msi, 'ProductCode'),
    run(join(PACKAGING, 'product-code.sh'), [version]).stdout.trim());
  const installed = msiFiles(t, msi);
  for (const [, , fileName, , fileVersion] of msiTable(msi, 'File')) {
    const name = fileName.split('|').at(-1);
    const own = name.endsWith('.exe') || name.endsWith('.dll')
      ? peVersionInfo(installed[name]).fileVersion : '';
    say(`MSI: File table Version of ${name} (its own resource: ${own || 'none'})`, fileVersion, own);
  }

  // The installed programs: their resources and what ambrelctl says.
  for (const name of ['ambrel.exe', 'ambrelctl.exe']) {
    const info = peVersionInfo(installed[name]);
    say(`${name}: fixed file version`, info.fileVersion, `${version}.0`);
    say(`${name}: fixed product version`, info.productVersion, `${version}.0`);
    say(`${name}: FileVersion`, info.strings.FileVersion);
    say(`${name}: ProductVersion`, info.strings.ProductVersion);
  }
  const pin = /<WebView2SdkVersion>([^<]+)</.exec(readFileSync(
    join(REPO, 'scripts', 'webview2-sdk', 'webview2-sdk.csproj'), 'utf8'))[1];
  say('WebView2Loader.dll: fixed file version (the pinned SDK\'s)',
    peVersionInfo(installed['WebView2Loader.dll']).fileVersion, `${pin}`);
  const ctl = run(WINE_RUN, [installed['ambrelctl.exe'], '--version'], { timeout: 180_000 });
  say('ambrelctl.exe --version', /^ambrelctl (\S+)/.exec(ctl.stdout)?.[1] ?? `${ctl.stdout}${ctl.stderr}`);
  say('winget: ProductCode (product-code.sh of the version)', parse(readFileSync(join(RELEASE, 'winget',
    'Corvane.Ambrel.installer.yaml'), 'utf8')).ProductCode, run(join(PACKAGING, 'product-code.sh'), [version]).stdout.trim());
  say('README.txt (installed): first line',
    /^Corvane Ambrel (\S+) for Windows/.exec(readFileSync(installed['README.txt'], 'utf8'))?.[1]);

  // The bill of materials.
  const bom = JSON.parse(readFileSync(join(RELEASE, bomName), 'utf8'));
  say('bill of materials: metadata.component', bom.metadata.component.version);
  for (const name of ['ambrel.exe', 'ambrelctl.exe', 'corvane-ambrel']) {
    say(`bill of materials: ${name}`, bom.components.find((c) => c.name === name)?.version);
  }

  // The winget manifest.
  for (const file of readdirSync(join(RELEASE, 'winget'))) {
    const data = parse(readFileSync(join(RELEASE, 'winget', file), 'utf8'));
    say(`winget ${file}: PackageVersion`, data.PackageVersion);
    for (const installer of data.Installers ?? []) {
      say(`winget ${file}: InstallerUrl`, /\/([^/]+)\/corvane-ambrel-([^/]+)-x64\.msi$/
        .exec(installer.InstallerUrl)?.slice(1).join(' and '), `${version} and ${version}`);
    }
  }

  process.stdout.write(`# the version of each place (the programs' own is ${version}):\n` +
    places.map(([where, found, expected]) =>
      `#   ${found === expected ? 'same' : 'DIFFERENT'}  ${where}: ${found}` +
      (found === expected ? '' : ` (not ${expected})`)).join('\n') + '\n');
  const different = places.filter(([, found, expected]) => found !== expected);
  assert.deepEqual(different, [], `these places do not say ${version}:\n` +
    different.map(([where, found, expected]) => `  ${where}: ${found}, not ${expected}`).join('\n'));
  assert.ok(places.length >= 25, `only ${places.length} places were read`);
});

// The places in the sources and guides, read without a release.
export function sourcePlaces(version, productCode) {
  const places = [];
  const say = (where, found, expected = version) => places.push([where, found, expected]);
  const pkg = JSON.parse(readFileSync(join(REPO, 'package.json'), 'utf8'));
  say('package.json: version', pkg.version);
  const lock = JSON.parse(readFileSync(join(REPO, 'package-lock.json'), 'utf8'));
  say('package-lock.json: version', lock.version);
  say('package-lock.json: packages[""].version', lock.packages[''].version);
  say('backend/packaging/README.txt: first line (filled in by stage.sh)',
    readFileSync(join(PACKAGING, 'README.txt'), 'utf8').split('\n')[0], 'Corvane Ambrel @VERSION@ for Windows');

  const guides = ['README.md', ...readdirSync(join(REPO, 'docs')).filter((n) => n.endsWith('.md')).map((n) => `docs/${n}`)];
  for (const guide of guides) {
    const text = readFileSync(join(REPO, guide), 'utf8');
    const line = (index) => text.slice(0, index).split('\n').length;
    // The package's files, the programs' --version and a file-version rule name this release.
    for (const m of text.matchAll(/corvane-ambrel-(\d+\.\d+\.\d+)(?:-x64\.msi|\.cdx\.json)/g)) {
      say(`${guide}:${line(m.index)}: ${m[0]}`, m[1]);
    }
    for (const m of text.matchAll(/\bambrelctl (\d+\.\d+\.\d+)\b/g)) say(`${guide}:${line(m.index)}: ${m[0]}`, m[1]);
    for (const m of text.matchAll(/greater than or equal to (\d+\.\d+\.\d+)\.0\b/g)) {
      say(`${guide}:${line(m.index)}: ${m[0]}`, m[1]);
    }
    // Each product code a guide gives beside a version is that version's.
    for (const m of text.matchAll(/\b(\d+\.\d+\.\d+):? `(\{[0-9A-F-]{36}\})`/g)) {
      say(`${guide}:${line(m.index)}: the product code of ${m[1]}`, m[2], productCode(m[1]));
    }
  }

  // The changelog: its newest version is this one, each version is written once, and a
  // version heading is no link (the repository has no tags to link to).
  const changelog = readFileSync(join(REPO, 'CHANGELOG.md'), 'utf8');
  const headings = [...changelog.matchAll(/^## (.*)$/gm)].map((m) => m[1]);
  say('CHANGELOG.md: the newest version', /^(\d+\.\d+\.\d+) - \d{4}-\d{2}-\d{2}$/.exec(headings[0] ?? '')?.[1]);
  const versions = headings.map((h) => /^\[?(\d+\.\d+\.\d+)\]?/.exec(h)?.[1]).filter(Boolean);
  say('CHANGELOG.md: versions written twice', versions.filter((v, i) => versions.indexOf(v) !== i).join(', '), '');
  say('CHANGELOG.md: headings that are links', headings.filter((h) => h.startsWith('[')).join(', '), '');
  return places;
}

test('the Node project, the installed README\'s source and the guides say the same version', () => {
  const version = projectVersion();
  const codes = new Map();
  const productCode = (v) => {
    if (!codes.has(v)) codes.set(v, run(join(PACKAGING, 'product-code.sh'), [v]).stdout.trim());
    return codes.get(v);
  };
  const places = sourcePlaces(version, productCode);
  process.stdout.write(`# the sources and guides (the project's version is ${version}):\n` +
    places.map(([where, found, expected]) => `#   ${found === expected ? 'same' : 'DIFFERENT'}  ${where}: ${found}`).join('\n') + '\n');
  const different = places.filter(([, found, expected]) => found !== expected);
  assert.deepEqual(different, [], `these places do not say what they should:\n` +
    different.map(([where, found, expected]) => `  ${where}: ${found}, not ${expected}`).join('\n'));
  assert.ok(places.filter(([where]) => /^(README|docs)/.test(where)).length >= 8, 'the guides name the version in fewer than 8 places');
});
