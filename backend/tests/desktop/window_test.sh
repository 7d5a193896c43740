#!/usr/bin/env bash
# The real window under Xvfb with a small window manager: its title, size, hints, position and
# icon; closing it; a second copy; the probe page's report from inside the engine; and the
# start-up failure without a display.
# Usage: window_test.sh AMBREL PROBE_AMBREL   (run it through xvfb-run)
set -uo pipefail
ambrel=$1 probe=$2
work=$(mktemp -d)
failures=0
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   - $name"; else echo "FAIL - $name"; failures=$((failures + 1)); fi
}

# Everything the program keeps goes into the test's own folders.
export XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"

# A stand-in default browser that records every address handed to it.
cat >"$work/browser.sh" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened.txt"
SCRIPT
chmod +x "$work/browser.sh"
cat >"$XDG_DATA_HOME/applications/probe-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Probe browser
Exec=$work/browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESKTOP
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/https=probe-browser.desktop
x-scheme-handler/http=probe-browser.desktop
LIST

wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}
window_ids() { xdotool search --onlyvisible --name '^Corvane Ambrel$' 2>/dev/null; }
window_count_is() { [ "$(window_ids | wc -l)" -eq "$1" ]; }

# --- no display --------------------------------------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY "$ambrel" >"$work/nodisplay.out" 2>"$work/nodisplay.err"
status=$?
check "no display: exit status 101" [ "$status" -eq 101 ]
check "no display: the report names the failure" \
  grep -q "error while running the application: cannot open the display" "$work/nodisplay.err"

# --- the window ---------------------------------------------------------------------------
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wait_for 10 wmctrl -m >/dev/null 2>&1

"$ambrel" >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=($first)
check "the window opens" wait_for 60 window_count_is 1
id=$(window_ids | head -1)
# The window manager places the window once it is mapped: read its geometry until it has stayed
# the same over three reads in a row.
geometry= same_reads=0
position_steady() {
  local now
  now=$(xwininfo -id "$id" 2>/dev/null) || return 1
  if [ "$now" = "$geometry" ]; then same_reads=$((same_reads + 1)); else same_reads=0; fi
  geometry=$now
  [ "$same_reads" -ge 2 ]
}
check "the window's position settles" wait_for 30 position_steady
width=$(awk '/^  Width:/ {print $2}' <<<"$geometry")
height=$(awk '/^  Height:/ {print $2}' <<<"$geometry")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
read -r screen_w screen_h < <(xwininfo -root | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w, h}')
check "inner size is 380 x 580 (${width} x ${height})" [ "$width" = 380 -a "$height" = 580 ]
hints=$(xprop -id "$id" WM_NORMAL_HINTS)
check "not resizable: minimum and maximum size are both 380 by 580" \
  bash -c "grep -q 'minimum size: 380 by 580' <<<'$hints' && grep -q 'maximum size: 380 by 580' <<<'$hints'"
# Centred; the title bar shifts the inner area down by at most its own height.
dx=$(( (left + width / 2) - screen_w / 2 )); dy=$(( (top + height / 2) - screen_h / 2 ))
check "centred on the screen (offset ${dx}, ${dy})" [ "${dx#-}" -le 2 -a "${dy#-}" -le 40 ]
check "the window carries a 32 x 32 icon" \
  bash -c "xprop -id '$id' _NET_WM_ICON | grep -q 'Icon (32 x 32)'"
check "the title is Corvane Ambrel" \
  bash -c "xprop -id '$id' _NET_WM_NAME | grep -q '\"Corvane Ambrel\"'"

# --- a second copy opens a second window; closing it leaves the first -----------------------
"$ambrel" >"$work/second.out" 2>"$work/second.err" &
second=$!
pids+=($second)
check "a second start opens a second window" wait_for 60 window_count_is 2
second_id=$(window_ids | grep -v "^$id\$" | head -1)
wmctrl -i -c "$(printf '0x%08x' "$second_id")"
wait "$second"; status=$?
check "closing the second window ends it with status 0" [ "$status" -eq 0 ]
check "the first window is still open" kill -0 "$first"

# --- closing through the window manager ---------------------------------------------------
wmctrl -c "Corvane Ambrel"
wait "$first"; status=$?
check "closing the window ends the process with status 0" [ "$status" -eq 0 ]
check "nothing on standard error" [ ! -s "$work/first.err" ]
check "nothing on standard output" [ ! -s "$work/first.out" ]

# --- the probe page inside the engine ----------------------------------------------------
"$probe" >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
pids+=($probe_pid)
check "the probe page reports through the URL opener" \
  wait_for 60 grep -qs '^https://corvane.com/report' "$work/opened.txt"
report=$(grep -m1 '^https://corvane.com/report' "$work/opened.txt" 2>/dev/null)
node - "$report" "$(dirname "$0")/fixtures/pages" <<'JS' || failures=$((failures + 1))
const { createHash } = require('node:crypto');
const { readFileSync } = require('node:fs');
const report = new URL(process.argv[2] || 'https://corvane.com/report?r=%7B%7D');
const r = JSON.parse(report.searchParams.get('r'));
let ok = true;
const expect = (name, condition) => {
  console.log((condition ? 'ok   - ' : 'FAIL - ') + name + (condition ? '' : `  (report: ${JSON.stringify(r)})`));
  ok = ok && condition;
};
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const error = (answer) => (answer && typeof answer.error === 'string' ? answer.error : '');
expect('page: the bridge exists at the module\'s first line', r.bridgeAtFirstLine === 'object');
expect('page: the bridge object cannot be replaced', r.bridgeReplaced === false);
expect('page: the document\'s own inline script runs (its hash is in the policy)', r.inlineScriptRan === true);
expect('page: a script injected at run time does not run', r.injectedScriptRan === false);
expect('page: an inline event handler does not run', r.inlineHandlerRan === false);
// The probe document's policy, directive by directive (in any order): the four configured
// directives as written, then script-src with 'self', main.js's hash and the inline script's,
// each hash worked out here from the probe's own files (SHA-256 of the LF form).
const pages = process.argv[3];
const hash = (text) => `'sha256-${createHash('sha256').update(text.replaceAll('\r\n', '\n'), 'latin1').digest('base64')}'`;
const inlineScript = /<script>([^<]*)<\/script>/.exec(readFileSync(`${pages}/index.html`, 'latin1'))[1];
const expectedPolicy = {
  'default-src': "'self'",
  'style-src': "'self' 'unsafe-inline'",
  'font-src': "'self'",
  'img-src': "'self' asset: https://asset.localhost",
  'script-src': `'self' ${hash(readFileSync(`${pages}/main.js`, 'latin1'))} ${hash(inlineScript)}`,
};
const directives = (r.policy || '').split('; ').map((d) => [d.split(' ')[0], d.split(' ').slice(1).join(' ')]);
expect('page: the document carries the policy of this build, directive by directive',
       directives.length === Object.keys(expectedPolicy).length &&
       same(Object.fromEntries([...directives].sort()), Object.fromEntries(Object.entries(expectedPolicy).sort())));
expect('page: get_platform resolves with windows', same(r.platform, { value: 'windows' }));
expect('page: an unknown command is rejected as not found',
       same(r.unknown, { error: 'Command no_such_command not found' }));
expect('page: a bad level is rejected with the level text',
       same(r.badLevel, { error: "Invalid block level: Deep. Use 'standard' or 'deep'." }));
expect('page: raw bytes reach the handler as raw bytes', error(r.rawBytes).includes('raw bytes'));
expect('page: the window title query is admitted', same(r.title, { value: 'Corvane Ambrel' }));
expect('page: setting the title is refused', error(r.setTitle) !== '');
expect('page: an http address is refused, quoting it', error(r.httpRefused).includes('http://corvane.com/'));
expect('page: opening a file path is refused', error(r.openPath) !== '');
expect('page: the status arrives as an object', r.status && r.status.value && r.status.value.needsRestart === false);
// The web-view settings reach the engine: what the page never uses is not there.
const engine = r.engine || {};
console.log(`page: engine features ${JSON.stringify(engine)}`);
expect('page: no WebGL', engine.webgl === false);
expect('page: no audio or video playback', engine.video === 'undefined');
expect('page: no web audio', engine.audioContext === 'undefined');
expect('page: no camera or microphone access', engine.mediaDevices === 'undefined');
expect('page: no IndexedDB', engine.indexedDB === 'undefined');
expect('page: local storage stays (the theme lives there)', engine.localStorage === 'function');
process.exit(ok ? 0 : 1);
JS
# AMBREL_SHOT=FILE keeps a screenshot of the probe window for a look by eye.
if [ -n "${AMBREL_SHOT:-}" ]; then import -window root "$AMBREL_SHOT" 2>/dev/null; fi
check "only the report reached the browser" [ "$(wc -l <"$work/opened.txt")" -eq 1 ]
check "the title was not changed by the page" bash -c "xdotool search --name '^Corvane Ambrel\$' >/dev/null"
wmctrl -c "Corvane Ambrel"
wait "$probe_pid"; status=$?
check "the probe window closes with status 0" [ "$status" -eq 0 ]

echo "window tests: $failures failed"
[ "$failures" -eq 0 ]
