#!/usr/bin/env python3
"""Draws the program icon from the logo (64x64 grid) and writes icons/icon.png and icons/icon.ico."""
import struct
import sys
import zlib
from pathlib import Path

RED = (0xC8, 0x32, 0x1B)
CREAM = (0xFF, 0xF3, 0xEC)
SUB = 4  # samples per pixel side, for smooth edges


def inside_rounded(x, y, size=64.0, r=14.0):
    cx = min(max(x, r), size - r)
    cy = min(max(y, r), size - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def sample(x, y):
    """Colour and alpha of one point of the 64-unit logo."""
    if not (0 <= x <= 64 and 0 <= y <= 64 and inside_rounded(x, y)):
        return None
    in_outer = 10.5 <= x <= 53.5 and 10.5 <= y <= 53.5
    in_inner = 15.5 < x < 48.5 and 15.5 < y < 48.5
    if (in_outer and not in_inner) or (24 <= x <= 40 and 24 <= y <= 40):
        return CREAM
    return RED


def render(px):
    rows = []
    scale = 64.0 / px
    for j in range(px):
        row = bytearray()
        for i in range(px):
            r = g = b = a = 0
            for sj in range(SUB):
                for si in range(SUB):
                    c = sample((i + (si + 0.5) / SUB) * scale, (j + (sj + 0.5) / SUB) * scale)
                    if c:
                        r += c[0]; g += c[1]; b += c[2]; a += 1
            n = SUB * SUB
            row += bytes((round(r / a) if a else 0, round(g / a) if a else 0, round(b / a) if a else 0,
                          round(255 * a / n)))
        rows.append(bytes(row))
    return rows


def png(px, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + r for r in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', px, px, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def ico(images):
    head = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b'', b''
    for px, blob in images:
        dim = 0 if px >= 256 else px
        entries += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return head + entries + data


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / 'icons')
    out.mkdir(parents=True, exist_ok=True)
    images = [(px, png(px, render(px))) for px in (16, 24, 32, 48, 64, 256)]
    (out / 'icon.png').write_bytes(images[-1][1])
    (out / 'icon.ico').write_bytes(ico(images))


if __name__ == '__main__':
    main()
