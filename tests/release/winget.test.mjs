// The winget manifest of the release: the three files of a multi-file manifest at the current
// schema version, with the fields winget requires, and what they say about the installer true
// of the MSI they sit beside (its hash, product code, version, per-user scope).

import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { parse } from 'yaml';
import { RELEASE, msiProperty, releaseFile, sha256 } from './support/release.mjs';

const SCHEMA = '1.12.0';
const ID = 'Corvane.Ambrel';
const folder = join(RELEASE, 'winget');
const manifest = (name) => {
  const text = readFileSync(join(folder, name), 'utf8');
  return { text, data: parse(text) };
};

// The required fields of each manifest type at this schema version.
const REQUIRED = {
  [`${ID}.yaml`]: { type: 'version', fields: ['PackageIdentifier', 'PackageVersion', 'DefaultLocale'] },
  [`${ID}.installer.yaml`]: { type: 'installer', fields: ['PackageIdentifier', 'PackageVersion', 'Installers'] },
  [`${ID}.locale.en-US.yaml`]: {
    type: 'defaultLocale',
    fields: ['PackageIdentifier', 'PackageVersion', 'PackageLocale', 'Publisher', 'PackageName',
      'License', 'ShortDescription'],
  },
};

describe('the winget manifest', () => {
  test('is the three files of a multi-file manifest, each complete and of the current schema', () => {
    assert.deepEqual(readdirSync(folder).sort(), Object.keys(REQUIRED).sort());
    for (const [name, { type, fields }] of Object.entries(REQUIRED)) {
      const { text, data } = manifest(name);
      assert.equal(data.ManifestType, type, name);
      assert.equal(data.ManifestVersion, SCHEMA, name);
      assert.ok(text.startsWith(
        `# yaml-language-server: $schema=https://aka.ms/winget-manifest.${type}.${SCHEMA}.schema.json`),
        `${name} does not name its schema`);
      for (const field of fields) {
        assert.ok(data[field] !== undefined && data[field] !== '', `${name} lacks ${field}`);
      }
      assert.equal(data.PackageIdentifier, ID);
      assert.match(data.PackageIdentifier, /^[^.\s\\/:*?"<>|]{1,32}(\.[^.\s\\/:*?"<>|]{1,32}){1,7}$/);
    }
  });

  test('describes the MSI beside it: an msi for the user, its hash, product code and version', () => {
    const msi = releaseFile('.msi');
    const { data } = manifest(`${ID}.installer.yaml`);
    assert.equal(data.InstallerType, 'msi');
    assert.equal(data.Scope, 'user');
    assert.equal(data.Installers.length, 1);
    const [installer] = data.Installers;
    assert.equal(installer.Architecture, 'x64');
    assert.match(installer.InstallerSha256, /^[0-9A-F]{64}$/);
    assert.equal(installer.InstallerSha256, sha256(msi).toUpperCase());
    assert.match(installer.InstallerUrl, /^https:\/\/\S+\.msi$/);
    assert.ok(installer.InstallerUrl.endsWith(`/${msi.split('/').at(-1)}`));
    assert.equal(data.ProductCode, msiProperty(msi, 'ProductCode'));
    assert.match(data.ProductCode, /^\{[0-9A-F-]{36}\}$/);
    assert.equal(data.PackageVersion, msiProperty(msi, 'ProductVersion'));
    // A per-user package: Windows Installer would install it for all users with ALLUSERS=1.
    assert.notEqual(msiProperty(msi, 'ALLUSERS'), '1');
  });
});
