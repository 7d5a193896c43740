"""What the WebView2 window tests share: a folder with the program over the loader's test
double, starting it with a page script and the double's answers, its log, and the window as the
X display sees it."""
import atexit
import json
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import time

ORIGIN = "http://ambrel.localhost"
PAGE = ORIGIN + "/index.html"


# --- what the harness starts, and the test's own bound ------------------------------------------
# Every process the harness starts leads a process group of its own, which it ends when the test
# ends however it ends (a failed check, an exception, its bound): a Wine program left running
# would hold the test's output pipe, and the test would end only at ctest's timeout, with no
# word of why.
_started = []
_last_run = [None]
# Well under ctest's timeout of 600 s for these tests; a test that takes longer calls bound().
DEFAULT_BOUND = 540


def popen(args, **kwargs):
    """subprocess.Popen in a process group of its own, ended with the test."""
    process = subprocess.Popen(args, start_new_session=True, **kwargs)
    _started.append(process)
    return process


def end_group(process):
    """Ends `process` and every process of its group (Wine's programs started from it)."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def read_left(process, seconds=5):
    """What `process` wrote on its pipes and nobody read yet, for `seconds` at most; then closes
    them, even if a process outside its group still holds their other ends."""
    streams = [s for s in (process.stdout, process.stderr) if s is not None and not s.closed]
    text = {id(s): "" for s in streams}
    deadline = time.monotonic() + seconds
    open_ = list(streams)
    while open_ and time.monotonic() < deadline:
        ready, _, _ = select.select(open_, [], [], max(0.0, deadline - time.monotonic()))
        for stream in ready:
            chunk = os.read(stream.fileno(), 65536)
            if chunk:
                text[id(stream)] += chunk.decode("utf-8", "replace")
            else:
                open_.remove(stream)
    for stream in streams:
        stream.close()
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        pass
    return [text.get(id(s), "") if s is not None else "" for s in (process.stdout, process.stderr)]


def finish_process(process, seconds):
    """Waits for `process` to end, ending its group after `seconds`; returns (status, standard
    output, standard error). Never waits on a pipe that a process outside the group holds."""
    try:
        out, err = process.communicate(timeout=seconds)
        return process.returncode, out or "", err or ""
    except subprocess.TimeoutExpired:
        end_group(process)
        out, err = read_left(process)
        return process.returncode, out, err


def _end_all():
    for process in _started:
        if process.poll() is None:
            end_group(process)
    for process in _started:
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass


def _out_of_time(signum, frame):
    # The test's own line, not the library's it was waiting in.
    script = os.path.realpath(sys.argv[0])
    where = frame
    while where is not None and os.path.realpath(where.f_code.co_filename) != script:
        where = where.f_back
    where = where or frame
    print(f"FAIL - the test ends within its own bound of {_bound[0]} s: it was still running at "
          f"{os.path.basename(where.f_code.co_filename)}:{where.f_lineno}", flush=True)
    run = _last_run[0]
    if run is not None:
        if run.process.poll() is None:
            end_group(run.process)
        run.stderr = run.read_stderr()
        print("--- the program's last output (standard error) ---\n" + (run.stderr or "") +
              "\n--- the double's last log lines ---\n" + "\n".join(run.lines()[-15:]), flush=True)
    _end_all()
    os._exit(1)


_bound = [DEFAULT_BOUND]


def bound(seconds):
    """The test ends, failing with what it was doing, after `seconds` in all."""
    _bound[0] = seconds
    signal.alarm(seconds)


atexit.register(_end_all)
signal.signal(signal.SIGALRM, _out_of_time)
signal.alarm(DEFAULT_BOUND)


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, condition, detail=""):
        print(("ok   - " if condition else "FAIL - ") + name + ("" if condition else f": {detail}"))
        if not condition:
            self.failures.append(name)
        return condition

    def exit(self):
        print(f"{len(self.failures)} failure(s)" if self.failures else "all checks passed")
        raise SystemExit(1 if self.failures else 0)


def windows_path(path):
    """`path` as Wine's Z: drive shows it to the programs."""
    return "Z:" + str(path).replace("/", "\\")


def desktop_processes(prefix):
    """The Linux ids of Wine's desktop processes (explorer.exe /desktop) of `prefix`."""
    wanted = os.path.realpath(prefix)
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes()
            if b"explorer.exe" not in command.lower() or b"/desktop" not in command:
                continue
            environment = (entry / "environ").read_bytes().split(b"\0")
        except OSError:  # ended meanwhile, or not ours to read
            continue
        for variable in environment:
            if variable.startswith(b"WINEPREFIX=") and \
                    os.path.realpath(variable[len(b"WINEPREFIX="):].decode()) == wanted:
                found.append(int(entry.name))
    return found


def wait_for_earlier_sessions(prefix, seconds=120):
    """Waits until no desktop of an earlier session runs in `prefix`. Wine closes a desktop a
    second after its last program ends; until then every program that starts joins it and gets
    its display driver. One made by a program without a display (the start-up tests run so)
    has Wine's null driver, on which no window can be made: the window would fail with
    "Success (0x00000000)". The test's display must be the one its session starts on.
    Each test has a prefix of its own, so a desktop still there after `seconds` (a loaded
    machine, a program of the test's own that never ended) is a leftover: it is ended, not
    failed on."""
    if wait_for(lambda: not desktop_processes(prefix), seconds):
        return
    left = desktop_processes(prefix)
    print(f"note: a desktop of an earlier session still ran in {prefix} after {seconds} s "
          f"(processes {left}); ended", flush=True)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    wait_for(lambda: not desktop_processes(prefix), 30)


def prefix_of(env=None):
    """The Wine prefix wine-run.sh uses, as the test names it in WINEPREFIX."""
    prefix = (env or {}).get("WINEPREFIX") or os.environ.get("WINEPREFIX")
    if not prefix:
        raise SystemExit("WINEPREFIX is not set: each window test is given a prefix of its own")
    return prefix


class Desktop:
    """The prefix's desktop up on this display before the program's first window, kept up until
    `release()`. A desktop of an earlier session is waited out first. Wine starts the desktop
    with a session's first window and waits ten seconds for it; a window that then makes the
    desktop itself breaks every later window of the session ("Class does not exist"), so the
    desktop's own process is waited for first (session_helper.cpp). `said` is the helper's
    answer: "work-area ..." (kept in `work_area`), or what went wrong."""

    def __init__(self, wine_run, session_helper, work, name="desktop", env=None):
        wait_for_earlier_sessions(prefix_of(env))
        self.release_file = work / f"{name}-release"
        self.release_file.unlink(missing_ok=True)
        self.prefix = prefix_of(env)
        self.process = popen(
            [wine_run, session_helper, "desktop", windows_path(self.release_file)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, env=dict(os.environ, **(env or {})))
        self.said = self.process.stdout.readline().strip()
        said = self.said.split()
        self.work_area = [int(v) for v in said[1:]] if said[:1] == ["work-area"] else None

    def release(self):
        """Lets the desktop go, and waits until it has gone: the next test's session must not
        meet it. What is still there after a minute is ended."""
        self.release_file.touch()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            end_group(self.process)
            self.process.wait()
        if not wait_for(lambda: not desktop_processes(self.prefix), 60):
            for pid in desktop_processes(self.prefix):
                try:
                    os.kill(pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass


def envelope(id_, command, args=None):
    message = json.dumps({"command": command, "json": {} if args is None else args},
                         separators=(",", ":"))
    return json.dumps({"id": id_, "message": message}, separators=(",", ":"))


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def log_lines(log):
    return log.read_text(encoding="utf-8", errors="replace").splitlines() if log.exists() else []


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def program_folder(work, ambrel_exe, fake_dll):
    """A folder holding the program and the test double of the loader."""
    folder = work / "program"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    shutil.copy(ambrel_exe, folder / "ambrel.exe")
    shutil.copy(fake_dll, folder / "WebView2Loader.dll")
    return folder


class Run:
    """One run of ambrel.exe from `folder` with the page script `steps` and the double's
    `answers` (AMBREL_FAKE_WEBVIEW2_ANSWERS); `launcher`, the Windows program (and its
    arguments) that starts it, if not Wine itself."""

    def __init__(self, wine_run, folder, work, name, steps, answers="", env=None, launcher=None):
        script = work / f"{name}.steps"
        self.log = work / f"{name}.log"
        script.write_text("\n".join(steps) + "\n", encoding="utf-8")
        self.log.unlink(missing_ok=True)
        environment = dict(os.environ, AMBREL_FAKE_WEBVIEW2_LOG=str(self.log),
                           AMBREL_FAKE_WEBVIEW2_SCRIPT=str(script),
                           AMBREL_FAKE_WEBVIEW2_ANSWERS=answers, **(env or {}))
        # Standard error into a file: readable whenever the test needs it, and no pipe for a
        # process that outlives the program to hold.
        self.stderr_file = work / f"{name}.stderr"
        self.started = time.monotonic()
        with open(self.stderr_file, "wb") as errors:
            self.process = popen([wine_run, *(launcher or []), str(folder / "ambrel.exe")],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=errors, env=environment)
        self.stderr = ""
        self.seconds = None
        _last_run[0] = self

    def lines(self):
        return log_lines(self.log)

    def logged(self, pattern):
        return any(re.match(pattern, line) for line in self.lines())

    def finish(self, seconds):
        """Waits for the program to end (ending it and what it started after `seconds`); returns
        its status."""
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            end_group(self.process)
            self.process.wait()
        self.seconds = time.monotonic() - self.started
        self.stderr = self.read_stderr()
        return self.process.returncode

    def read_stderr(self):
        try:
            return self.stderr_file.read_bytes().decode("utf-8", "replace").replace("\r\n", "\n")
        except OSError:
            return ""

    def trouble(self):
        """The double's complaints: calls it did not expect, wrong threads, errors."""
        return [l for l in self.lines() if re.match(r"(unexpected|wrong-thread|error|step-timeout) ", l)]


def the_window():
    """The id of the program's window on the display, when it is mapped."""
    ids = x("xdotool", "search", "--onlyvisible", "--name", "^Corvane Ambrel$").split()
    return ids[0] if len(ids) == 1 else None


def inner_geometry(window):
    info = x("xwininfo", "-id", window)
    return tuple(int(re.search(rf"{k}:\s+(-?\d+)", info).group(1))
                 for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def steady_geometry(window, seconds=10):
    last = [None]

    def steady():
        now = inner_geometry(window)
        same = now == last[0]
        last[0] = now
        return same

    wait_for(steady, seconds)
    return last[0]


def pixel(window, x_, y_):
    """The colour of one pixel of `window` as "#rrggbb" (ImageMagick's import)."""
    out = subprocess.run(["import", "-window", window, "-crop", f"1x1+{x_}+{y_}", "-depth", "8",
                          "txt:-"],
                         capture_output=True, text=True).stdout
    m = re.search(r"#([0-9A-Fa-f]{6})\b", out)
    return "#" + m.group(1).lower() if m else out
