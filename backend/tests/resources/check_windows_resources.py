#!/usr/bin/env python3
"""Checks the resources of a Windows executable from outside, with wrestool (icoutils): the
version information, the icon group 32512 against icon.ico, and the manifest.

usage: check_windows_resources.py EXE ICON_ICO VERSION [--gui]
  VERSION  the project's MAJOR.MINOR.PATCH, which the version information must carry
  --gui    also require the graphical subsystem (no console window)
Prints one line per failed check and ends with status 1 when any failed.
"""

import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 1033
ICON_GROUP = 32512
ICON_SIDES = [32, 16, 24, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"



def version_strings(version):
    return {
        "CompanyName": "corvane",
        "FileDescription": "Corvane Ambrel",
        "FileVersion": version,
        "ProductName": "Corvane Ambrel",
        "ProductVersion": version,
    }


def fixed_info(version):
    """VS_FIXEDFILEINFO after its signature and structure version: file and product version
    MAJOR.MINOR.PATCH.0, flags mask 0x3F, flags 0, VOS_NT_WINDOWS32, VFT_APP, subtype 0, date 0."""
    major, minor, patch = (int(part) for part in version.split("."))
    high, low = (major << 16) | minor, patch << 16
    return (high, low, high, low, 0x3F, 0, 0x40004, 1, 0, 0, 0)

TRANSLATION = struct.pack("<HH", 0x0000, 0x04B0)

ASM = "{urn:schemas-microsoft-com:asm.v1}"
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def wrestool(exe, *args):
    return subprocess.run(["wrestool", *args, exe], capture_output=True, check=True).stdout


def resource(exe, kind, name):
    data = wrestool(exe, "-x", "--raw", f"--type={kind}", f"--name={name}")
    if not data:
        raise LookupError(f"no resource {kind}/{name}")
    return data


def check_listing(exe):
    """Exactly the expected resources, each in English (United States)."""
    found = set()
    for line in wrestool(exe, "-l").decode().splitlines():
        match = re.match(r"--type=(\d+) --name=(\d+) --language=(\d+)", line)
        if not check(match is not None, f"unexpected resource listing line: {line}"):
            continue
        kind, name, language = map(int, match.groups())
        check(language == ENGLISH_US, f"resource {kind}/{name}: language {language}")
        found.add((kind, name))
    wanted = {(RT_ICON, i + 1) for i in range(len(ICON_SIDES))}
    wanted |= {(RT_GROUP_ICON, ICON_GROUP), (RT_VERSION, 1), (RT_MANIFEST, 1)}
    check(found == wanted, f"resources {sorted(found)}, want {sorted(wanted)}")


def version_node(data, at):
    """One VS_VERSIONINFO node at offset at: (key, value bytes, text type?, children, end)."""
    length, value_length, is_text = struct.unpack("<HHH", data[at:at + 6])
    key_end = data.index(b"\0\0", at + 6)
    while (key_end - at) % 2:  # the NUL must sit on a character boundary
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at:value_at + value_size]
    end = at + length
    children = []
    child_at = (value_at + value_size + 3) & ~3
    while child_at < end:
        child = version_node(data, child_at)
        children.append(child)
        child_at = (child[4] + 3) & ~3
    return key, value, is_text, children, end


def text(value):
    return value.decode("utf-16-le").split("\0", 1)[0]


def check_version(exe, version):
    key, fixed, _, children, _ = version_node(resource(exe, RT_VERSION, 1), 0)
    check(key == "VS_VERSION_INFO", f"version block key {key!r}")
    if check(len(fixed) == 52, f"fixed file info is {len(fixed)} bytes, want 52"):
        signature, _, *fields = struct.unpack("<13I", fixed)
        check(signature == 0xFEEF04BD, "fixed file info has no signature")
        check(tuple(fields) == fixed_info(version), f"fixed file info {[hex(f) for f in fields]}")
    blocks = {child[0]: child for child in children}
    check(sorted(blocks) == ["StringFileInfo", "VarFileInfo"], f"version blocks {sorted(blocks)}")

    tables = blocks.get("StringFileInfo", ("", b"", 0, [], 0))[3]
    check([t[0] for t in tables] == ["000004b0"], f"string tables {[t[0] for t in tables]}")
    for table in tables:
        strings = [(s[0], text(s[1])) for s in table[3]]
        check(sorted(strings) == sorted(version_strings(version).items()), f"version strings {strings}")

    variables = blocks.get("VarFileInfo", ("", b"", 0, [], 0))[3]
    found = [(v[0], v[1]) for v in variables]
    check(found == [("Translation", TRANSLATION)], f"version variables {found}")


def ico_images(path):
    with open(path, "rb") as f:
        ico = f.read()
    count = struct.unpack("<H", ico[4:6])[0]
    images = []
    for i in range(count):
        size, offset = struct.unpack("<II", ico[6 + 16 * i + 8:6 + 16 * i + 16])
        images.append(ico[offset:offset + size])
    return images


def check_icon_group(exe, ico_path):
    group = resource(exe, RT_GROUP_ICON, ICON_GROUP)
    reserved, kind, count = struct.unpack("<HHH", group[:6])
    check((reserved, kind) == (0, 1), "icon group header is not an icon directory")
    if not check(count == len(ICON_SIDES), f"icon group has {count} images, want 6"):
        return
    expected_images = ico_images(ico_path)
    for i, side in enumerate(ICON_SIDES):
        width, height, colours, _, planes, bits, size, image_id = struct.unpack(
            "<BBBBHHIH", group[6 + 14 * i:6 + 14 * (i + 1)])
        where = f"icon group entry {i + 1}"
        check((width or 256, height or 256) == (side, side),
              f"{where}: {width or 256}x{height or 256}, want {side}x{side}")
        check((colours, planes, bits) == (0, 1, 32), f"{where}: not a 32-bit image")
        check(image_id == i + 1, f"{where}: image id {image_id}, want {i + 1}")
        image = resource(exe, RT_ICON, image_id)
        check(size == len(image), f"{where}: says {size} bytes, image has {len(image)}")
        check(image[:8] == PNG_SIGNATURE, f"{where}: not stored as PNG")
        check(i < len(expected_images) and image == expected_images[i],
              f"{where}: differs from image {i + 1} of icon.ico")


def check_manifest(exe):
    manifest = resource(exe, RT_MANIFEST, 1).decode("utf-8")
    for unwanted in ("requestedExecutionLevel", "dpiAware", "supportedOS"):
        check(unwanted not in manifest, f"manifest mentions {unwanted}")
    root = ElementTree.fromstring(manifest)
    check(root.tag == ASM + "assembly", f"manifest root {root.tag}")
    # The whole tree must be assembly > dependency > dependentAssembly > assemblyIdentity.
    path = [root]
    for tag in ("dependency", "dependentAssembly", "assemblyIdentity"):
        children = list(path[-1])
        if not check([c.tag for c in children] == [ASM + tag],
                     f"manifest: {path[-1].tag} holds {[c.tag for c in children]}, want {tag}"):
            return
        path.append(children[0])
    identity = path[-1]
    check(dict(identity.attrib) == COMMON_CONTROLS, f"manifest dependency {identity.attrib}")
    check(len(identity) == 0, "manifest: assemblyIdentity has children")


def check_gui_subsystem(exe):
    with open(exe, "rb") as f:
        image = f.read()
    pe = struct.unpack("<I", image[0x3C:0x40])[0]
    # Subsystem sits 68 bytes into the optional header, which follows the 24-byte PE header.
    subsystem = struct.unpack("<H", image[pe + 24 + 68:pe + 24 + 70])[0]
    check(subsystem == 2, f"subsystem {subsystem}, want 2 (Windows GUI)")


def main():
    args = [a for a in sys.argv[1:] if a != "--gui"]
    if len(args) != 3 or not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", args[2]):
        sys.exit(__doc__)
    exe, ico_path, version = args
    if not os.path.isfile(exe):
        sys.exit(f"FAIL {exe}: no such file")
    steps = [check_listing, lambda exe: check_version(exe, version), check_manifest]
    if "--gui" in sys.argv:
        steps.append(check_gui_subsystem)
    steps.append(lambda exe: check_icon_group(exe, ico_path))
    for step in steps:
        try:
            step(exe)
        except Exception as error:  # a missing or malformed resource fails this step only
            failures.append(f"{error.__class__.__name__}: {error}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{exe}: {len(failures)} failed check(s)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
