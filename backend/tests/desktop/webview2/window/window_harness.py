"""What the WebView2 window tests share: a folder with the program over the loader's test
double, starting it with a page script and the double's answers, its log, and the window as the
X display sees it."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import time

ORIGIN = "http://ambrel.localhost"
PAGE = ORIGIN + "/index.html"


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


def wait_for_earlier_sessions(prefix, seconds=60):
    """Waits until no desktop of an earlier session runs in `prefix`. Wine closes a desktop a
    second after its last program ends; until then every program that starts joins it and gets
    its display driver. One made by a program without a display (the start-up tests run so)
    has Wine's null driver, on which no window can be made: the window would fail with
    "Success (0x00000000)". The test's display must be the one its session starts on."""
    if not wait_for(lambda: not desktop_processes(prefix), seconds):
        raise SystemExit(f"a desktop of an earlier session still runs in {prefix} after "
                         f"{seconds} s: processes {desktop_processes(prefix)}")


def prefix_of(env=None):
    """The Wine prefix wine-run.sh uses, as the test names it in WINEPREFIX."""
    prefix = (env or {}).get("WINEPREFIX") or os.environ.get("WINEPREFIX")
    if not prefix:
        raise SystemExit("WINEPREFIX is not set: the window tests are given the build's prefix")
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
        self.process = subprocess.Popen(
            [wine_run, session_helper, "desktop", windows_path(self.release_file)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
            env=dict(os.environ, **(env or {})))
        self.said = self.process.stdout.readline().strip()
        said = self.said.split()
        self.work_area = [int(v) for v in said[1:]] if said[:1] == ["work-area"] else None

    def release(self):
        self.release_file.touch()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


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
    `answers` (AMBREL_FAKE_WEBVIEW2_ANSWERS)."""

    def __init__(self, wine_run, folder, work, name, steps, answers="", env=None):
        script = work / f"{name}.steps"
        self.log = work / f"{name}.log"
        script.write_text("\n".join(steps) + "\n", encoding="utf-8")
        self.log.unlink(missing_ok=True)
        environment = dict(os.environ, AMBREL_FAKE_WEBVIEW2_LOG=str(self.log),
                           AMBREL_FAKE_WEBVIEW2_SCRIPT=str(script),
                           AMBREL_FAKE_WEBVIEW2_ANSWERS=answers, **(env or {}))
        self.started = time.monotonic()
        self.process = subprocess.Popen([wine_run, str(folder / "ambrel.exe")],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=environment)
        self.stderr = ""
        self.seconds = None

    def lines(self):
        return log_lines(self.log)

    def logged(self, pattern):
        return any(re.match(pattern, line) for line in self.lines())

    def finish(self, seconds):
        """Waits for the program to end (killing it after `seconds`); returns its status."""
        try:
            self.stderr = self.process.communicate(timeout=seconds)[1]
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.stderr = self.process.communicate()[1]
        self.seconds = time.monotonic() - self.started
        return self.process.returncode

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
