"""Writes the program's brick-wall icon as a Windows icon file, for the program's icon resource.

    brick_ico.py src/app/BrickWallIcon.cpp OUT.ico

The pixels and the palette are read from the icon's own source, where they are data: the 16
colours of kPalette and the 32 rows of kPixels, one hexadecimal palette index per pixel and "."
for transparent. The file holds one image, 32 x 32 pixels at 4 bits per pixel with its
transparency mask, as the window's and the tray's icon is.
"""

from __future__ import annotations

import re
import struct
import sys

SIZE = 32


def read_icon(source: str) -> tuple[list[int], list[str]]:
    with open(source, encoding="utf-8") as f:
        text = f.read()
    palette_block = re.search(r"kPalette\s*=\s*\{(.*?)\};", text, re.S)
    pixels_block = re.search(r"kPixels\[32\]\s*=\s*\{(.*?)\};", text, re.S)
    if not palette_block or not pixels_block:
        raise SystemExit(f"{source}: no kPalette or kPixels")
    palette = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{6})", palette_block.group(1))]
    rows = re.findall(r'"([.0-9A-F]+)"', pixels_block.group(1))
    if len(palette) != 16 or len(rows) != SIZE or any(len(r) != SIZE for r in rows):
        raise SystemExit(f"{source}: expected 16 colours and {SIZE} rows of {SIZE} pixels")
    return palette, rows


def icon_file(palette: list[int], rows: list[str]) -> bytes:
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, 0, 0, 0, 16, 0)
    colours = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0)
                       for c in palette)
    colour_rows, mask_rows = [], []
    for row in reversed(rows):  # bottom-up, as bitmaps are
        indices = [0 if c == "." else int(c, 16) for c in row]
        colour_rows.append(bytes(indices[i] << 4 | indices[i + 1] for i in range(0, SIZE, 2)))
        bits = 0
        for c in row:
            bits = bits << 1 | (c == ".")
        mask_rows.append(bits.to_bytes(SIZE // 8, "big"))  # 32 pixels: already 4-byte aligned
    image = header + colours + b"".join(colour_rows) + b"".join(mask_rows)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + image


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 64
    palette, rows = read_icon(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        f.write(icon_file(palette, rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
