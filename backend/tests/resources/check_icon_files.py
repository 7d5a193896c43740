#!/usr/bin/env python3
"""Checks the committed icon files: the package PNGs have their sizes, icon.icns parses, and
icon.ico holds six 32-bit PNG images in the order 32, 16, 24, 48, 64, 256.

usage: check_icon_files.py ICONS_DIR
Prints one line per failed check and ends with status 1 when any failed.
"""

import os
import struct
import subprocess
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICO_SIDES = [32, 16, 24, 48, 64, 256]
PACKAGE_PNGS = [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def png_header(data):
    """(width, height, bit depth, colour type) of a PNG, or None when it is not one."""
    if len(data) < 26 or data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">IIBB", data[16:26])


def check_package_pngs(folder):
    for name, side in PACKAGE_PNGS:
        with open(os.path.join(folder, name), "rb") as f:
            header = png_header(f.read())
        if check(header is not None, f"{name}: not a PNG"):
            check(header[:2] == (side, side), f"{name}: {header[0]}x{header[1]}, want {side}x{side}")


def check_icns(folder):
    listing = subprocess.run(["icns2png", "-l", os.path.join(folder, "icon.icns")],
                             capture_output=True, text=True)
    check(listing.returncode == 0, f"icon.icns: icns2png -l failed: {listing.stderr.strip()}")
    check("32x32 32-bit icon" in listing.stdout, "icon.icns: no 32x32 32-bit icon listed")


def check_ico(folder):
    with open(os.path.join(folder, "icon.ico"), "rb") as f:
        ico = f.read()
    reserved, kind, count = struct.unpack("<HHH", ico[:6])
    check((reserved, kind) == (0, 1), "icon.ico: not an icon directory")
    if not check(count == len(ICO_SIDES), f"icon.ico: {count} images, want {len(ICO_SIDES)}"):
        return
    for i, side in enumerate(ICO_SIDES):
        at = 6 + 16 * i
        width, height, colours, _, planes, bits, size, offset = struct.unpack(
            "<BBBBHHII", ico[at:at + 16])
        where = f"icon.ico image {i + 1}"
        check((width or 256, height or 256) == (side, side),
              f"{where}: entry says {width or 256}x{height or 256}, want {side}x{side}")
        check((colours, planes, bits) == (0, 1, 32), f"{where}: not a 32-bit entry")
        if not check(offset + size <= len(ico), f"{where}: runs past the end of the file"):
            continue
        header = png_header(ico[offset:offset + size])
        if check(header is not None, f"{where}: not stored as PNG"):
            check(header == (side, side, 8, 6), f"{where}: PNG is {header}, want {side}x{side} RGBA")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    for step in (check_package_pngs, check_icns, check_ico):
        step(folder)
    for failure in failures:
        print("FAIL", failure)
    print(f"icon files: {len(failures)} failed check(s)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
