#!/usr/bin/env python3
"""Writes the seed corpora: small valid BMP files at 8, 16, 24 (and 32) bits, the BMP test
files of tests/formats/bmp_cases (every header size, depth, palette, masks, RLE), BMP files
of the other layouts (short OS/2 headers, 2 bits, alpha bitfields, JPEG and PNG streams), small
JPEG files made by cjpeg in every sampling, grey, with restart intervals, odd sizes, and
progressive and extended sequential ones made from them by jpegtran, CMYK files from Pillow
and YCCK files from ImageMagick (with restart markers too), files whose components are
numbered from 0 or named 'R' 'G' 'B', one with fill and stray bytes before its markers,
arithmetic-coded ones (sequential and progressive), pictures carrying colour profiles (RGB,
grey and CMYK, a JPEG one in parts out of order), and
the PNG, GIF and WebP test pictures of tests/formats/make_picture_cases.py (every PNG
colour type and depth, interlaced, broken and odd PNG files; GIF and WebP stills and
animations), and the HEIC, AVIF, JPEG XL and TIFF pictures of tests/formats/library_cases."""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def card(w, h):
    """A small test card: gradients with a diagonal stripe."""
    return [[((x * 255) // max(w - 1, 1), (y * 255) // max(h - 1, 1),
              255 if (x + y) % 7 < 2 else (x * y) % 256) for x in range(w)] for y in range(h)]


def bmp(px, bits):
    h, w = len(px), len(px[0])
    bpp = {8: 1, 16: 2, 24: 3, 32: 4}[bits]
    stride = (w * bpp + 3) & ~3
    pal = b''
    if bits == 8:
        pal = b''.join(struct.pack('<BBBB', (i & 7) * 36, ((i >> 3) & 7) * 36, (i >> 6) * 85, 0)
                       for i in range(256))
    rows = b''
    for y in range(h - 1, -1, -1):
        row = b''
        for r, g, b in px[y]:
            if bits == 8:
                row += bytes([(r * 7 // 255) | ((g * 7 // 255) << 3) | ((b * 3 // 255) << 6)])
            elif bits == 16:
                row += struct.pack('<H', (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10))
            else:
                row += bytes([b, g, r]) + (b'\0' if bits == 32 else b'')
        rows += row + b'\0' * (stride - len(row))
    off = 54 + len(pal)
    head = b'BM' + struct.pack('<IIIIiiHHIIiiII', off + len(rows), 0, off, 40, w, h, 1, bits,
                               0, len(rows), 3780, 3780, 0, 0)
    return head + pal + rows


def bmp_layout(header_size, width, height, bits, compression, pixels, colours=0, masks=(),
               after_header=b''):
    """A BMP of any header size, fields past its length left out, masks in the header."""
    info = struct.pack('<IiiHHIIiiII', header_size, width, height, 1, bits, compression,
                       len(pixels), 2835, 2835, colours, 0)
    info += struct.pack('<4I', *(list(masks) + [0] * (4 - len(masks))))
    info = info.ljust(header_size, b'\0')[:header_size]
    off = 14 + len(info) + len(after_header)
    return (b'BM' + struct.pack('<IHHI', off + len(pixels), 0, 0, off) + info + after_header +
            pixels)


def bmp_variants(loader, jpeg, png):
    """The BMP test files, and layouts that no program at hand writes."""
    cases = os.path.join(os.path.dirname(here), 'tests', 'formats', 'bmp_cases')
    for path in glob.glob(os.path.join(cases, '*.bmp')):
        shutil.copy(path, os.path.join(loader, 'bmp_' + os.path.basename(path)))
    grey4 = b''.join(bytes([i * 85, i * 85, i * 85, 0]) for i in range(4))
    variants = {
        'os2_16_pal2': bmp_layout(16, 7, 3, 2, 0, bytes([0x1B, 0xE4, 0, 0]) * 3,
                                  after_header=grey4),
        'v3_alpha_bitfields_16': bmp_layout(40, 3, 2, 16, 6, bytes(range(16)),
                                            after_header=struct.pack('<4I', 0x7C00, 0x3E0, 0x1F,
                                                                     0x8000)),
        'v5_masks_10_10_10': bmp_layout(124, 2, 2, 32, 3, bytes(range(7, 23)),
                                        masks=(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)),
        'v5_4444_top_down': bmp_layout(124, 2, -2, 16, 3, bytes(range(200, 208)),
                                       masks=(0xF00, 0xF0, 0xF, 0xF000)),
        'jpeg_stream': bmp_layout(40, 0, 0, 0, 4, jpeg),
        'png_stream': bmp_layout(40, 0, 0, 0, 5, png),
    }
    for name, data in variants.items():
        with open(os.path.join(loader, 'bmp_' + name + '.bmp'), 'wb') as f:
            f.write(data)


def ppm(px):
    h, w = len(px), len(px[0])
    return b'P6\n%d %d\n255\n' % (w, h) + bytes(c for row in px for p in row for c in p)


def cjpeg(px, args):
    return subprocess.run(['cjpeg'] + args, input=ppm(px), capture_output=True,
                          check=True).stdout


# Scan scripts for jpegtran: spectral splits with successive approximation, and one
# sequential scan per component.
REFINE = ('0,1,2: 0-0, 0, 1; 0: 1-5, 0, 2; 0: 6-63, 0, 1; 1: 1-63, 0, 0; 2: 1-63, 0, 1;'
          '0,1,2: 0-0, 1, 0; 0: 1-5, 2, 1; 0: 1-5, 1, 0; 0: 6-63, 1, 0; 2: 1-63, 1, 0;')
SEQUENTIAL = '0: 0-63, 0, 0; 1: 0-63, 0, 0; 2: 0-63, 0, 0;'


def jpegtran(jpeg, args, script=None):
    with tempfile.TemporaryDirectory() as folder:
        if script:
            path = os.path.join(folder, 'scans')
            with open(path, 'w') as f:
                f.write(script)
            args = args + ['-scans', path]
        out = subprocess.run(['jpegtran', '-copy', 'none'] + args, input=jpeg,
                             capture_output=True, check=True).stdout
    return out


def as_extended(jpeg):
    """The same file with the extended sequential frame marker."""
    at = jpeg.index(b'\xff\xc0')
    return jpeg[:at + 1] + b'\xc1' + jpeg[at + 2:]


def segments(jpeg):
    """The offsets of the marker segments before the first scan."""
    at, found = 2, []
    while at + 4 <= len(jpeg) and jpeg[at] == 0xFF:
        found.append(at)
        if jpeg[at + 1] == 0xDA:
            break
        at += 2 + struct.unpack('>H', jpeg[at + 2:at + 4])[0]
    return found


def renamed(jpeg, names):
    """The same file with its components renamed in the frame and the scan headers."""
    out = bytearray(jpeg)
    for at in range(len(out) - 1):
        if out[at] != 0xFF or out[at + 1] not in (0xC0, 0xC1, 0xC2, 0xDA):
            continue
        frame = out[at + 1] != 0xDA
        count = out[at + (9 if frame else 4)]
        for i in range(count):
            pos = at + (10 + 3 * i if frame else 5 + 2 * i)
            out[pos] = names.get(out[pos], out[pos])
    return bytes(out)


def with_gaps(jpeg):
    """The same file with fill bytes and stray bytes before each segment up to the scan."""
    out, last = b'', 0
    for at in segments(jpeg)[1:]:
        out += jpeg[last:at] + b'\x12\x00\xff\xff'
        last = at
    return out + jpeg[last:]


def cmyk_pictures(loader, px):
    """CMYK from Pillow (Adobe's flag 0) and YCCK from ImageMagick (flag 2), when they are
    there, and the same with restart markers."""
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, 'card.ppm')
        with open(source, 'wb') as f:
            f.write(ppm(px))
        made = {}
        pillow = ("from PIL import Image; import sys; Image.open(sys.argv[1]).convert('CMYK')"
                  ".save(sys.argv[2], quality=80, progressive=sys.argv[3] == 'p')")
        for name, kind in (('cmyk_16x12', ''), ('prog_cmyk_16x12', 'p')):
            out = os.path.join(tmp, name + '.jpg')
            if subprocess.run(['/usr/bin/python3', '-c', pillow, source, out, kind],
                              capture_output=True).returncode == 0:
                with open(out, 'rb') as f:
                    made[name] = f.read()
        out = os.path.join(tmp, 'ycck.jpg')
        if subprocess.run(['convert', source, '-colorspace', 'CMYK', '-sampling-factor',
                           '2x2,1x1,1x1,2x2', out], capture_output=True).returncode == 0:
            with open(out, 'rb') as f:
                made['ycck_420_17x12'] = f.read()
    for name in list(made):
        progressive = ['-progressive'] if name.startswith('prog_') else []
        made[name + '_restart1'] = jpegtran(made[name], ['-restart', '1'] + progressive)
    for name, data in made.items():
        with open(os.path.join(loader, name + '.jpg'), 'wb') as f:
            f.write(data)


def icc(space, pcs, tags):
    """A version 2 colour profile of these (signature, data) tags."""
    d50 = struct.pack('>3i', 63190, 65536, 54061)
    table_size = 4 + 12 * len(tags)
    body, entries, at = b'', b'', 128 + table_size
    for signature, data in tags:
        entries += signature + struct.pack('>II', at + len(body), len(data))
        body += data + bytes(-len(data) % 4)
    size = 128 + table_size + len(body)
    header = (struct.pack('>I4sI4s4s4s', size, b'\0' * 4, 0x02100000, b'mntr', space, pcs) +
              bytes(12) + b'acsp' + bytes(24) + struct.pack('>I', 0) + d50 + bytes(48))
    return header + struct.pack('>I', len(tags)) + entries + body


def xyz(x, y, z):
    return b'XYZ ' + bytes(4) + struct.pack('>3i', *(round(v * 65536) for v in (x, y, z)))


def gamma_curve(gamma):
    return b'curv' + bytes(4) + struct.pack('>IH', 1, round(gamma * 256))


def profiles():
    """Adobe RGB's colourants and gamma, a grey of gamma 1.8, and a CMYK table (a 2-point
    grid from ink amounts to lightness alone)."""
    white = xyz(0.9642, 1.0, 0.8249)
    rgb = icc(b'RGB ', b'XYZ ', [(b'wtpt', white), (b'rXYZ', xyz(0.6097, 0.3111, 0.0195)),
                                 (b'gXYZ', xyz(0.2053, 0.6257, 0.0609)),
                                 (b'bXYZ', xyz(0.1492, 0.0632, 0.7446)),
                                 (b'rTRC', gamma_curve(2.2)), (b'gTRC', gamma_curve(2.2)),
                                 (b'bTRC', gamma_curve(2.2))])
    grey = icc(b'GRAY', b'XYZ ', [(b'wtpt', white), (b'kTRC', gamma_curve(1.8))])
    identity = struct.pack('>9i', 65536, 0, 0, 0, 65536, 0, 0, 0, 65536)
    grid = b''
    for i in range(16):  # C, M, Y, K bits, the last varying fastest
        light = 1.0
        for bit in range(4):
            light *= 0.2 if (i >> (3 - bit)) & 1 else 1.0
        grid += struct.pack('>3H', round(light * 65280), 32768, 32768)
    lut = (b'mft2' + bytes(4) + bytes([4, 3, 2, 0]) + identity + struct.pack('>HH', 2, 2) +
           struct.pack('>2H', 0, 65535) * 4 + grid + struct.pack('>2H', 0, 65535) * 3)
    cmyk = icc(b'CMYK', b'Lab ', [(b'wtpt', white), (b'A2B0', lut)])
    cmyk = cmyk[:12] + b'prtr' + cmyk[16:]
    return rgb, grey, cmyk


def with_profile_parts(jpeg, profile, order, parts):
    """The JPEG with the profile in APP2 segments after its start marker, parts in `order`."""
    size = -(-len(profile) // parts)
    out = jpeg[:2]
    for n in order:
        part = profile[(n - 1) * size:n * size]
        out += b'\xff\xe2' + struct.pack('>H', 16 + len(part)) + b'ICC_PROFILE\0' + bytes(
            [n, parts]) + part
    return out + jpeg[2:]


def profile_pictures(loader, px):
    """Pictures with colour profiles saved by Pillow, when it is there, and a JPEG whose
    profile comes in three parts out of order."""
    rgb, grey, cmyk = profiles()
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, 'card.ppm')
        with open(source, 'wb') as f:
            f.write(ppm(px))
        save = ("from PIL import Image; import sys; Image.open(sys.argv[1]).convert(sys.argv[3])"
                ".save(sys.argv[2], quality=80, icc_profile=open(sys.argv[4], 'rb').read())")
        for name, mode, profile in (('icc_rgb_16x12.jpg', 'RGB', rgb),
                                    ('icc_grey_16x12.jpg', 'L', grey),
                                    ('icc_cmyk_16x12.jpg', 'CMYK', cmyk),
                                    ('icc_rgb_16x12.png', 'RGB', rgb),
                                    ('icc_grey_16x12.png', 'L', grey),
                                    ('icc_rgb_16x12.webp', 'RGB', rgb)):
            icc_path = os.path.join(tmp, 'profile.icc')
            with open(icc_path, 'wb') as f:
                f.write(profile)
            out = os.path.join(loader, name)
            subprocess.run(['/usr/bin/python3', '-c', save, source, out, mode, icc_path],
                           capture_output=True)
    with open(os.path.join(loader, 'icc_parts_420_17x9.jpg'), 'wb') as f:
        f.write(with_profile_parts(cjpeg(card(17, 9), ['-sample', '2x2']), rgb, [2, 3, 1], 3))


def library_pictures(loader):
    """Copies the PNG, GIF and WebP test pictures and animations into the loader's corpus."""
    script = os.path.join(os.path.dirname(here), 'tests', 'formats', 'make_picture_cases.py')
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['/usr/bin/python3', script, tmp], check=True)
        for pattern in ('*.png', '*.gif', '*.webp', 'odd/*.png'):
            for path in glob.glob(os.path.join(tmp, pattern)):
                if os.path.getsize(path) > 1 << 20:
                    continue  # seeds stay small (the test pictures with megabytes of text)
                prefix = 'odd_' if os.sep + 'odd' + os.sep in path else ''
                shutil.copy(path, os.path.join(loader, prefix + os.path.basename(path)))
    script = os.path.join(os.path.dirname(here), 'tests', 'formats', 'make_animation_cases.py')
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['/usr/bin/python3', script, tmp], check=True)
        for pattern in ('*.png', '*.gif', '*.webp'):
            for path in glob.glob(os.path.join(tmp, pattern)):
                shutil.copy(path, os.path.join(loader, 'anim_' + os.path.basename(path)))


def heif_jxl_tiff_pictures(loader):
    """Copies the HEIC, AVIF, JPEG XL and TIFF test pictures (kept in the repository, made by
    tests/formats/make_library_cases.py) into the loader's corpus."""
    cases = os.path.join(os.path.dirname(here), 'tests', 'formats', 'library_cases')
    for path in glob.glob(os.path.join(cases, '*')):
        if not path.endswith('.ref.png'):
            shutil.copy(path, loader)


def main():
    loader = os.path.join(here, 'corpus', 'fuzz_loader')
    roundtrip = os.path.join(here, 'corpus', 'fuzz_bmp_roundtrip')
    os.makedirs(loader, exist_ok=True)
    os.makedirs(roundtrip, exist_ok=True)
    for bits in (8, 16, 24, 32):
        with open(os.path.join(loader, 'card_5x3_%d.bmp' % bits), 'wb') as f:
            f.write(bmp(card(5, 3), bits))
    jpegs = {
        '444_16x16': (card(16, 16), ['-sample', '1x1']),
        '422_17x9': (card(17, 9), ['-sample', '2x1']),
        '440_9x17': (card(9, 17), ['-sample', '1x2']),
        '420_17x9': (card(17, 9), ['-sample', '2x2', '-quality', '60']),
        '420_33x20_restart1': (card(33, 20), ['-sample', '2x2', '-restart', '1B']),
        'grey_12x10': (card(12, 10), ['-grayscale']),
        '444_24x8_q100': (card(24, 8), ['-sample', '1x1', '-quality', '100']),
        '420_40x24_optimize': (card(40, 24), ['-optimize', '-restart', '2B']),
    }
    for name, (px, args) in jpegs.items():
        with open(os.path.join(loader, name + '.jpg'), 'wb') as f:
            f.write(cjpeg(px, args))
    progressive = {
        'prog_420_33x20': (card(33, 20), ['-sample', '2x2'], ['-progressive'], None),
        'prog_grey_12x10': (card(12, 10), ['-grayscale'], ['-progressive'], None),
        'prog_422_24x16_refine_restart': (card(24, 16), ['-sample', '2x1'], ['-restart', '1B'],
                                          REFINE),
        'prog_444_17x9_refine': (card(17, 9), ['-sample', '1x1'], [], REFINE),
    }
    for name, (px, args, tran, script) in progressive.items():
        with open(os.path.join(loader, name + '.jpg'), 'wb') as f:
            f.write(jpegtran(cjpeg(px, args), tran, script))
    with open(os.path.join(loader, 'sof1_420_17x9_scans.jpg'), 'wb') as f:
        f.write(as_extended(jpegtran(cjpeg(card(17, 9), ['-sample', '2x2']), [], SEQUENTIAL)))
    named = {
        'ids012_422_17x9': renamed(cjpeg(card(17, 9), ['-sample', '2x1']), {1: 0, 2: 1, 3: 2}),
        'rgb_adobe_12x10_restart1': cjpeg(card(12, 10), ['-rgb', '-restart', '1']),
        'gaps_420_17x9_restart1': with_gaps(cjpeg(card(17, 9), ['-restart', '1'])),
        'scans_420_17x9': jpegtran(cjpeg(card(17, 9), ['-sample', '2x2']), [], SEQUENTIAL),
        'arith_420_17x9_restart1': jpegtran(cjpeg(card(17, 9), ['-sample', '2x2']),
                                            ['-arithmetic', '-restart', '1']),
        'arith_prog_422_24x16_refine': jpegtran(cjpeg(card(24, 16), ['-sample', '2x1']),
                                                ['-arithmetic'], REFINE),
    }
    for name, data in named.items():
        with open(os.path.join(loader, name + '.jpg'), 'wb') as f:
            f.write(data)
    cmyk_pictures(loader, card(17, 12))
    profile_pictures(loader, card(16, 12))
    library_pictures(loader)
    heif_jxl_tiff_pictures(loader)
    # The GIF frame decoder: the loader's GIF files.
    gif_lzw = os.path.join(here, 'corpus', 'fuzz_gif_lzw')
    os.makedirs(gif_lzw, exist_ok=True)
    for path in glob.glob(os.path.join(loader, '*.gif')):
        shutil.copy(path, gif_lzw)
    with open(os.path.join(loader, '444_16x16.jpg'), 'rb') as f:
        jpeg = f.read()
    with open(os.path.join(loader, 'one_pixel.png'), 'rb') as f:
        png = f.read()
    bmp_variants(loader, jpeg, png)
    # Round trip: depth selector, width, height, pal_size bytes, then keys and pixels.
    seeds = {
        'depth24_3x2': bytes([0, 3, 2, 0, 0]) + bytes(range(200)),
        'depth16_5x5': bytes([1, 5, 5, 0, 0]) + bytes(range(255, 0, -1)),
        'depth8_4x4_pal16': bytes([2, 4, 4, 16, 0]) + bytes((i * 37) & 255 for i in range(900)),
        'depth8_2x2_pal256': bytes([2, 2, 2, 0, 1]) + bytes(800),
    }
    for name, data in seeds.items():
        with open(os.path.join(roundtrip, name), 'wb') as f:
            f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
