#!/usr/bin/env bash
# Makes a Wine prefix of its own for each test of a run: boots TEMPLATE (or brings it up to
# date with this Wine) and copies it to TESTS_DIR/<test> for each test named, after stopping
# and removing whatever an earlier run left there. The copies share the template's program
# files through hard links: Wine reads them and writes them in place only when it updates a
# prefix made by another version, and the template has just been brought up to this one.
# Everything else (the registry files, win.ini, the user's folders) is a copy of each test's
# own.
# Usage: wine-prefixes.sh WINE_RUN TEMPLATE TESTS_DIR TEST...
set -euo pipefail
wine_run=$1 template=$2 tests_dir=$3
shift 3

stop_server() {  # stop_server PREFIX: ends the prefix's server and programs, if any run
  WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 </dev/null || true
  WINEPREFIX=$1 wineserver -w >/dev/null 2>&1 </dev/null || true
}

# An earlier run's prefixes first: nothing may still run in them, and none may still share
# the template's files when it is updated.
if [ -d "$tests_dir" ]; then
  for old in "$tests_dir"/*/; do
    [ -f "$old/system.reg" ] && stop_server "${old%/}"
  done
  rm -rf "$tests_dir"
fi
mkdir -p "$tests_dir"

# A program run in the template boots it, or updates it for this Wine; its server then ends
# at once and writes the registry out.
AMBREL_WINE_LINGER=0 WINEPREFIX=$template "$wine_run" cmd /c exit 0 >/dev/null 2>&1 ||
  { echo "wine-prefixes: Wine could not boot the prefix $template" >&2; exit 1; }
stop_server "$template"
[ -f "$template/system.reg" ] || { echo "wine-prefixes: $template has no registry" >&2; exit 1; }

# Program files and data that Wine never writes to, found by their names.
shared='.*\.\(dll\|exe\|sys\|drv\|ocx\|cpl\|acm\|ax\|com\|ds\|tlb\|nls\|msstyles\)'
for test in "$@"; do
  prefix=$tests_dir/$test
  cp -a --link "$template" "$prefix"
  # Each file that is not a program file gets its own copy in place of the link.
  (cd "$template" && find . -type f ! -iregex "$shared" -print0) |
    while IFS= read -r -d '' file; do
      cp -p --remove-destination "$template/$file" "$prefix/$file"
    done
done
echo "wine-prefixes: $# prefixes made from $template"
