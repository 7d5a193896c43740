#!/usr/bin/env python3
"""Writes a Windows icon file whose images are PNG files, kept byte for byte in the given order.

ImageMagick may store the small sizes of an ICO as bitmaps and reorders nothing on request, so
the file is put together here: the ICONDIR header, one ICONDIRENTRY per image, then the PNGs.

usage: make-ico.py OUT.ico IMAGE.png...
"""

import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data: bytes) -> tuple[int, int]:
    """Width and height from the IHDR chunk; refuses anything but a 32-bit RGBA PNG."""
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise ValueError("not a PNG file")
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    if depth != 8 or colour_type != 6:
        raise ValueError("not an 8-bit RGBA PNG")
    if not (1 <= width <= 256 and 1 <= height <= 256):
        raise ValueError(f"{width}x{height} does not fit an icon entry")
    return width, height


def main(out_path: str, image_paths: list[str]) -> None:
    images = [open(path, "rb").read() for path in image_paths]
    header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
    offset = len(header) + 16 * len(images)
    entries = b""
    for data in images:
        width, height = png_size(data)
        # A size of 256 is written as 0; colour count 0, one plane, 32 bits a pixel.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out_path, "wb") as out:
        out.write(header + entries + b"".join(images))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
