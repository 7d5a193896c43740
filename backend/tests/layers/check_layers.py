#!/usr/bin/env python3
"""Fails on an include that crosses a line between layers the house does not allow.

Usage: check_layers.py SRC_DIR

Every file under SRC_DIR belongs to the layer of its folder (each web-view backend folder,
desktop/gtk, desktop/webview2 and desktop/none, is a layer of its own). An include "LAYER/..." must name the file's own layer or one it may use; toolkit and
Windows headers stay in the files written for them. Prints one line per forbidden include
and exits 1 when there is any.
"""
import pathlib
import re
import sys

# What each layer may include besides itself.
ALLOWED = {
    "app": {"desktop", "commands", "config"},
    "cli": {"commands", "policy", "web", "config", "text"},
    "desktop": {"bridge", "web", "config"},
    "desktop/gtk": {"desktop", "bridge", "web", "config"},
    "desktop/webview2": {"desktop", "bridge", "web", "config"},
    "desktop/none": {"desktop", "bridge", "web", "config"},
    "commands": {"bridge", "policy"},
    "web": {"text", "config"},
    "policy": {"text"},
    "bridge": {"text"},
    "config": set(),
    "text": set(),
    "base": set(),
}
# base/ (Result and Error) is the shared vocabulary: every layer may use it.

# System headers that belong to one kind of file only.
TOOLKIT = re.compile(r"^(gtk|gdk|glib|gio|webkit2|webkit|jsc|libsoup)[-/.\w]*")
WINDOWS = re.compile(r"^(windows|winreg|shlobj|shellapi|shlwapi|objbase|ole2)\.h$", re.IGNORECASE)
# The web view of Windows and the COM tools around it: the WebView2 backend's alone.
WEBVIEW2 = re.compile(r"^(WebView2|WebView2EnvironmentOptions)\.h$|^wrl[/.]", re.IGNORECASE)
BACKENDS = {"gtk", "webview2", "none"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCES = {".cpp", ".hpp", ".h", ".cc", ".inc"}


def layer_of(relative: pathlib.PurePosixPath) -> str | None:
    parts = relative.parts
    if len(parts) < 2:
        return None
    if parts[0] == "desktop" and len(parts) > 2 and parts[1] in BACKENDS:
        return f"desktop/{parts[1]}"
    return parts[0]


def layer_named(header: str) -> str | None:
    parts = header.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "desktop" and len(parts) > 2 and parts[1] in BACKENDS:
        return f"desktop/{parts[1]}"
    return parts[0]


def may_use(layer: str, target: str) -> bool:
    return target in ALLOWED[layer] or (target == "base" and layer != "base")


def check(src: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        layer = layer_of(relative)
        if layer is None:
            continue
        if layer not in ALLOWED:
            problems.append(f"{relative}: folder '{layer}' is no layer of the house")
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, header = match.groups()
            where = f"{relative}:{number}"
            if kind == "<":
                if TOOLKIT.match(header) and layer != "desktop/gtk":
                    problems.append(f"{where}: {layer} includes the toolkit header <{header}>")
                windows_layer = layer == "desktop/webview2" or "_win32." in relative.name
                if WINDOWS.match(header) and not windows_layer:
                    problems.append(f"{where}: {layer} includes <{header}> outside a *_win32 file")
                if WEBVIEW2.match(header) and layer != "desktop/webview2":
                    problems.append(f"{where}: {layer} includes the WebView2 header <{header}>")
                continue
            target = layer_named(header)
            if target is None or target == layer:
                continue
            if target not in ALLOWED:
                problems.append(f'{where}: {layer} includes "{header}" of no layer')
            elif not may_use(layer, target):
                problems.append(f'{where}: {layer} -> {target} is not allowed ("{header}")')
    return problems


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    if not src.is_dir():
        print(f"no such folder: {src}", file=sys.stderr)
        return 2
    problems = check(src)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} forbidden include(s) under {src}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
