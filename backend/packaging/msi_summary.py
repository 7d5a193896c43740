#!/usr/bin/env python3
"""Makes an MSI that wixl built reproducible, in place.

wixl stamps every package with the time it ran (the summary information's creation and
last-saved times) and a fresh random package code, and has no option for either. This sets both
times to SOURCE_DATE_EPOCH and the package code to a UUID derived from the package's own bytes,
so one commit always gives the same MSI, and a package that differs in any byte has its own
package code, as Windows Installer expects.

  msi_summary.py MSI EPOCH      (EPOCH: seconds since 1970, as SOURCE_DATE_EPOCH)

The MSI is a compound file; the summary information is a small stream inside it, read and
patched here through the file's own sector tables. Fails with a plain message on a file that is
not an MSI of that form.
"""
import hashlib
import struct
import sys
import uuid

SUMMARY = "\x05SummaryInformation"
PID_PACKAGE_CODE, PID_CREATED, PID_LAST_SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 0x1E, 0x40
END_OF_CHAIN = 0xFFFFFFFE
# A fixed namespace: package codes of this product are name-based UUIDs under it.
PACKAGE_CODE_NAMESPACE = uuid.UUID("6F3C2B1E-8A4D-4E57-9B2C-5D1A7E90C3F4")


class NotAnMsi(Exception):
    pass


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


class CompoundFile:
    def __init__(self, data):
        if data[:8] != bytes.fromhex("D0CF11E0A1B11AE1"):
            raise NotAnMsi("it is not a compound file (no MSI signature)")
        self.data = data
        self.sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_sector = 1 << struct.unpack_from("<H", data, 0x20)[0]
        self.mini_cutoff = u32(data, 0x38)
        self.fat = self._read_fat()
        self.minifat = self._ids(self._chain_offsets(u32(data, 0x3C), self.fat))
        self.entries = self._directory()

    def _offset(self, sector):
        return (sector + 1) * self.sector

    def _read_fat(self):
        fat_sectors = [u32(self.data, 0x4C + 4 * i) for i in range(109)]
        next_difat, difat_count = u32(self.data, 0x44), u32(self.data, 0x48)
        for _ in range(difat_count):
            base = self._offset(next_difat)
            per = self.sector // 4 - 1
            fat_sectors += [u32(self.data, base + 4 * i) for i in range(per)]
            next_difat = u32(self.data, base + 4 * per)
        fat_sectors = fat_sectors[: u32(self.data, 0x2C)]
        return self._ids([self._offset(s) for s in fat_sectors], self.sector)

    def _ids(self, offsets, size=None):
        size = size or self.sector
        out = []
        for base in offsets:
            out += [u32(self.data, base + 4 * i) for i in range(size // 4)]
        return out

    def _chain(self, start, table):
        chain, seen = [], set()
        while start != END_OF_CHAIN:
            if start in seen or start >= len(table):
                raise NotAnMsi("its sector chains are broken")
            seen.add(start)
            chain.append(start)
            start = table[start]
        return chain

    def _chain_offsets(self, start, table):
        return [self._offset(s) for s in self._chain(start, table)]

    def _directory(self):
        entries = {}
        for base in self._chain_offsets(u32(self.data, 0x30), self.fat):
            for at in range(base, base + self.sector, 128):
                name_len = struct.unpack_from("<H", self.data, at + 0x40)[0]
                name = self.data[at : at + max(name_len - 2, 0)].decode("utf-16-le")
                entries.setdefault(name, (u32(self.data, at + 0x74), u32(self.data, at + 0x78)))
        return entries

    def stream_offsets(self, name):
        """The file offset of every byte of the stream NAME, in order."""
        if name not in self.entries:
            raise NotAnMsi(f"it has no {name!r} stream")
        start, size = self.entries[name]
        if size >= self.mini_cutoff:
            bases, unit = self._chain_offsets(start, self.fat), self.sector
        else:
            root_start, _ = self.entries["Root Entry"]
            root = self._chain_offsets(root_start, self.fat)
            per = self.sector // self.mini_sector

            def mini(s):
                return root[s // per] + (s % per) * self.mini_sector

            bases, unit = [mini(s) for s in self._chain(start, self.minifat)], self.mini_sector
        return [b + i for b in bases for i in range(unit)][:size]


def properties(stream):
    """Property id -> (type, offset of the value in the stream) of the first property set."""
    if len(stream) < 48 or stream[:2] != b"\xfe\xff":
        raise NotAnMsi("its summary information is not a property set")
    base = u32(stream, 44)
    count = u32(stream, base + 4)
    found = {}
    for i in range(count):
        pid, at = u32(stream, base + 8 + 8 * i), base + u32(stream, base + 12 + 8 * i)
        found[pid] = (u32(stream, at), at + 4)
    return found


def filetime(epoch):
    return struct.pack("<Q", (epoch + 11644473600) * 10_000_000)


def make_reproducible(data, epoch):
    cf = CompoundFile(bytes(data))
    where = cf.stream_offsets(SUMMARY)
    stream = bytes(data[i] for i in where)
    props = properties(stream)
    patches = []
    for pid in (PID_CREATED, PID_LAST_SAVED):
        if pid in props:
            kind, at = props[pid]
            if kind != VT_FILETIME:
                raise NotAnMsi(f"its summary property {pid} is not a time")
            patches.append((at, filetime(epoch)))
    if PID_PACKAGE_CODE not in props or props[PID_PACKAGE_CODE][0] != VT_LPSTR:
        raise NotAnMsi("it has no package code")
    _, at = props[PID_PACKAGE_CODE]
    length = u32(stream, at)
    if length != 39:
        raise NotAnMsi("its package code is not a braced UUID")
    placeholder = b"{00000000-0000-0000-0000-000000000000}"
    patches.append((at + 4, placeholder))

    def apply():
        for offset, value in patches:
            for i, byte in enumerate(value):
                data[where[offset + i]] = byte

    apply()
    code = uuid.uuid5(PACKAGE_CODE_NAMESPACE, hashlib.sha256(data).hexdigest())
    patches[-1] = (at + 4, ("{%s}" % str(code).upper()).encode("ascii"))
    apply()
    return code


def main(argv):
    if len(argv) != 3 or not argv[2].isdigit():
        print("usage: msi_summary.py MSI EPOCH", file=sys.stderr)
        return 2
    path, epoch = argv[1], int(argv[2])
    try:
        with open(path, "rb") as f:
            data = bytearray(f.read())
        code = make_reproducible(data, epoch)
    except (OSError, NotAnMsi, struct.error) as e:
        print(f"msi_summary.py: cannot make {path} reproducible: {e}", file=sys.stderr)
        return 1
    with open(path, "wb") as f:
        f.write(data)
    print(f"{path}: package code {{{str(code).upper()}}}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
