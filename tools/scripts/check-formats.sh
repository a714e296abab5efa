#!/bin/sh
# Fails when code outside src/formats/ names a picture format: a format is one row of the
# format table (src/formats/format_table.cpp), and browsing, the prepared next picture, the
# loader and the tools read the table. Two names stay allowed: the JPEG decoder, whose tables
# are the program's state from one file to the next, and BMP, which the File menu's labels
# and the start-up name ("default.bmp") spell.
# Usage: tools/scripts/check-formats.sh [ROOT]   (default: the checkout beside tools/)
set -eu
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
status=0
# Format names as words or as parts of names (read_png, kGif, WebP), and file-name endings in
# string literals.
hits=$(grep -rnE --include='*.cpp' --include='*.h' \
  -e '(^|[^a-z])(png|gif|webp|tiff?|heic|heif|avif|jxl)' \
  -e '(PNG|GIF|WEBP|WebP|TIFF?|HEIC|HEIF|AVIF|JXL|Png|Gif|Webp|Tiff?|Heic|Heif|Avif|Jxl)' \
  -e '"[^"]*\.([bB][mM][pP]|[jJ][pP][eE]?[gG])"' "$root/src" | grep -v "^$root/src/formats/" |
  grep -v '"default\.bmp"' || true)
if [ -n "$hits" ]; then
  echo "$hits" | sed "s|^$root/||; s|^|names a format outside src/formats/: |"
  status=1
fi
[ "$status" -eq 0 ] && echo "formats: named only in src/formats/"
exit "$status"
