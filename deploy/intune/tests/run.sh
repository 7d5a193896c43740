#!/usr/bin/env bash
# Runs the Intune scripts' tests with Pester under PowerShell 7: their syntax against Windows
# PowerShell 5.1 (Syntax.Tests.ps1); the paths where ambrelctl gives no verdict, with programs
# that cannot start and stand-ins (Failures.Tests.ps1); and, given the Windows build, the
# scripts against the real ambrelctl.exe under Wine (Scripts.Tests.ps1), in a Wine prefix of
# their own whose server is stopped at the end.
# Usage: run.sh syntax
#        run.sh failures
#        run.sh wine WINE_RUN AMBRELCTL_EXE KEY_GUARD_EXE WORK_DIR
# PowerShell and Pester are installed by scripts/install-deps.sh, at the versions that
# scripts/powershell-tools/powershell-tools.csproj pins.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
project=$repo/scripts/powershell-tools/powershell-tools.csproj
version_of() { sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" "$project"; }
pwsh=${XDG_CACHE_HOME:-$HOME/.cache}/corvane-ambrel/powershell-$(version_of PowerShellVersion)/pwsh
pester=${NUGET_PACKAGES:-$HOME/.nuget/packages}/pester/$(version_of PesterVersion)/tools/Pester.psd1
for needed in "$pwsh" "$pester"; do
  [ -e "$needed" ] || { echo "run.sh: $needed is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

mode=${1:?usage: run.sh syntax | run.sh failures | run.sh wine WINE_RUN AMBRELCTL_EXE KEY_GUARD_EXE WORK_DIR}
case $mode in
  syntax) suite=$here/Syntax.Tests.ps1 ;;
  failures) suite=$here/Failures.Tests.ps1 ;;
  wine)
    suite=$here/Scripts.Tests.ps1
    wine_run=$2 ctl=$3 guard=$4 work=$5
    rm -rf "$work/bin" && mkdir -p "$work/bin"
    export WINEPREFIX=$work/wineprefix
    stop_server() { wineserver -k >/dev/null 2>&1 </dev/null || true; wineserver -w >/dev/null 2>&1 </dev/null || true; }
    trap stop_server EXIT
    # The wrappers stand where ambrelctl.exe stands on Windows; each runs a real program
    # under Wine. The usage one gives ambrelctl.exe an option it does not know, so that the real
    # program takes its exit 2.
    printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine_run" "$ctl" >"$work/bin/ambrelctl"
    printf '#!/bin/sh\nexec "%s" "%s" --no-such-option "$@"\n' "$wine_run" "$ctl" >"$work/bin/ambrelctl-usage"
    printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine_run" "$guard" >"$work/bin/key-guard"
    chmod +x "$work/bin/"*
    export AMBREL_TEST_BIN=$work/bin
    ;;
  *) echo "run.sh: unknown mode '$mode' (syntax, failures or wine)" >&2; exit 2 ;;
esac

export AMBREL_PWSH=$pwsh
"$pwsh" -NoProfile -NonInteractive -Command "
  \$ErrorActionPreference = 'Stop'
  \$PSStyle.OutputRendering = 'PlainText'
  Import-Module '$pester'
  \$config = New-PesterConfiguration
  \$config.Run.Path = '$suite'
  \$config.Run.Exit = \$true
  \$config.Output.Verbosity = 'Detailed'
  Invoke-Pester -Configuration \$config
"
