#!/usr/bin/env python3
"""ambrel.exe end to end under Wine, over the WebView2 loader's test double.

Usage (under xvfb-run):
  fake_window_test.py WINE_RUN AMBREL_EXE AMBRELCTL_EXE FAKE_LOADER_DLL WORK SESSION_HELPER_EXE

Two runs of the program against a scripted page. The first: the page origin's requests and
answers, the bridge script in place before the navigation, the start-up calls and the deep
block (their replies equal `ambrelctl.exe call` byte for byte, and reg.exe then sees the twelve
values), a call from a foreign source, a refused address for the URL opener, navigations and a
new window that must come to nothing, and the window itself (title, 380 x 580 fixed, centred,
its icon), closed by the window manager. The second: the status and the unblock, then the
page closes the window. Every run must end with status 0, no reference leaked or released
twice, and nothing called that the test double does not expect.
"""
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from window_harness import (ORIGIN, PAGE, Desktop, envelope, finish_process, log_lines,  # noqa: E402
                            popen, wait_for, windows_path, x)

wine_run, ambrel_exe, ambrelctl_exe, fake_dll, work, session_helper = sys.argv[1:7]
work = pathlib.Path(work)
failures = []


def check(name, condition, detail=""):
    print(("ok   - " if condition else "FAIL - ") + name + ("" if condition else f": {detail}"))
    if not condition:
        failures.append(name)


def wine(*args, **kwargs):
    return subprocess.run([wine_run, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, **kwargs)


def start(folder, name, steps):
    """Starts ambrel.exe from `folder` with the page script `steps`; returns (process, log)."""
    script = work / f"{name}.steps"
    log = work / f"{name}.log"
    script.write_text("\n".join(steps) + "\n", encoding="utf-8")
    log.unlink(missing_ok=True)
    env = dict(os.environ, AMBREL_FAKE_WEBVIEW2_LOG=str(log), AMBREL_FAKE_WEBVIEW2_SCRIPT=str(script))
    process = popen([wine_run, str(folder / "ambrel.exe")], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    return process, log


def finish(process, seconds):
    """Waits for the program to end (ending it and what it started after `seconds`); returns its
    standard error."""
    return finish_process(process, seconds)[2]


def replies(lines):
    """The page's replies by envelope id: the reply text exactly as the program sent it."""
    found = {}
    for line in lines:
        if line.startswith("reply "):
            try:
                sent = json.loads(line[len("reply "):])
                found[sent["id"]] = sent["reply"]
            except (ValueError, KeyError, TypeError) as error:
                check("every reply is an envelope of JSON", False, f"{line!r}: {error}")
    return found


def value_of(reply):
    """The resolved value's JSON text, as the program wrote it into the reply."""
    prefix, suffix = '{"ok":true,"value":', "}"
    return reply[len(prefix):-len(suffix)] if reply.startswith(prefix) and reply.endswith(suffix) else None


# --- a folder holding the program, ambrelctl and the test double of the loader ----------------
folder = work / "program"
shutil.rmtree(folder, ignore_errors=True)
folder.mkdir(parents=True)
shutil.copy(ambrel_exe, folder / "ambrel.exe")
shutil.copy(ambrelctl_exe, folder / "ambrelctl.exe")
shutil.copy(fake_dll, folder / "WebView2Loader.dll")
ctl = str(folder / "ambrelctl.exe")
wine(ctl, "unblock")  # the twelve values absent, as on a new account

openbox = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
# A program started without a display (as the start-up tests start it) makes a desktop on
# Wine's null driver, which outlives it for a moment. One is held here while the test's own
# desktop starts, and let go 3 s later: the desktop below must still be this display's.
headless_release = work / "headless-release"
headless_release.unlink(missing_ok=True)
headless = popen(
    [wine_run, session_helper, "desktop", windows_path(headless_release)],
    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
    env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
headless_said = headless.stdout.readline().strip()
check("a desktop made without a display can make no window",
      headless_said.startswith("no window can be made"), headless_said)
threading.Timer(3, headless_release.touch).start()
# The prefix's desktop up on this display before the program's first window, and kept up; the
# window is centred in the work area that Wine knows, whatever screen the prefix first met.
desktop = Desktop(wine_run, session_helper, work)
work_area = desktop.work_area
check("the prefix's desktop is up, with its work area", work_area is not None, desktop.said)

# --- run 1 -----------------------------------------------------------------------------------
first_steps = [
    f"request {ORIGIN}/",
    f"request {PAGE}",
    f"request {ORIGIN}/main.js",
    f"request {ORIGIN}/main.css?v=2",
    f"request {ORIGIN}/nothing-here.txt",
    "request https://example.com/tracker.js",
    # From a frame of the page origin, from a frame of another origin, from a service worker.
    f"frame-request {ORIGIN}/index.html {ORIGIN}/main.css?frame",
    "frame-request https://example.com/frame.html https://example.com/in-frame.js",
    "worker-request service https://example.com/worker.js",
    f"call {PAGE} " + envelope(1, "get_platform"),
    f"call {PAGE} " + envelope(2, "get_copilot_status"),
    f"call {PAGE} " + envelope(3, "set_copilot_blocked", {"level": "deep"}),
    "call https://evil.example/ " + envelope(4, "unblock_copilot"),
    f"call {ORIGIN}.evil.example/ " + envelope(5, "unblock_copilot"),
    f"call {PAGE} " + envelope(6, "plugin:opener|open_url", {"url": "http://evil.example/"}),
    f"call {PAGE} " + "not an envelope",
    "navigate-attempt file:///C:/users/dropped.html",
    "navigate-attempt https://example.com/",
    "navigate-attempt about:blank",
    "frame-navigate-attempt https://example.com/frame.html",
    "navigate-attempt http://127.0.0.1:8080/",
    "frame-navigate-attempt http://127.0.0.1:8080/",
    f"frame-navigate-attempt {ORIGIN}/main.css",
    f"navigate-attempt {PAGE}?again",
    "new-window https://appsource.microsoft.com/",
]
process, log = start(folder, "first", first_steps)
done = wait_for(lambda: any(l.startswith("new-window ") for l in log_lines(log)), 120)
check("run 1: the scripted page ran to its last step", done, "\n".join(log_lines(log)[-5:]))

# The window as the window manager sees it.
ids = x("xdotool", "search", "--onlyvisible", "--name", "^Corvane Ambrel$").split()
check("the window is titled Corvane Ambrel", len(ids) == 1, f"windows: {ids}")
if ids:
    window = ids[0]
    def geometry():
        info = x("xwininfo", "-id", window)
        return tuple(int(re.search(rf"{k}:\s+(-?\d+)", info).group(1))
                     for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    last = [None]
    def steady():
        now = geometry()
        same = now == last[0]
        last[0] = now
        return same
    wait_for(steady, 10)
    left, top, width, height = last[0]
    check("the inner area is 380 x 580", (width, height) == (380, 580), f"{width} x {height}")
    area_left, area_top, area_right, area_bottom = work_area or (0, 0, 0, 0)
    # The whole window is centred; its inner area sits lower by half the title bar.
    check("the window is centred in the work area",
          abs(left + width / 2 - (area_left + area_right) / 2) <= 2 and
          0 <= top + height / 2 - (area_top + area_bottom) / 2 <= 30,
          f"at {left},{top} in the work area {work_area}")
    hints = x("xprop", "-id", window, "WM_NORMAL_HINTS")
    check("the window cannot be resized (minimum = maximum = 380 x 580)",
          "minimum size: 380 by 580" in hints and "maximum size: 380 by 580" in hints, hints)
    # _NET_WM_ICON: width, height, then that many 0xAARRGGBB pixels, for each size given.
    words = [int(w) for w in re.findall(r"\d+", x("xprop", "-id", window, "-notype", "-f",
                                                  "_NET_WM_ICON", "32c", " $0+", "_NET_WM_ICON"))]
    icons = {}
    while len(words) >= 2 and len(words) >= 2 + words[0] * words[1]:
        icons[(words[0], words[1])] = words[2:2 + words[0] * words[1]]
        words = words[2 + words[0] * words[1]:]
    rgba = (pathlib.Path(__file__).resolve().parents[4] / "icons" / "32x32.rgba").read_bytes()
    configured = [a << 24 | r << 16 | g << 8 | b for r, g, b, a in zip(*[iter(rgba)] * 4)]
    shown = icons.get((32, 32), [])
    check("the window carries its 32 x 32 icon, pixel for pixel", shown == configured,
          f"sizes {sorted(icons)}, first differing pixel " + next(
              (f"{i}: {shown[i]:08x} vs {configured[i]:08x}" for i in range(min(len(shown), 1024))
               if shown[i] != configured[i]), "none"))
    # Closed as a user would: the window manager's close request.
    subprocess.run(["wmctrl", "-i", "-c", window])
err = finish(process, 60)
check("run 1: closing the window ends the program with status 0", process.returncode == 0,
      f"status {process.returncode}: {err}")
first = log_lines(log)
print("--- run 1 log ---\n" + "\n".join(first) + "\n-----------------")

# Start-up order: the bridge scripts before the first navigation, the page origin hooked.
environment = next((l for l in first if l.startswith("environment ")), "")
check("the data folder is the user's, under %LOCALAPPDATA%",
      re.search(r"user-data=.*\\AppData\\Local\\com\.corvane\.ambrel\\WebView2( |$)", environment)
      is not None, environment)
controller = next((l for l in first if l.startswith("controller ")), "")
check("the window never paints over its children, the web view's window among them",
      controller.endswith(" clips-children=1"), controller)
awareness = next((l for l in first if l.startswith("dpi-awareness ")), "")
check("the window's thread is aware of each monitor's scale when the web view is made",
      awareness in ("dpi-awareness per-monitor-v2", "dpi-awareness per-monitor"), awareness)
# Both icons, as Windows reads them (WM_GETICON): the small one is the title bar's and the
# taskbar's, the big one Alt+Tab's. Each is the configured image.
icon_rgba = (pathlib.Path(__file__).resolve().parents[4] / "icons" / "32x32.rgba").read_bytes()
configured_icon = f"32x32 sha256={hashlib.sha256(icon_rgba).hexdigest()}"
for kind in ("big", "small"):
    line = next((l for l in first if l.startswith(f"icon {kind} ")), "")
    check(f"the window's {kind} icon (ICON_{kind.upper()}) is the configured one",
          line == f"icon {kind} {configured_icon}", f"{line!r} vs {configured_icon}")
scripts = [l for l in first if l.startswith("script-added ")]
check("two bridge scripts are added", len(scripts) == 2, scripts)
navigate = next((l for l in first if l.startswith("navigate ")), "")
check("the page is loaded after both scripts are in place",
      navigate.startswith(f"navigate {PAGE} ") and "scripts_before=2" in navigate, navigate)
settings = {m.group(1): m.group(2) for l in first if (m := re.match(r"setting (\w+)=(\S+)", l))}
check("zoom hot keys, developer tools, host objects and the status bar are off",
      all(settings.get(name) == "0" for name in
          ("IsZoomControlEnabled", "AreDevToolsEnabled", "AreHostObjectsAllowed", "IsStatusBarEnabled")),
      settings)
check("scripts and the message channel are on",
      settings.get("IsScriptEnabled") == "1" and settings.get("IsWebMessageEnabled") == "1", settings)

# The page origin's answers, from the page-file table; nothing else is served.
requests = {m.group(1): m.group(2) for l in first if (m := re.match(r"request (\S+) -> (.*)", l))}
src = pathlib.Path(__file__).resolve().parents[5] / "src"  # the repository's page folder
main_js = (src / "main.js").read_bytes()
def served(uri):
    return requests.get(uri, "<not requested>")
def policy_of(answer):
    m = re.search(r"Content-Security-Policy: ([^|]*)", answer)
    return {d.split()[0]: d.split()[1:] for d in m.group(1).strip().split("; ")} if m else None
js_hash = "'sha256-" + __import__("base64").b64encode(
    hashlib.sha256(main_js.replace(b"\r\n", b"\n")).digest()).decode() + "'"
expected_policy = {
    "default-src": ["'self'"],
    "style-src": ["'self'", "'unsafe-inline'"],
    "font-src": ["'self'"],
    "img-src": ["'self'", "asset:", "https://asset.localhost"],
    "script-src": ["'self'", js_hash],
}
for uri in (f"{ORIGIN}/", PAGE):
    answer = served(uri)
    check(f"{uri} answers the document", answer.startswith("200 OK | Content-Type: text/html"), answer)
    check(f"{uri} carries the policy", policy_of(answer) == expected_policy, answer)
js = served(f"{ORIGIN}/main.js")
check("main.js is served as it is stored, with no policy",
      js.startswith("200 OK | Content-Type: text/javascript") and
      f"sha256={hashlib.sha256(main_js).hexdigest()}" in js and policy_of(js) is None, js)
css = served(f"{ORIGIN}/main.css?v=2")
check("main.css (with a query) is served as it is stored",
      css.startswith("200 OK | Content-Type: text/css") and
      f"sha256={hashlib.sha256((src / 'main.css').read_bytes()).hexdigest()}" in css, css)
check("a path that names no page file is 404", served(f"{ORIGIN}/nothing-here.txt").startswith("404 "),
      served(f"{ORIGIN}/nothing-here.txt"))
check("an address of another origin is refused, not fetched",
      served("https://example.com/tracker.js").startswith("403 "), served("https://example.com/tracker.js"))
# Every frame's requests and every worker's reach the hook, not only the main frame's and those
# of its origin: a frame of another origin gets the refusal too.
check("a frame's request of the page origin is answered from the page files",
      served(f"{ORIGIN}/main.css?frame").startswith("200 OK | Content-Type: text/css"),
      served(f"{ORIGIN}/main.css?frame"))
for uri in ("https://example.com/in-frame.js", "https://example.com/worker.js"):
    check(f"{uri}, asked for by a frame of another origin or a worker, is refused, not fetched",
          served(uri).startswith("403 "), served(uri))

# The calls: one reply each, foreign sources refused before any command runs.
got = replies(first)
check("every numbered call got exactly one reply", sorted(got) == [1, 2, 3, 4, 5, 6] and
      sum(l.startswith("reply ") for l in first) == 6, sorted(got))
for id_ in (4, 5):
    check(f"call {id_} from a foreign source is refused", got.get(id_, "").startswith('{"ok":false'),
          got.get(id_))
check("the URL opener refuses an address outside its patterns",
      got.get(6, "").startswith('{"ok":false'), got.get(6))

# Navigations away from the page origin are cancelled, in every frame; new windows open nothing.
navigations = {m.group(1) + " frame=" + m.group(2): m.group(3)
               for l in first if (m := re.match(r"navigation (\S+) frame=(\d) cancel=(\d)", l))}
for uri, frame in (("file:///C:/users/dropped.html", 0), ("https://example.com/", 0),
                   ("about:blank", 0), ("https://example.com/frame.html", 1),
                   ("http://127.0.0.1:8080/", 0), ("http://127.0.0.1:8080/", 1)):
    check(f"the navigation to {uri} is cancelled", navigations.get(f"{uri} frame={frame}") == "1",
          navigations)
for uri, frame in ((f"{PAGE}?again", 0), (f"{ORIGIN}/main.css", 1), (PAGE, 0)):
    check(f"the navigation to {uri} goes ahead", navigations.get(f"{uri} frame={frame}") == "0",
          navigations)
new_window = next((l for l in first if l.startswith("new-window ")), "")
check("a new-window request opens nothing", "handled=1" in new_window and "new-window-set=0" in new_window,
      new_window)

deep = wine("reg", "query", r"HKCU\Software\Microsoft\Office\16.0\Common\Privacy", "/v",
            "UserContentDisabled").stdout
check("reg.exe sees the deep block the page asked for",
      re.search(r"UserContentDisabled\s+REG_DWORD\s+0x2", deep) is not None, deep)

# --- run 2 -----------------------------------------------------------------------------------
process, log = start(folder, "second", [
    f"call {PAGE} " + envelope(1, "get_copilot_status"),
    f"call {PAGE} " + envelope(2, "unblock_copilot"),
    "close",
])
err = finish(process, 120)
check("run 2: the page's close ends the program with status 0", process.returncode == 0,
      f"status {process.returncode}: {err}")
second = log_lines(log)
print("--- run 2 log ---\n" + "\n".join(second) + "\n-----------------")
after = wine("reg", "query", r"HKCU\Software\Microsoft\Office\16.0\Common\Privacy", "/v",
             "UserContentDisabled")
check("reg.exe sees the value gone after the unblock", "UserContentDisabled" not in after.stdout,
      after.stdout)

# --- the same calls through ambrelctl.exe call, from the same start ----------------------------
oracle = []
for command, args in (("get_platform", None), ("get_copilot_status", None),
                      ("set_copilot_blocked", '{"level":"deep"}'), ("get_copilot_status", None),
                      ("unblock_copilot", None)):
    result = wine(ctl, "call", command, *([args] if args else []))
    oracle.append(result.stdout.replace("\r\n", "\n").rstrip("\n"))
page = [value_of(got.get(1, "")), value_of(got.get(2, "")), value_of(got.get(3, "")),
        value_of(replies(second).get(1, "")), value_of(replies(second).get(2, ""))]
for index, (from_page, from_ctl) in enumerate(zip(page, oracle)):
    check(f"reply {index + 1} equals ambrelctl.exe call byte for byte", from_page == from_ctl,
          f"page {from_page!r} vs ambrelctl {from_ctl!r}")

# --- the test double's own verdicts ------------------------------------------------------------
# A message without a number has nobody to answer: its step is the one that waits in vain.
unanswered = f"step-timeout call {PAGE} not an envelope"
check("a message that is no envelope gets no reply", unanswered in first, first[-5:])
for name, lines in (("run 1", first), ("run 2", second)):
    trouble = [l for l in lines if re.match(r"(unexpected|wrong-thread|error|step-timeout) ", l)
               and l != unanswered]
    check(f"{name}: nothing unexpected, no call from a wrong thread, no other step timed out",
          not trouble, trouble)
    counts = next((l for l in lines if l.startswith("refcount ")), "")
    check(f"{name}: every reference released once", counts == "refcount leaked=0 over-released=0",
          counts or "no refcount line")
    check(f"{name}: the controller was closed", "closed" in lines, lines[-3:])

# The build's Wine server stays up for the tests after this one (wine-run.sh started it).
desktop.release()
openbox.terminate()
print(f"{len(failures)} failure(s)" if failures else "all checks passed")
sys.exit(1 if failures else 0)
