#!/usr/bin/env python3
"""Fails on an include that crosses a line between layers the house does not allow.

Usage: check_layers.py TABLE SRC_DIR

TABLE is the layer table the CMake configure step writes (layers.json): for each layer folder,
the layers its targets link, which are the layers it may include. Every file under SRC_DIR
belongs to the deepest layer folder it lies in. An include "LAYER/..." must name the file's
own layer or one the table allows it, and never one of the edges the house forbids whatever
the links say; toolkit and Windows headers stay in the files written for them. A web-view
backend that this configuration does not build may use what every backend may: the shell
layer and what the shell layer may use. Prints one line per forbidden include (or forbidden
link) and exits 1 when there is any.
"""
import json
import pathlib
import re
import sys

# The web-view backends, each a layer folder of its own below desktop/.
BACKENDS = {"gtk", "webview2", "none"}
# The store and the hive know only the hive and text (and base): "the store knows no window".
STORE_LAYERS = {"policy", "hive", "hive/sim"}
STORE_MAY_USE = {"hive", "text", "base"}


def forbidden_edge(layer: str, target: str) -> str | None:
    """Why the house never lets `layer` use `target`, whatever the links declare."""
    if layer == "hive" and target == "hive/sim":
        return "the hive layer links the simulated hive's code, never its headers"
    if layer in STORE_LAYERS and target not in STORE_MAY_USE:
        return "the store knows no window"
    if layer == "desktop" and target == "commands":
        return "the shell routes calls, it does not know them"
    if layer == "desktop" and target.startswith("desktop/"):
        return "the shell layer never sees a backend"
    if layer.startswith("desktop/") and target.startswith("desktop/"):
        return "one backend never uses another"
    if layer in {"cli", "config"} and (target == "desktop" or target.startswith("desktop/")):
        return f"{layer} never uses the shell"
    return None


# System headers that belong to one kind of file only.
TOOLKIT = re.compile(r"^(gtk|gdk|glib|gio|webkit2|webkit|jsc|libsoup)[-/.\w]*")
WINDOWS = re.compile(r"^(windows|winreg|shlobj|shellapi|shlwapi|objbase|ole2)\.h$", re.IGNORECASE)
# The web view of Windows and the COM tools around it: the WebView2 backend's alone.
WEBVIEW2 = re.compile(r"^(WebView2|WebView2EnvironmentOptions)\.h$|^wrl[/.]", re.IGNORECASE)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCES = {".cpp", ".hpp", ".h", ".cc", ".inc"}


def load_table(path: pathlib.Path) -> dict[str, set[str]]:
    table = {folder: set(uses) for folder, uses in json.loads(path.read_text()).items()}
    # A backend this configuration does not build may use what every backend may.
    if "desktop" in table:
        for backend in BACKENDS:
            table.setdefault(f"desktop/{backend}", {"desktop"} | table["desktop"])
    return table


def layer_in(parts: tuple[str, ...], table: dict[str, set[str]]) -> str | None:
    """The deepest layer folder that the path parts lie in; a backend folder counts as one
    even where the table has no such layer, so that its crossings are named as such."""
    for depth in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:depth])
        if folder in table:
            return folder
        if depth == 2 and parts[0] == "desktop" and parts[1] in BACKENDS:
            return folder
    return parts[0] if len(parts) > 1 else None


def check_links(table: dict[str, set[str]]) -> list[str]:
    problems = []
    for layer, uses in sorted(table.items()):
        for target in sorted(uses):
            why = forbidden_edge(layer, target)
            if why:
                problems.append(f"the CMake links let {layer} use {target}: {why}")
    return problems


def check_includes(src: pathlib.Path, table: dict[str, set[str]]) -> list[str]:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        relative = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        layer = layer_in(relative.parts, table)
        if layer is None:
            continue
        if layer not in table:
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
            parts = tuple(header.split("/"))
            target = layer_in(parts, table)
            if target is None or target == layer:
                continue
            why = forbidden_edge(layer, target)
            if why:
                problems.append(f'{where}: {layer} -> {target} is not allowed ("{header}": {why})')
            elif target not in table:
                problems.append(f'{where}: {layer} includes "{header}" of no layer')
            elif target not in table[layer]:
                problems.append(f'{where}: {layer} -> {target} is not allowed ("{header}")')
    return problems


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    table_file, src = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    if not table_file.is_file() or not src.is_dir():
        print(f"no such table or folder: {table_file}, {src}", file=sys.stderr)
        return 2
    table = load_table(table_file)
    problems = check_links(table) + check_includes(src, table)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} forbidden include(s) or link(s) under {src}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
