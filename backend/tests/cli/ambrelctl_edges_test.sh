#!/usr/bin/env bash
# ambrelctl at the store's edges, on simulated hive files: the first run in an empty home, no
# write when nothing changes, one lock through a symlink and its target, a killed writer's
# litter, files that are not hives, messages that tell the truth, a full disk; import's bounds,
# export's destinations, the window's commands on a hive that cannot be written, odd hive paths,
# the hive as standard output, out of reach, and raced into an export's destination.
# Usage: ambrelctl_edges_test.sh AMBRELCTL
set -uo pipefail
ctl=$(readlink -f "$1")
work=$(mktemp -d)
chmod 755 "$work"  # the read-only folder case runs as another user
mounted=
trap '[ -z "$mounted" ] || umount "$mounted"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run ARGS...: sets $status, $out and $err; a command that hangs is stopped and fails.
run() {
  timeout 20 "$ctl" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}
expect() {
  local want=$1; shift
  run "$@"
  [ "$status" -eq "$want" ] || fail "ambrelctl $*: exit $status, expected $want; $out $err"
}
has() { grep -q -F -e "$2" <<<"$1" || fail "$3: lacks '$2' in: $1"; }
lacks() { ! grep -q -F -e "$2" <<<"$1" || fail "$3: has '$2' in: $1"; }
same_file() { [ "$(stat -c '%i %s %y' "$1")" = "$2" ] && cmp -s "$1" "$3"; }
temps_of() { find "$(dirname "$1")" -maxdepth 1 -name "$(basename "$1").tmp-*" | wc -l; }

# make_hive FILE STATE: a hive holding none, the standard block or the deep block.
make_hive() {
  "$ctl" --hive "$1" block "${2/none/standard}" >/dev/null || fail "making a $2 hive $1"
  [ "$2" != none ] || "$ctl" --hive "$1" unblock >/dev/null || fail "making a $2 hive $1"
}

# 1. The first run on a new account: the default hive's folders are made by the first write.
for case in "HOME only" "XDG_STATE_HOME"; do
  home=$work/home-${case// /-}
  mkdir "$home"
  if [ "$case" = "HOME only" ]; then
    file=$home/.local/state/ambrel/hkcu.reg
    env -u XDG_STATE_HOME HOME="$home" timeout 20 "$ctl" block deep >"$work/out" 2>&1
  else
    file=$home/state/ambrel/hkcu.reg
    HOME="$home" XDG_STATE_HOME="$home/state" timeout 20 "$ctl" block deep >"$work/out" 2>&1
  fi
  status=$?
  [ "$status" -eq 0 ] || fail "first run ($case): exit $status: $(cat "$work/out")"
  [ -f "$file" ] || fail "first run ($case): no hive at $file"
  timeout 20 "$ctl" --hive "$file" check deep --quiet || fail "first run ($case): not in force"
done

# 2. An operation that changes no value writes nothing: bytes, inode and time stay, a UTF-8
# hive with a comment stays one, and a file-size limit does not fail it.
mkdir "$work/noop"
make_hive "$work/noop/deep.reg" deep
iconv -f UTF-16 -t UTF-8 "$work/noop/deep.reg" | sed '1a ; kept by hand\r' >"$work/noop/utf8.reg"
make_hive "$work/noop/standard.reg" standard
make_hive "$work/noop/none.reg" none
for case in "utf8.reg:block deep" "deep.reg:block deep" "standard.reg:block standard" \
            "none.reg:unblock"; do
  hive=$work/noop/${case%%:*} args=${case#*:}
  touch -d '2001-02-03 04:05:06' "$hive"
  cp "$hive" "$work/noop/before"
  stamp=$(stat -c '%i %s %y' "$hive")
  # Through a pipe: the limit applies to every file the command writes, its output too.
  # shellcheck disable=SC2086
  out=$( (trap '' XFSZ; ulimit -f 0; exec "$ctl" --hive "$hive" $args) 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "$args on $case with no room to write: exit $status: $out"
  has "$out" '; nothing changed' "$args on $case"
  same_file "$hive" "$stamp" "$work/noop/before" || fail "$args on $case rewrote the file"
  [ "$(temps_of "$hive")" -eq 0 ] || fail "$args on $case left a temporary file"
done
expect 0 --hive "$work/noop/never.reg" unblock
[ ! -e "$work/noop/never.reg" ] && [ ! -e "$work/noop/never.reg.lock" ] ||
  fail "unblock on a hive that does not exist created $(ls "$work/noop")"

# 3. Two writers through a symlink and through its target share one lock: no failure.
mkdir "$work/real" "$work/links"
make_hive "$work/real/user.reg" deep
ln -s ../real/user.reg "$work/links/hkcu.reg"
writer() {
  local hive=$1 end=$2 runs=0 failed=0
  while [ "$(date +%s)" -lt "$end" ]; do
    "$ctl" --hive "$hive" block deep >/dev/null 2>&1 || failed=$((failed + 1))
    "$ctl" --hive "$hive" unblock >/dev/null 2>&1 || failed=$((failed + 1))
    runs=$((runs + 2))
  done
  echo "$failed $runs"
}
end=$(($(date +%s) + 4))
writer "$work/links/hkcu.reg" "$end" >"$work/link-writer" &
writer "$work/real/user.reg" "$end" >"$work/real-writer" &
wait
read -r link_failed link_runs <"$work/link-writer"
read -r real_failed real_runs <"$work/real-writer"
echo "symlink and target: $((link_failed + real_failed)) failed of $((link_runs + real_runs)) writes"
[ "$((link_failed + real_failed))" -eq 0 ] || fail "writers through a symlink and its target failed"
[ "$((link_runs + real_runs))" -gt 2 ] || fail "the writers ran only $((link_runs + real_runs)) times"
[ -L "$work/links/hkcu.reg" ] || fail "the symlinked hive is no longer a link"
[ ! -e "$work/links/hkcu.reg.lock" ] || fail "a second lock file beside the link"
[ "$(temps_of "$work/real/user.reg")" -eq 0 ] || fail "temporary files left beside the target"

# 4. A writer killed mid-write leaves its temporary file (a part of the new hive, locked by no
# one); the next operation that holds the lock removes it, even one that only reads. A
# file-size limit no longer kills ambrelctl: its failed write removes its own temporary file.
mkdir "$work/litter"
hive=$work/litter/hkcu.reg
make_hive "$hive" none
for next in "status" "audit" "check none" "block deep"; do
  "$ctl" --hive "$hive" unblock >/dev/null 2>&1
  cp "$hive" "$work/litter/before"
  { (ulimit -f 1; exec "$ctl" --hive "$hive" block deep) >/dev/null 2>&1; } 2>/dev/null
  [ "$(temps_of "$hive")" -eq 0 ] || fail "a writer stopped by its file-size limit left $(temps_of "$hive") temporary files"
  cmp -s "$hive" "$work/litter/before" || fail "the writer stopped by its file-size limit changed the hive"
  head -c 100 "$hive" >"$hive.tmp-Kil1ed"
  [ "$(temps_of "$hive")" -eq 1 ] || fail "the killed writer's litter was not planted"
  # shellcheck disable=SC2086
  run --hive "$hive" $next
  [ "$(temps_of "$hive")" -eq 0 ] || fail "$next left the killed writer's temporary file"
done

# 5. Files that are not hives are refused at once, with exit 3 and what they are.
mkdir "$work/odd"
mkfifo "$work/odd/fifo.reg"
mkdir "$work/odd/folder.reg"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
  "$work/odd/socket.reg" 2>/dev/null || fail "could not make a socket"
nested() {  # a hive whose one key is $1 levels deep, each name $2 characters long
  local name path='HKEY_CURRENT_USER'
  name=$(printf "%$2s" '' | tr ' ' k)
  for ((i = 0; i < $1; i++)); do path+="\\$name"; done
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n' "$path"
}
nested 600 1 >"$work/odd/deep600.reg"
nested 1 256 >"$work/odd/longname.reg"
nested 512 1 >"$work/odd/deep512.reg"
declare -A refusal=(
  [fifo.reg]='is a FIFO (named pipe), not a registry file'
  [folder.reg]='is a folder, not a registry file'
  [socket.reg]='is a socket, not a registry file'
  [deep600.reg]='Line 3 of the registry file: a key path is nested deeper than 512 levels'
  [longname.reg]='Line 3 of the registry file: a key name is longer than 255 characters'
)
for name in "${!refusal[@]}"; do
  for args in "status" "audit --json" "block deep" "unblock"; do
    start=$(date +%s)
    # shellcheck disable=SC2086
    expect 3 --hive "$work/odd/$name" $args
    has "$err" "ambrelctl: the registry could not be read: hive file $work/odd/$name" "$args on $name"
    has "$err" "${refusal[$name]}" "$args on $name"
    [ -z "$out" ] || fail "$args on $name printed: $out"
    [ $(($(date +%s) - start)) -lt 5 ] || fail "$args on $name took $(($(date +%s) - start)) s"
  done
done
# A lock file is made beside a regular file or none: reading a FIFO, a folder or a socket
# leaves nothing behind.
for name in fifo.reg folder.reg socket.reg; do
  [ ! -e "$work/odd/$name.lock" ] || fail "a lock file beside $name"
done
expect 0 --hive "$work/odd/deep512.reg" status  # the deepest path the registry allows

# 6. Messages that tell the truth.
# An unparsable hive: where it failed, exit 3 for every command, nothing false on stdout.
printf 'Windows Registry Editor Version 5.00\r\n\r\nnonsense\r\n' >"$work/bad.reg"
cp "$work/bad.reg" "$work/bad.before"
for args in "status" "status --json" "audit" "check deep" "block deep" "block standard" "unblock"; do
  # shellcheck disable=SC2086
  expect 3 --hive "$work/bad.reg" $args
  has "$err" "hive file $work/bad.reg could not be parsed: Line 3 of the registry file" "$args on bad.reg"
  lacks "$err" 'access denied' "$args on bad.reg"
  lacks "$err" 'Check your permissions' "$args on bad.reg"
  [ -z "$out" ] || fail "$args on bad.reg printed: $out"
done
cmp -s "$work/bad.reg" "$work/bad.before" || fail "the unparsable hive was changed"

# A lock file that is a symlink, dangling or to another file: refused at once, named.
mkdir "$work/locks"
: >"$work/locks/elsewhere"
cp "$work/locks/elsewhere" "$work/locks/elsewhere.before"
for target in "$work/locks/nowhere" "$work/locks/elsewhere"; do
  hive=$work/locks/hkcu.reg
  make_hive "$hive" deep
  rm -f "$hive.lock"
  ln -s "$target" "$hive.lock"
  cp "$hive" "$work/locks/before"
  for args in "status" "block standard" "unblock"; do
    start=$(date +%s)
    # shellcheck disable=SC2086
    expect 3 --hive "$hive" $args
    has "$err" "the lock file $hive.lock is a symbolic link" "$args with a lock symlink to $target"
    lacks "$err" 'Another Corvane Ambrel operation' "$args with a lock symlink to $target"
    [ $(($(date +%s) - start)) -lt 3 ] || fail "$args with a lock symlink waited"
  done
  cmp -s "$hive" "$work/locks/before" || fail "a hive with a lock symlink was changed"
  [ ! -e "$work/locks/nowhere" ] || fail "the dangling lock symlink was followed"
  cmp -s "$work/locks/elsewhere" "$work/locks/elsewhere.before" || fail "the lock symlink's target changed"
  rm "$hive.lock"
done

# A hive in a read-only folder is read without a lock; a change is refused, naming the cause.
mkdir "$work/ro"
make_hive "$work/ro/hkcu.reg" deep
rm "$work/ro/hkcu.reg.lock"
chmod 555 "$work/ro"
chmod 644 "$work/ro/hkcu.reg"
reader=()  # root passes every permission check: the reader is then nobody
[ "$(id -u)" -ne 0 ] || reader=(setpriv --reuid=65534 --regid=65534 --clear-groups)
for case in "0:status:Telemetry at minimum (deep block):    yes" "0:check deep:deep: in force" \
            "0:block deep:Copilot is already blocked (deep); nothing changed" \
            "1:unblock:cannot be created: Permission denied"; do
  IFS=: read -r want args text <<<"$case"
  # shellcheck disable=SC2086
  timeout 20 "${reader[@]}" "$ctl" --hive "$work/ro/hkcu.reg" $args >"$work/out" 2>&1
  status=$?
  [ "$status" -eq "$want" ] || fail "$args in a read-only folder: exit $status: $(cat "$work/out")"
  has "$(cat "$work/out")" "$text" "$args in a read-only folder"
done
[ "$(ls -A "$work/ro")" = hkcu.reg ] || fail "the read-only folder gained $(ls -A "$work/ro")"
chmod 755 "$work/ro"

# A hive file its user made read-only is not replaced, also by root.
hive=$work/readonly.reg
make_hive "$hive" deep
chmod 444 "$hive"
cp "$hive" "$work/readonly.before"
for args in "unblock" "block standard"; do
  # shellcheck disable=SC2086
  expect 1 --hive "$hive" $args
  has "$err" "ambrelctl: hive file $hive is read-only" "$args on a read-only hive"
  cmp -s "$hive" "$work/readonly.before" || fail "$args replaced a read-only hive"
done
[ "$(stat -c %a "$hive")" = 444 ] || fail "the read-only hive's mode changed"

# 7. A full disk (a small tmpfs where it can be mounted) and a file-size limit: exit 1, the
# page's text and then the system's reason, the old file intact, no temporary file.
mkdir "$work/full"
if mount -t tmpfs -o size=16k tmpfs "$work/full" 2>/dev/null; then
  mounted=$work/full
else
  echo "no tmpfs here: the full disk is played by the file-size limit only"
fi
for case in "full disk:No space left on device" "file-size limit:File too large" \
            "file-size limit, its signal not ignored:File too large"; do
  [ "${case%%:*}" = "full disk" ] && [ -z "$mounted" ] && continue
  reason=${case#*:}
  hive=$work/full/${case%%:*}.reg
  hive=${hive// /-}
  make_hive "$hive" standard
  cp "$hive" "$work/full.before"
  if [ "${case%%:*}" = "full disk" ]; then
    dd if=/dev/zero of="$work/full/filler" bs=1k count=64 2>/dev/null
    expect 1 --hive "$hive" block deep
    rm "$work/full/filler"
  else
    # The caller may leave SIGXFSZ as it is: ambrelctl ignores it itself.
    xfsz=''
    [ "${case%%:*}" = "file-size limit" ] || xfsz=-
    { (trap "$xfsz" XFSZ; ulimit -f 1; exec "$ctl" --hive "$hive" block deep) >"$work/out" 2>"$work/err"; } 2>/dev/null
    status=$? out=$(cat "$work/out") err=$(cat "$work/err")
    [ "$status" -eq 1 ] || fail "block deep under a ${case%%:*}: exit $status"
  fi
  [ "$(head -1 <<<"$err")" = 'Could not write any Copilot settings. Check your permissions.' ] ||
    fail "${case%%:*}: first line: $err"
  [ "$(sed -n 2p <<<"$err")" = "ambrelctl: hive file $hive could not be saved: $reason" ] ||
    fail "${case%%:*}: second line: $err"
  cmp -s "$hive" "$work/full.before" || fail "${case%%:*}: the old file was changed"
  [ "$(temps_of "$hive")" -eq 0 ] || fail "${case%%:*}: a temporary file was left"
done

# 8. import reads only a regular file of at most 1 MiB, opened without blocking and checked
# before it is read, each value at most 8,192 bytes: anything else exits 2 at once, within a
# small memory bound, and changes nothing.
mkdir "$work/import" "$work/import/folder"
hive=$work/import/hkcu.reg
make_hive "$hive" deep
cp "$hive" "$work/import/before"
"$ctl" export standard "$work/import/standard.reg" >/dev/null
mkfifo "$work/import/fifo"
ln -s fifo "$work/import/fifo-link"
truncate -s 300M "$work/import/sparse.reg"
# One value of 8,193 bytes, in a file far below 1 MiB; and one of 16 million bytes.
big_value() {
  python3 - "$work/import/standard.reg" "$1" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-16").read()
sys.stdout.write(text.replace('"DisableCopilot"=dword:00000001',
                              '"DisableCopilot"=hex:' + ",".join(["41"] * int(sys.argv[2]))))
PY
}
big_value 8193 >"$work/import/value8193.reg"
big_value 16000000 >"$work/import/value16m.reg"
big_value 8192 >"$work/import/value8192.reg"
line8193=$(grep -n DisableCopilot "$work/import/value8193.reg" | cut -d: -f1)
declare -A bound=(
  [fifo]="cannot read $work/import/fifo: it is a FIFO (named pipe), not a file"
  [fifo-link]="cannot read $work/import/fifo-link: it is a FIFO (named pipe), not a file"
  [/dev/zero]='cannot read /dev/zero: it is a device, not a file'
  [folder]="cannot read $work/import/folder: it is a folder, not a file"
  [sparse.reg]='holds 314572800 bytes, more than the 1048576 bytes an import file may hold'
  [value16m.reg]='bytes, more than the 1048576 bytes an import file may hold'
  [value8193.reg]="line $line8193: row 8 gives 8193 bytes of data, more than the 8192 a value may give"
)
# 256 MB of memory is far more than a bounded read needs; an unbounded one fails. A sanitizer
# build reserves terabytes of address space for its shadow memory and cannot start under an
# address-space limit: there the sanitizer's own limit of resident memory stands in for it.
if { (ulimit -v 262144; exec "$ctl" --help) >/dev/null 2>&1; } 2>/dev/null; then
  capped() { (ulimit -v 262144; exec "$@"); }
else
  capped() { ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=256" "$@"; }
fi
for name in "${!bound[@]}"; do
  path=$name
  [ "${name:0:1}" = / ] || path=$work/import/$name
  start=$(date +%s)
  capped timeout 10 "$ctl" --hive "$hive" import "$path" >"$work/out" 2>"$work/err"
  status=$? err=$(cat "$work/err")
  [ "$status" -eq 2 ] || fail "import $name: exit $status, expected 2: $err"
  has "$err" "${bound[$name]}" "import $name"
  has "$err" 'nothing was imported' "import $name"
  [ $(($(date +%s) - start)) -lt 5 ] || fail "import $name took $(($(date +%s) - start)) s"
  cmp -s "$hive" "$work/import/before" || fail "import $name changed the hive"
done
expect 0 --hive "$hive" import "$work/import/value8192.reg"  # the largest value taken

# 9. export writes a temporary file beside its destination and renames it over it: a full disk
# or a file-size limit (whether or not the caller ignores its signal) leaves the old file (or
# none) and no temporary file, with the cause on a second line. An existing path (a dangling
# symlink too) needs --force; what is not a regular file is refused at once, --force or not,
# with 2.
mkdir "$work/export"
e=$work/export
make_hive "$e/hkcu.reg" deep
mkfifo "$e/fifo.reg"
mkdir "$e/folder.reg"
ln -s fifo.reg "$e/fifo-link.reg"
mknod "$e/null" c 1 3
for args in "export deep" "export current"; do
  printf 'old\n' >"$e/existing.reg"
  ln -sfn nowhere.reg "$e/dangling.reg"
  for case in "existing.reg::exists; give --force to overwrite it" \
              "dangling.reg::exists; give --force to overwrite it" \
              "fifo.reg::is a FIFO (named pipe), not a file" \
              "fifo.reg:--force:is a FIFO (named pipe), not a file" \
              "fifo-link.reg:--force:is a FIFO (named pipe), not a file" \
              "folder.reg:--force:is a folder, not a file" \
              "null:--force:is a device, not a file"; do
    IFS=: read -r name force text <<<"$case"
    # Refused before anything is written: exit 2.
    # shellcheck disable=SC2086
    expect 2 --hive "$e/hkcu.reg" $args "$e/$name" $force
    has "$err" "ambrelctl: $e/$name $text" "$args $name $force"
  done
  [ "$(cat "$e/existing.reg")" = old ] || fail "$args changed a file without --force"
  [ ! -e "$e/nowhere.reg" ] || fail "$args followed a dangling symlink without --force"
  [ -p "$e/fifo.reg" ] && [ -d "$e/folder.reg" ] && [ -c "$e/null" ] || fail "$args replaced a non-file"
  # With --force: the file is replaced keeping its mode; a symlink is written through.
  chmod 640 "$e/existing.reg"
  # shellcheck disable=SC2086
  expect 0 --hive "$e/hkcu.reg" $args "$e/existing.reg" --force
  [ "$(stat -c %a "$e/existing.reg")" = 640 ] || fail "$args --force changed the file's mode"
  # shellcheck disable=SC2086
  expect 0 --hive "$e/hkcu.reg" $args "$e/dangling.reg" --force
  [ -L "$e/dangling.reg" ] && cmp -s "$e/nowhere.reg" "$e/existing.reg" ||
    fail "$args --force did not write through the symlink"
  rm -f "$e/nowhere.reg"
  [ -z "$(find "$e" -name '*.tmp-*')" ] || fail "$args left a temporary file"
done
# The full disk (when a tmpfs can be mounted), the file-size limit and a kill mid-write.
for case in "full disk:1:No space left on device" "file-size limit:1:File too large" \
            "file-size limit, its signal not ignored:1:File too large"; do
  IFS=: read -r what want reason <<<"$case"
  [ "$what" = "full disk" ] && [ -z "$mounted" ] && continue
  out_file=$work/full/export.reg
  [ "$what" = "full disk" ] || out_file=$e/limited.reg
  for args in "export deep" "export current"; do
    printf 'old\n' >"$out_file"
    rm -f "$e/new.reg"
    if [ "$what" = "full disk" ]; then
      dd if=/dev/zero of="$work/full/filler" bs=1k count=64 2>/dev/null
      # shellcheck disable=SC2086
      run --hive "$e/hkcu.reg" $args "$out_file" --force
      # shellcheck disable=SC2086
      "$ctl" --hive "$e/hkcu.reg" $args "$work/full/new.reg" >/dev/null 2>&1
      [ ! -e "$work/full/new.reg" ] || fail "$what: $args left a new file of $(stat -c %s "$work/full/new.reg") bytes"
      rm "$work/full/filler"
    else
      trap_xfsz=''
      [ "$what" = "file-size limit" ] || trap_xfsz=-
      # shellcheck disable=SC2086
      { (trap "$trap_xfsz" XFSZ; ulimit -f 1; exec "$ctl" --hive "$e/hkcu.reg" $args "$out_file" --force) \
          >"$work/out" 2>"$work/err"; } 2>/dev/null
      status=$? err=$(cat "$work/err")
    fi
    [ "$status" -eq "$want" ] || fail "$what: $args exit $status, expected $want: $err"
    [ "$(cat "$out_file")" = old ] || fail "$what: $args left $(stat -c %s "$out_file") bytes, not the old file"
    [ -z "$reason" ] || {
      [ "$(head -1 <<<"$err")" = "ambrelctl: cannot write $out_file" ] || fail "$what: $args first line: $err"
      [ "$(sed -n 2p <<<"$err")" = "ambrelctl: $reason" ] || fail "$what: $args second line: $err"
      [ -z "$(find "$(dirname "$out_file")" -name '*.tmp-*')" ] || fail "$what: $args left a temporary file"
    }
  done
done

# 10. The window's commands through `ambrelctl call` on a hive file that cannot be written: a
# block answers the page's error text (nothing was stored), an unblock the status the file
# holds; the file is unchanged. A call that changes nothing answers as before.
mkdir "$work/call" "$work/call/ro"
chmod 755 "$work/call/ro"
deep_status='{"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":true}'
standard_status='{"uiBlocked":true,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true}'
none_status='{"uiBlocked":false,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true}'
refused='Could not write any Copilot settings. Check your permissions.'
for where in "read-only file" "read-only folder" "full disk"; do
  for case in "standard|set_copilot_blocked|{\"level\":\"deep\"}|1|$refused" \
              "deep|set_copilot_blocked|{\"level\":\"standard\"}|1|$refused" \
              "none|set_copilot_blocked|{\"level\":\"standard\"}|1|$refused" \
              "deep|unblock_copilot||0|$deep_status" \
              "standard|unblock_copilot||0|$standard_status" \
              "deep|set_copilot_blocked|{\"level\":\"deep\"}|0|$deep_status" \
              "none|unblock_copilot||0|$none_status"; do
    IFS='|' read -r state command arguments want answer <<<"$case"
    chmod 755 "$work/call/ro"
    hive=$work/call/ro/hkcu.reg
    rm -f "$hive" "$hive.lock"
    make_hive "$hive" "$state"
    cp "$hive" "$work/call/before"
    prefix=()
    case $where in
      "read-only file") chmod 444 "$hive" ;;
      "read-only folder")
        rm "$hive.lock"
        chmod 644 "$hive"
        chmod 555 "$work/call/ro"
        [ "$(id -u)" -ne 0 ] || prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups) ;;
      "full disk") prefix=(bash -c 'trap "" XFSZ; ulimit -f 1; exec "$@"' limited) ;;
    esac
    timeout 20 "${prefix[@]}" "$ctl" --hive "$hive" call "$command" ${arguments:+"$arguments"} \
      >"$work/out" 2>"$work/err"
    status=$?
    answered=$(cat "$work/out" "$work/err")
    [ "$status" -eq "$want" ] || fail "$where, $state: call $command $arguments: exit $status: $answered"
    [ "$answered" = "$answer" ] || fail "$where, $state: call $command $arguments answered $answered"
    cmp -s "$hive" "$work/call/before" || fail "$where, $state: call $command changed the file"
  done
done
chmod 755 "$work/call/ro"

# 11. Odd hive paths: no lock file beside a device; names too long for the lock and temporary
# files beside them are refused, saying so; a hive with two hard links is never written; a
# missing HOME never puts the hive under the current folder.
mkdir "$work/paths"
mknod "$work/paths/null" c 1 3
expect 3 --hive "$work/paths/null" status
has "$err" "hive file $work/paths/null is a device, not a registry file" "a device as the hive"
[ ! -e "$work/paths/null.lock" ] || fail "a lock file beside a device"
for length in 244 245 250 251 255; do
  name=$(printf "%${length}s" '' | tr ' ' h)
  hive=$work/paths/$name
  run --hive "$hive" block deep
  if [ "$length" -le 244 ]; then
    [ "$status" -eq 0 ] || fail "a hive name of $length bytes: exit $status: $err"
    expect 0 --hive "$hive" check deep --quiet
    rm -f "$hive" "$hive.lock"
    continue
  fi
  [ "$status" -eq 1 ] || fail "a hive name of $length bytes: block exit $status: $err"
  has "$err" "its name is $length bytes long, too long for the lock and temporary files beside it" \
    "a hive name of $length bytes"
  [ ! -e "$hive" ] || fail "a hive name of $length bytes was written"
  cp "$work/noop/deep.reg" "$hive"
  expect 3 --hive "$hive" status
  has "$err" "too long for the lock and temporary files beside it" "status of a $length-byte name"
  rm -f "$hive"
done
make_hive "$work/paths/linked.reg" deep
ln "$work/paths/linked.reg" "$work/paths/second.reg"
cp "$work/paths/linked.reg" "$work/paths/before"
for name in linked.reg second.reg; do
  expect 1 --hive "$work/paths/$name" block standard
  has "$err" "has 2 hard links; it is not written" "block standard on a hard-linked hive"
  expect 0 --hive "$work/paths/$name" check deep --quiet
done
[ "$(stat -c %h "$work/paths/linked.reg")" = 2 ] && cmp -s "$work/paths/linked.reg" "$work/paths/before" ||
  fail "the hard-linked hive was changed or its names parted"
mkdir -m 777 "$work/paths/cwd"
(cd "$work/paths/cwd" &&
  env -u HOME -u XDG_STATE_HOME setpriv --reuid=65534 --regid=65534 --clear-groups \
    timeout 20 "$ctl" block deep) >"$work/out" 2>&1
[ -z "$(ls -A "$work/paths/cwd")" ] || fail "without HOME the hive went under the current folder: $(ls -A "$work/paths/cwd")"
has "$(cat "$work/out")" "$(getent passwd 65534 | cut -d: -f6)/.local/state/ambrel" "without HOME"

# 12. Where the hive is out of reach or in the way. Standard output that is the hive or its
# lock file is refused as a named destination is, with 2, and the hive keeps its bytes.
mkdir "$work/reach"
r=$work/reach
make_hive "$r/h.reg" deep
cp "$r/h.reg" "$r/before"
for case in "export none - >>h.reg:standard output is the hive file $r/h.reg" \
            "export current - >>h.reg:standard output is the hive file $r/h.reg" \
            "export deep - >>h.reg.lock:standard output is the hive's lock file $r/h.reg.lock" \
            "export current /dev/stdout >>h.reg:/dev/stdout is the hive file $r/h.reg"; do
  IFS=: read -r args text <<<"$case"
  (cd "$r" && eval "timeout 20 \"\$ctl\" --hive \"\$r/h.reg\" $args" 2>"$work/err")
  status=$? err=$(cat "$work/err")
  [ "$status" -eq 2 ] || fail "$args: exit $status, expected 2: $err"
  has "$err" "ambrelctl: $text; export never writes over it" "$args"
  cmp -s "$r/h.reg" "$r/before" || fail "$args changed the hive"
done
timeout 20 "$ctl" --hive "$r/h.reg" export deep - >"$r/out.reg" ||
  fail "export deep - to another file: exit $?"
"$ctl" --hive "$r/out.reg" check deep --quiet || fail "export deep - to another file wrote no deep block"

# A hive in a folder the user may not enter (another user's, 0700) could not be read: exit 3
# with the reason, for every command, and nothing is written; a hive that does not exist reads
# empty. Root enters every folder: the user is then nobody.
user=()
[ "$(id -u)" -ne 0 ] || user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
mkdir -m 700 "$r/private"
make_hive "$r/private/h.reg" deep
mkdir -m 777 "$r/public"
if [ ${#user[@]} -gt 0 ] || [ ! -r "$r/private" ]; then
  for args in "status" "check none" "check deep" "audit" "unblock" "block deep" \
              "export current $r/public/snapshot.reg"; do
    # shellcheck disable=SC2086
    timeout 20 "${user[@]}" "$ctl" --hive "$r/private/h.reg" $args >"$work/out" 2>"$work/err"
    status=$? out=$(cat "$work/out") err=$(cat "$work/err")
    [ "$status" -eq 3 ] || fail "$args on a hive out of reach: exit $status, expected 3: $out $err"
    has "$err" "hive file $r/private/h.reg cannot be opened: Permission denied" "$args on a hive out of reach"
    [ -z "$out" ] || fail "$args on a hive out of reach printed: $out"
  done
  [ ! -e "$r/public/snapshot.reg" ] || fail "export current wrote a snapshot of a hive out of reach"
  timeout 20 "${user[@]}" "$ctl" --hive "$r/public/none.reg" check none --quiet ||
    fail "a hive that does not exist: check none exit $?"
fi
"$ctl" --hive "$r/private/h.reg" check deep --quiet || fail "the hive out of reach was changed"

# A destination the user may not write, though its bits allow it (root's 0644 file in a folder
# of the user's), is not replaced, even with --force.
if [ ${#user[@]} -gt 0 ]; then
  mkdir "$r/own"
  chown 65534:65534 "$r/own"
  printf 'root\n' >"$r/own/root.reg"
  chmod 644 "$r/own/root.reg"
  for args in "export deep" "export current"; do
    # shellcheck disable=SC2086
    timeout 20 "${user[@]}" "$ctl" --hive "$r/own/h.reg" $args "$r/own/root.reg" --force \
      >"$work/out" 2>"$work/err"
    status=$? err=$(cat "$work/err")
    [ "$status" -eq 2 ] || fail "$args over root's 0644 file as its folder's owner: exit $status: $err"
    has "$err" "$r/own/root.reg is read-only; export never replaces a read-only file" "$args over root's file"
    [ "$(cat "$r/own/root.reg")" = root ] && [ "$(stat -c %u "$r/own/root.reg")" = 0 ] ||
      fail "$args replaced root's file, now $(stat -c %U "$r/own/root.reg")'s"
  done
fi

# A destination flipped between missing and a link to the hive while exports run (a bounded
# loop; an export that resolved the name twice replaced the hive within a hundred runs): the
# hive is never replaced.
python3 - "$r" <<'PY' &
import os, sys
os.chdir(sys.argv[1])
while True:
    for step in (lambda: os.symlink("h.reg", "race.reg"), lambda: os.unlink("race.reg")):
        try:
            step()
        except OSError:
            pass
PY
flipping=$!
replaced=0
for ((run = 1; run <= 500; run++)); do
  "$ctl" --hive "$r/h.reg" export none "$r/race.reg" >/dev/null 2>&1
  cmp -s "$r/h.reg" "$r/before" || { replaced=$run; break; }
done
kill "$flipping"
wait "$flipping" 2>/dev/null
[ "$replaced" -eq 0 ] || fail "an export raced through a link replaced the hive, at run $replaced"

[ "$failures" -eq 0 ] || { echo "ambrelctl_edges: $failures failure(s)" >&2; exit 1; }
echo "ambrelctl_edges: all checks passed"
