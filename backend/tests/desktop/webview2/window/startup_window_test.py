#!/usr/bin/env python3
"""ambrel.exe's start under Wine when the web view is slow, fails or never answers.

Usage (under xvfb-run): startup_window_test.py WINE_RUN AMBREL_EXE FAKE_LOADER_DLL WORK

The window is on the screen while the web view starts. A step that never answers ends the
program within its deadline with 101 and a report naming the step; a step that fails ends it
with 101 and the runtime's code; closing the window while the web view starts ends it with 0 and
nothing on standard error. A runtime whose settings and view answer only their first
interfaces still runs the page. In a prefix set to 144 dots per inch, the window is 570 x 870
physical pixels and the web view fills it; at 192, on a screen shorter than the window, its title
bar stays on the screen.
"""
import os
import pathlib
import re
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from window_harness import (ORIGIN, PAGE, Checks, Desktop, Run, bound, envelope, inner_geometry,  # noqa: E402
                            program_folder, steady_geometry, the_window, wait_for, x)

bound(840)  # some twenty starts of Wine, a prefix booted; ctest's timeout is 900 s

wine_run, ambrel_exe, fake_dll, work, session_helper = sys.argv[1:6]
work = pathlib.Path(work)
work.mkdir(parents=True, exist_ok=True)
folder = program_folder(work, ambrel_exe, fake_dll)
checks = Checks()
check = checks.check

openbox = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
desktop = Desktop(wine_run, session_helper, work)
check("the prefix's desktop is up", desktop.work_area is not None, desktop.said)

# Steps that never answer. The program's own deadline is 30 s for the whole start, and the
# first run waits for it; the loader's double can ask for a shorter one
# (AMBREL_FAKE_WEBVIEW2_START_LIMIT_MS), which every other run that waits for a deadline asks
# for, so that it waits seconds and no longer. The window may stay up to 30 s past its deadline
# (a bound that stops a hang, not a speed target).
def start_limit(seconds):
    return {"AMBREL_FAKE_WEBVIEW2_START_LIMIT_MS": str(seconds * 1000)}


limit = start_limit(6)
never = (
    ("environment=never", "CreateCoreWebView2EnvironmentWithOptions", None, 30),
    ("script=never", "AddScriptToExecuteOnDocumentCreated", limit, 6),
)
for answers, step, env, seconds in never:
    run = Run(wine_run, folder, work, "never-" + answers.split("=")[0], [], answers, env=env)
    shown = wait_for(lambda: the_window() is not None, 20)
    shown_at = time.monotonic()
    check(f"{answers}: the window is on the screen while the web view starts", shown)
    # Judged from the window, not the process: Wine's own start and end vary with the load.
    gone = wait_for(lambda: the_window() is None, 120)
    on_screen = time.monotonic() - shown_at
    status = run.finish(120)
    check(f"{answers}: the program ends with 101", status == 101, f"status {status}: {run.stderr}")
    check(f"{answers}: when the deadline of {seconds} s has passed, not before",
          gone and run.seconds >= seconds - 1 and on_screen <= seconds + 30,
          f"{on_screen:.1f} s on the screen, {run.seconds:.1f} s in all")
    check(f"{answers}: the report names the step that did not answer",
          step in run.stderr and f"{seconds} seconds" in run.stderr, run.stderr)

# One deadline for every step together: two steps of 3.5 s each overrun the 6 s asked for. The
# program gives up while the second step is still pending, before its answer could have come.
run = Run(wine_run, folder, work, "late-steps", [], "environment=late:3500 controller=late:3500",
          env=limit)
status = run.finish(120)
check("two late steps: the program ends with 101", status == 101, f"status {status}: {run.stderr}")
check("two late steps: the deadline is for the whole start, the second step's time counted in it",
      "CreateCoreWebView2Controller" in run.stderr and "6 seconds" in run.stderr and
      run.logged(r"controller ") and not run.logged(r"(bounds|navigate) "),
      f"{run.stderr} / {run.lines()}")

# Documented failures of the runtime: the program ends with the runtime's code, at once when no
# new attempt can mend the failure (ERROR_INVALID_STATE: another instance uses the data folder
# with other options; a folder the user may not make), else after three attempts, each from a
# new environment.
other_options = "another instance uses the same data folder ("
failing = (
    # answers, code, words of the report, environments made, controllers asked for
    ("environment=0x80070005", "0x80070005", "WebView2 environment could not be created", 1, 0),
    ("environment=0x8007139F", "0x8007139F", other_options, 1, 0),
    ("controller=0x8007139F", "0x8007139F", other_options, 1, 1),
    ("controller=0x80004004", "0x80004004", "web view could not be created: ", 3, 3),
    ("script#2=0x80004005", "0x80004005", "bridge could not be placed", 1, 1),
)
for answers, code, words, environments, controllers in failing:
    name = "fail-" + answers.split("=")[0].replace("#", "") + "-" + code
    run = Run(wine_run, folder, work, name, [], answers)
    status = run.finish(60)
    check(f"{answers}: the program ends with 101", status == 101, f"status {status}: {run.stderr}")
    check(f"{answers}: the report gives the runtime's code", code in run.stderr and words in run.stderr,
          run.stderr)
    check(f"{answers}: nothing was navigated", not run.logged(r"navigate "), run.lines())
    made = (sum(l.startswith("environment ") for l in run.lines()),
            sum(l.startswith("controller ") for l in run.lines()))
    check(f"{answers}: {environments} environment(s) made, {controllers} controller(s) asked for",
          made == (environments, controllers), made)
check("failures past the bound: the report says so, not the deadline",
      "(3 attempts, each from a new environment)" in
      (pathlib.Path(work) / "fail-controller-0x80004004.stderr").read_text(errors="replace"))

# A failure that a new attempt may mend (a runtime update removed the version the environment
# was made for; the runtime could not start): the web view is made again from a new environment
# and the page runs.
retried = (
    # answers, environments made, controllers asked for
    ("controller#1=0x80004005", 2, 2),
    ("environment#1=0x80004005", 2, 1),
    ("environment#1=0x80070666 controller#1=0x80004004", 3, 2),
)
for answers, environments, controllers in retried:
    run = Run(wine_run, folder, work, "retry-" + answers.split("=")[0].replace("#", ""),
              [f"call {PAGE} " + envelope(1, "get_platform"), "close"], answers)
    status = run.finish(90)
    made = (sum(l.startswith("environment ") for l in run.lines()),
            sum(l.startswith("controller ") for l in run.lines()))
    check(f"{answers}: made again from a new environment, the page runs and the program ends with 0",
          status == 0 and run.stderr == "" and run.logged(r'reply \{"id":1,') and
          made == (environments, controllers), f"status {status}, made {made}: {run.stderr}")
    check(f"{answers}: nothing unexpected", not run.trouble(), run.trouble())

# The attempts share the one deadline: the second environment, answering 5 s after a first
# attempt of 5 s, comes too late for the 10 s asked for.
run = Run(wine_run, folder, work, "retry-late", [],
          "environment#1=late:5000 controller#1=0x80004005 environment#2=late:5000",
          env=start_limit(10))
status = run.finish(120)
check("attempts within the one deadline: 101, the report naming the second environment",
      status == 101 and "CreateCoreWebView2EnvironmentWithOptions" in run.stderr and
      "10 seconds" in run.stderr and sum(l.startswith("environment ") for l in run.lines()) == 2,
      f"status {status}: {run.stderr} / {run.lines()}")

# Closed by the user while the web view starts: not a failure.
run = Run(wine_run, folder, work, "closed-while-starting", [], "environment=late:45000")
window = None
closed_at = None
if wait_for(lambda: the_window() is not None, 20):
    window = the_window()
    closed_at = time.monotonic()
    subprocess.run(["wmctrl", "-i", "-c", window])
status = run.finish(60)
check("closed while starting: the window was there to close", window is not None)
check("closed while starting: status 0, nothing on standard error",
      status == 0 and run.stderr == "", f"status {status}: {run.stderr!r}")
# Wine itself takes some 12 s to end a process here, closed while starting or not.
check("closed while starting: without waiting for the web view",
      closed_at is not None and time.monotonic() - closed_at < 30 and not run.logged(r"controller "),
      run.lines())

# Closed while the controller is made: the runtime answers its creation with E_ABORT when the
# parent window is destroyed; that is no failure either.
run = Run(wine_run, folder, work, "closed-while-controller", [], "controller=late:20000")
window = None
if wait_for(lambda: the_window() is not None and run.logged(r"controller "), 30):
    window = the_window()
    subprocess.run(["wmctrl", "-i", "-c", window])
status = run.finish(60)
check("closed while the controller is made: the window was there to close", window is not None,
      run.lines())
check("closed while the controller is made: the double answered E_ABORT",
      run.logged(r"abort controller"), run.lines())
check("closed while the controller is made: status 0, nothing on standard error",
      status == 0 and run.stderr == "", f"status {status}: {run.stderr!r}")

# A runtime of the first release: settings and view answer only their first interfaces.
run = Run(wine_run, folder, work, "old-runtime",
          [f"frame-request {PAGE} {ORIGIN}/main.css",
           f"call {PAGE} " + envelope(1, "get_platform"), "close"],
          env={"AMBREL_FAKE_WEBVIEW2_OLD_RUNTIME": "1"})
status = run.finish(60)
check("old runtime: the page runs and the program ends with 0", status == 0,
      f"status {status}: {run.stderr}")
check("old runtime: the page's call is answered", run.logged(r'reply \{"id":1,'), run.lines())
check("old runtime: nothing unexpected", not run.trouble(), run.trouble())
# Its only filter call, which reaches the frames of the page's origin (of other origins, none
# on that runtime: their navigations are cancelled).
check("old runtime: a frame's request of the page origin is answered from the page files",
      run.logged(r"filter \* context=0$") and run.logged(rf"request {ORIGIN}/main.css -> 200 OK "),
      run.lines())

# --- displays scaled to 150 % and 200 %, in a prefix of their own --------------------------------
prefix = work / "prefix-scaled"
subprocess.run(["rm", "-rf", str(prefix)])
scaled = dict(os.environ, WINEPREFIX=str(prefix))


def set_dpi(dpi):
    subprocess.run([wine_run, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                    "REG_DWORD", "/d", str(dpi), "/f"], env=scaled, stdin=subprocess.DEVNULL,
                   capture_output=True)


def scaled_run(name):
    """Starts the program in the scaled prefix; returns (run, window id or None)."""
    run = Run(wine_run, folder, work, name, [], env={"WINEPREFIX": str(prefix)})
    wait_for(lambda: the_window() is not None and run.logged(r"bounds "), 60)
    return run, the_window()


def close(run, window, name):
    if window:
        subprocess.run(["wmctrl", "-i", "-c", window])
    status = run.finish(60)
    check(f"{name}: the program ends with 0", status == 0, f"status {status}: {run.stderr}")


scaled_desktop = None
try:
    set_dpi(144)
    scaled_desktop = Desktop(wine_run, session_helper, work, "scaled-desktop", {"WINEPREFIX": str(prefix)})
    check("the scaled prefix's desktop is up", scaled_desktop.work_area is not None,
          scaled_desktop.said)
    run, window = scaled_run("dpi-144")
    check("144 dpi: the window is mapped and the web view placed", window is not None, run.lines())
    if window:
        left, top, width, height = steady_geometry(window)
        check("144 dpi: the inner area is 570 x 870 physical pixels", (width, height) == (570, 870),
              f"{width} x {height}")
    close(run, window, "144 dpi")
    bounds = [l for l in run.lines() if l.startswith("bounds ")]
    check("144 dpi: the web view's bounds are the whole inner area",
          bounds[-1:] == ["bounds 0,0 570x870"], bounds)

    # 200 %: the window (760 x 1160 inside) is taller than the screen.
    set_dpi(192)
    run, window = scaled_run("dpi-192")
    if window:
        left, top, width, height = steady_geometry(window)
        check("192 dpi: on a screen shorter than the window, its title bar stays on the screen",
              0 < top < 100, f"inner area at {left},{top}, {width} x {height}")
    close(run, window, "192 dpi")

    # The monitor's scale changes while the program runs (WM_DPICHANGED, from 96 to 144): the
    # window keeps its logical size. In this prefix, whose screen is this display's.
    set_dpi(96)
    run = Run(wine_run, folder, work, "dpi-change", ["dpi-change 144"], env={"WINEPREFIX": str(prefix)})
    wait_for(lambda: run.logged(r"dpi-changed "), 60)
    lines = run.lines()
    at = next((i for i, l in enumerate(lines) if l.startswith("dpi-changed ")), None)
    changed = re.match(r"dpi-changed 144 client-at-dpi=(\d+x\d+) client=(\d+x\d+)$", lines[at]) \
        if at is not None else None
    # As the program left it, with the frame Windows draws at the new scale (Wine keeps its own
    # at the system's: the client area Wine gives is the bounds' measure).
    check("at 144 dpi from 96 (WM_DPICHANGED): the inner area is 570 x 870",
          changed is not None and changed.group(1) == "570x870", lines[at:] if at is not None else lines)
    bounds = [l for l in lines[:at] if l.startswith("bounds ")] if at is not None else []
    check("at 144 dpi from 96: the web view's bounds follow, the whole inner area",
          changed is not None and bounds[-1:] == [f"bounds 0,0 {changed.group(2)}"] and
          bounds[-1:] != ["bounds 0,0 380x580"], bounds)
    close(run, the_window(), "dpi change")
finally:
    if scaled_desktop:
        scaled_desktop.release()
    subprocess.run(["wineserver", "-k"], env=scaled)

desktop.release()
openbox.terminate()
checks.exit()
