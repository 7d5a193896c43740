// The guides hold together: every relative link and every #anchor in README.md, CHANGELOG.md
// and docs/*.md points at a file or a heading that exists (GitHub's heading slugs), and every
// ambrelctl command line in their shell blocks names a command and options that
// `ambrelctl --help` lists (the console blocks, the examples, are run by examples.test.mjs). Needs the native build (build/ambrelctl, or AMBREL_BUILD_DIR).

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = path.resolve(repoRoot, process.env.AMBREL_BUILD_DIR || 'build');

const guides = ['README.md', 'CHANGELOG.md',
  ...readdirSync(path.join(repoRoot, 'docs')).filter((name) => name.endsWith('.md')).map((name) => `docs/${name}`)];

// The lines of a Markdown file, each with whether it lies in a fenced block and that block's
// language.
function lines(text) {
  const out = [];
  let fence = null;
  text.split('\n').forEach((line, index) => {
    const opening = /^\s*(`{3,}|~{3,})\s*([\w+-]*)/.exec(line);
    if (fence === null && opening) {
      fence = { marker: opening[1], language: opening[2].toLowerCase() };
      out.push({ number: index + 1, line, fence: 'edge' });
    } else if (fence !== null && line.trim().startsWith(fence.marker)) {
      fence = null;
      out.push({ number: index + 1, line, fence: 'edge' });
    } else {
      out.push({ number: index + 1, line, fence: fence?.language ?? null, inFence: fence !== null });
    }
  });
  return out;
}

// GitHub's anchor of a heading: its text without markup, in lower case, with every character
// that is not a letter, a digit, a space, a hyphen or an underscore removed and each space made
// a hyphen; a repeated anchor gets -1, -2, ... in order.
export function slug(heading) {
  const text = heading
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/<[^>]+>/g, '')
    .replace(/[`*]/g, '')
    .trim()
    .toLowerCase();
  return text.replace(/[^\p{L}\p{N}\p{M} _-]/gu, '').replace(/ /g, '-');
}

function anchorsOf(file) {
  const seen = new Map();
  const anchors = new Set();
  for (const { line, inFence, fence } of lines(readFileSync(file, 'utf8'))) {
    if (inFence || fence === 'edge') continue;
    const heading = /^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$/.exec(line);
    if (!heading) continue;
    const base = slug(heading[1]);
    const count = seen.get(base) ?? 0;
    seen.set(base, count + 1);
    anchors.add(count === 0 ? base : `${base}-${count}`);
  }
  return anchors;
}

// The link targets of one line outside code: [text](target), ![alt](target) and href="...".
function targetsOf(line) {
  const prose = line.replace(/`[^`]*`/g, '');
  const targets = [];
  for (const match of prose.matchAll(/\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g)) targets.push(match[1]);
  for (const match of prose.matchAll(/\b(?:href|src)="([^"]+)"/g)) targets.push(match[1]);
  return targets;
}

describe('the links of the guides', () => {
  test('the anchors follow GitHub\'s slug rules', () => {
    assert.equal(slug('The page\'s four commands'), 'the-pages-four-commands');
    assert.equal(slug('Run it as the user, never as SYSTEM'), 'run-it-as-the-user-never-as-system');
    assert.equal(slug('`ambrelctl`: the command reference'), 'ambrelctl-the-command-reference');
    assert.equal(slug('Layout and layers'), 'layout-and-layers');
    assert.equal(slug('Nothing happens when I start it'), 'nothing-happens-when-i-start-it');
  });

  for (const guide of guides) {
    test(`${guide}: every relative link and anchor exists`, () => {
      const file = path.join(repoRoot, guide);
      const broken = [];
      for (const { number, line, inFence, fence } of lines(readFileSync(file, 'utf8'))) {
        if (inFence || fence === 'edge') continue;
        for (const target of targetsOf(line)) {
          if (/^[a-z][a-z0-9+.-]*:/i.test(target)) continue;  // https:, mailto:
          const [where, anchor] = target.split('#', 2);
          const resolved = where === '' ? file : path.resolve(path.dirname(file), decodeURI(where));
          if (!existsSync(resolved)) {
            broken.push(`${guide}:${number}: ${target}: no file ${path.relative(repoRoot, resolved)}`);
            continue;
          }
          if (anchor === undefined) continue;
          if (!resolved.endsWith('.md') || statSync(resolved).isDirectory()) {
            broken.push(`${guide}:${number}: ${target}: an anchor into a file that has no headings`);
          } else if (!anchorsOf(resolved).has(anchor)) {
            broken.push(`${guide}:${number}: ${target}: no heading #${anchor} in ${path.relative(repoRoot, resolved)}`);
          }
        }
      }
      assert.deepEqual(broken, [], `broken links:\n${broken.join('\n')}`);
    });
  }

  test('the README gives the two commands that build and test it from source under a heading that says so', () => {
    const all = lines(readFileSync(path.join(repoRoot, 'README.md'), 'utf8'));
    const heading = all.findIndex(({ line, inFence }) => !inFence && /^## .*\bsource\b.*\bLinux\b/i.test(line));
    assert.ok(heading >= 0, 'the README has no heading for building from source on Linux');
    const next = all.findIndex(({ line, inFence }, i) => i > heading && !inFence && /^## /.test(line));
    const section = all.slice(heading, next < 0 ? all.length : next);
    for (const script of ['run.sh', 'test.sh']) {
      assert.ok(section.some(({ line, fence }) => fence === 'sh' && line.startsWith(`./${script} `)),
        `./${script} is not in a shell block under "${all[heading].line}"`);
      assert.ok(!all.slice(0, heading).some(({ line }) => line.includes(`./${script}`)),
        `./${script} stands before that heading, where a Windows user reads install steps`);
      assert.ok(statSync(path.join(repoRoot, script)).mode & 0o100, `${script} is not executable`);
    }
  });

  test('the README leads to the three guides, and two guides to the Windows acceptance list', () => {
    const linked = (guide) => new Set(lines(readFileSync(path.join(repoRoot, guide), 'utf8'))
      .filter(({ inFence, fence }) => !inFence && fence !== 'edge')
      .flatMap(({ line }) => targetsOf(line))
      .map((target) => path.relative(repoRoot, path.resolve(path.dirname(path.join(repoRoot, guide)), target.split('#')[0]))));
    for (const [guide, targets] of [
      ['README.md', ['docs/administrators.md', 'docs/ambrelctl.md', 'docs/development.md']],
      ['docs/administrators.md', ['docs/windows-acceptance.md']],
      ['docs/development.md', ['docs/windows-acceptance.md']],
    ]) {
      const links = linked(guide);
      for (const target of targets) assert.ok(links.has(target), `${guide} has no link to ${target}`);
    }
  });
});

// The program as a command line names it: ambrelctl, ambrelctl.exe, a path ending in one of
// them (build/ambrelctl, "%LOCALAPPDATA%\...\ambrelctl.exe"), or the variables %AMBRELCTL% and
// $AMBRELCTL.
const PROGRAM = /^(?:"[^"]*[\\/])?(?:[^\s"]*[\\/])?ambrelctl(?:\.exe)?"?$|^%AMBRELCTL%$|^"?\$AMBRELCTL"?$/i;
const SHELLS = new Set(['sh', 'bash', 'shell', 'console', 'bat', 'cmd', 'batch', 'powershell', 'pwsh', 'ps1']);
// Where one command ends and the next may begin.
const SEPARATORS = new Set(['&&', '||', '&', '|', ';', '(', 'do', 'then']);

// The words of a shell line, a quoted word (with its quotes) kept whole.
function shellWords(line) {
  return line.match(/(?:"[^"]*"|'[^']*'|[^\s"'])+/g) ?? [];
}

// The words of each ambrelctl command in one shell line: the words after the program, where
// it starts the line or follows a separator, up to the end of that command (a separator, a
// redirection or a comment).
export function ambrelctlCommands(line) {
  const words = shellWords(line.replace(/^\s*(?:\$|>|PS>)\s+/, ''));
  const commands = [];
  let atStart = true;
  for (let i = 0; i < words.length; i += 1) {
    const word = words[i];
    if (word.startsWith('#') || (i === 0 && /^(?:rem|::)$/i.test(word))) break;
    if (atStart && PROGRAM.test(word)) {
      const args = [];
      while (i + 1 < words.length) {
        const next = words[i + 1];
        if (SEPARATORS.has(next) || next.startsWith('#') || /^\d?>/.test(next) || next.startsWith('<')) break;
        args.push(next);
        i += 1;
      }
      commands.push(args);
      atStart = false;
      continue;
    }
    atStart = SEPARATORS.has(word);
  }
  return commands;
}

// What one command line asks of the help: its command word and its options.
function askedOf(args) {
  const asked = { command: null, options: [] };
  for (let i = 0; i < args.length; i += 1) {
    const word = args[i].replace(/^["'[]+|["'\]]+$/g, '');
    if (word === '--') break;
    if (word.startsWith('-') && word !== '-') {
      asked.options.push(word.split('=')[0].split('|')[0]);
      if (word === '--hive') i += 1;  // its FILE
      continue;
    }
    if (asked.command === null && /^[a-z_]+$/.test(word)) asked.command = word;
  }
  return asked;
}

describe('the ambrelctl command lines of the guides', () => {
  const ctl = path.join(buildDir, 'ambrelctl');

  test('the command lines are found in shell lines', () => {
    assert.deepEqual(ambrelctlCommands('ambrelctl check deep --quiet || ambrelctl block deep'),
      [['check', 'deep', '--quiet'], ['block', 'deep']]);
    assert.deepEqual(ambrelctlCommands('"%LOCALAPPDATA%\\Programs\\Corvane Ambrel\\ambrelctl.exe" audit --json'),
      [['audit', '--json']]);
    assert.deepEqual(ambrelctlCommands('build/ambrelctl --hive /tmp/h.reg status # a comment'),
      [['--hive', '/tmp/h.reg', 'status']]);
    assert.deepEqual(ambrelctlCommands('%AMBRELCTL% export deep x.reg > out.txt'), [['export', 'deep', 'x.reg']]);
    assert.deepEqual(ambrelctlCommands('if not exist %AMBRELCTL% (echo no & exit /b 4)'), []);
    assert.deepEqual(askedOf(['--hive', 'FILE', 'status', '--json']), { command: 'status', options: ['--hive', '--json'] });
  });

  test('every command and option they name is in ambrelctl --help', (t) => {
    assert.ok(existsSync(ctl), `${ctl} is missing: build the native preset first`);
    const help = spawnSync(ctl, ['--help'], { encoding: 'utf8' });
    assert.equal(help.status, 0, `ambrelctl --help exited ${help.status}: ${help.stderr}`);
    const listed = (word) => new RegExp(`(^|[\\s,\\[|(])${word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?=$|[\\s,\\]|)=])`, 'm').test(help.stdout);
    const unknown = [];
    let count = 0;
    for (const guide of guides) {
      for (const { number, line, fence } of lines(readFileSync(path.join(repoRoot, guide), 'utf8'))) {
        if (!SHELLS.has(fence)) continue;
        // A console block is an example, run against the program with its output by
        // examples.test.mjs, unknown options and all.
        if (fence === 'console') continue;
        for (const args of ambrelctlCommands(line)) {
          count += 1;
          const { command, options } = askedOf(args);
          for (const word of [command, ...options].filter(Boolean)) {
            if (!listed(word)) unknown.push(`${guide}:${number}: '${word}' in: ${line.trim()}`);
          }
        }
      }
    }
    t.diagnostic(`${count} ambrelctl command lines checked`);
    assert.ok(count > 10, `only ${count} ambrelctl command lines found in the guides' shell blocks`);
    assert.deepEqual(unknown, [], `not in ambrelctl --help:\n${unknown.join('\n')}`);
  });
});
