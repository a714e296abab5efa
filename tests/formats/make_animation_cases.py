#!/usr/bin/python3
"""Writes the animation test files into the folder given: each NAME (GIF, animated PNG or
WebP, made by Pillow) with NAME.frames.bmp, every frame as Pillow composes it, composited over
black, one under the other.
Usage: python3 make_animation_cases.py FOLDER"""
import sys
from pathlib import Path

from PIL import Image, ImageDraw

W, H = 40, 30


def frame(i):
    im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rectangle([i * 4, i * 3, i * 4 + 12, i * 3 + 9], fill=(255, 40 * i % 256, 255 - 30 * i, 255))
    d.ellipse([20 - i, 5, 35 - i, 20], fill=(30 * i % 256, 200, 60, 255))
    return im


def frames_over_black(path):
    im = Image.open(path)
    strip = Image.new("RGB", (W, H * im.n_frames))
    for n in range(im.n_frames):
        im.seek(n)
        black = Image.new("RGBA", (W, H), (0, 0, 0, 255))
        strip.paste(Image.alpha_composite(black, im.convert("RGBA")).convert("RGB"), (0, H * n))
    strip.save(str(path) + ".frames.bmp")


out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
f = [frame(i) for i in range(6)]
rgb = [x.convert("RGB") for x in f]
durations = [50, 0, 120, 70, 10, 200]
cases = {
    # Transparency, and every disposal: kept, cleared, restored.
    "disposals.gif": lambda p: f[0].save(p, save_all=True, append_images=f[1:], duration=durations,
                                         loop=2, disposal=[1, 2, 3, 1, 2, 0], transparency=0),
    "blends.png": lambda p: f[0].save(p, save_all=True, append_images=f[1:], duration=durations,
                                      loop=0, disposal=[0, 1, 2, 0, 1, 0], blend=[0, 1, 1, 0, 1, 1]),
    "opaque.png": lambda p: rgb[0].save(p, save_all=True, append_images=rgb[1:], duration=80,
                                        loop=3),
    "lossless.webp": lambda p: f[0].save(p, save_all=True, append_images=f[1:],
                                         duration=durations, loop=0, lossless=True),
}
for name, make in cases.items():
    make(out / name)
    frames_over_black(out / name)
