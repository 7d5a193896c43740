#!/usr/bin/env python3
"""The written-down parts of a Windows release, made from components.json and the build:

  release_files.py notices OUT
      THIRD-PARTY-NOTICES.txt: each shipped component's licence notice, from its own licence file.
  release_files.py check-maps MAP...
      Every file that a link map shows going into a program, with its component; fails naming
      each file that no component claims.
  release_files.py sizes EXE=MAP...
      Each program's size and the five largest contributors to it.
  release_files.py sbom OUT --version V --epoch N --build DIR FILE...
      The CycloneDX bill of materials; FILE: the shipped files, whose hashes it records.
  release_files.py winget DIR --version V --msi MSI --url URL --product-code GUID
      The winget manifest (version, installer and default-locale files) of the MSI.

Everything it writes depends only on its inputs, so that a release can be made again.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import uuid
from datetime import datetime, timezone
from pathlib import Path

HERE = Path(__file__).resolve().parent
TABLE = HERE / "components.json"
REPO = HERE.parent.parent
NUGET_PIN = REPO / "scripts" / "webview2-sdk" / "webview2-sdk.csproj"
SBOM_NAMESPACE = uuid.UUID("6F3C2B1E-8A4D-4E57-9B2C-5D1A7E90C3F4")
PUBLISHER = "Corvane"
PRODUCT = "Corvane Ambrel"
PACKAGE_ID = "Corvane.Ambrel"
WINGET_SCHEMA = "1.12.0"


class ReleaseError(Exception):
    pass


def components():
    return json.loads(TABLE.read_text(encoding="utf-8"))["components"]


def nuget_folder(package):
    pin = re.search(r"<WebView2SdkVersion>([^<]+)<", NUGET_PIN.read_text(encoding="utf-8"))
    if not pin:
        raise ReleaseError(f"{NUGET_PIN} pins no WebView2 SDK version")
    cache = Path(os.environ.get("NUGET_PACKAGES", Path.home() / ".nuget" / "packages"))
    return pin.group(1), cache / package.lower() / pin.group(1)


def debian_version(package):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                             capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        raise ReleaseError(f"the Debian package {package} is not installed") from None
    return out.stdout.strip()


def version_of(comp, project_version):
    source = comp["version"]
    if "project" in source:
        return project_version
    if "debian" in source:
        return debian_version(source["debian"])
    return nuget_folder(source["nuget"])[0]


def notice_files(comp):
    files = []
    for name in comp.get("notices", []):
        if "{nuget}" in name:
            name = name.replace("{nuget}", str(nuget_folder(comp["version"]["nuget"])[1]))
        path = Path(name)
        if not path.is_file():
            raise ReleaseError(f"the licence file {path} of {comp['name']} is missing")
        files.append(path)
    return files


def licence_text(comp):
    lic = comp["licence"]
    return lic.get("id") or lic.get("expression") or lic["name"]


def write_notices(out):
    parts = [
        f"{PRODUCT}: notices of the third-party components it ships\n",
        "ambrel.exe and ambrelctl.exe have the components below linked in (the C++ runtime is\n"
        "linked statically, so that a per-user install needs no redistributable), and\n"
        "WebView2Loader.dll ships beside ambrel.exe. Each component's licence notice follows, as\n"
        "its own package gives it.\n",
    ]
    given = {}  # a licence file shared by two components is given once
    for comp in components():
        if comp.get("own"):
            continue
        parts.append("\n" + "=" * 78 + "\n")
        parts.append(f"{comp['name']}: {comp['description']}\nLicence: {licence_text(comp)}\n")
        for path in notice_files(comp):
            real = path.resolve()
            if real in given:
                parts.append(f"\nIts notice is the one given above for {given[real]}.\n")
                continue
            given[real] = comp["name"]
            label = path if str(path).startswith("/usr/share/doc/") else path.name
            parts.append(f"\n--- {label} ---\n\n")
            parts.append(path.read_text(encoding="utf-8", errors="replace"))
    Path(out).write_text("".join(parts), encoding="utf-8", newline="\r\n")


# A section line of a GNU ld map: " .text  0xADDRESS  0xSIZE  FILE", the section name possibly
# alone on the line before.
SECTION_LINE = re.compile(r"^ (\S+)?\s+0x[0-9a-fA-F]+\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
SECTION_NAME = re.compile(r"^ (\.\S+|COMMON)$")


def map_inputs(map_path):
    """Each input file of the link with the bytes of its sections that stayed in the program."""
    sizes, in_memory_map, section = {}, False, ""
    for line in Path(map_path).read_text(encoding="utf-8", errors="replace").splitlines():
        if line.startswith("Linker script and memory map"):
            in_memory_map = True
            continue
        if not in_memory_map:
            continue
        named = SECTION_NAME.match(line)
        if named:
            section = named.group(1)
            continue
        m = SECTION_LINE.match(line)
        if not m or m.group(3).startswith(("*", "LOAD")):
            continue
        section = m.group(1) or section
        if section.startswith((".debug", ".zdebug")):
            continue
        size = int(m.group(2), 16)
        if size:
            sizes[m.group(3).strip()] = sizes.get(m.group(3).strip(), 0) + size
    if not sizes:
        raise ReleaseError(f"{map_path} is not a GNU ld link map with a memory map")
    return sizes


def component_of(path, table):
    for comp in table:
        if any(re.search(p, path) for p in comp.get("links", [])):
            return comp
    return None


def check_maps(maps):
    table, unknown = components(), []
    for map_path in maps:
        for path in sorted(map_inputs(map_path)):
            comp = component_of(path, table)
            if comp is None:
                unknown.append(f"{map_path}: {path}")
    if unknown:
        raise ReleaseError("no component in backend/packaging/components.json claims these "
                           "linked files; add each library with its licence:\n  "
                           + "\n  ".join(unknown))


def contributor(path):
    if re.search(r"\.ltrans[0-9]*\.ltrans\.o$", path) or not path.startswith("/"):
        return "Corvane Ambrel's own code"
    archive = re.match(r"(.*\.a)\(", path)
    return os.path.basename(archive.group(1) if archive else path)


def sizes(pairs):
    lines = []
    for pair in pairs:
        exe, _, map_path = pair.partition("=")
        total = {}
        for path, size in map_inputs(map_path).items():
            key = contributor(path)
            total[key] = total.get(key, 0) + size
        size = Path(exe).stat().st_size
        lines.append(f"{os.path.basename(exe)}: {size} bytes ({size / 1048576:.2f} MiB)")
        for key, bytes_ in sorted(total.items(), key=lambda kv: (-kv[1], kv[0]))[:5]:
            lines.append(f"  {bytes_:>9}  {key}")
    return "\n".join(lines)


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def header_links(build):
    folder = Path(build) / "xinclude"
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def make_sbom(version, epoch, build, files):
    table = components()
    stamp = datetime.fromtimestamp(epoch, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    shipped = {os.path.basename(f): f for f in files}
    for name in header_links(build):
        if not any(name in c.get("headers", []) for c in table):
            raise ReleaseError(f"the build compiles in the headers of '{name}' (xinclude/{name}), "
                               "which no component in backend/packaging/components.json claims")
    entries, refs = [], []
    for comp in table:
        ver = version_of(comp, version)
        lic = comp["licence"]
        entry = {"type": "library", "bom-ref": comp["name"], "name": comp["name"],
                 "version": ver, "description": comp["description"],
                 "licenses": [{"expression": lic["expression"]}] if "expression" in lic
                 else [{"license": {k: v for k, v in lic.items()}}]}
        if comp.get("own"):
            entry["type"] = "application"
            entry["supplier"] = {"name": PUBLISHER}
        if "purl" in comp:
            entry["purl"] = comp["purl"].replace("{version}", ver)
        beside = comp.get("beside")
        if beside:
            if beside not in shipped:
                raise ReleaseError(f"{beside} of {comp['name']} is not among the shipped files")
            entry["hashes"] = [{"alg": "SHA-256", "content": sha256(shipped[beside])}]
        entries.append(entry)
        refs.append(comp["name"])
    programs = []
    for name in ("ambrel.exe", "ambrelctl.exe"):
        if name not in shipped:
            raise ReleaseError(f"{name} is not among the shipped files")
        programs.append({"type": "file", "bom-ref": name, "name": name, "version": version,
                         "hashes": [{"alg": "SHA-256", "content": sha256(shipped[name])}]})
    linked = [c["name"] for c in table if not c.get("beside")]
    deps = [{"ref": "ambrel.exe", "dependsOn": linked + ["webview2-loader"]},
            {"ref": "ambrelctl.exe", "dependsOn": linked}]
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "version": 1,
        "metadata": {
            "timestamp": stamp,
            "component": {"type": "application", "bom-ref": "product", "name": PRODUCT,
                          "version": version, "supplier": {"name": PUBLISHER}},
        },
        "components": programs + entries,
        "dependencies": [{"ref": "product", "dependsOn": ["ambrel.exe", "ambrelctl.exe"]}] + deps,
    }
    body = json.dumps(bom, sort_keys=True)
    bom = {"serialNumber": f"urn:uuid:{uuid.uuid5(SBOM_NAMESPACE, body)}", **bom}
    return json.dumps(bom, indent=2, sort_keys=False) + "\n"


def yaml_text(pairs, header):
    out = [f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{header}.{WINGET_SCHEMA}.schema.json", ""]
    for line in pairs:
        out.append(line)
    return "\n".join(out) + "\n"


def write_winget(folder, version, msi, url, product_code):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    common = [f"PackageIdentifier: {PACKAGE_ID}", f"PackageVersion: {version}"]
    files = {
        f"{PACKAGE_ID}.yaml": yaml_text(common + [
            "DefaultLocale: en-US", "ManifestType: version",
            f"ManifestVersion: {WINGET_SCHEMA}"], "version"),
        f"{PACKAGE_ID}.installer.yaml": yaml_text(common + [
            "InstallerType: msi", "Scope: user", "InstallModes:", "- interactive", "- silent",
            "UpgradeBehavior: install", f"ProductCode: '{product_code}'", "Installers:",
            "- Architecture: x64", f"  InstallerUrl: {url}",
            f"  InstallerSha256: {sha256(msi).upper()}", "ManifestType: installer",
            f"ManifestVersion: {WINGET_SCHEMA}"], "installer"),
        f"{PACKAGE_ID}.locale.en-US.yaml": yaml_text(common + [
            "PackageLocale: en-US", f"Publisher: {PUBLISHER}", f"PackageName: {PRODUCT}",
            "License: Proprietary",
            "ShortDescription: Turns Copilot off in Microsoft Excel for the current user.",
            "ManifestType: defaultLocale", f"ManifestVersion: {WINGET_SCHEMA}"], "defaultLocale"),
    }
    for name, text in files.items():
        (folder / name).write_text(text, encoding="utf-8")


def main(argv):
    parser = argparse.ArgumentParser(prog="release_files.py")
    sub = parser.add_subparsers(dest="what", required=True)
    sub.add_parser("notices").add_argument("out")
    sub.add_parser("check-maps").add_argument("maps", nargs="+")
    sub.add_parser("sizes").add_argument("pairs", nargs="+")
    s = sub.add_parser("sbom")
    s.add_argument("out")
    s.add_argument("--version", required=True)
    s.add_argument("--epoch", type=int, required=True)
    s.add_argument("--build", required=True)
    s.add_argument("files", nargs="+")
    w = sub.add_parser("winget")
    w.add_argument("folder")
    for name in ("--version", "--msi", "--url", "--product-code"):
        w.add_argument(name, required=True)
    args = parser.parse_args(argv[1:])
    try:
        if args.what == "notices":
            write_notices(args.out)
        elif args.what == "check-maps":
            check_maps(args.maps)
        elif args.what == "sizes":
            print(sizes(args.pairs))
        elif args.what == "sbom":
            text = make_sbom(args.version, args.epoch, args.build, args.files)
            Path(args.out).write_text(text, encoding="utf-8")
        else:
            write_winget(args.folder, args.version, args.msi, args.url, args.product_code)
    except (OSError, ReleaseError) as e:
        print(f"release_files.py {args.what}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
