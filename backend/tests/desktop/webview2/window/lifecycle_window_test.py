#!/usr/bin/env python3
"""ambrel.exe's window over its life under Wine: shown at once, minimised and restored, and
brought back after the web view's processes end.

Usage (under xvfb-run): lifecycle_window_test.py WINE_RUN AMBREL_EXE FAKE_LOADER_DLL WORK

The double answers its first step late: by then the window is mapped, painted in the page's
first theme's background and has the focus. The web view then fills it; minimising hides the web
view, restoring shows it with the inner area as its bounds and the focus in it. A render
process that ends is answered by a reload, and one that keeps ending by a report and 101; a
browser process that ends is answered by a new environment and web view, and when that fails,
by a report and 101. A request whose response cannot be made still gets one: a 500.
"""
import pathlib
import re
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from window_harness import (PAGE, Checks, Desktop, Run, bound, envelope, pixel,  # noqa: E402
                            program_folder, steady_geometry, the_window, wait_for, x)

bound(840)  # some ten starts of Wine; ctest's timeout is 900 s

wine_run, ambrel_exe, fake_dll, work, session_helper = sys.argv[1:6]
work = pathlib.Path(work)
work.mkdir(parents=True, exist_ok=True)
folder = program_folder(work, ambrel_exe, fake_dll)
checks = Checks()
check = checks.check
# The first theme's background in the page's own style sheet.
css = (pathlib.Path(__file__).resolve().parents[5] / "src" / "main.css").read_text()
page_background = re.search(r"--bg:\s*(#[0-9a-fA-F]{6})", css).group(1).lower()

openbox = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
desktop = Desktop(wine_run, session_helper, work)
check("the prefix's desktop is up", desktop.work_area is not None, desktop.said)


def index_of(lines, pattern, after=-1):
    for at in range(after + 1, len(lines)):
        if re.match(pattern, lines[at]):
            return at
    return None


def clean(run, name):
    check(f"{name}: nothing unexpected, no error", not run.trouble(), run.trouble())
    counts = next((l for l in run.lines() if l.startswith("refcount ")), "")
    check(f"{name}: every reference released once", counts == "refcount leaked=0 over-released=0",
          counts or "no refcount line")


# --- shown at once, minimised, restored --------------------------------------------------------
run = Run(wine_run, folder, work, "shown", [f"call {PAGE} " + envelope(1, "get_platform")],
          "environment=late:6000")
window = None
if wait_for(lambda: the_window() is not None, 20):
    window = the_window()
check("the window is mapped before the web view's first step answered",
      window is not None and not run.logged(r"controller "), run.lines())
if window:
    time.sleep(1)
    colour = pixel(window, 190, 290)
    check("until the web view is there the window shows the page's background",
          colour == page_background and not run.logged(r"controller "), f"{colour} vs {page_background}")
    active = x("xdotool", "getactivewindow").strip()
    check("the window has the focus at start", active == window, f"active {active}, ours {window}")
    check("the page's call is answered", wait_for(lambda: run.logged(r"reply "), 30), run.lines())
    lines = run.lines()
    first_bounds = index_of(lines, r"bounds ")
    check("the web view fills the inner area", first_bounds is not None and
          lines[first_bounds] == "bounds 0,0 380x580", lines)
    check("the web view takes the focus once it is there", index_of(lines, r"focus ") is not None, lines)

    subprocess.run(["xdotool", "windowminimize", window])
    hidden = wait_for(lambda: run.logged(r"visible 0$"), 10)
    check("minimising hides the web view", hidden, run.lines()[-5:])
    mark = len(run.lines())
    subprocess.run(["wmctrl", "-i", "-a", window])

    def restored():
        now = run.lines()
        shown = index_of(now, r"visible 1$", mark - 1)
        placed = shown is not None and index_of(now, r"bounds 0,0 380x580$", shown) is not None
        return placed and index_of(now, r"focus ", mark - 1) is not None

    check("restoring shows the web view with the inner area as its bounds, the focus in it",
          wait_for(restored, 10), run.lines()[mark - 2:])

    # Moved: the web view places its popups from the parent's position, told of each move.
    mark = len(run.lines())
    subprocess.run(["xdotool", "windowmove", window, "40", "50"])
    check("moving the window tells the web view (NotifyParentWindowPositionChanged)",
          wait_for(lambda: any(l == "parent-moved" for l in run.lines()[mark:]), 10),
          run.lines()[mark:])
    subprocess.run(["wmctrl", "-i", "-c", window])
status = run.finish(60)
check("closing ends the program with 0, nothing on standard error",
      status == 0 and run.stderr == "", f"status {status}: {run.stderr!r}")
clean(run, "shown")

# --- started minimised: the web view stays hidden until the window is restored ----------------
run = Run(wine_run, folder, work, "minimised", [], "environment=late:6000",
          launcher=["start", "/min", "/wait", "/unix"])


def any_window():
    ids = x("xdotool", "search", "--name", "^Corvane Ambrel$").split()
    return ids[0] if ids else None


attached = wait_for(lambda: run.logged(r"controller ") and run.logged(r"visible "), 40)
time.sleep(1)
lines = run.lines()
check("started minimised: the web view is hidden when it is attached",
      attached and [l for l in lines if l.startswith("visible ")] == ["visible 0"], lines)
check("started minimised: the window is not shown", the_window() is None, lines)
window = any_window()
if window:
    subprocess.run(["wmctrl", "-i", "-a", window])
check("started minimised: restoring shows the web view",
      window is not None and wait_for(lambda: run.logged(r"visible 1$"), 20), run.lines())
if window:
    subprocess.run(["wmctrl", "-i", "-c", window])
status = run.finish(60)
check("started minimised: closing ends with 0", status == 0, f"status {status}: {run.stderr}")

# --- the render process ends: the page is loaded again ----------------------------------------
run = Run(wine_run, folder, work, "render-exit", [
    f"call {PAGE} " + envelope(1, "get_platform"),
    "render-process-exit",
    f"call {PAGE} " + envelope(2, "get_platform"),
    "close",
])
status = run.finish(60)
lines = run.lines()
failed = index_of(lines, r"process-failed kind=1$")
reload = index_of(lines, rf"reload {re.escape(PAGE)}$", failed if failed is not None else -1)
check("a render process that ended is answered by a reload", failed is not None and reload is not None,
      lines)
check("the reloaded page is navigated to again",
      reload is not None and index_of(lines, rf"navigation {re.escape(PAGE)} frame=0 cancel=0$", reload)
      is not None, lines)
check("render exit: status 0", status == 0 and run.stderr == "", f"status {status}: {run.stderr!r}")
clean(run, "render exit")

# --- a render process that keeps ending: given up, with a report -------------------------------
run = Run(wine_run, folder, work, "crash-loop", ["render-process-exit"] * 4)
status = run.finish(60)
check("a crash loop ends the program with 101", status == 101, f"status {status}: {run.stderr}")
check("after three reloads", sum(l.startswith("reload ") for l in run.lines()) == 3, run.lines())
check("the report says the web view kept failing", "failed 4 times within a minute" in run.stderr,
      run.stderr)

# --- the browser process ends: a new environment and web view ----------------------------------
run = Run(wine_run, folder, work, "browser-exit", [
    f"call {PAGE} " + envelope(1, "get_platform"),
    "browser-process-exit",
    f"call {PAGE} " + envelope(2, "get_platform"),
    "close",
])
status = run.finish(90)
lines = run.lines()
check("a browser process that ended is answered by a new environment and web view",
      sum(l.startswith("environment ") for l in lines) == 2 and
      sum(l.startswith("controller ") for l in lines) == 2, lines)
check("the new web view loads the page and answers it",
      sum(l.startswith("navigate ") for l in lines) == 2 and run.logged(r'reply \{"id":2,'), lines)
second_navigate = [l for l in lines if l.startswith("navigate ")][-1:]
check("the new web view's bridge scripts are in place before its page",
      second_navigate == [f"navigate {PAGE} scripts_before=2"], second_navigate)
check("browser exit: status 0", status == 0 and run.stderr == "", f"status {status}: {run.stderr!r}")
clean(run, "browser exit")

run = Run(wine_run, folder, work, "browser-exit-fails", ["browser-process-exit"],
          "environment#2=0x80070005")
status = run.finish(60)
check("when the web view cannot be made again: 101", status == 101, f"status {status}: {run.stderr}")
check("the report says why, with the runtime's code",
      "browser process ended" in run.stderr and "0x80070005" in run.stderr, run.stderr)

# --- the other kinds of process failure: the runtime recovers them itself ---------------------
# A GPU, utility, sandbox helper, plug-in or unknown process, a frame's renderer (the page has no
# frame): the page stays as it is, not reloaded, the web view not made again, and none counts
# towards giving up. An unresponsive renderer, reported again every few seconds until it
# answers, is waited out the same way.
others = ["render-process-unresponsive", "frame-render-process-exit", "utility-process-exit",
          "sandbox-helper-process-exit", "gpu-process-exit", "ppapi-plugin-process-exit",
          "ppapi-broker-process-exit", "unknown-process-exit"]
steps = [f"call {PAGE} " + envelope(1, "get_platform")]
for number, kind in enumerate(others, start=2):
    steps += [kind, f"call {PAGE} " + envelope(number, "get_platform")]
steps += ["render-process-unresponsive"] * 4 + [f"call {PAGE} " + envelope(99, "get_platform"), "close"]
run = Run(wine_run, folder, work, "other-failures", steps)
status = run.finish(90)
lines = run.lines()
kinds = [int(m.group(1)) for l in lines if (m := re.match(r"process-failed kind=(\d+)$", l))]
check("the double raised each other kind the reference names",
      sorted(set(kinds)) == [2, 3, 4, 5, 6, 7, 8, 9], kinds)
replied = [int(m.group(1)) for l in lines if (m := re.match(r'reply \{"id":(\d+),"reply":"\{\\"ok\\":true', l))]
check("after each of them the page still answers", replied == list(range(1, len(others) + 2)) + [99],
      replied)
check("none reloads the page or makes the web view again",
      not run.logged(r"reload ") and sum(l.startswith("environment ") for l in lines) == 1 and
      sum(l.startswith("controller ") for l in lines) == 1, lines)
check("other failures: status 0, nothing on standard error (none counted towards giving up)",
      status == 0 and run.stderr == "", f"status {status}: {run.stderr!r}")
clean(run, "other failures")

# --- the session ends: closed as by the close button --------------------------------------------
# The restart manager (a runtime update), a sign-out and a shutdown send WM_QUERYENDSESSION and
# then WM_ENDSESSION. The window agrees and closes: the web view's handlers taken back and its
# controller closed before the process ends, with 0.
for how, name in (("closeapp", "closeapp"), ("logoff", "logoff"), ("", "shutdown")):
    run = Run(wine_run, folder, work, f"end-session-{name}",
              [f"call {PAGE} " + envelope(1, "get_platform"), f"end-session {how}".strip()])
    status = run.finish(60)
    lines = run.lines()
    asked = index_of(lines, rf"end-session {name} answered=1$")
    closed = index_of(lines, r"closed$", asked if asked is not None else -1)
    check(f"end of session ({name}): the window agrees to it", asked is not None, lines)
    # The process ends while the message is handled: the system may end it once it is answered.
    check(f"end of session ({name}): the web view is closed, and the process ends, before the "
          "message is answered", closed is not None and not run.logged(rf"end-session {name} ended"),
          lines)
    check(f"end of session ({name}): status 0, nothing on standard error",
          status == 0 and run.stderr == "", f"status {status}: {run.stderr!r}")
    clean(run, f"end of session ({name})")

# A store operation the page asked for in the same turn as the end of the session is not begun:
# nothing is written, and the call gets no reply.
privacy = r"HKCU\Software\Microsoft\Office\16.0\Common\Privacy"
subprocess.run([wine_run, "reg", "delete", privacy, "/v", "UserContentDisabled", "/f"],
               stdin=subprocess.DEVNULL, capture_output=True)
run = Run(wine_run, folder, work, "end-session-queued", [
    f"send {PAGE} " + envelope(1, "set_copilot_blocked", {"level": "deep"}),
    "+ end-session closeapp",
])
status = run.finish(60)
stored = subprocess.run([wine_run, "reg", "query", privacy, "/v", "UserContentDisabled"],
                        stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout
check("a block queued behind the end of the session is not begun: no reply, nothing written",
      not run.logged(r"reply ") and "UserContentDisabled" not in stored, f"{stored} / {run.lines()}")
check("queued block: status 0, nothing on standard error", status == 0 and run.stderr == "",
      f"status {status}: {run.stderr!r}")
clean(run, "queued block")

# --- a response that cannot be made: the request still gets one -------------------------------
run = Run(wine_run, folder, work, "no-response", [f"request {PAGE}", "close"], "response#1=0x8007000E")
status = run.finish(60)
answer = next((l for l in run.lines() if l.startswith(f"request {PAGE} -> ")), "")
check("a request whose response cannot be made gets a 500 with a plain text, not nothing",
      answer.startswith(f"request {PAGE} -> 500 Internal Server Error | Content-Type: text/plain"),
      run.lines())
check("no response: status 0", status == 0, f"status {status}: {run.stderr}")
clean(run, "no response")

# --- a sign-out under Wine: the messages from another process ----------------------------------
# Last: wineboot ends the session of every program of the prefix.
run = Run(wine_run, folder, work, "sign-out", [f"call {PAGE} " + envelope(1, "get_platform")])
if wait_for(lambda: run.logged(r"reply "), 60):
    subprocess.run([wine_run, "wineboot", "--end-session"], stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=120)
status = run.finish(60)
lines = run.lines()
check("signed out (wineboot --end-session): the web view is closed and the program ends with 0",
      status == 0 and run.stderr == "" and "closed" in lines, f"status {status}: {run.stderr!r} / {lines}")
clean(run, "signed out")

desktop.release()
openbox.terminate()
checks.exit()
