// The examples of docs/ambrelctl.md say what the program prints. Each `console` block is an
// example: a line `$ ambrelctl ARGS` is a command, the lines under it its output (standard
// output and standard error as a terminal shows them), and a line `...` stands for any lines.
// An HTML comment right above the block, invisible on the rendered page, says where it runs:
//
//   <!-- example: windows; read-only: policy keys; run: block deep -->
//
// Its clauses, in order: `windows` (ambrelctl.exe under Wine, on the real registry API;
// otherwise the Linux build on a simulated hive of its own), `run: ARGS` (ambrelctl ARGS first,
// its output not shown), `read-only: policy keys` or `read-only: every key` (Windows: the keys
// under Software\Policies, or every key of the twelve, get the rights Windows gives a user who
// is not elevated; `no rights: KEY`: that key gives its user no right at all), `store held` (Linux: another program holds the store's lock throughout),
// `shortened` (the output is JSON whose arrays the guide cuts short), and
// `not run: WHY` with `given: TEXT` (an output no test can make here, such as a service
// account's: its text, less each given TEXT, must then be in the program itself). Every
// example starts from nothing set. Paths: the example's folder is /tmp/x on the page. A
// command may end in `> FILE`: its standard output goes there (Linux), its messages still show.
//
// Needs the native build (build/ambrelctl, or AMBREL_BUILD_DIR) and the Windows build
// (build-win/ambrelctl.exe, wine-run.sh and key_guard.exe, or AMBREL_WIN_BUILD_DIR).

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = path.resolve(repoRoot, process.env.AMBREL_BUILD_DIR || 'build');
const winBuildDir = path.resolve(repoRoot, process.env.AMBREL_WIN_BUILD_DIR || 'build-win');
const guide = 'docs/ambrelctl.md';
const SHOWN_FOLDER = '/tmp/x';

// The words of a command line as a POSIX shell splits them: quotes kept together and removed.
export function shellWords(line) {
  const words = [];
  let word = null;
  for (let i = 0; i < line.length; i += 1) {
    const c = line[i];
    if (c === ' ' || c === '\t') {
      if (word !== null) words.push(word);
      word = null;
    } else if (c === "'" || c === '"') {
      const end = line.indexOf(c, i + 1);
      if (end < 0) throw new Error(`an unclosed ${c} in: ${line}`);
      word = (word ?? '') + line.slice(i + 1, end);
      i = end;
    } else if (c === '\\' && i + 1 < line.length) {
      word = (word ?? '') + line[i + 1];
      i += 1;
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) words.push(word);
  return words;
}

// The examples of a guide: each console block (in a list item too, indented) with the clauses
// of the comment above it.
export function examplesOf(text) {
  const examples = [];
  const all = text.split('\n');
  for (let i = 0; i < all.length; i += 1) {
    const opening = /^( *)```console\s*$/.exec(all[i]);
    if (!opening) continue;
    const indent = opening[1].length;
    const start = i + 1;
    let end = start;
    while (end < all.length && all[end].trim() !== '```') end += 1;
    if (end === all.length) throw new Error(`line ${i + 1}: the console block never ends`);
    let above = i - 1;
    while (above >= 0 && all[above].trim() === '') above -= 1;
    const comment = /^\s*<!--\s*example:\s*(.*?)\s*-->$/.exec(all[above] ?? '');
    const clauses = comment ? comment[1].split(';').map((c) => c.trim()).filter(Boolean) : [];
    const steps = [];
    for (let n = start; n < end; n += 1) {
      const line = all[n].slice(Math.min(indent, all[n].length - all[n].trimStart().length));
      if (line.startsWith('$ ')) {
        const words = shellWords(line.slice(2));
        if (words[0] !== 'ambrelctl') throw new Error(`line ${n + 1}: not an ambrelctl command: ${line}`);
        steps.push({ line: n + 1, command: line.slice(2), args: words.slice(1), output: [] });
      } else if (steps.length === 0) {
        throw new Error(`line ${n + 1}: output before any $ ambrelctl line`);
      } else {
        steps.at(-1).output.push(line);
      }
    }
    examples.push({ line: start, clauses, steps });
    i = end;
  }
  return examples;
}

// Whether the lines printed are the lines expected, where an expected `...` stands for any
// number of lines (none too).
export function linesMatch(expected, actual) {
  const at = (e, a) => {
    if (e === expected.length) return a === actual.length;
    if (expected[e] === '...') {
      for (let skip = a; skip <= actual.length; skip += 1) if (at(e + 1, skip)) return true;
      return false;
    }
    return a < actual.length && expected[e] === actual[a] && at(e + 1, a + 1);
  };
  return at(0, 0);
}

// Whether the JSON the guide shows is the JSON printed, an array of the guide's allowed to be
// the first elements of the printed one; objects have the same members in the same order.
export function jsonCovers(shown, printed) {
  if (Array.isArray(shown)) {
    return Array.isArray(printed) && shown.length <= printed.length &&
      shown.every((item, i) => jsonCovers(item, printed[i]));
  }
  if (shown !== null && typeof shown === 'object') {
    if (printed === null || typeof printed !== 'object' || Array.isArray(printed)) return false;
    const keys = Object.keys(shown);
    return keys.join('\n') === Object.keys(printed).join('\n') &&
      keys.every((key) => jsonCovers(shown[key], printed[key]));
  }
  return shown === printed;
}

function outputMatches(expected, actual, shortened) {
  if (!shortened) return linesMatch(expected, actual);
  if (expected.length !== actual.length) return false;
  return expected.every((line, i) => {
    try {
      return jsonCovers(JSON.parse(line), JSON.parse(actual[i]));
    } catch {
      return line === actual[i];
    }
  });
}

// Runs the program with its words (no shell reads them) and standard error joined to standard
// output, in order; with `> FILE` at the end, standard output goes to FILE instead.
function joined(program, words, options) {
  const redirect = words.length >= 2 && words.at(-2) === '>' ? words.at(-1) : null;
  const args = redirect ? words.slice(0, -2) : words;
  const script = 'out=$1; shift; if [ -n "$out" ]; then exec "$@" 2>&1 >"$out" </dev/null; fi; exec "$@" 2>&1 </dev/null';
  const result = spawnSync('/bin/sh', ['-c', script, 'sh', redirect ?? '', program, ...args],
    { encoding: 'utf8', timeout: 180_000, ...options });
  if (result.error) throw result.error;
  return { status: result.status, lines: result.stdout.replace(/\r\n/g, '\n').replace(/\n$/, '').split('\n') };
}

// The Linux program on a hive of the example's own, in a folder of its own shown as /tmp/x.
function linuxRunner() {
  const ctl = path.join(buildDir, 'ambrelctl');
  let folder = null;
  let holder = null;
  const release = () => {
    if (holder) holder.kill('SIGKILL');
    holder = null;
  };
  return {
    ready() { assert.ok(existsSync(ctl), `${ctl} is missing: build the native preset first`); },
    fresh() {
      release();
      if (folder) rmSync(folder, { recursive: true, force: true });
      folder = mkdtempSync(path.join(tmpdir(), 'ambrel-docs-'));
    },
    setUp(clause) {
      if (clause !== 'store held') throw new Error(`'${clause}' needs the windows clause`);
      // flock(1) holds the lock file beside the hive, as another ambrelctl would, until it is
      // killed; the example starts once a try of the test's own is refused.
      const lock = path.join(folder, 'ambrel', 'hkcu.reg.lock');
      mkdirSync(path.dirname(lock), { recursive: true });
      holder = spawn('flock', [lock, 'sleep', '600'], { stdio: 'ignore' });
      while (spawnSync('flock', ['--nonblock', lock, 'true']).status === 0) spawnSync('sleep', ['0.1']);
    },
    ambrelctl(args) {
      const run = joined(ctl, args.map((a) => a.split(SHOWN_FOLDER).join(folder)),
        { cwd: folder, env: { ...process.env, XDG_STATE_HOME: folder, HOME: folder } });
      return { ...run, lines: run.lines.map((line) => line.split(folder).join(SHOWN_FOLDER)) };
    },
    end() {
      release();
      if (folder) rmSync(folder, { recursive: true, force: true });
    },
  };
}

// ambrelctl.exe under Wine, in a prefix of this test's own, whose keys are put back before each
// example. The keys come from the program itself (audit --json), not from a copy of its table.
function windowsRunner() {
  const wineRun = path.join(winBuildDir, 'wine-run.sh');
  const ctl = path.join(winBuildDir, 'ambrelctl.exe');
  const guard = path.join(winBuildDir, 'key_guard.exe');
  const env = { ...process.env, WINEPREFIX: path.join(winBuildDir, 'docs-examples', 'wineprefix') };
  let keys = null;
  let guarded = [];
  const wine = (args) => joined(wineRun, args, { env });
  const guardKeys = (mode, list) => {
    for (const key of list) {
      const run = wine([guard, mode, key]);
      assert.equal(run.status, 0, `key_guard ${mode} ${key}: ${run.lines.join('\n')}`);
    }
  };
  return {
    ready() {
      for (const file of [wineRun, ctl, guard]) {
        assert.ok(existsSync(file), `${file} is missing: build the win preset first`);
      }
      const audit = wine([ctl, 'audit', '--json']);
      assert.equal(audit.status, 0, `ambrelctl.exe audit --json: ${audit.lines.join('\n')}`);
      keys = [...new Set(JSON.parse(audit.lines.at(-1)).values.map((row) => row.keyPath))];
    },
    fresh() {
      for (const key of guarded) wine([guard, 'allow', key]);
      guarded = [];
      wine([ctl, 'unblock']);
      for (const key of ['HKCU\\Software\\Policies\\Microsoft', 'HKCU\\Software\\Microsoft\\Office']) {
        wine(['reg', 'delete', key, '/f']);
      }
    },
    setUp(clause) {
      if (clause.startsWith('no rights: ')) {
        const key = clause.slice('no rights: '.length);
        guardKeys('deny', [key]);
        guarded.push(key);
        return;
      }
      const which = { 'read-only: policy keys': keys.filter((k) => k.startsWith('Software\\Policies\\')),
        'read-only: every key': keys }[clause];
      if (!which) throw new Error(`unknown clause '${clause}'`);
      guardKeys('readonly', which);
      guarded.push(...which);
    },
    ambrelctl(args) { return wine([ctl, ...args]); },
    end() {
      spawnSync('wineserver', ['-k'], { env, stdio: 'ignore' });
    },
  };
}

describe(`the examples of ${guide}`, () => {
  const text = readFileSync(path.join(repoRoot, guide), 'utf8');

  test('the examples are read as the guide shows them', () => {
    const [example] = examplesOf([
      '<!-- example: windows; read-only: policy keys; run: block deep -->',
      '```console',
      '$ ambrelctl check deep',
      'deep: in force',
      '...',
      "$ ambrelctl call set_copilot_blocked '{\"level\":\"deep\"}'",
      '```',
    ].join('\n'));
    assert.deepEqual(example.clauses, ['windows', 'read-only: policy keys', 'run: block deep']);
    assert.deepEqual(example.steps.map((s) => [s.args, s.output]),
      [[['check', 'deep'], ['deep: in force', '...']], [['call', 'set_copilot_blocked', '{"level":"deep"}'], []]]);
    assert.ok(linesMatch(['a', '...', 'd'], ['a', 'b', 'c', 'd']));
    assert.ok(linesMatch(['a', '...'], ['a']));
    assert.ok(!linesMatch(['a', '...', 'd'], ['a', 'b', 'c']));
    assert.ok(!linesMatch(['deep: in force'], ['deep: not in force']));
    assert.ok(jsonCovers({ a: [1], b: { c: 2 } }, { a: [1, 3], b: { c: 2 } }));
    assert.ok(!jsonCovers({ a: [1], b: 2 }, { b: 2, a: [1] }));
    assert.ok(!jsonCovers({ a: [4] }, { a: [1, 4] }));
  });

  test('every output the guide quotes is an example with its command', () => {
    const loose = text.split('\n').map((line, i) => [i + 1, line]).filter(([, line]) => /^ *```text\s*$/.test(line));
    assert.deepEqual(loose.map(([n]) => `${guide}:${n}`), [],
      'a text block shows an output without its command: make it a console block with its $ ambrelctl line');
  });

  test('the examples are in this guide alone, which this test runs', () => {
    const others = ['README.md', 'CHANGELOG.md', ...readdirSync(path.join(repoRoot, 'docs'))
      .filter((name) => name.endsWith('.md')).map((name) => `docs/${name}`)]
      .filter((name) => name !== guide).filter((name) => /^ *```console\s*$/m.test(readFileSync(path.join(repoRoot, name), 'utf8')));
    assert.deepEqual(others, [], 'a console block outside docs/ambrelctl.md would never be run');
  });

  const examples = examplesOf(text);
  const runners = { linux: linuxRunner(), windows: windowsRunner() };
  after(() => { for (const runner of Object.values(runners)) runner.end(); });

  test('there are examples on both systems', () => {
    const where = (e) => (e.clauses.includes('windows') ? 'windows' : 'linux');
    assert.ok(examples.filter((e) => where(e) === 'linux').length >= 5, 'fewer than 5 Linux examples');
    assert.ok(examples.filter((e) => where(e) === 'windows').length >= 4, 'fewer than 4 Windows examples');
  });

  for (const example of examples) {
    const system = example.clauses.includes('windows') ? 'windows' : 'linux';
    const notRun = example.clauses.find((c) => c.startsWith('not run:'));
    const title = `${guide}:${example.line} (${system}): ${example.steps.map((s) => s.command).join('; ')}`;

    if (notRun) {
      test(`${title}: its text is the program's own (${notRun})`, () => {
        const program = readFileSync(path.join(buildDir, 'ambrelctl'));
        const given = example.clauses.filter((c) => c.startsWith('given:')).map((c) => c.slice(6).trim());
        for (const step of example.steps) {
          let pieces = [`${step.output.join('\n')}\n`];
          for (const value of given) pieces = pieces.flatMap((piece) => piece.split(value));
          const missing = pieces.filter((piece) => piece !== '' && !program.includes(piece));
          assert.deepEqual(missing, [], `${guide}:${step.line}: the program prints none of this text`);
        }
      });
      continue;
    }

    test(title, () => {
      const runner = runners[system];
      if (!runner.readied) {
        runner.ready();
        runner.readied = true;
      }
      runner.fresh();
      for (const clause of example.clauses) {
        if (clause === 'windows' || clause === 'shortened') continue;
        if (clause.startsWith('run:')) {
          const run = runner.ambrelctl(shellWords(clause.slice(4).trim()));
          assert.ok(run.status === 0 || run.status === 1,
            `the example's own first step ambrelctl ${clause.slice(4).trim()} exited ${run.status}: ${run.lines.join('\n')}`);
        } else {
          runner.setUp(clause);
        }
      }
      for (const step of example.steps) {
        const run = runner.ambrelctl(step.args);
        if (outputMatches(step.output, run.lines, example.clauses.includes('shortened'))) continue;
        assert.fail(`${guide}:${step.line}: $ ${step.command}\n` +
          `--- the guide shows:\n${step.output.join('\n')}\n` +
          `--- the program prints (exit ${run.status}):\n${run.lines.join('\n')}`);
      }
    });
  }
});
