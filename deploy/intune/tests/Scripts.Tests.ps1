# The Intune scripts against the real ambrelctl.exe under Wine, on every exit path: each script
# runs in its own PowerShell process, as Intune runs it, through the wrappers that run.sh made
# in AMBREL_TEST_BIN (ambrelctl: the real program; ambrelctl-usage: the real program given an
# option it does not know; key-guard: takes every right on a key away, or all but reading, or
# gives them back).

BeforeAll {
    $bin = $env:AMBREL_TEST_BIN
    $ctl = Join-Path $bin 'ambrelctl'
    $usage = Join-Path $bin 'ambrelctl-usage'
    $guard = Join-Path $bin 'key-guard'
    $scripts = Split-Path $PSScriptRoot -Parent
    $detect = Join-Path $scripts 'Detect-AmbrelBlock.ps1'
    $remediate = Join-Path $scripts 'Remediate-AmbrelBlock.ps1'
    $options = 'Software\Microsoft\Office\16.0\Excel\Options'
    $privacy = @('Software\Policies\Microsoft\office\16.0\common\privacy',
                 'Software\Microsoft\Office\16.0\Common\Privacy')

    # Runs one script as Intune does, in a process of its own; its exit status and output lines.
    function Invoke-IntuneScript([string] $Script, [string[]] $Arguments) {
        $lines = @(& $env:AMBREL_PWSH -NoProfile -NonInteractive -File $Script @Arguments 2>&1 |
                   ForEach-Object { [string] $_ })
        [pscustomobject]@{ Code = $LASTEXITCODE; Lines = $lines }
    }
    # Runs the real ambrelctl.exe; its exit status.
    function Invoke-Ctl([string[]] $Arguments) {
        $null = & $ctl @Arguments 2>&1
        $LASTEXITCODE
    }
    function Set-KeyGuard([string] $Mode, [string] $Key) {
        $null = & $guard $Mode $Key 2>&1
        if ($LASTEXITCODE -ne 0) { throw "key_guard $Mode $Key exited $LASTEXITCODE" }
    }
}

AfterAll {
    foreach ($key in @($options) + $privacy) { $null = & $guard allow $key 2>&1 }
    $null = & $ctl unblock 2>&1
}

Describe 'Detect-AmbrelBlock.ps1' {
    It 'exits 0 with one line when the level is in force (ambrelctl 0): <level> after <setup>' -ForEach @(
        @{ setup = 'block deep'; level = 'deep'; line = 'Compliant: the deep block level is in force' }
        @{ setup = 'block standard'; level = 'standard'; line = 'Compliant: the standard block level is in force' }
        @{ setup = 'unblock'; level = 'none'; line = 'Compliant: no block is in force' }
    ) {
        Invoke-Ctl ($setup -split ' ') | Should -Be 0
        $run = Invoke-IntuneScript $detect @('-Level', $level, '-AmbrelCtl', $ctl)
        $run.Code | Should -Be 0
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -Be $line
    }

    It 'exits 1 with one line when the level is not in force (ambrelctl 1): <level> after <setup>' -ForEach @(
        @{ setup = 'unblock'; level = 'deep'; line = 'Not compliant: the deep block level is not in force' }
        @{ setup = 'unblock'; level = 'standard'; line = 'Not compliant: the standard block level is not in force' }
        @{ setup = 'block deep'; level = 'none'; line = 'Not compliant: a block is in force, and the level asked is none' }
    ) {
        Invoke-Ctl ($setup -split ' ') | Should -Be 0
        $run = Invoke-IntuneScript $detect @('-Level', $level, '-AmbrelCtl', $ctl)
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -Be $line
    }

    It 'fails with ambrelctl''s reason when it refuses the request (ambrelctl 2)' {
        & $usage check deep --quiet 2>&1 | Out-Null
        $LASTEXITCODE | Should -Be 2 -Because 'the wrapper must make the real program refuse'
        $run = Invoke-IntuneScript $detect @('-Level', 'deep', '-AmbrelCtl', $usage)
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -BeLike 'FAILED: ambrelctl refused the check (exit 2): ambrelctl: *--no-such-option*'
    }

    It 'fails with the value it could not read (ambrelctl 3)' {
        Invoke-Ctl @('block', 'deep') | Should -Be 0
        Set-KeyGuard deny $options
        try {
            $run = Invoke-IntuneScript $detect @('-Level', 'deep', '-AmbrelCtl', $ctl)
        } finally {
            Set-KeyGuard allow $options
        }
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -BeLike 'FAILED: ambrelctl could not read the registry (exit 3): *EnableCopilot*'
    }

    It 'fails naming the path when ambrelctl.exe is missing, the installed one by default' {
        $run = Invoke-IntuneScript $detect @('-Level', 'deep', '-AmbrelCtl', (Join-Path $TestDrive 'no\ambrelctl.exe'))
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -BeLike "FAILED: ambrelctl.exe not found at '*ambrelctl.exe'*"

        $env:LOCALAPPDATA = Join-Path $TestDrive 'AppData'
        try {
            $run = Invoke-IntuneScript $detect @()
        } finally {
            Remove-Item Env:LOCALAPPDATA
        }
        $run.Code | Should -Be 1
        $run.Lines[0] | Should -BeLike "FAILED: ambrelctl.exe not found at '*AppData*Programs?Corvane Ambrel?ambrelctl.exe'*"
    }

    It 'refuses a level that is not one' {
        $run = Invoke-IntuneScript $detect @('-Level', 'partial', '-AmbrelCtl', $ctl)
        $run.Code | Should -Not -Be 0
    }
}

Describe 'Remediate-AmbrelBlock.ps1' {
    It 'applies <level> with ambrelctl <command> and exits 0 (ambrelctl 0)' -ForEach @(
        @{ level = 'deep'; start = 'unblock'; command = 'block deep'; done = 'the deep block level is' }
        @{ level = 'standard'; start = 'block deep'; command = 'block standard'; done = 'the standard block level is' }
        @{ level = 'none'; start = 'block deep'; command = 'unblock'; done = 'no block is' }
    ) {
        Invoke-Ctl ($start -split ' ') | Should -Be 0
        $run = Invoke-IntuneScript $remediate @('-Level', $level, '-AmbrelCtl', $ctl)
        $run.Code | Should -Be 0
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -Be "Remediated: $done in force (ambrelctl $command); restart Excel"
        Invoke-Ctl @('check', $level, '--quiet') | Should -Be 0 -Because 'the level must be in force afterwards'
    }

    It 'is detected compliant after it ran, as Intune checks it' {
        Invoke-Ctl @('unblock') | Should -Be 0
        (Invoke-IntuneScript $detect @('-Level', 'deep', '-AmbrelCtl', $ctl)).Code | Should -Be 1
        (Invoke-IntuneScript $remediate @('-Level', 'deep', '-AmbrelCtl', $ctl)).Code | Should -Be 0
        (Invoke-IntuneScript $detect @('-Level', 'deep', '-AmbrelCtl', $ctl)).Code | Should -Be 0
    }

    It 'fails quoting ambrelctl when the level does not take (ambrelctl 1)' {
        # Both values that carry "content analysis blocked" are kept from the user: absent, in
        # keys the user may read but not change (keys that cannot be read are exit 3).
        Invoke-Ctl @('unblock') | Should -Be 0
        foreach ($key in $privacy) { Set-KeyGuard readonly $key }
        try {
            $null = & $ctl block deep 2>&1
            $LASTEXITCODE | Should -Be 1 -Because 'the real program must find the deep block not in force'
            $run = Invoke-IntuneScript $remediate @('-Level', 'deep', '-AmbrelCtl', $ctl)
        } finally {
            foreach ($key in $privacy) { Set-KeyGuard allow $key }
        }
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -BeLike 'FAILED: the deep block level is not in force after ambrelctl block deep: ambrelctl: *'
    }

    It 'fails with ambrelctl''s reason when it refuses the request (ambrelctl 2)' {
        $run = Invoke-IntuneScript $remediate @('-Level', 'deep', '-AmbrelCtl', $usage)
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -BeLike 'FAILED: ambrelctl refused block deep (exit 2): ambrelctl: *--no-such-option*'
    }

    It 'fails naming the path when ambrelctl.exe is missing' {
        $missing = Join-Path $TestDrive 'no\ambrelctl.exe'
        $run = Invoke-IntuneScript $remediate @('-Level', 'deep', '-AmbrelCtl', $missing)
        $run.Code | Should -Be 1
        $run.Lines | Should -HaveCount 1
        $run.Lines[0] | Should -BeLike "FAILED: ambrelctl.exe not found at '*'*"
    }
}
