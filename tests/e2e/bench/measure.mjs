// Start-up, click and memory figures of the real window, as medians over several runs:
//  - launch -> status rendered of the shipped ambrel, against the floor program (bench/floor:
//    a bare GTK + WebKitGTK window loading the same page files) launch -> page painted;
//    runs alternate between the two so that load on the machine hits both alike;
//  - resident memory of each program's own process once it has settled, and with the web
//    processes it started;
//  - click -> status rendered for a deep-on flip (automation build, through WebDriver), against
//    the same command's round trip through the bridge with no rendering.
// Usage (from the repo root, after the native build with benchmarks on):
//   node tests/e2e/bench/measure.mjs [RUNS]
// Not a test: it prints figures and fails only when a program cannot be measured at all.

import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { buildDir, buildVariant, programs } from '../support/builds.mjs';
import { startDisplay } from '../support/display.mjs';
import { makeHome } from '../support/home.mjs';
import { launch } from '../support/webdriver.mjs';
import { sleep, waitFor } from '../support/wait.mjs';

const RUNS = Number(process.argv[2] || 5);
const DEEP = 'Deep Block active — Copilot disabled, data analysis blocked, telemetry reduced.';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
// The program with the web processes it started.
const treeRssKiB = (pid) => {
  const children = spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
  return [pid, ...children].reduce((sum, p) => { try { return sum + rssKiB(p); } catch { return sum; } }, 0);
};

function windowId(env, title) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env, encoding: 'utf8' });
  return found.stdout.split('\n').filter(Boolean)[0];
}

function imageInfo(env, id, args, format) {
  const out = spawnSync('import', ['-window', id, ...args, '-format', format, 'info:'], { env, encoding: 'utf8' });
  return out.status === 0 ? out.stdout : '';
}

// The floor has painted once its window shows more than a few colours.
const floorPainted = (env, id) => Number(imageInfo(env, id, [], '%k')) > 20;
// ambrel has rendered the planted standard block once the card's shield turns green.
const statusRendered = (env, id) =>
  Number(imageInfo(env, id, ['-crop', '40x40+170+95', '+repage'], '%[fx:mean.g-mean.r]')) > 0.02;

async function launchRun(binary, title, env, ready) {
  const start = performance.now();
  const program = spawn(binary, [], { env, stdio: 'ignore' });
  const exited = once(program, 'exit');
  try {
    await waitFor(`${title} to render`, () => {
      const id = windowId(env, title);
      return id && ready(env, id);
    }, 60_000);
    const elapsed = performance.now() - start;
    await sleep(1000);
    return { elapsed, rss: rssKiB(program.pid), treeRss: treeRssKiB(program.pid) };
  } finally {
    program.kill('SIGTERM');
    await exited;
  }
}

async function launchFigures(display) {
  const floor = path.join(buildDir, 'ambrel_floor');
  const rows = { floor: [], ambrel: [] };
  for (let i = 0; i < RUNS; i++) {
    const home = makeHome(display);
    try {
      home.plant('standard');
      rows.floor.push(await launchRun(floor, 'Floor', home.env, floorPainted));
      rows.ambrel.push(await launchRun(programs().ambrel, 'Corvane Ambrel', home.env, statusRendered));
    } finally {
      home.close();
    }
  }
  const f = median(rows.floor.map((r) => r.elapsed));
  const a = median(rows.ambrel.map((r) => r.elapsed));
  const fm = median(rows.floor.map((r) => r.rss));
  const am = median(rows.ambrel.map((r) => r.rss));
  console.log(`launch: floor painted median ${f.toFixed(0)} ms, ambrel status rendered median ${a.toFixed(0)} ms, ratio ${(a / f).toFixed(2)} (target <= 1.15); runs ambrel/floor: ${rows.ambrel.map((r) => r.elapsed.toFixed(0)).join(' ')} / ${rows.floor.map((r) => r.elapsed.toFixed(0)).join(' ')}`);
  console.log(`memory: own-process RSS median floor ${fm} KiB, ambrel ${am} KiB, ratio ${(am / fm).toFixed(2)}`);
  const ft = median(rows.floor.map((r) => r.treeRss));
  const at = median(rows.ambrel.map((r) => r.treeRss));
  console.log(`memory with web processes: RSS median floor ${ft} KiB, ambrel ${at} KiB, ratio ${(at / ft).toFixed(2)} (target <= 0.85)`);
}

const INSTRUMENT = `
  const desc = document.getElementById('status-desc');
  const m = window.__measure = {};
  document.addEventListener('click', () => { m.click ??= performance.now(); }, { capture: true, once: true });
  const observer = new MutationObserver(() => {
    if (desc.textContent !== arguments[0]) return;
    observer.disconnect();
    m.dom = performance.now();
    requestAnimationFrame(() => { m.frame = performance.now(); });
  });
  observer.observe(desc, { childList: true, characterData: true, subtree: true });`;

const ROUND_TRIP = `
  const done = arguments[arguments.length - 1];
  const invoke = window.__AMBREL__.core.invoke;
  (async () => {
    await invoke('unblock_copilot', {});
    const start = performance.now();
    await invoke('set_copilot_blocked', { level: 'deep' });
    const took = performance.now() - start;
    await invoke('unblock_copilot', {});
    done(took);
  })();`;

async function clickFigures(display) {
  const binary = buildVariant('automation');
  const home = makeHome(display);
  const window = await launch(binary, home.env);
  const toFrame = [];
  const toDom = [];
  const roundTrips = [];
  try {
    await window.waitForStatus('Copilot Active');
    for (let i = 0; i < RUNS; i++) {
      await window.script(INSTRUMENT, DEEP);
      await window.clickSwitch('deep-toggle');
      const m = await waitFor('the deep status to render', () => window.script('return window.__measure.frame && window.__measure;'));
      toFrame.push(m.frame - m.click);
      toDom.push(m.dom - m.click);
      await window.clickSwitch('ui-toggle');
      await window.waitForView('the unblocked status', (v) => v.label === 'Copilot Active' && !v.ui.disabled);
    }
    for (let i = 0; i < RUNS; i++) roundTrips.push(await window.asyncScript(ROUND_TRIP));
  } finally {
    await window.quit();
    home.close();
  }
  const frame = median(toFrame);
  const trip = median(roundTrips);
  console.log(`click: deep-on click -> status in DOM median ${median(toDom).toFixed(1)} ms, -> next frame median ${frame.toFixed(1)} ms; command round trip alone median ${trip.toFixed(1)} ms; rendering beyond the hive work ${(frame - trip).toFixed(1)} ms (target: one frame, 16.7 ms)`);
}

const display = await startDisplay();
try {
  await launchFigures(display);
  await clickFigures(display);
} finally {
  await display.close();
}
