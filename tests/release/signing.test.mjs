// Signing the release with a throw-away code-signing certificate made here: the programs inside
// the MSI and the MSI itself verify against it, a copy with one byte changed does not, the signed
// programs still run under Wine, and the password reaches osslsigncode from a file or the
// environment. Without a certificate the release says it is unsigned.

import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BUILD, RELEASE_SH, msiFiles, run, sha256, tempFolder } from './support/release.mjs';

const PASSWORD = 'throw-away password';
const SIGNED = ['ambrel.exe', 'ambrelctl.exe'];
const WINE_RUN = join(BUILD, 'wine-run.sh');

// A CA and a code-signing certificate under it, with its key in a PKCS#12 file.
function makeCertificate(folder) {
  const openssl = (...args) => {
    const r = run('openssl', args, { cwd: folder });
    assert.equal(r.status, 0, `openssl ${args[0]}: ${r.stderr}`);
  };
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem',
    '-days', '2', '-subj', '/CN=Ambrel Test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'sign.key', '-out', 'sign.csr',
    '-subj', '/CN=Corvane Test Signer/O=Corvane');
  writeFileSync(join(folder, 'ext.cnf'), 'basicConstraints=CA:FALSE\n' +
    'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n');
  openssl('x509', '-req', '-in', 'sign.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
    '-CAcreateserial', '-out', 'sign.pem', '-days', '2', '-extfile', 'ext.cnf');
  writeFileSync(join(folder, 'password'), `${PASSWORD}\n`, { mode: 0o600 });
  openssl('pkcs12', '-export', '-inkey', 'sign.key', '-in', 'sign.pem', '-certfile', 'ca.pem',
    '-out', 'sign.p12', '-passout', `file:${join(folder, 'password')}`);
  return { p12: join(folder, 'sign.p12'), ca: join(folder, 'ca.pem'),
    passwordFile: join(folder, 'password') };
}

function release(out, env) {
  const clean = { ...process.env };
  for (const key of Object.keys(clean)) if (key.startsWith('AMBREL_SIGN_')) delete clean[key];
  return run('bash', [RELEASE_SH, '--build', BUILD, '--out', out], { env: { ...clean, ...env } });
}

const verify = (ca, file) => run('osslsigncode', ['verify', '-CAfile', ca, '-in', file]);

function withOneByteChanged(file, folder) {
  const copy = join(folder, `changed-${file.split('/').at(-1)}`);
  copyFileSync(file, copy);
  const bytes = readFileSync(copy);
  const at = Math.floor(bytes.length / 3);
  bytes[at] ^= 0x01;
  writeFileSync(copy, bytes);
  return copy;
}

describe('a signed release', () => {
  let cert;
  let work;
  let signed;
  let files;
  // One folder for the certificate and the signed release, which the tests below share.
  before(() => {
    work = mkdtempSync(join(tmpdir(), 'ambrel-signing-'));
    cert = makeCertificate(work);
  });
  after(() => rmSync(work, { recursive: true, force: true }));

  test('is made with the password from a file', (t) => {
    const r = release(join(work, 'out'), {
      AMBREL_SIGN_PKCS12: cert.p12, AMBREL_SIGN_PASSWORD_FILE: cert.passwordFile,
    });
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stdout, /signed ambrel\.exe, ambrelctl\.exe and corvane-ambrel-.*\.msi/);
    assert.doesNotMatch(r.stdout + r.stderr, /UNSIGNED/);
    signed = join(work, 'out', r.stdout.match(/corvane-ambrel-\S+-x64\.msi/)[0]);
    mkdirSync(join(work, 'installed'));
    files = msiFiles(t, signed, join(work, 'installed'));

    // Each of the three verifies against the certificate: the programs were signed before they
    // were packed, the MSI after.
    for (const file of [files['ambrel.exe'], files['ambrelctl.exe'], signed]) {
      const v = verify(cert.ca, file);
      process.stdout.write(`# osslsigncode verify ${file.split('/').at(-1)}:\n` +
        v.stdout.split('\n').filter((l) => /Signer|Subject:|Signature verification|Succeeded|digest/i.test(l))
          .map((l) => `#   ${l}`).join('\n') + '\n');
      assert.equal(v.status, 0, `${file}: ${v.stdout}${v.stderr}`);
      assert.match(v.stdout, /Signature verification: ok/);
      assert.match(v.stdout, /Corvane Test Signer/);

      const changed = withOneByteChanged(file, work);
      const w = verify(cert.ca, changed);
      assert.notEqual(w.status, 0, `${file} with one byte changed still verifies`);
    }
  });

  test('runs under Wine: ambrelctl answers, ambrel ends as it does without the runtime', () => {
    assert.ok(files, 'no signed release was made');
    const ctl = run(WINE_RUN, [files['ambrelctl.exe'], '--help'], { timeout: 180_000 });
    assert.equal(ctl.status, 0, ctl.stderr);
    assert.match(ctl.stdout, /^usage: ambrelctl COMMAND/);
    // The program beside its loader, as installed; Wine has no WebView2 Runtime.
    const app = run(WINE_RUN, [files['ambrel.exe']], { timeout: 180_000 });
    assert.equal(app.status, 101, app.stderr);
    assert.match(app.stderr, /the Microsoft Edge WebView2 Runtime is not installed/);
  });

  test('takes the password from the environment too, and refuses a wrong one', (t) => {
    assert.ok(cert, 'no certificate was made');
    const out = join(tempFolder(t, 'signing-env'), 'out');
    const r = release(out, { AMBREL_SIGN_PKCS12: cert.p12, AMBREL_SIGN_PASSWORD: PASSWORD });
    assert.equal(r.status, 0, r.stderr);
    const msi = join(out, r.stdout.match(/corvane-ambrel-\S+-x64\.msi/)[0]);
    assert.equal(verify(cert.ca, msi).status, 0);

    const wrong = release(`${out}-wrong`, { AMBREL_SIGN_PKCS12: cert.p12, AMBREL_SIGN_PASSWORD: 'no' });
    assert.notEqual(wrong.status, 0);
    assert.match(wrong.stderr, /osslsigncode could not sign ambrel\.exe/);
    assert.doesNotMatch(wrong.stderr + wrong.stdout, new RegExp(PASSWORD));
  });
});

test('a release without a certificate is unsigned and says so', (t) => {
  const out = join(tempFolder(t, 'unsigned'), 'out');
  const r = release(out, {});
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /UNSIGNED: no certificate was given/);
  const msi = join(out, r.stdout.match(/corvane-ambrel-\S+-x64\.msi/)[0]);
  // Unsigned, it is the very MSI the build made.
  assert.equal(sha256(msi), sha256(join(BUILD, msi.split('/').at(-1))));
  const v = run('osslsigncode', ['verify', '-in', msi]);
  assert.notEqual(v.status, 0);
  assert.match(v.stdout + v.stderr, /No signature found|signature/i);
});
