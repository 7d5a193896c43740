#!/usr/bin/env python3
"""Page calls of ambrel.exe that meet the rest of the user's session, over the loader's double.

Usage (under xvfb-run):
  page_calls_test.py WINE_RUN AMBREL_EXE FAKE_LOADER_DLL HELPER_EXE APP_SETTINGS_HPP WORK

- Call order: while another program holds the store-operation lock, the page sends a block
  (which waits for the lock) and at once get_platform; the replies must come in call order.
- The URL opener: the prefix's https handler is a recording program; the store address, given
  in another spelling, must reach it exactly as the normalised store address.
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from window_harness import Desktop, Run, finish_process, popen, windows_path  # noqa: E402

wine_run, ambrel_exe, fake_dll, helper_exe, settings_hpp, work = sys.argv[1:7]
work = pathlib.Path(work)
ORIGIN = "http://ambrel.localhost"
PAGE = ORIGIN + "/index.html"
HANDLER_KEY = r"HKCR\https\shell\open\command"
failures = []


def check(name, condition, detail=""):
    print(("ok   - " if condition else "FAIL - ") + name + ("" if condition else f": {detail}"))
    if not condition:
        failures.append(name)


def wine(*args):
    return subprocess.run([wine_run, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)


def envelope(id_, command, args=None):
    message = json.dumps({"command": command, "json": {} if args is None else args},
                         separators=(",", ":"))
    return json.dumps({"id": id_, "message": message}, separators=(",", ":"))


store_url = re.search(r'appstore_url\s*=\s*"([^"]+)"', pathlib.Path(settings_hpp).read_text()).group(1)
# The same address as a user might type it: scheme and host in capitals, the default port.
typed = store_url.replace("https://appsource.microsoft.com/", "HTTPS://AppSource.Microsoft.COM:443/")

shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
folder = work / "program"
folder.mkdir()
shutil.copy(ambrel_exe, folder / "ambrel.exe")
shutil.copy(fake_dll, folder / "WebView2Loader.dll")
helper = work / "session_helper.exe"
shutil.copy(helper_exe, helper)
opened = work / "opened.txt"
release = work / "release"
log = work / "page.log"
script = work / "page.steps"
script.write_text("\n".join([
    f"send {PAGE} " + envelope(1, "set_copilot_blocked", {"level": "deep"}),
    f"call {PAGE} " + envelope(2, "get_platform"),
    f"call {PAGE} " + envelope(3, "plugin:opener|open_url", {"url": typed}),
    "close",
]) + "\n", encoding="utf-8")

old_handler = re.search(r"REG_SZ\s+(.*)", wine("reg", "query", HANDLER_KEY, "/ve").stdout)
record = f'"{windows_path(helper)}" record "{windows_path(opened)}" "%1"'
wine("reg", "add", HANDLER_KEY, "/ve", "/d", record, "/f")
desktop = Desktop(wine_run, str(helper), work)
check("the prefix's desktop is up", desktop.work_area is not None, desktop.said)
holder = popen([wine_run, str(helper), "hold-lock", windows_path(release)],
               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
try:
    check("another program holds the store-operation lock", holder.stdout.readline().strip() == "held")
    env = dict(os.environ, AMBREL_FAKE_WEBVIEW2_LOG=str(log), AMBREL_FAKE_WEBVIEW2_SCRIPT=str(script))
    process = popen([wine_run, str(folder / "ambrel.exe")], stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    status, _, err = finish_process(process, 180)
    check("the page's close ends the program with status 0", status == 0, f"status {status}: {err}")
    deadline = time.monotonic() + 30  # the shell starts the handler on its own
    while not opened.exists() and time.monotonic() < deadline:
        time.sleep(0.2)
finally:
    release.touch()
    finish_process(holder, 60)
    desktop.release()
    if old_handler:
        wine("reg", "add", HANDLER_KEY, "/ve", "/d", old_handler.group(1).strip(), "/f")

lines = log.read_text(encoding="utf-8", errors="replace").splitlines() if log.exists() else []
print("--- log ---\n" + "\n".join(lines) + "\n-----------")
replies = []
for line in lines:
    if line.startswith("reply "):
        try:
            reply = json.loads(line[len("reply "):])
            replies.append({"id": reply["id"], "reply": reply["reply"]})
        except (ValueError, KeyError, TypeError) as error:
            check("every reply is an envelope of JSON", False, f"{line!r}: {error}")
check("the replies come in call order", [r["id"] for r in replies] == [1, 2, 3],
      [r["id"] for r in replies])
by_id = {r["id"]: r["reply"] for r in replies}
# The opener's call is answered after its event has returned: nothing modal inside it.
opener_call = next((i for i, l in enumerate(lines)
                    if l.startswith("call source=") and '{"id":3,' in l), None)
returned = next((i for i, l in enumerate(lines) if l == "call-returned" and opener_call is not None
                 and i > opener_call), None)
answered = next((i for i, l in enumerate(lines) if l.startswith('reply {"id":3,')), None)
check("the URL opener runs after the page's event has returned, from the message loop",
      None not in (returned, answered) and returned < answered,
      lines[opener_call:] if opener_call is not None else lines)
check("the block behind the held lock gives up with a failure",
      by_id.get(1, "").startswith('{"ok":false'), by_id.get(1))
check("get_platform answers", by_id.get(2, "").startswith('{"ok":true'), by_id.get(2))
check("the URL opener answers success", by_id.get(3, "").startswith('{"ok":true'), by_id.get(3))
received = opened.read_bytes().decode("utf-8", "replace") if opened.exists() else None
check("the https handler receives exactly the normalised store address", received == store_url,
      f"{received!r} (typed {typed!r})")
trouble = [l for l in lines if re.match(r"(unexpected|wrong-thread|error|step-timeout) ", l)]
check("nothing unexpected, no call from a wrong thread, no step timed out", not trouble, trouble)

# --- several calls in one turn, and a URL opener that fails --------------------------------------
# The runtime can raise several page calls before the program answers the first: the replies
# still come in call order. The https handler is now a program that does not exist: the shell
# fails to start it, and says so to the program only, with no window of its own (as it would in
# a modal error box), and the page goes on answering.
def shown_windows():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], capture_output=True,
                           text=True).stdout.split()
    ours = set(subprocess.run(["xdotool", "search", "--name", "^Corvane Ambrel$"],
                              capture_output=True, text=True).stdout.split())
    return set(found) - ours


missing_handler = f'"{windows_path(work / "no-such-browser.exe")}" "%1"'
wine("reg", "add", HANDLER_KEY, "/ve", "/d", missing_handler, "/f")
desktop = Desktop(wine_run, str(helper), work, "turn-desktop")
turn = [
    f"call {PAGE} " + envelope(1, "get_platform"),
    f"+ call {PAGE} " + envelope(2, "get_copilot_status"),
    f"+ call {PAGE} " + envelope(3, "plugin:opener|open_url", {"url": store_url}),
    f"+ call {PAGE} " + envelope(4, "get_platform"),
    f"call {PAGE} " + envelope(5, "get_copilot_status"),
    "close",
]
appeared = set()
try:
    before = shown_windows()
    run = Run(wine_run, folder, work, "turn", turn)
    while run.process.poll() is None and time.monotonic() - run.started < 120:
        appeared |= shown_windows() - before
        time.sleep(0.1)
    status = run.finish(30)
finally:
    desktop.release()
    if old_handler:
        wine("reg", "add", HANDLER_KEY, "/ve", "/d", old_handler.group(1).strip(), "/f")
lines = run.lines()
print("--- turn log ---\n" + "\n".join(lines) + "\n----------------")
calls = [i for i, l in enumerate(lines) if l.startswith("call source=")]
replied = [i for i, l in enumerate(lines) if l.startswith("reply ")]
check("the first four calls reach the program in one turn, before any reply",
      len(calls) == 5 and len(replied) >= 1 and calls[3] < replied[0], lines)
turn_replies = {}
order = []
for line in lines:
    if line.startswith("reply "):
        reply = json.loads(line[len("reply "):])
        order.append(reply["id"])
        turn_replies[reply["id"]] = reply["reply"]
check("the replies of one turn come in call order", order == [1, 2, 3, 4, 5], order)
check("the URL opener that fails answers a failure",
      turn_replies.get(3, "").startswith('{"ok":false'), turn_replies.get(3))
check("the page goes on answering after it",
      all(turn_replies.get(i, "").startswith('{"ok":true') for i in (4, 5)), turn_replies)
names = {w: subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
         for w in appeared}
check("no other window appeared (no error box of the shell)", not appeared, names)
check("turn: the program ends with 0", status == 0, f"status {status}: {run.stderr}")
trouble = [l for l in lines if re.match(r"(unexpected|wrong-thread|error|step-timeout) ", l)]
check("turn: nothing unexpected, no step timed out", not trouble, trouble)

print(f"{len(failures)} failure(s)" if failures else "all checks passed")
sys.exit(1 if failures else 0)
