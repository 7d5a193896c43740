<#
.SYNOPSIS
    Intune Remediations remediation script: applies the Corvane Ambrel block level for the
    signed-in user.

.DESCRIPTION
    Runs "ambrelctl.exe block LEVEL" (for the level none: "ambrelctl.exe unblock") and exits 0
    when ambrelctl says the level is in force afterwards, 1 otherwise. It writes one line, which
    the Intune console shows as the remediation output. Excel picks the change up when it is
    next started.

    ambrelctl's own exits: 0 in force, 1 not in force (part of the change was refused; its
    first refusal is quoted), 2 refused before anything was written (a usage error, or a
    service account such as SYSTEM), 3 the registry could not be read. A 2, a 3, any other exit,
    a missing ambrelctl.exe, one that cannot be started (blocked by AppLocker or Application
    Control, damaged, not a program) and any error of the script itself are failures: the
    script exits 1 and its line begins with "FAILED:" and says why.

    Runs on Windows PowerShell 5.1. Assign it with "Run this script using the logged-on
    credentials" set to Yes, with the same level as the detection script.

.PARAMETER Level
    The block level to apply: deep, standard or none. Intune passes no arguments, so change the
    default below before uploading the script.

.PARAMETER AmbrelCtl
    The path of ambrelctl.exe; by default the one the MSI installs for the user.
#>
[CmdletBinding()]
param(
    [ValidateSet('deep', 'standard', 'none')]
    [string] $Level = 'deep',

    [string] $AmbrelCtl = (Join-Path $env:LOCALAPPDATA 'Programs\Corvane Ambrel\ambrelctl.exe')
)

Set-StrictMode -Version 2.0
# Every error stops the script at once and reaches the one catch below, so that no path ends
# without its line: a remediation that ended silently with 0 would read as done.
$ErrorActionPreference = 'Stop'

# One line of text, however many the message had.
function Get-OneLine([string] $Text) {
    return ($Text -replace '\s*[\r\n]+\s*', ' ').Trim()
}

# The first line ambrelctl wrote, its error stream first, for the one line of output.
function Get-FirstLine($Run) {
    foreach ($text in @($Run.Error, $Run.Output)) {
        foreach ($line in ($text -split '\r?\n')) {
            if ($line.Trim().Length -gt 0) { return $line.Trim() }
        }
    }
    return 'no message'
}

# Runs ambrelctl with `Arguments` (plain words) and waits for it: its exit status and its two
# streams, read as UTF-8; or, for a program that cannot be started (blocked by AppLocker or
# Application Control, damaged, not a program), no status and the system's reason. It is
# started directly, never through the shell, which would open a file that is not a program.
function Invoke-AmbrelCtl([string] $Path, [string[]] $Arguments) {
    $start = New-Object System.Diagnostics.ProcessStartInfo
    $start.FileName = $Path
    $start.Arguments = $Arguments -join ' '
    $start.UseShellExecute = $false
    $start.CreateNoWindow = $true
    $start.RedirectStandardInput = $true
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.StandardOutputEncoding = [System.Text.Encoding]::UTF8
    $start.StandardErrorEncoding = [System.Text.Encoding]::UTF8
    $process = New-Object System.Diagnostics.Process
    $process.StartInfo = $start
    try {
        $null = $process.Start()
    } catch {
        $reason = $_.Exception
        if ($null -ne $reason.InnerException) { $reason = $reason.InnerException }
        return [pscustomobject]@{ Code = $null; Output = ''; Error = (Get-OneLine $reason.Message) }
    }
    try {
        $process.StandardInput.Close()
        # Both streams are read at once, so that neither fills while the other is waited on.
        $output = $process.StandardOutput.ReadToEndAsync()
        $errors = $process.StandardError.ReadToEndAsync()
        $process.WaitForExit()
        return [pscustomobject]@{
            Code = $process.ExitCode
            Output = $output.GetAwaiter().GetResult()
            Error = $errors.GetAwaiter().GetResult()
        }
    } finally {
        $process.Dispose()
    }
}

try {
    if (Test-Path -LiteralPath $AmbrelCtl -PathType Container) {
        Write-Output "FAILED: ambrelctl.exe at '$AmbrelCtl' is a folder, not a program; install Corvane Ambrel for this user or pass -AmbrelCtl"
        exit 1
    }
    if (-not (Test-Path -LiteralPath $AmbrelCtl -PathType Leaf)) {
        Write-Output "FAILED: ambrelctl.exe not found at '$AmbrelCtl'; install Corvane Ambrel for this user or pass -AmbrelCtl"
        exit 1
    }
    if ($Level -eq 'none') {
        $arguments = @('unblock')
        $done = 'Remediated: no block is in force'
        $notDone = 'FAILED: a block is still in force'
    } else {
        $arguments = @('block', $Level)
        $done = "Remediated: the $Level block level is in force"
        $notDone = "FAILED: the $Level block level is not in force"
    }
    $asked = $arguments -join ' '

    $run = Invoke-AmbrelCtl $AmbrelCtl $arguments
    $code = $run.Code
    if ($null -eq $code) {
        Write-Output "FAILED: ambrelctl.exe at '$AmbrelCtl' could not be started: $($run.Error)"
        exit 1
    }
    switch ($code) {
        0 { Write-Output "$done (ambrelctl $asked); restart Excel"; exit 0 }
        1 { Write-Output "$notDone after ambrelctl $asked`: $(Get-FirstLine $run)"; exit 1 }
        2 { Write-Output "FAILED: ambrelctl refused $asked (exit 2): $(Get-FirstLine $run)"; exit 1 }
        3 { Write-Output "FAILED: ambrelctl could not read the registry (exit 3): $(Get-FirstLine $run)"; exit 1 }
        default { Write-Output "FAILED: ambrelctl $asked ended with exit $code`: $(Get-FirstLine $run)"; exit 1 }
    }
} catch {
    Write-Output "FAILED: the remediation script stopped on an error: $(Get-OneLine $_.Exception.Message)"
    exit 1
}
# Never reached: every path above ends with its own line and exit.
Write-Output 'FAILED: the remediation ended without a verdict'
exit 1
