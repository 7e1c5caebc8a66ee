#!/usr/bin/env python3
"""Checks of pictures for the shell tests, on netpbm's P6 (jpegtopnm's output).

  picture_check.py same A.ppm B.ppm       the same pixels, at most 8 apart a channel
  picture_check.py scripts PICTURE.ppm    tests/pages/scripts.html drawn in glyphs:
                                          every row apart from its row of boxes,
                                          and its last row (emoji) in colour
Exits 1 with one line on stderr when the check fails.
"""
import sys

ROW_HEIGHT = 48  # of tests/pages/scripts.html


def read_ppm(path):
    with open(path, "rb") as file:
        data = file.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit P6 picture")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + 3 * width * height]


def grey_row(picture, row):
    width, _, pixels = picture
    start = row * ROW_HEIGHT * width * 3
    band = pixels[start:start + ROW_HEIGHT * width * 3]
    return [(299 * band[i] + 587 * band[i + 1] + 114 * band[i + 2]) // 1000 for i in range(0, len(band), 3)]


def coloured_pixels(picture, row):
    width, _, pixels = picture
    start = row * ROW_HEIGHT * width * 3
    band = pixels[start:start + ROW_HEIGHT * width * 3]
    return sum(max(band[i:i + 3]) - min(band[i:i + 3]) > 96 for i in range(0, len(band), 3))


def same(first, second):
    a, b = read_ppm(first), read_ppm(second)
    if a[:2] != b[:2]:
        return f"{a[0]}x{a[1]} against {b[0]}x{b[1]}"
    worst = max(abs(x - y) for x, y in zip(a[2], b[2]))
    return f"pixels {worst} apart" if worst > 8 else None


def scripts(path):
    picture = read_ppm(path)
    rows = picture[1] // ROW_HEIGHT // 2
    for script in range(rows):
        drawn, boxes = grey_row(picture, 2 * script), grey_row(picture, 2 * script + 1)
        difference = sum(abs(x - y) for x, y in zip(drawn, boxes)) / len(drawn)
        if difference <= 4:
            return f"row {script + 1} of the scripts is drawn as missing-glyph boxes"
    if coloured_pixels(picture, 2 * (rows - 1)) <= 200:
        return "the emoji are not in colour"
    return None


def main():
    checks = {"same": same, "scripts": scripts}
    if len(sys.argv) < 3 or sys.argv[1] not in checks:
        print(__doc__, file=sys.stderr)
        return 2
    fault = checks[sys.argv[1]](*sys.argv[2:])
    if fault:
        print(f"picture_check: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
