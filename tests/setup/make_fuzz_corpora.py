#!/usr/bin/env python3
"""Seeds of the runtime-setup fuzz entry points, written to tests/fixtures/setup:
  corpus_inflate     raw DEFLATE streams after one chunking byte: zlib's own at several
                     levels and strategies, and hand-made streams zlib refuses or takes
  corpus_inflate_roundtrip
                     data with the plan of how zlib deflates it and how it is fed back
  corpus_zip_reader  small wheels: valid, a zip bomb, ZIP64 sizes and broken structures
Run again after changing it; the files are committed."""
import io
import os
import random
import struct
import zipfile
import zlib

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "fixtures", "setup")


class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def bits(self, value, n):
        for i in range(n):
            self.acc |= ((value >> i) & 1) << self.n
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc, self.n = 0, 0

    def code(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits((value >> i) & 1, 1)

    def bytes(self):
        return bytes(self.out) + (bytes([self.acc]) if self.n else b"")


def dynamic(hlit, hdist, literals, distances, body=(),
            ordered=(0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2), run_code=3):
    """A final dynamic block; code lengths written with the code {0, 1, 2, 18: 2 bits},
    or with the code-length lengths `ordered` (stored order) where 18 is `run_code`."""
    w = Bits()
    w.bits(1, 1)
    w.bits(2, 2)
    w.bits(hlit - 257, 5)
    w.bits(hdist - 1, 5)
    w.bits(len(ordered) - 4, 4)
    for l in ordered:
        w.bits(l, 3)
    lengths = [0] * (hlit + hdist)
    for s, l in literals.items():
        lengths[s] = l
    for s, l in distances.items():
        lengths[hlit + s] = l
    i = 0
    while i < len(lengths):
        run = 0
        while i + run < len(lengths) and lengths[i + run] == 0 and run < 138:
            run += 1
        if run >= 11:
            w.code(run_code, 2)
            w.bits(run - 11, 7)
            i += run
        else:
            w.code(lengths[i], 2)
            i += 1
    for value, n in body:
        w.code(value, n)
    return w.bytes()


def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


text = b"".join(b"frame %d of the runtime motion player\n" % i for i in range(300))
inflate = os.path.join(fixtures, "corpus_inflate")
write(inflate, "dynamic_whole.bin", b"\x00" + raw(text))
write(inflate, "fast_in_sevens.bin", b"\x07" + raw(text, 1))
write(inflate, "stored_bytewise.bin", b"\x01" + raw(text[:2000], 0))
write(inflate, "fixed.bin", b"\x03" + raw(text[:3000], 9, zlib.Z_FIXED))
write(inflate, "rle.bin", b"\x20" + raw(bytes(5000) + text[:500], 6, zlib.Z_RLE))
c = zlib.compressobj(6, zlib.DEFLATED, -15)
blocks = c.compress(text[:1000]) + c.flush(zlib.Z_FULL_FLUSH) + c.compress(text[1000:4000])
write(inflate, "flushed_blocks.bin", b"\x05" + blocks + c.flush())
write(inflate, "empty_final_stored.bin", b"\x00\x01\x00\x00\xff\xff")
write(inflate, "cut_short.bin", b"\x00" + raw(text)[:200])
write(inflate, "trailing_bytes.bin", b"\x00" + raw(text[:100]) + b"\xff\xff\x07")
write(inflate, "block_type_3.bin", b"\x00\x07")
# The code-length code {0, 1, 18: 2 bits} leaves a quarter of its space free.
write(inflate, "incomplete_code_lengths.bin",
      b"\x00" + dynamic(257, 1, {65: 1, 256: 1}, {}, [(0, 1), (1, 1)],
                         ordered=(0, 0, 2, 2) + (0,) * 13 + (2,), run_code=2))
# Incomplete codes whose streams still end where a lenient decoder would take them.
write(inflate, "incomplete_literals.bin",
      b"\x00" + dynamic(257, 1, {65: 2, 256: 2}, {0: 1}, [(0, 2), (1, 2)]))
write(inflate, "incomplete_distances.bin",
      b"\x00" + dynamic(258, 2, {65: 2, 256: 2, 257: 1}, {0: 2, 1: 2},
                         [(2, 2), (0, 1), (0, 2), (3, 2)]))
write(inflate, "no_end_of_block.bin",
      b"\x00" + dynamic(257, 1, {65: 1, 66: 1}, {}, [(0, 1)] * 200))
write(inflate, "lone_end_code.bin", b"\x00" + dynamic(257, 1, {256: 1}, {}, [(0, 1)]))
write(inflate, "lone_distance_code.bin",
      b"\x02" + dynamic(258, 1, {65: 1, 256: 2, 257: 2}, {0: 1},
                         [(0, 1), (3, 2), (0, 1), (2, 2)]))
too_far = Bits()
too_far.bits(1, 1)
too_far.bits(1, 2)
too_far.code(0x30 + 97, 8)  # 'a'
too_far.code(1, 7)  # length 3
too_far.code(1, 5)  # distance 2
too_far.code(0, 7)  # end of block
write(inflate, "distance_too_far.bin", b"\x00" + too_far.bytes())

# Text, bytes zlib can only store, text: stored blocks after Huffman blocks and before them.
rng = random.Random(23)
mixed = text[:6000] + rng.randbytes(40000) + text[6000:12000]
write(inflate, "stored_after_huffman.bin", b"\x00" + raw(mixed))
write(inflate, "stored_after_huffman_pieces.bin", b"\xff" + raw(mixed, 1))

# Round trip: piece (0 whole, 1..239 bytes, 240.. KiB), cut (of 256), parts - 1, then
# per part level + 10 * strategy and the flush (0 none, 1 sync, 2 full, 3 partial, 4 block).
NONE, SYNC, FULL, PARTIAL, BLOCK = range(5)
DEFAULT, FILTERED, HUFFMAN_ONLY, RLE, FIXED = range(5)


def plan(piece, cut, parts):
    out = bytes([piece, cut, len(parts) - 1])
    for level, strategy, flush in parts:
        out += bytes([level + 10 * strategy, flush])
    return out


roundtrip = os.path.join(fixtures, "corpus_inflate_roundtrip")
write(roundtrip, "mixed_16k_pieces.bin", plan(255, 128, [(6, DEFAULT, NONE)]) + mixed)
write(roundtrip, "mixed_4k_pieces.bin", plan(242, 200, [(6, DEFAULT, NONE)]) + mixed)
write(roundtrip, "mixed_whole.bin", plan(0, 255, [(1, DEFAULT, NONE)]) + mixed)
write(roundtrip, "levels_between_huffman.bin",
      plan(250, 90, [(9, DEFAULT, NONE), (0, DEFAULT, NONE), (1, DEFAULT, SYNC),
                     (0, DEFAULT, NONE)]) + text[:8000])
write(roundtrip, "flushes.bin",
      plan(0, 10, [(6, FIXED, FULL), (6, DEFAULT, BLOCK), (3, RLE, PARTIAL),
                   (6, HUFFMAN_ONLY, SYNC), (9, FILTERED, NONE)]) + text[:5000])
# Fixed blocks ended by Z_BLOCK, then stored blocks in a stream taken whole (found by fuzzing).
write(roundtrip, "stored_after_fixed.bin",
      plan(0, 149, [(9, FIXED, BLOCK)] * 3 + [(0, DEFAULT, SYNC)] + [(0, DEFAULT, NONE)] * 2)
      + bytes.fromhex("000068959540959595959500000600"))
write(roundtrip, "empty.bin", plan(0, 0, [(6, DEFAULT, NONE)]))
write(roundtrip, "stored_only_odd_pieces.bin", plan(13, 250, [(0, DEFAULT, NONE)]) + mixed[:9000])


def wheel(members):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, method in members:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
    return bytearray(buf.getvalue())


def central(raw_zip):
    eocd = raw_zip.rfind(b"PK\x05\x06")
    size, offset = struct.unpack_from("<II", raw_zip, eocd + 12)
    return eocd, offset, size


libs = [("tensorrt_libs/libnvinfer.so.10", text, zipfile.ZIP_DEFLATED),
        ("tensorrt_libs/libnvonnxparser.so.10", text[:700], zipfile.ZIP_STORED)]
zips = os.path.join(fixtures, "corpus_zip_reader")
good = wheel(libs)
write(zips, "wheel.zip", good)

bomb = wheel([("tensorrt_libs/libnvinfer.so.10", bytes(1 << 20), zipfile.ZIP_DEFLATED),
              libs[1]])
_, offset, _ = central(bomb)
struct.pack_into("<I", bomb, offset + 24, 1000)  # declared far below what it inflates to
write(zips, "bomb.zip", bomb)

damaged = wheel(libs)
_, offset, _ = central(damaged)
local = struct.unpack_from("<I", damaged, offset + 42)[0]
name_len, extra_len = struct.unpack_from("<HH", damaged, local + 26)
damaged[local + 30 + name_len + extra_len] = 0x05  # dynamic block, incomplete code lengths
write(zips, "member_not_deflate.zip", damaged)

zip64 = wheel(libs)
eocd, offset, size = central(zip64)
entry = zip64[offset:offset + size]
n = struct.unpack_from("<H", entry, 28)[0]
x, cm = struct.unpack_from("<HH", entry, 30)
comp, uncomp = struct.unpack_from("<II", entry, 20)
fixed = bytearray(entry[:46])
struct.pack_into("<II", fixed, 20, 0xFFFFFFFF, 0xFFFFFFFF)
extra = struct.pack("<HHQQ", 1, 16, uncomp, comp)
struct.pack_into("<H", fixed, 30, len(extra))
first = bytes(fixed) + bytes(entry[46:46 + n]) + extra
rest = bytes(entry[46 + n + x + cm:])
end = bytearray(zip64[eocd:])
struct.pack_into("<I", end, 12, len(first) + len(rest))
write(zips, "zip64_sizes.zip", bytes(zip64[:offset]) + first + rest + bytes(end))

cut = wheel(libs)
eocd, offset, size = central(cut)
write(zips, "directory_cut.zip", bytes(cut[:offset + 50]) + bytes(cut[eocd:]))

beyond = wheel(libs)
eocd, _, _ = central(beyond)
struct.pack_into("<I", beyond, eocd + 16, len(beyond))
write(zips, "directory_beyond.zip", beyond)

long_name = wheel(libs)
_, offset, _ = central(long_name)
struct.pack_into("<H", long_name, offset + 28, 0xFFFF)
write(zips, "name_past_the_end.zip", long_name)

bad_local = wheel(libs)
_, offset, _ = central(bad_local)
local = struct.unpack_from("<I", bad_local, offset + 42)[0]
bad_local[local] = ord("X")
write(zips, "local_header_signature.zip", bad_local)
write(zips, "end_record_only.bin", b"PK\x05\x06" + bytes(18))
