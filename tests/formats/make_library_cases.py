#!/usr/bin/python3
"""Makes the HEIC, AVIF, JPEG XL and TIFF pictures of tests/formats/library_cases, each beside
its reference decode (NAME.ref.png, the file as the format's own tools or ImageMagick or
Pillow decode it, alpha kept: the test composites it over black through the PNG reader).
The files are kept in the repository; this script says how they were made and makes them
again: python3 tests/formats/make_library_cases.py tests/formats/library_cases

Needs Pillow, ImageMagick, libheif-examples, libavif-bin, libjxl-tools, libtiff-tools, a C
compiler and liblcms2-dev."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
work = tempfile.mkdtemp()


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def at(name):
    return os.path.join(out, name)


def scratch(name):
    return os.path.join(work, name)


def colour(x, y):
    return ((x * 10 + y * 3) % 256, (y * 15 + x) % 256, (x * y * 2) % 256)


def picture(w, h, alpha=False):
    im = Image.new("RGBA" if alpha else "RGB", (w, h))
    for y in range(h):
        for x in range(w):
            c = colour(x, y)
            im.putpixel((x, y), c + ((255 if x < w // 2 else 60 + x * 4 % 196),) if alpha else c)
    return im


def png16(path, w, h):
    """A 16-bit RGB PNG (Pillow writes none)."""
    rows = b""
    for y in range(h):
        rows += b"\0" + b"".join(
            struct.pack(">HHH", (x * 2731 + y * 97) % 65536, (y * 4099 + x * 13) % 65536,
                        (x * y * 523) % 65536) for x in range(w))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


rgb, rgba = scratch("rgb.png"), scratch("rgba.png")
picture(24, 16).save(rgb)
picture(24, 16, True).save(rgba)
big = scratch("big.png")
picture(96, 64).save(big)
wide = scratch("wide16.png")
png16(wide, 24, 16)
turned = scratch("turned.png")
exif = Image.Exif()
exif[0x0112] = 6
picture(24, 16).save(turned, exif=exif.tobytes())

# HEIC and AVIF, and libheif's own decode of each.
run("heif-enc", "-q", "90", rgb, "-o", at("plain.heic"))
run("heif-enc", "-q", "90", rgba, "-o", at("alpha.heic"))
run("heif-enc", "-b", "10", "-q", "95", wide, "-o", at("ten_bit.heic"))
run("heif-enc", "-q", "90", big, "-o", at("large.heic"))
run("heif-enc", "-A", "-q", "90", rgb, "-o", at("plain.avif"))
run("avifenc", "-d", "12", "--min", "0", "--max", "10", wide, at("twelve_bit.avif"))
run("avifenc", "--irot", "1", "--imir", "0", rgba, at("turned_alpha.avif"))
for name in ("plain.heic", "alpha.heic", "ten_bit.heic", "plain.avif", "twelve_bit.avif",
             "turned_alpha.avif"):
    run("heif-convert", at(name), at(name + ".ref.png"))

# JPEG XL, and djxl's decode.
run("cjxl", rgb, at("lossy.jxl"), "-d", "1.0")
run("cjxl", rgba, at("alpha.jxl"), "-d", "0")
run("cjxl", wide, at("sixteen_bit.jxl"), "-d", "0")
run("cjxl", turned, at("turned.jxl"), "-d", "0")
picture(24, 16).convert("L").save(scratch("grey.png"))
run("cjxl", scratch("grey.png"), at("grey.jxl"), "-d", "0")
run("cjxl", big, at("large.jxl"), "-d", "0")
frames = [picture(24, 16), Image.new("RGB", (24, 16), (200, 10, 10))]
frames[0].save(scratch("flipbook.gif"), save_all=True, append_images=frames[1:], duration=100)
run("cjxl", scratch("flipbook.gif"), at("animated.jxl"), "-d", "0")
for name in ("lossy.jxl", "alpha.jxl", "sixteen_bit.jxl", "turned.jxl", "grey.jxl"):
    run("djxl", at(name), at(name + ".ref.png"))

# TIFF: Pillow and ImageMagick write the kinds, tiffcp and tiffset the layouts; Pillow
# decodes them, ImageMagick those whose colours Pillow reads its own way (palettes of
# 16-bit entries, CMYK, grey stored white for 0).
im6 = "convert-im6.q16"
source = picture(24, 16)
source.save(at("none.tif"))
source.save(at("lzw.tif"), compression="tiff_lzw")
source.save(at("deflate.tif"), compression="tiff_adobe_deflate")
source.save(at("packbits.tif"), compression="packbits")
source.save(at("jpeg.tif"), compression="jpeg", quality=90)
source.convert("L").save(at("grey.tif"))
source.convert("1").save(at("bilevel.tif"))
picture(24, 16, True).save(at("alpha.tif"), compression="tiff_lzw")
cmyk = Image.new("CMYK", (24, 16))
for y in range(16):
    for x in range(24):
        cmyk.putpixel((x, y), (x * 11 % 256, y * 17 % 256, x * y * 3 % 256, (x * 7 + y * 5) % 256))
cmyk.save(at("cmyk.tif"), compression="tiff_lzw")
run(im6, rgb, "-colors", "16", "-depth", "8", "-type", "Palette", at("palette.tif"))
run(im6, rgb, "-colorspace", "Gray", "-define", "quantum:polarity=min-is-white",
    at("min_is_white.tif"))
run(im6, wide, "-depth", "16", "-compress", "zip", at("sixteen_bit.tif"))
run(im6, rgba, "-alpha", "on", "-define", "tiff:alpha=associated", at("premultiplied.tif"))
run("tiffcp", "-c", "lzw", "-t", "-w", "16", "-l", "16", at("alpha.tif"), at("tiled.tif"))
run("tiffcp", "-p", "separate", at("none.tif"), at("separate.tif"))
run(im6, wide, "-depth", "16", "-interlace", "Plane", "-define", "tiff:tile-geometry=32x16",
    "-compress", "zip", at("tiled_separate.tif"))
run("tiffcp", "-c", "lzw", at("none.tif"), at("cmyk.tif"), at("two_pages.tif"))
run("tiffcp", "-B", "-c", "packbits", at("none.tif"), at("big_endian.tif"))
run("tiffcp", "-8", "-c", "lzw", at("none.tif"), at("bigtiff.tif"))
run("tiffcp", "-c", "lzw", at("none.tif"), at("turned.tif"))
run("tiffset", "-s", "274", "6", at("turned.tif"))
run(im6, at("none.tif"), "-colorspace", "Lab", at("lab.tif"))
run(im6, at("none.tif"), "-define", "quantum:format=floating-point", "-depth", "32",
    "-define", "tiff:predictor=3", "-compress", "zip", at("floating.tif"))
run(im6, at("grey.tif"), "-define", "quantum:format=floating-point", "-depth", "16",
    at("half_grey.tif"))
run(im6, at("none.tif"), "-depth", "4", at("four_bit.tif"))
picture(96, 64).save(scratch("big.tif"))
run("tiffcp", "-c", "lzw", "-t", "-w", "32", "-l", "32", scratch("big.tif"), at("large_tiled.tif"))
run("tiffcp", "-c", "zip", "-r", "5", scratch("big.tif"), at("large_turned.tif"))
run("tiffset", "-s", "274", "8", at("large_turned.tif"))
for name in ("none.tif", "lzw.tif", "deflate.tif", "packbits.tif", "jpeg.tif", "grey.tif",
             "bilevel.tif", "alpha.tif", "tiled.tif", "separate.tif", "two_pages.tif"):
    Image.open(at(name)).save(at(name + ".ref.png"))
for name in ("palette.tif", "min_is_white.tif", "cmyk.tif", "premultiplied.tif",
             "sixteen_bit.tif", "tiled_separate.tif", "turned.tif", "big_endian.tif",
             "bigtiff.tif", "floating.tif", "four_bit.tif"):
    run(im6, at(name), "-auto-orient", "-colorspace", "sRGB", at(name + ".ref.png"))
# ImageMagick misreads half-precision samples; the grey levels survive them unchanged.
shutil.copyfile(at("grey.tif.ref.png"), at("half_grey.tif.ref.png"))

# CIE L*a*b* goes through libtiff's own conversion: tiff2rgba shows it.
run("tiff2rgba", "-n", at("lab.tif"), scratch("lab_rgba.tif"))
Image.open(scratch("lab_rgba.tif")).convert("RGB").save(at("lab.tif.ref.png"))

# A wide-gamut RGB profile (the primaries of Adobe RGB, gamma 2.2), made with littlecms,
# embedded in a PNG that the encoders and Pillow carry over; a lossy JPEG XL keeps its
# pixels in its own colour space instead, and comes back as sRGB without the profile.
with open(scratch("profile.c"), "w") as f:
    f.write(r"""
#include <lcms2.h>
#include <stdio.h>
int main(int argc, char** argv) {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(NULL, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  return cmsSaveProfileToFile(p, argv[1]) ? 0 : 1;
}
""")
run("cc", scratch("profile.c"), "-o", scratch("profile"), "-llcms2")
run(scratch("profile"), at("wide.icc"))
with open(at("wide.icc"), "rb") as f:
    wide_icc = f.read()
picture(24, 16).save(scratch("tagged.png"), icc_profile=wide_icc)
run("heif-enc", "-q", "90", scratch("tagged.png"), "-o", at("tagged.heic"))
run("heif-enc", "-A", "-q", "90", scratch("tagged.png"), "-o", at("tagged.avif"))
run("cjxl", scratch("tagged.png"), at("tagged.jxl"), "-d", "0")
run("cjxl", scratch("tagged.png"), at("tagged_lossy.jxl"), "-d", "1.0")
picture(24, 16).save(at("tagged.tif"), icc_profile=wide_icc)

# Headers that claim 100000 x 100000 pixels over a few bytes.
with open(at("plain.heic"), "rb") as f:
    heic = bytearray(f.read())
ispe = heic.find(b"ispe")
while ispe >= 0:
    heic[ispe + 8:ispe + 16] = struct.pack(">II", 100000, 100000)
    ispe = heic.find(b"ispe", ispe + 1)
with open(at("bomb.heic"), "wb") as f:
    f.write(heic)
entries = [(256, 4, 100000), (257, 4, 100000), (258, 3, 8), (259, 3, 1), (262, 3, 1),
           (273, 4, 8), (277, 3, 1), (278, 4, 100000), (279, 4, 16)]
ifd = struct.pack("<H", len(entries)) + b"".join(
    struct.pack("<HHII", tag, kind, 1, value) for tag, kind, value in entries) + b"\0" * 4
with open(at("bomb.tif"), "wb") as f:
    f.write(b"II*\0" + struct.pack("<I", 24) + b"\0" * 16 + ifd)


def jxl_header(width, height):
    """A bare codestream's size header (sides over 2^18 as 30-bit numbers) and default
    metadata, bits from the lowest of each byte."""
    bits = []

    def put(value, count):
        bits.extend((value >> i) & 1 for i in range(count))

    put(0, 1)  # not a multiple of 8
    put(3, 2)
    put(height - 1, 30)
    put(0, 3)  # no ratio: the width follows
    put(3, 2)
    put(width - 1, 30)
    put(1, 1)  # metadata all default
    bits += [0] * (-len(bits) % 8)
    return b"\xff\x0a" + bytes(sum(b << i for i, b in enumerate(bits[k:k + 8]))
                                for k in range(0, len(bits), 8)) + b"\0" * 32


with open(at("bomb.jxl"), "wb") as f:
    f.write(jxl_header(100000, 100000))
