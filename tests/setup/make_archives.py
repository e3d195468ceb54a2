#!/usr/bin/env python3
"""Test archives for the ZIP reader and the runtime download, written to argv[1]:
  wheel.zip   a runtime wheel (Python's zipfile, long comment): deflated (one with stored
              blocks between Huffman blocks), stored and empty members under
              tensorrt_libs/, padded past 64 KiB; wheel.pins beside it
  zip-tool.zip, bsdtar.zip  the same two files packed by zip and by bsdtar
  zip64.zip   one member whose central entry takes sizes and offset from a ZIP64 extra
  bomb.zip    libnvinfer.so.10 declared as 300,000 bytes that inflates to 20 MB
  huge.zip    libnvinfer.so.10 declared (ZIP64) as 2^60 bytes
"""
import hashlib
import os
import random
import struct
import subprocess
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(5)


def library(n, seed):
    r = random.Random(seed)
    words = [b"nvinfer", b"\x00\x00\x00\x00", b"kernel_sm89", b"\x7fELF", b"tensor"]
    data = bytearray()
    while len(data) < n:
        data += r.choice(words)
        if r.random() < 0.3:
            data.append(r.randrange(256))
    return bytes(data[:n])


members = {
    "tensorrt_libs/libnvinfer.so.10": (library(300000, 1), zipfile.ZIP_DEFLATED),
    "tensorrt_libs/libnvonnxparser.so.10": (library(50000, 2), zipfile.ZIP_STORED),
    # Noise between code: zlib stores it, so stored blocks follow Huffman blocks.
    "tensorrt_libs/libnvinfer_builder_resource_ptx.so.10": (
        library(30000, 3) + random.Random(13).randbytes(60000) + library(30000, 4),
        zipfile.ZIP_DEFLATED),
    "tensorrt_libs/empty.so.10": (b"", zipfile.ZIP_STORED),
    "tensorrt_libs/padding.bin": (bytes(rng.randrange(256) for _ in range(70000)), zipfile.ZIP_STORED),
}
with zipfile.ZipFile(os.path.join(out, "wheel.zip"), "w") as z:
    for name, (data, method) in members.items():
        z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    z.comment = b"c" * 40000
with open(os.path.join(out, "wheel.pins"), "w") as f:
    for name, (data, _) in members.items():
        f.write("%s %s\n" % (name, hashlib.sha256(data).hexdigest()))

src = os.path.join(out, "src")
os.makedirs(os.path.join(src, "dir"), exist_ok=True)
with open(os.path.join(src, "dir", "a.txt"), "wb") as f:
    f.write(library(90000, 7))
with open(os.path.join(src, "dir", "b.bin"), "wb") as f:
    f.write(bytes(rng.randrange(256) for _ in range(70000)))
subprocess.run(["zip", "-q", "-r", os.path.join(out, "zip-tool.zip"), "dir"], cwd=src, check=True)
subprocess.run(["bsdtar", "--format", "zip", "-cf", os.path.join(out, "bsdtar.zip"), "dir"],
               cwd=src, check=True)

# ZIP64: rebuild the central directory of a one-member archive with saturated fields.
path = os.path.join(out, "zip64.zip")
payload = library(80000, 9)
with zipfile.ZipFile(path, "w") as z:
    z.writestr(zipfile.ZipInfo("big/member.bin"), payload, compress_type=zipfile.ZIP_DEFLATED)
raw = bytearray(open(path, "rb").read())
eocd = raw.rfind(b"PK\x05\x06")
cd_size, cd_offset = struct.unpack_from("<II", raw, eocd + 12)
entry = raw[cd_offset:cd_offset + cd_size]
name_len, extra_len, comment_len = struct.unpack_from("<HHH", entry, 28)
comp, uncomp = struct.unpack_from("<II", entry, 20)
offset = struct.unpack_from("<I", entry, 42)[0]
fixed = bytearray(entry[:46])
struct.pack_into("<II", fixed, 20, 0xFFFFFFFF, 0xFFFFFFFF)
struct.pack_into("<I", fixed, 42, 0xFFFFFFFF)
extra = struct.pack("<HHQQQ", 1, 24, uncomp, comp, offset)
struct.pack_into("<H", fixed, 30, len(extra))
new_entry = bytes(fixed) + bytes(entry[46:46 + name_len]) + extra
end = bytearray(raw[eocd:])
struct.pack_into("<I", end, 12, len(new_entry))
open(path, "wb").write(bytes(raw[:cd_offset]) + new_entry + bytes(end))
with open(os.path.join(out, "zip64.expect"), "w") as f:
    f.write("%d %d %d\n" % (uncomp, comp, offset))


def with_central_entry(path, member, change):
    """Rewrites the central entry of `member` through change(fixed46, extra) -> (fixed, extra)."""
    raw = bytearray(open(path, "rb").read())
    eocd = raw.rfind(b"PK\x05\x06")
    cd_size, cd_offset = struct.unpack_from("<II", raw, eocd + 12)
    pos, entries = cd_offset, []
    while pos < cd_offset + cd_size:
        n, x, c = struct.unpack_from("<HHH", raw, pos + 28)
        fixed = bytearray(raw[pos:pos + 46])
        name = bytes(raw[pos + 46:pos + 46 + n])
        extra = bytes(raw[pos + 46 + n:pos + 46 + n + x])
        comment = bytes(raw[pos + 46 + n + x:pos + 46 + n + x + c])
        if name == member.encode():
            fixed, extra = change(fixed, extra)
            struct.pack_into("<H", fixed, 30, len(extra))
        entries.append(bytes(fixed) + name + extra + comment)
        pos += 46 + n + x + c
    directory = b"".join(entries)
    end = bytearray(raw[eocd:])
    struct.pack_into("<I", end, 12, len(directory))
    open(path, "wb").write(bytes(raw[:cd_offset]) + directory + bytes(end))


def wheel_with(path, library_data):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("tensorrt_libs/libnvinfer.so.10"), library_data,
                   compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("tensorrt_libs/padding.bin"),
                   bytes(rng.randrange(256) for _ in range(70000)), compress_type=zipfile.ZIP_STORED)


def declare_size(size):
    def change(fixed, extra):
        struct.pack_into("<I", fixed, 24, size)
        return fixed, extra
    return change


def declare_zip64_size(size):
    def change(fixed, extra):
        struct.pack_into("<I", fixed, 24, 0xFFFFFFFF)
        return fixed, struct.pack("<HHQ", 1, 8, size)
    return change


bomb = os.path.join(out, "bomb.zip")
wheel_with(bomb, bytes(20_000_000))
with_central_entry(bomb, "tensorrt_libs/libnvinfer.so.10", declare_size(300000))
huge = os.path.join(out, "huge.zip")
wheel_with(huge, library(1000, 11))
with_central_entry(huge, "tensorrt_libs/libnvinfer.so.10", declare_zip64_size(1 << 60))
