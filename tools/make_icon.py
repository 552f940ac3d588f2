#!/usr/bin/env python3
# SPDX-License-Identifier: MIT

"""Writes the plug-in's icon: a dog-eared page with a picture on it.

    make_icon.py OUT.ico [--preview OUT.png]

The .ico holds three images, in this order: 32 x 32 in 16 colours, 16 x 16 in
16 colours, 32 x 32 in 256 colours. The artwork is the two character maps
below; the 256-colour image shades the 32 x 32 map. --preview also writes
the three images side by side, enlarged, for looking at them.
Standard library only, so it runs wherever the build does.
"""

import struct
import sys
import zlib

# '.' transparent, K outline, W paper, S folded corner, G picture frame,
# L text line, H shadow, C sky, Y sun, g near hill, D far hill.
PAGE_32 = """
................................
....KKKKKKKKKKKKKKKKK...........
....KWWWWWWWWWWWWWWWKK..........
....KWWWWWWWWWWWWWWWKSK.........
....KWWWWWWWWWWWWWWWKSSK........
....KWWWWWWWWWWWWWWWKSSSK.......
....KWWWWWWWWWWWWWWWKSSSSK......
....KWWWWWWWWWWWWWWWKSSSSSK.....
....KWWWWWWWWWWWWWWWKKKKKKKK....
....KWWWWWWWWWWWWWWWWWWWWWWKH...
....KWWGGGGGGGGGGGGGGGGGGWWKH...
....KWWGCCCCCCCCCCCCCCCCGWWKH...
....KWWGCCCYYYCCCCCCCCCCGWWKH...
....KWWGCCYYYYYCCCCCCCCCGWWKH...
....KWWGCCYYYYYCCCCCCCCCGWWKH...
....KWWGCCYYYYYCCCCDDCCCGWWKH...
....KWWGCCCYYYCCCDDDDDCCGWWKH...
....KWWGCCCCCCCCDDDDDDDCGWWKH...
....KWWGCgggggCDDDDDDDDDGWWKH...
....KWWGgggggggggDDDDDDDGWWKH...
....KWWGggggggggggggDDDDGWWKH...
....KWWGggggggggggggggggGWWKH...
....KWWGGGGGGGGGGGGGGGGGGWWKH...
....KWWWWWWWWWWWWWWWWWWWWWWKH...
....KWWWWWWWWWWWWWWWWWWWWWWKH...
....KWWLLLLLLLLLLLLLLLLLLWWKH...
....KWWWWWWWWWWWWWWWWWWWWWWKH...
....KWWLLLLLLLLLLLWWWWWWWWWKH...
....KWWWWWWWWWWWWWWWWWWWWWWKH...
....KWWWWWWWWWWWWWWWWWWWWWWKH...
....KKKKKKKKKKKKKKKKKKKKKKKKH...
.....HHHHHHHHHHHHHHHHHHHHHHHH...
"""

PAGE_16 = """
..KKKKKKKK......
..KWWWWWWKK.....
..KWWWWWWKSK....
..KWWWWWWKSSK...
..KWWWWWWKKKKK..
..KWWWWWWWWWWKH.
..KWGGGGGGGGWKH.
..KWGCYYCCCGWKH.
..KWGCYYCCDGWKH.
..KWGggCDDDGWKH.
..KWGggggDDGWKH.
..KWGGGGGGGGWKH.
..KWWWWWWWWWWKH.
..KWLLLLLLWWWKH.
..KKKKKKKKKKKKH.
...HHHHHHHHHHHH.
"""

# The standard 16-colour palette, in its usual order.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
VGA_INDEX = {"K": 0, "W": 15, "S": 7, "G": 8, "L": 8, "H": 8,
             "C": 14, "Y": 11, "g": 10, "D": 2}


def parse(art, size):
    rows = art.split()
    assert len(rows) == size and all(len(r) == size for r in rows), "map is not square"
    for row in rows:
        for ch in row:
            assert ch == "." or ch in VGA_INDEX, "unknown colour %r" % ch
    return rows


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def shaded(rows):
    """The 256-colour rendering of a map: soft gradients instead of flat fills."""
    size = len(rows)

    def span(ch):
        ys = [y for y, r in enumerate(rows) if ch in r]
        return (min(ys), max(ys)) if ys else (0, 1)

    sky, sun, near, far = span("C"), span("Y"), span("g"), span("D")
    sun_xs = [x for r in rows for x, c in enumerate(r) if c == "Y"]
    sun_cx = (min(sun_xs) + max(sun_xs)) / 2
    sun_cy = (sun[0] + sun[1]) / 2
    sun_r = (max(sun_xs) - min(sun_xs)) / 2 + 0.5

    def along(y, lo_hi):
        lo, hi = lo_hi
        return (y - lo) / max(hi - lo, 1)

    pixels = []
    for y, row in enumerate(rows):
        out = []
        for x, ch in enumerate(row):
            if ch == ".":
                out.append(None)
            elif ch == "K":
                out.append((36, 36, 52))
            elif ch == "W":
                out.append(mix((255, 255, 255), (226, 228, 236), (x + y) / (2 * size)))
            elif ch == "S":
                out.append(mix((236, 236, 242), (176, 178, 190), (x - y) / (size / 3)))
            elif ch == "G":
                out.append((112, 112, 128))
            elif ch == "L":
                out.append((150, 154, 170))
            elif ch == "H":
                out.append((150, 150, 156))
            elif ch == "C":
                out.append(mix((70, 130, 220), (196, 228, 255), along(y, sky)))
            elif ch == "Y":
                d = ((x - sun_cx) ** 2 + (y - sun_cy) ** 2) ** 0.5 / sun_r
                out.append(mix((255, 252, 210), (250, 190, 30), d))
            elif ch == "g":
                out.append(mix((140, 214, 70), (56, 150, 40), along(y, near)))
            elif ch == "D":
                out.append(mix((46, 128, 70), (24, 88, 48), along(y, far)))
        pixels.append(out)
    return pixels


def flat(rows):
    return [[None if ch == "." else VGA[VGA_INDEX[ch]] for ch in row] for row in rows]


def dib(pixels, palette, bits):
    """One icon image: a BITMAPINFOHEADER of doubled height, the palette,
    the colour (XOR) rows and the 1-bit transparency (AND) rows, bottom-up."""
    size = len(pixels)
    index = {colour: i for i, colour in enumerate(palette)}
    xor_stride = ((size * bits + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor_rows, and_rows = [], []
    for row in reversed(pixels):
        values = [0 if c is None else index[c] for c in row]
        xor = bytearray(xor_stride)
        mask = bytearray(and_stride)
        for x, v in enumerate(values):
            if bits == 8:
                xor[x] = v
            else:
                xor[x // 2] |= v << (4 if x % 2 == 0 else 0)
            if row[x] is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        xor_rows.append(bytes(xor))
        and_rows.append(bytes(mask))
    colours = 1 << bits
    image = b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, len(image), 0, 0, 0, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    table += b"\0" * (4 * (colours - len(palette)))
    return header + table + image


def palette_of(pixels):
    colours = sorted({c for row in pixels for c in row if c is not None})
    assert len(colours) <= 255, "too many colours for 8 bits"
    return [(0, 0, 0)] + [c for c in colours if c != (0, 0, 0)]


def build():
    rows32, rows16 = parse(PAGE_32, 32), parse(PAGE_16, 16)
    rich = shaded(rows32)
    images = [  # (width, pixels, colour count byte, bits, data)
        (32, flat(rows32), 16, 4, dib(flat(rows32), VGA, 4)),
        (16, flat(rows16), 16, 4, dib(flat(rows16), VGA, 4)),
        (32, rich, 0, 8, dib(rich, palette_of(rich), 8)),
    ]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, _, count, bits, data in images:
        out += struct.pack("<BBBBHHII", size, size, count, 0, 1, bits, len(data), offset)
        offset += len(data)
    for image in images:
        out += image[4]
    return out, [(image[0], image[1]) for image in images]


def png(path, width, height, rgb_rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rgb_rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def preview(path, images, scale=8, gap=16):
    width = sum(size * scale + gap for size, _ in images) + gap
    height = 32 * scale + 2 * gap
    canvas = [[(200, 204, 212)] * width for _ in range(height)]
    left = gap
    for size, pixels in images:
        for y in range(size * scale):
            for x in range(size * scale):
                colour = pixels[y // scale][x // scale]
                if colour is not None:
                    canvas[gap + y][left + x] = colour
        left += size * scale + gap
    png(path, width, height, canvas)


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--preview"):
        sys.stderr.write("usage: make_icon.py OUT.ico [--preview OUT.png]\n")
        return 2
    data, images = build()
    with open(argv[1], "wb") as f:
        f.write(data)
    if len(argv) == 4:
        preview(argv[3], images)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
