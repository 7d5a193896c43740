// Signing the release with a throw-away code-signing certificate made here: the programs inside
// the MSI and the MSI itself verify against it, a copy with one byte changed does not, the signed
// programs still run under Wine, and the password reaches osslsigncode from a file or the
// environment, never through the environment of a program the release starts. A certificate
// that has expired, is not valid yet or is for servers only is refused with nothing written; a
// signature that does not verify against the given CA stops the release; without a time stamp
// the last line says the signatures die with the certificate. Without a certificate the
// release says it is unsigned.

import assert from 'node:assert/strict';
import {
  chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
  writeFileSync,
} from 'node:fs';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BUILD, RELEASE_SH, REPO, msiFiles, run, sha256, tempFolder } from './support/release.mjs';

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

// Another certificate under the same CA, from `openssl ca` so that its dates can be any:
// { start, end } as YYYYMMDDHHMMSSZ, usage its extended key usage.
function makeSigner(folder, name, { start, end, usage }) {
  const openssl = (...args) => {
    const r = run('openssl', args, { cwd: folder });
    assert.equal(r.status, 0, `openssl ${args[0]}: ${r.stderr}`);
  };
  if (!existsSync(join(folder, 'ca.cnf'))) {
    writeFileSync(join(folder, 'index.txt'), '');
    writeFileSync(join(folder, 'ca.cnf'), '[ca]\ndefault_ca = test\n[test]\ndir = .\n' +
      'database = index.txt\nnew_certs_dir = .\nserial = ca.srl\ndefault_md = sha256\n' +
      'policy = any\nunique_subject = no\n[any]\ncommonName = supplied\n' +
      'organizationName = optional\n');
  }
  writeFileSync(join(folder, `${name}.ext`), 'basicConstraints=CA:FALSE\n' +
    `keyUsage=critical,digitalSignature\nextendedKeyUsage=${usage}\n`);
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${name}.key`, '-out', `${name}.csr`,
    '-subj', `/CN=Corvane ${name} Signer/O=Corvane`);
  openssl('ca', '-batch', '-config', 'ca.cnf', '-cert', 'ca.pem', '-keyfile', 'ca.key', '-notext',
    '-in', `${name}.csr`, '-out', `${name}.pem`, '-startdate', start, '-enddate', end,
    '-extfile', `${name}.ext`);
  openssl('pkcs12', '-export', '-inkey', `${name}.key`, '-in', `${name}.pem`, '-certfile', 'ca.pem',
    '-out', `${name}.p12`, '-passout', `file:${join(folder, 'password')}`);
  return join(folder, `${name}.p12`);
}

// YYYYMMDDHHMMSSZ, `days` from now.
const stamp = (days) =>
  new Date(Date.now() + days * 86_400_000).toISOString().replace(/[-:T]|\.\d+/g, '');

const lastLine = (text) => text.trimEnd().split('\n').at(-1);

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
    // No time-stamp server: the last line says what that means.
    assert.match(lastLine(r.stdout), /^release\.sh: NOT TIME-STAMPED: no AMBREL_SIGN_TIMESTAMP_URL was given, so the signatures will not verify after the certificate expires \(.+\)$/);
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
    assert.match(wrong.stderr, /cannot open the certificate sign\.p12 with the password given/);
    assert.doesNotMatch(wrong.stderr + wrong.stdout, new RegExp(PASSWORD));
  });
});

describe('a certificate that Windows would not take', () => {
  let work;
  before(() => {
    work = mkdtempSync(join(tmpdir(), 'ambrel-refused-'));
    makeCertificate(work);
  });
  after(() => rmSync(work, { recursive: true, force: true }));

  const REFUSED = [
    { name: 'expired', dates: { start: stamp(-30), end: stamp(-1) }, usage: 'codeSigning',
      message: /^release\.sh: REFUSED: the certificate expired\.p12 \(.*CN=Corvane expired Signer.*\) has expired: it was valid until .+; nothing was signed$/m },
    { name: 'future', dates: { start: stamp(30), end: stamp(60) }, usage: 'codeSigning',
      message: /^release\.sh: REFUSED: the certificate future\.p12 \(.*\) is not valid yet: it is valid from .+; nothing was signed$/m },
    { name: 'server', dates: { start: stamp(-1), end: stamp(30) }, usage: 'serverAuth',
      message: /^release\.sh: REFUSED: the certificate server\.p12 \(.*\) is not for code signing: its extended key usage is TLS Web Server Authentication, without Code Signing; nothing was signed$/m },
  ];
  for (const { name, dates, usage, message } of REFUSED) {
    test(`${name}: refused, and the release folder keeps what it held`, () => {
      const p12 = makeSigner(work, name, { ...dates, usage });
      const out = join(work, `out-${name}`);
      mkdirSync(out);
      // An earlier release, which the release may replace once it is whole.
      const earlier = 'corvane-ambrel-0.9.0-x64.msi';
      writeFileSync(join(out, earlier), 'the release before\n');
      writeFileSync(join(out, 'SHA256SUMS'), `${sha256(join(out, earlier))}  ${earlier}\n`);
      const r = release(out, {
        AMBREL_SIGN_PKCS12: p12, AMBREL_SIGN_PASSWORD_FILE: join(work, 'password'),
      });
      process.stdout.write(`# ${name}: exit ${r.status}: ${r.stderr.trim()}\n`);
      assert.notEqual(r.status, 0, `the ${name} certificate was taken:\n${r.stdout}`);
      assert.match(r.stderr, message);
      assert.deepEqual(readdirSync(out).sort(), ['SHA256SUMS', earlier]);
      assert.equal(readFileSync(join(out, earlier), 'utf8'), 'the release before\n');
    });
  }

  test('a signature that does not verify against the CA given stops the release', (t) => {
    const other = tempFolder(t, 'other-ca');
    makeCertificate(other);
    const out = join(work, 'out-other-ca');
    const r = release(out, {
      AMBREL_SIGN_PKCS12: join(work, 'sign.p12'), AMBREL_SIGN_PASSWORD_FILE: join(work, 'password'),
      AMBREL_SIGN_CA: join(other, 'ca.pem'),
    });
    assert.notEqual(r.status, 0, r.stdout);
    assert.match(r.stderr, /the signature of ambrel\.exe does not verify against the chain of sign\.p12/);
    assert.equal(existsSync(out), false, 'the release folder was written');
  });
});

// A time-stamp server of its own CA on the loopback address, in another process (the release
// runs synchronously); stopped after the test t.
async function startTimestampServer(t, folder) {
  const openssl = (...args) => {
    const r = run('openssl', args, { cwd: folder });
    assert.equal(r.status, 0, `openssl ${args[0]}: ${r.stderr}`);
  };
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'tsa-ca.key', '-out',
    'tsa-ca.pem', '-days', '2', '-subj', '/CN=Ambrel Test TSA CA', '-addext',
    'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'tsa.key', '-out', 'tsa.csr',
    '-subj', '/CN=Ambrel Test TSA');
  writeFileSync(join(folder, 'tsa.ext'), 'basicConstraints=CA:FALSE\n' +
    'keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n');
  openssl('x509', '-req', '-in', 'tsa.csr', '-CA', 'tsa-ca.pem', '-CAkey', 'tsa-ca.key',
    '-CAcreateserial', '-out', 'tsa.pem', '-days', '2', '-extfile', 'tsa.ext');
  writeFileSync(join(folder, 'tsaserial'), '01\n');
  writeFileSync(join(folder, 'tsa.cnf'), '[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\n' +
    'dir = .\nserial = tsaserial\ncrypto_device = builtin\nsigner_cert = tsa.pem\n' +
    'certs = tsa-ca.pem\nsigner_key = tsa.key\nsigner_digest = sha256\n' +
    'default_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\naccuracy = secs:1\n' +
    'ordering = yes\ntsa_name = no\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n');
  const server = spawn(process.execPath, [join(REPO, 'tests', 'release', 'support', 'tsa-server.mjs'), folder],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => server.kill());
  const [line] = await once(server.stdout, 'data');
  const port = /^port (\d+)/.exec(String(line))?.[1];
  assert.ok(port, `the time-stamp server said "${line}"`);
  return { url: `http://127.0.0.1:${port}`, ca: join(folder, 'tsa-ca.pem') };
}

test('a time-stamped release says its signatures outlive the certificate, once its stamp verifies',
  async (t) => {
    const work = tempFolder(t, 'timestamp');
    const cert = makeCertificate(work);
    const tsa = await startTimestampServer(t, work);
    const signWith = { AMBREL_SIGN_PKCS12: cert.p12, AMBREL_SIGN_PASSWORD_FILE: cert.passwordFile,
      AMBREL_SIGN_TIMESTAMP_URL: tsa.url };

    // Stamped by a server whose CA the release was not given (nor the system knows): refused.
    const unknown = release(join(work, 'out-unknown'), signWith);
    assert.notEqual(unknown.status, 0, unknown.stdout);
    assert.match(unknown.stderr, /the time stamp of ambrel\.exe from http:\/\/127\.0\.0\.1:\d+ does not verify \(give the time-stamp server's CA in AMBREL_SIGN_TIMESTAMP_CA\)/);
    assert.equal(existsSync(join(work, 'out-unknown')), false, 'the release folder was written');

    const r = release(join(work, 'out'), { ...signWith, AMBREL_SIGN_TIMESTAMP_CA: tsa.ca });
    assert.equal(r.status, 0, r.stderr);
    assert.match(lastLine(r.stdout), /^release\.sh: time-stamped by http:\/\/127\.0\.0\.1:\d+: the signatures stay valid after the certificate expires$/);
    assert.doesNotMatch(r.stdout, /NOT TIME-STAMPED/);
    const msi = join(work, 'out', r.stdout.match(/corvane-ambrel-\S+-x64\.msi/)[0]);
    const v = run('osslsigncode', ['verify', '-CAfile', cert.ca, '-TSA-CAfile', tsa.ca, '-in', msi]);
    assert.equal(v.status, 0, v.stdout + v.stderr);
    assert.match(v.stdout, /Timestamp Server Signature verification: ok/);
  });

// Every program the release starts records its environment; none may hold the password.
test('the password from the environment reaches no program the release starts', (t) => {
  const work = tempFolder(t, 'password-env');
  const cert = makeCertificate(work);
  const bin = join(work, 'bin');
  const log = join(work, 'environments');
  mkdirSync(bin);
  mkdirSync(log);
  const watched = ['osslsigncode', 'openssl', 'python3', 'wixl', 'msibuild', 'msiinfo',
    'x86_64-w64-mingw32-strip', 'sha256sum', 'date', 'cp', 'sed', 'mktemp', 'realpath', 'git'];
  for (const name of watched) {
    const real = run('sh', ['-c', `command -v ${name}`]).stdout.trim();
    assert.ok(real, `${name} is not installed`);
    writeFileSync(join(bin, name), `#!/bin/sh\n{ echo "${name}"; tr '\\0' '\\n' </proc/$$/environ; } ` +
      `>"${log}/$$-${name}"\nexec ${real} "$@"\n`);
    chmodSync(join(bin, name), 0o755);
  }
  const secret = 'Sup3r-secret password 7f3a';
  run('openssl', ['pkcs12', '-in', cert.p12, '-passin', `file:${cert.passwordFile}`, '-nodes',
    '-out', join(work, 'plain.pem')]);
  const p12 = join(work, 'secret.p12');
  writeFileSync(join(work, 'secret'), `${secret}\n`, { mode: 0o600 });
  const exported = run('openssl', ['pkcs12', '-export', '-in', join(work, 'plain.pem'), '-out', p12,
    '-passout', `file:${join(work, 'secret')}`]);
  assert.equal(exported.status, 0, exported.stderr);

  const r = release(join(work, 'out'), {
    AMBREL_SIGN_PKCS12: p12, AMBREL_SIGN_PASSWORD: secret, PATH: `${bin}:${process.env.PATH}`,
  });
  assert.equal(r.status, 0, r.stderr);
  const seen = readdirSync(log);
  const started = new Set(seen.map((f) => f.split('-').slice(1).join('-')));
  for (const name of ['osslsigncode', 'openssl', 'python3', 'wixl']) {
    assert.ok(started.has(name), `${name} never ran, so the check saw nothing of it`);
  }
  const leaks = seen.filter((f) => {
    const env = readFileSync(join(log, f), 'utf8');
    return env.includes(secret) || /^AMBREL_SIGN_PASSWORD=/m.test(env);
  });
  process.stdout.write(`# ${seen.length} programs started by the release; with the password: ${leaks.length}\n`);
  assert.deepEqual(leaks, [], `the password is in the environment of ${leaks.join(', ')}`);
  assert.doesNotMatch(r.stdout + r.stderr, new RegExp(secret));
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
