#!/usr/bin/env bash
# The 12-megapixel HEIC, AVIF, JPEG XL and TIFF pictures of bench_readers, made once from
# the 4:4:4 benchmark photograph, and the peak memory of one load of each through the loader
# against the library decoding it alone (bench_readers --once, under /usr/bin/time -v).
#
#   bench/readers_peer.sh make FOLDER          (the files, kept when already there)
#   bench/readers_peer.sh memory FOLDER BENCH  (a table of peak resident memory)
#
# Needs libheif-examples, libavif-bin, libjxl-tools and Pillow to make the files.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
what=${1:?usage: readers_peer.sh make|memory FOLDER [BENCH]}
folder=${2:?usage: readers_peer.sh make|memory FOLDER [BENCH]}
photo=$here/pictures/p12_4000x3000_444.jpg
bench=${3:-}
[ -z "$bench" ] || bench=$(realpath "$bench")
mkdir -p "$folder"
cd "$folder"

if [ "$what" = make ]; then
  [ -s p12.png ] || /usr/bin/python3 -c "
from PIL import Image
Image.open('$photo').save('p12.png', compress_level=1)"
  [ -s p12.heic ] || heif-enc -q 85 p12.png -o p12.heic > /dev/null
  [ -s p12.avif ] || avifenc -s 6 -j 2 --min 10 --max 30 p12.png p12.avif > /dev/null
  [ -s p12.jxl ] || cjxl p12.png p12.jxl -d 1.0 > /dev/null 2>&1
  [ -s p12.tif ] || /usr/bin/python3 -c "
from PIL import Image
Image.open('p12.png').save('p12.tif', compression='tiff_lzw')"
  exit 0
fi

[ -n "$bench" ] || { echo "usage: readers_peer.sh memory FOLDER BENCH" >&2; exit 1; }
peak_mib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }'
}
printf '\nPeak resident memory of one load, MiB\n%-8s %10s %10s\n' "picture" "veldran" "library"
for f in p12.heic p12.avif p12.jxl p12.tif; do
  printf '%-8s %10s %10s\n' "${f#p12.}" "$(peak_mib "$bench" --once ours "$f")" \
    "$(peak_mib "$bench" --once library "$f")"
done
