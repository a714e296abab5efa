#!/usr/bin/python3
"""The peers of bench_save, which runs it in the same run as its own saves.

    bench/save_peer.py FOLDER   prints one line per peer: NAME median-milliseconds bytes

  pillow_jpeg   Pillow's save(quality=90) of the 12-megapixel photograph (4:2:0, no
                optimisation, the standard tables), CPU time of the save alone
  cwebp         cwebp -q 90 of the same picture, the CPU time of the whole process (reading
                the PPM, a few per cent of it, and encoding)
  jpegtran      jpegtran -perfect -rotate 90 of the 4:4:4 photograph, the CPU time of the
                whole process (reading, moving the blocks, writing)
"""
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

PICTURES = Path(__file__).resolve().parent / "pictures"
PHOTO = PICTURES / "p12_4000x3000_444.jpg"
ROUNDS = 5


def pillow_jpeg(folder):
    from PIL import Image

    img = Image.open(PHOTO).convert("RGB")
    img.load()
    out = folder / "pillow.jpg"
    times = []
    for _ in range(ROUNDS):
        start = time.process_time()
        img.save(out, "JPEG", quality=90)
        times.append((time.process_time() - start) * 1000)
    img.save(folder / "picture.ppm")
    return statistics.median(times), out.stat().st_size


def child_cpu_ms(command):
    before = os.times()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = os.times()
    return (after.children_user + after.children_system - before.children_user -
            before.children_system) * 1000


def cwebp(folder):
    out = folder / "cwebp.webp"
    command = ["cwebp", "-q", "90", str(folder / "picture.ppm"), "-o", str(out)]
    times = [child_cpu_ms(command) for _ in range(ROUNDS)]
    return statistics.median(times), out.stat().st_size


def jpegtran(folder):
    out = folder / "jpegtran.jpg"
    command = ["jpegtran", "-perfect", "-rotate", "90", "-outfile", str(out), str(PHOTO)]
    times = [child_cpu_ms(command) for _ in range(ROUNDS)]
    return statistics.median(times), out.stat().st_size


def main():
    folder = Path(sys.argv[1])
    for name, peer in (("pillow_jpeg", pillow_jpeg), ("cwebp", cwebp), ("jpegtran", jpegtran)):
        ms, size = peer(folder)
        print(name, "%.1f" % ms, size)


if __name__ == "__main__":
    main()
