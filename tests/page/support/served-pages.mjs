// Reads the page files exactly as the program serves them, through `ambrel-pages get PATH`,
// which prints an HTTP-like answer: a status line, headers, a blank line, then the body.

import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(repoRoot, process.env.AMBREL_BUILD_DIR || 'build');
const pagesTool = path.join(buildDir, 'ambrel-pages');

export function assertPagesToolBuilt() {
  if (!existsSync(pagesTool)) {
    throw new Error(`${pagesTool} is missing: build the native target ambrel-pages first`);
  }
}

function indexOfBlankLine(buffer) {
  const candidates = [
    { at: buffer.indexOf('\r\n\r\n'), length: 4 },
    { at: buffer.indexOf('\n\n'), length: 2 },
  ].filter((c) => c.at >= 0);
  if (candidates.length === 0) return null;
  return candidates.reduce((a, b) => (b.at < a.at ? b : a));
}

// Splits the tool's output into { status, headers: [[name, value]...], body: Buffer }.
export function parseAnswer(output) {
  const blank = indexOfBlankLine(output);
  if (!blank) throw new Error('ambrel-pages printed no blank line after its headers');
  const head = output.subarray(0, blank.at).toString('utf8').split(/\r?\n/);
  const statusMatch = /\b(\d{3})\b/.exec(head[0]);
  if (!statusMatch) throw new Error(`ambrel-pages printed no status: ${head[0]}`);
  const headers = head.slice(1).map((line) => {
    const colon = line.indexOf(':');
    if (colon <= 0) throw new Error(`ambrel-pages printed a malformed header: ${line}`);
    return [line.slice(0, colon).trim(), line.slice(colon + 1).trim()];
  });
  return { status: Number(statusMatch[1]), headers, body: output.subarray(blank.at + blank.length) };
}

// Resolves with the parsed answer for a request path such as "/" or "/main.js".
export function getServed(requestPath) {
  return new Promise((resolve, reject) => {
    execFile(pagesTool, ['get', requestPath], { encoding: 'buffer', maxBuffer: 8 << 20 },
      (error, stdout, stderr) => {
        if (stdout.length > 0) {
          try {
            resolve(parseAnswer(stdout));
            return;
          } catch (parseError) {
            if (!error) return reject(parseError);
          }
        }
        if (error) {
          reject(new Error(`ambrel-pages get ${requestPath} failed: ${stderr.toString() || error.message}`));
          return;
        }
        reject(new Error(`ambrel-pages get ${requestPath} printed nothing`));
      });
  });
}

export function headerValue(answer, name) {
  const found = answer.headers.find(([key]) => key.toLowerCase() === name.toLowerCase());
  return found ? found[1] : undefined;
}
