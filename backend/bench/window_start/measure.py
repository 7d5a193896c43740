#!/usr/bin/env python3
"""ambrel.exe's window on the screen against a bare Win32 window's, under Wine on Xvfb.

Usage: backend/bench/window_start/measure.py BUILD_WIN_DIR [RUNS]
       (BUILD_WIN_DIR: a Windows build with the window, e.g. build-win; RUNS: 15 by default)
AMBREL=PATH measures another ambrel.exe (an older build, say) against the same floor.

Each run starts one program through the build's Wine runner and times it from the start to
the X server's MapNotify of its top-level window, titled "Corvane Ambrel", as the X server
sees it: no window manager, the map is the program's own. ambrel.exe runs over the loader's
test double, whose first answer (the environment) is held, so the time is the program's own
start up to its window and none of the web view's. The floor, bare_window.exe, registers a
class, makes a window of the same style, size and title, shows it and runs its message loop.
The two alternate, each run on a server and desktop already up (as on a logged-in desktop), in
a prefix of the benchmark's own; the figure that matters is the ratio of the medians.
"""
import ctypes
import os
import pathlib
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TITLE = b"Corvane Ambrel"
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY = 1 << 19

build = pathlib.Path(sys.argv[1]).resolve()
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15


def found(name):
    paths = sorted(build.rglob(name))
    if not paths:
        raise SystemExit(f"measure.py: no {name} in {build}: build the win preset with the window")
    return paths[0]


wine_run = build / "wine-run.sh"
ambrel = pathlib.Path(os.environ.get("AMBREL") or build / "ambrel.exe")
double = build / "tests/desktop/webview2/fake_loader/WebView2Loader.dll"
bare = found("bare_window.exe")
helper = found("session_helper.exe")
for needed in (wine_run, ambrel, double):
    if not needed.exists():
        raise SystemExit(f"measure.py: {needed} is missing: build the win preset with the window")


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


def own_display():
    """An Xvfb of the benchmark's own; its display number, once it takes connections."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("measure.py: Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


class Watcher:
    """The X server's maps of top-level windows, as they come."""

    def __init__(self, display):
        self.x = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(ctypes.c_char_p)]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise SystemExit(f"measure.py: cannot open the display {display}")
        self.x.XSelectInput(self.display, self.x.XDefaultRootWindow(self.display),
                            SUBSTRUCTURE_NOTIFY)
        self.x.XFlush(self.display)
        self.fd = self.x.XConnectionNumber(self.display)

    def drain(self):
        event = XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))

    def wait_for_map(self, seconds):
        """The time of the next map of a window titled TITLE, or None after `seconds`."""
        deadline = time.monotonic() + seconds
        event = XEvent()
        while time.monotonic() < deadline:
            if not self.x.XPending(self.display):
                select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
                continue
            self.x.XNextEvent(self.display, ctypes.byref(event))
            if event.type != MAP_NOTIFY:
                continue
            at = time.monotonic()
            name = ctypes.c_char_p()
            if self.x.XFetchName(self.display, event.xmap.window, ctypes.byref(name)) and \
                    name.value == TITLE:
                return at
        return None


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


server, display = own_display()
work = pathlib.Path(tempfile.mkdtemp(prefix="ambrel-window-start."))
env = dict(os.environ, DISPLAY=display, WINEPREFIX=str(work / "prefix"))
release = work / "desktop-release"
desktop = None
try:
    folder = work / "program"
    folder.mkdir()
    shutil.copy(ambrel, folder / "ambrel.exe")
    shutil.copy(double, folder / "WebView2Loader.dll")
    (work / "page.steps").write_text("")
    ambrel_env = dict(env, AMBREL_FAKE_WEBVIEW2_ANSWERS="environment=never",
                      AMBREL_FAKE_WEBVIEW2_SCRIPT=str(work / "page.steps"),
                      AMBREL_FAKE_WEBVIEW2_LOG=str(work / "double.log"))
    # The prefix booted and its server kept up for the whole benchmark, and the desktop up on
    # the display: every run then starts as a program does on a logged-in desktop.
    subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([str(wine_run), "cmd", "/c", "exit 0"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop = subprocess.Popen([str(wine_run), str(helper), "desktop", windows_path(release)],
                               env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    said = desktop.stdout.readline().strip()
    if not said.startswith("work-area"):
        raise SystemExit(f"measure.py: the desktop did not come up: {said!r}")
    watcher = Watcher(display)

    def one_run(program, program_env):
        watcher.drain()
        started = time.monotonic()
        process = subprocess.Popen([str(wine_run), str(program)], env=program_env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        mapped = watcher.wait_for_map(30)
        process.send_signal(signal.SIGKILL)
        process.wait()
        time.sleep(0.5)  # the server and the desktop done with the ended process
        if mapped is None:
            raise SystemExit(f"measure.py: {program.name} showed no window within 30 s")
        return (mapped - started) * 1000

    programs = {"bare": (bare, env), "ambrel": (folder / "ambrel.exe", ambrel_env)}
    # A new prefix's services go on starting for some seconds after its first program, and
    # each start is about twice as slow meanwhile: they are let finish, and the first starts
    # are not counted.
    time.sleep(15)
    for _ in range(3):
        for name, (program, program_env) in programs.items():
            one_run(program, program_env)
    times = {name: [] for name in programs}
    for round_ in range(runs):
        order = list(programs) if round_ % 2 == 0 else list(reversed(programs))
        for name in order:
            times[name].append(one_run(*programs[name]))
    for name, values in times.items():
        print(f"{name:7s} window mapped: median {statistics.median(values):.0f} ms, "
              f"{min(values):.0f}-{max(values):.0f} ms over {len(values)} runs: "
              + " ".join(f"{v:.0f}" for v in values))
    ratio = statistics.median(times["ambrel"]) / statistics.median(times["bare"])
    # Each round's two runs meet the same load: the ratio within a round is the steadier figure.
    rounds = statistics.median(a / b for a, b in zip(times["ambrel"], times["bare"]))
    print(f"window ratio ambrel/bare: {ratio:.2f} (of the medians); {rounds:.2f} (median of the "
          f"rounds' ratios)")
    print("load: " + " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3]))
finally:
    release.touch()
    if desktop is not None:
        try:
            desktop.wait(timeout=30)
        except subprocess.TimeoutExpired:
            desktop.kill()
    subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server.terminate()
    server.wait()
    shutil.rmtree(work, ignore_errors=True)
