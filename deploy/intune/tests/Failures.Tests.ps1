# The Intune scripts where ambrelctl gives no verdict of its own: a program that cannot be
# started, an error of the script itself, and stand-ins that play ambrelctl's answers (a busy
# store, an exit it does not have). Every such path ends 1 with one line that begins with
# "FAILED:" and says why; a script that ran off its end would end 0, which Intune reads as
# compliant. Each script runs in its own PowerShell process, as Intune runs it; no Wine needed.

BeforeAll {
    $scripts = Split-Path $PSScriptRoot -Parent
    $detect = Join-Path $scripts 'Detect-AmbrelBlock.ps1'
    $remediate = Join-Path $scripts 'Remediate-AmbrelBlock.ps1'
    $busy = 'Another Corvane Ambrel operation is still running. Try again.'

    # Runs one script in a process of its own; `Before` is PowerShell run first in that
    # process (to make a command the script calls fail). Its exit status and output lines.
    function Invoke-IntuneScript([string] $Script, [string[]] $Arguments, [string] $Before = '') {
        if ($Before -eq '') {
            $lines = @(& $env:AMBREL_PWSH -NoProfile -NonInteractive -File $Script @Arguments 2>&1 |
                       ForEach-Object { [string] $_ })
        } else {
            # Parameter names as they are, values quoted.
            $quoted = ($Arguments | ForEach-Object {
                if ($_ -like '-*') { $_ } else { "'" + ($_ -replace "'", "''") + "'" } }) -join ' '
            $command = "$Before; & '$Script' $quoted; exit `$LASTEXITCODE"
            $lines = @(& $env:AMBREL_PWSH -NoProfile -NonInteractive -Command $command 2>&1 |
                       ForEach-Object { [string] $_ })
        }
        [pscustomobject]@{ Code = $LASTEXITCODE; Lines = $lines }
    }

    # A stand-in for ambrelctl: a shell script that writes `Out` and `Err` and exits `Code`.
    function New-StandIn([string] $Name, [string] $Out, [string] $Err, [int] $Code) {
        $path = Join-Path $TestDrive $Name
        $text = "#!/bin/sh`nprintf '%s\n' '$Out'`nprintf '%s\n' '$Err' >&2`nexit $Code`n"
        [System.IO.File]::WriteAllText($path, $text)
        chmod 755 $path
        $path
    }

    # Files that are not a program that can start.
    $garbage = [byte[]] (@(0x4D, 0x5A, 0x90, 0x00) + [System.Text.Encoding]::ASCII.GetBytes('garbage'))
    $notProgram = Join-Path $TestDrive 'not-a-program.exe'
    [System.IO.File]::WriteAllBytes($notProgram, $garbage)
    chmod 755 $notProgram
    $noExecute = Join-Path $TestDrive 'no-execute.exe'
    [System.IO.File]::WriteAllBytes($noExecute, $garbage)
    chmod 644 $noExecute
    $folder = Join-Path $TestDrive 'folder\ambrelctl.exe'
    $null = New-Item -ItemType Directory -Path $folder
}

Describe '<name>' -ForEach @(
    @{ name = 'Detect-AmbrelBlock.ps1'; stopped = 'detection' }
    @{ name = 'Remediate-AmbrelBlock.ps1'; stopped = 'remediation' }
) {
    BeforeAll {
        $script = Join-Path (Split-Path $PSScriptRoot -Parent) $name
    }

    It 'fails with one line when ambrelctl.exe <what>' -ForEach @(
        @{ what = 'is not a program'; program = 'notProgram'; line = "FAILED: ambrelctl.exe at '*not-a-program.exe' could not be started: *" }
        @{ what = 'may not be executed'; program = 'noExecute'; line = "FAILED: ambrelctl.exe at '*no-execute.exe' could not be started: *" }
        @{ what = 'is a folder'; program = 'folder'; line = "FAILED: ambrelctl.exe at '*ambrelctl.exe' is a folder, not a program;*" }
    ) {
        $path = Get-Variable -Name $program -ValueOnly
        $run = Invoke-IntuneScript $script @('-Level', 'deep', '-AmbrelCtl', $path)
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -BeLike $line
    }

    It 'fails with one line when <what> throws' -ForEach @(
        @{ what = 'a command before ambrelctl runs'; before = 'function global:Test-Path { throw "injected failure" }' }
        @{ what = 'starting ambrelctl'; before = 'function global:New-Object { throw "injected failure" }' }
        # The first line the script writes fails; the line of its failure is written after it.
        @{ what = 'writing the verdict'; before = '$global:thrown = $false; function global:Write-Output { if (-not $global:thrown) { $global:thrown = $true; throw "injected failure" }; Microsoft.PowerShell.Utility\Write-Output @args }' }
    ) {
        $ok = New-StandIn 'in-force' '' '' 0
        $run = Invoke-IntuneScript $script @('-Level', 'deep', '-AmbrelCtl', $ok) $before
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -Be "FAILED: the $stopped script stopped on an error: injected failure"
    }

    It 'says the store was busy, quoting ambrelctl''s first error line, when it ends 3' {
        $standIn = New-StandIn 'busy-3' 'a line on standard output' $busy 3
        $run = Invoke-IntuneScript $script @('-Level', 'deep', '-AmbrelCtl', $standIn)
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -Be "FAILED: ambrelctl could not read the registry (exit 3): $busy"
    }

    It 'fails naming an exit ambrelctl does not have, and its line' {
        $standIn = New-StandIn 'exit-9' '' 'ambrelctl: something unforeseen' 9
        $run = Invoke-IntuneScript $script @('-Level', 'deep', '-AmbrelCtl', $standIn)
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -BeLike 'FAILED: ambrelctl*ended with exit 9: ambrelctl: something unforeseen'
    }
}

Describe 'Remediate-AmbrelBlock.ps1, a change that waited out the store' {
    It 'says the store was busy when ambrelctl ends 1, quoting its first error line' {
        $standIn = New-StandIn 'busy-1' 'a line on standard output' $busy 1
        $run = Invoke-IntuneScript $remediate @('-Level', 'deep', '-AmbrelCtl', $standIn)
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -Be "FAILED: the deep block level is not in force after ambrelctl block deep: $busy"
    }
}

Describe 'the level none' {
    It '<name> says no block, not a level named none' -ForEach @(
        @{ name = 'Detect-AmbrelBlock.ps1'; code = 0; line = 'Compliant: no block is in force' }
        @{ name = 'Detect-AmbrelBlock.ps1'; code = 1; line = 'Not compliant: a block is in force, and the level asked is none' }
        @{ name = 'Remediate-AmbrelBlock.ps1'; code = 0; line = 'Remediated: no block is in force (ambrelctl unblock); restart Excel' }
        @{ name = 'Remediate-AmbrelBlock.ps1'; code = 1; line = 'FAILED: a block is still in force after ambrelctl unblock: ambrelctl: refused' }
    ) {
        $standIn = New-StandIn "exit-$code" '' 'ambrelctl: refused' $code
        $run = Invoke-IntuneScript (Join-Path (Split-Path $PSScriptRoot -Parent) $name) @('-Level', 'none', '-AmbrelCtl', $standIn)
        $run.Code | Should -Be $code
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -Be $line
    }
}
