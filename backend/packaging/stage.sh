#!/usr/bin/env bash
# Fills a folder with what the MSI installs: the stripped programs, the WebView2 loader, the
# README and the licence notices.
#   stage.sh STAGE AMBREL_EXE AMBRELCTL_EXE WEBVIEW2_LOADER_DLL
# strip writes the time it runs into the PE header unless SOURCE_DATE_EPOCH says otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 4 ]; then
  echo "usage: stage.sh STAGE AMBREL_EXE AMBRELCTL_EXE WEBVIEW2_LOADER_DLL" >&2
  exit 2
fi
stage=$1
SOURCE_DATE_EPOCH=$("$here/source-date-epoch.sh")
export SOURCE_DATE_EPOCH
rm -rf "$stage"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/ambrel.exe" "$2"
x86_64-w64-mingw32-strip -o "$stage/ambrelctl.exe" "$3"
cp "$4" "$stage/WebView2Loader.dll"
cp "$here/README.txt" "$stage/README.txt"
python3 "$here/release_files.py" notices "$stage/THIRD-PARTY-NOTICES.txt"
