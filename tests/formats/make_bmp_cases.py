#!/usr/bin/python3
"""Writes the BMP files of tests/formats/bmp_cases (run it there again after changing it):
files that ImageMagick and Pillow write, and files built here that one of them reads right,
with expected.txt: a line per file, its name, width, height, the program whose decoding is
expected, and the pixels (RRGGBB, top row first) that program decodes, composited over black
as c * a / 255 rounded, or opaque when every alpha value is 0.

ImageMagick (im6) is the reference for colour masks (it repeats a 5- or 6-bit field's top
bits), RLE (Pillow misplaces the pixels after a delta), the 12-, 52- and 56-byte headers and
alpha; Pillow for the 32-bit files without masks, whose fourth byte it leaves unused, and
the 4-byte palette entries of the 64-byte OS/2 header. Needs
/usr/bin/convert-im6.q16 and python3-pil."""
import struct
import subprocess
import sys
from pathlib import Path

from PIL import Image

IM = "/usr/bin/convert-im6.q16"
W, H = 11, 6


def source():
    """A small picture with gradients, a stripe and some colour noise."""
    img = Image.new("RGB", (W, H))
    img.putdata([(x * 23, y * 45, 255 if (x + y) % 5 == 0 else (x * y * 37) % 256)
                 for y in range(H) for x in range(W)])
    return img


def with_alpha(img):
    """The picture with alpha: values from 0 to 255, the bottom two rows (the first in a file)
    wholly 0."""
    rgba = img.convert("RGBA")
    rgba.putdata([p[:3] + (0 if i >= (H - 2) * W else (i * 37) % 256,)
                  for i, p in enumerate(rgba.getdata())])
    return rgba


def bmp(header_size, width, height, bits, pixels, compression=0, colours=0, masks=None,
        palette=b"", after_header=b""):
    """A BMP of any header size: the fields of the 40-byte header as far as the size holds
    them, then the masks; the 12-byte header has 16-bit sizes."""
    if header_size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression,
                           len(pixels), 2835, 2835, colours, 0)
        if masks:
            info += struct.pack("<4I", *(list(masks) + [0] * (4 - len(masks))))
        info = info.ljust(header_size, b"\0")[:header_size]
    offset = 14 + len(info) + len(after_header) + len(palette)
    return (b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info +
            after_header + palette + pixels)


def rows(pixel_rows, top_down=False):
    """Rows padded to four bytes, bottom row first unless top-down."""
    ordered = pixel_rows if top_down else pixel_rows[::-1]
    return b"".join(r + b"\0" * (-len(r) % 4) for r in ordered)


def packed(indices, bits):
    out, acc, n = bytearray(), 0, 0
    for i in indices:
        acc, n = (acc << bits) | i, n + bits
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def palette_of(colours, entry=4):
    return b"".join(bytes([b, g, r]) + b"\0" * (entry - 3) for r, g, b in colours)


def indexed(img, count):
    """The picture as `count` colours: its palette (entry 0 black, as a delta's pixels are
    black and the programs show entry 0 there) and its rows of indices."""
    q = img.quantize(count - 1)
    colours = [(0, 0, 0)] + [tuple(q.getpalette()[3 * i:3 * i + 3]) for i in range(count - 1)]
    return colours, [[1 + q.getpixel((x, y)) for x in range(W)] for y in range(H)]


def masked(img, masks, bits):
    """Rows of pixels under masks (red, green, blue, alpha) from 8-bit samples."""
    out = []
    for y in range(H):
        row = b""
        for x in range(W):
            value = 0
            for sample, mask in zip(img.getpixel((x, y)), masks):
                if mask:
                    shift = (mask & -mask).bit_length() - 1
                    width = bin(mask).count("1")
                    value |= (sample >> (8 - width) if width <= 8 else sample << (width - 8)) << shift
            row += value.to_bytes(bits // 8, "little")
        out.append(row)
    return out


def rle8(index_rows):
    """RLE8 with runs, literal runs, a delta over black pixels and an early end of line."""
    out = bytearray()
    for y, row in enumerate(index_rows[::-1]):
        if y == 1:  # the left half by literal runs, then skip to the next row
            out += bytes([0, 5]) + bytes(row[:5]) + b"\0" + bytes([0, 2, 3, 1])
            continue
        if y == 2:  # started by the delta above, at x = 8
            out += bytes([3, row[8]]) + b"\0\0"
            continue
        x = 0
        while x < W:
            n = 1
            while x + n < W and row[x + n] == row[x]:
                n += 1
            out += bytes([n, row[x]])
            x += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def rle4(index_rows):
    """RLE4: two-colour runs, literal runs of odd length, a delta and an end of line."""
    out = bytearray()
    for y, row in enumerate(index_rows[::-1]):
        if y == 3:
            out += bytes([0, 2, 4, 0])  # four pixels black, then the rest of the row
            row = [0] * 4 + row[4:]
        x = 4 if y == 3 else 0
        out += bytes([0, 5]) + packed(row[x:x + 5], 4) + b"\0"  # 5 pixels, 3 bytes, padded
        x += 5
        while x < W:
            n = min(W - x, 2)
            out += bytes([n, (row[x] << 4) | (row[x + 1] if n == 2 else 0)])
            x += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def decode(path, program):
    """The program's decoding of `path` as (red, green, blue, alpha) tuples, top row first."""
    if program == "im":
        out = subprocess.run([IM, str(path), "-depth", "8", "rgba:-"], capture_output=True,
                             check=True).stdout
        return [tuple(out[i:i + 4]) for i in range(0, len(out), 4)]
    return list(Image.open(path).convert("RGBA").getdata())


def expected_line(name, path, program):
    pixels = decode(path, program)
    width, height = Image.open(path).size if program == "pil" else (W, H)
    if len(pixels) != width * height:
        sys.exit(name + ": " + program + " decodes " + str(len(pixels)) + " pixels")
    if all(a == 0 for *_, a in pixels):
        pixels = [(r, g, b, 255) for r, g, b, _ in pixels]
    rgb = ["%02x%02x%02x" % tuple((c * a + 127) // 255 for c in (r, g, b))
           for r, g, b, a in pixels]
    return " ".join([name, str(width), str(height), program] + rgb)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "bmp_cases")
    folder.mkdir(exist_ok=True)
    for old in folder.glob("*.bmp"):
        old.unlink()
    src = source()
    src_path = folder / "source.png"
    src.save(src_path)
    alpha_path = folder / "alpha.png"
    with_alpha(src).save(alpha_path)

    # What ImageMagick writes: each of its headers, depths and codings.
    magick = {
        "im_v5_24": (src_path, [], "bmp"),
        "im_v3_24": (src_path, [], "bmp3"),
        "im_os2_24": (src_path, [], "bmp2"),
        "im_os2_8": (src_path, ["-colors", "60"], "bmp2"),
        "im_os2_4": (src_path, ["-colors", "9"], "bmp2"),
        "im_os2_1": (src_path, ["-monochrome"], "bmp2"),
        "im_v4_1": (src_path, ["-monochrome"], "bmp"),
        "im_v5_4": (src_path, ["-colors", "12"], "bmp"),
        "im_v3_4": (src_path, ["-colors", "7"], "bmp3"),
        "im_v3_8": (src_path, ["-colors", "60", "-compress", "none"], "bmp3"),
        "im_v3_rle8": (src_path, ["-colors", "60", "-compress", "rle"], "bmp3"),
        "im_v5_rle8": (src_path, ["-colors", "60", "-compress", "rle"], "bmp"),
        "im_v5_565": (src_path, ["-define", "bmp:subtype=RGB565"], "bmp"),
        "im_v5_555": (src_path, ["-define", "bmp:subtype=RGB555"], "bmp"),
        "im_v5_1555": (alpha_path, ["-define", "bmp:subtype=ARGB1555"], "bmp"),
        "im_v5_32_alpha": (alpha_path, [], "bmp"),
    }
    lines = []
    for name, (picture, options, coder) in magick.items():
        path = folder / (name + ".bmp")
        subprocess.run([IM, str(picture)] + options + [coder + ":" + str(path)], check=True)
        lines.append(expected_line(name, path, "im"))

    # What Pillow writes; the 32-bit file (alpha in its unused byte) as Pillow reads it.
    for name, mode in [("pil_1", "1"), ("pil_l", "L"), ("pil_p", "P"), ("pil_rgb", "RGB"),
                       ("pil_rgba", "RGBA")]:
        path = folder / (name + ".bmp")
        picture = with_alpha(src) if mode == "RGBA" else src.convert(mode)
        picture.save(path)
        lines.append(expected_line(name, path, "pil"))

    # Built here, read right by ImageMagick (or Pillow).
    colours, index_rows = indexed(src, 20)
    colours16, index_rows16 = indexed(src, 16)
    rgb_rows = [b"".join(bytes(src.getpixel((x, y))[::-1]) for x in range(W)) for y in range(H)]
    rgba = with_alpha(src)
    built = {
        "rle8_delta": bmp(40, W, H, 8, rle8(index_rows), 1, 20, palette=palette_of(colours)),
        "rle4_delta": bmp(40, W, H, 4, rle4(index_rows16), 2, 16,
                          palette=palette_of(colours16)),
        "rle8_top_down": bmp(40, W, -H, 8, rle8(index_rows[::-1]), 1, 20,
                             palette=palette_of(colours)),
        "pal8_20_top_down": bmp(40, W, -H, 8, rows([bytes(r) for r in index_rows], True), 0, 20,
                                palette=palette_of(colours)),
        "pal4_16_top_down": bmp(108, W, -H, 4, rows([packed(r, 4) for r in index_rows16], True),
                                0, 16, palette=palette_of(colours16)),
        "rgb24_top_down": bmp(124, W, -H, 24, rows(rgb_rows, True)),
        "os2_64_pal8_20": bmp(64, W, H, 8, rows([bytes(r) for r in index_rows]), 0, 20,
                              palette=palette_of(colours)),
        "os2_64_rgb24": bmp(64, W, H, 24, rows(rgb_rows)),
        "v2_52_565": bmp(52, W, H, 16, rows(masked(src, (0xF800, 0x7E0, 0x1F), 16)), 3,
                         masks=(0xF800, 0x7E0, 0x1F)),
        "v3_56_alpha_32": bmp(56, W, H, 32, rows(masked(rgba, (0xFF0000, 0xFF00, 0xFF,
                                                                0xFF000000), 32)), 3,
                              masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
        "v3_40_masks_32": bmp(40, W, H, 32, rows(masked(src, (0xFF0000, 0xFF00, 0xFF), 32)), 3,
                              after_header=struct.pack("<3I", 0xFF0000, 0xFF00, 0xFF)),
        "v5_xbgr_32": bmp(124, W, H, 32, rows(masked(src, (0xFF00, 0xFF0000, 0xFF000000), 32)),
                          3, masks=(0xFF00, 0xFF0000, 0xFF000000, 0)),
        "v5_16_rgb": bmp(124, W, H, 16, rows(masked(src, (0x7C00, 0x3E0, 0x1F), 16))),
    }
    for name, data in built.items():
        path = folder / (name + ".bmp")
        path.write_bytes(data)
        # ImageMagick takes the OS/2 2.x palette entries for 3 bytes; they have 4.
        lines.append(expected_line(name, path, "pil" if name == "os2_64_pal8_20" else "im"))
    src_path.unlink()
    alpha_path.unlink()
    (folder / "expected.txt").write_text("\n".join(sorted(lines)) + "\n")


if __name__ == "__main__":
    main()
