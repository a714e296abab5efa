#!/bin/sh
# Fails when a source file includes a header from a layer above its own. The layers, lowest
# first, are the libraries' link order: platform, image, formats, core, menu, app
# (src/main.cpp, the program's entry, may include anything). Each tool has a highest layer
# too: the converter runs the picture code without the window's state (formats and below),
# the long-run check drives the whole program (app), the font generator stands alone.
# Includes that climb out with ".." are refused, so that every include names its layer.
# Usage: tools/scripts/check-layers.sh [ROOT]   (default: the checkout beside tools/)
set -eu
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
src=$root/src
layers="platform image formats core menu app"
tools="convert:formats longrun:app fontgen:platform scripts:platform"

# The position of a layer in $layers, -1 for a folder that is not one.
rank() {
  n=0
  for l in $layers; do
    [ "$l" = "$1" ] && { echo "$n"; return; }
    n=$((n + 1))
  done
  echo -1
}

status=0
# check FOLDER NAME HIGHEST: every quoted include in FOLDER names a layer at most HIGHEST, or
# a header of the folder's own (a name without a folder part).
check() {
  hits=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.inc' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" |
    sed -E 's/^([^:]+:[0-9]+):[^"]*"([^"]*)".*/\1 \2/' || true)
  [ -n "$hits" ] || return 0
  while read -r where target; do
    where=${where#"$root"/}
    case $target in
      ../* | */../*)
        echo "$where: includes \"$target\"; name the header from src/ instead"
        status=1
        continue
        ;;
      */*) ;;
      *) continue ;;  # the folder's own header
    esac
    if [ "$(rank "${target%%/*}")" -gt "$3" ]; then
      echo "$where: $2 includes \"$target\", from a layer above it"
      status=1
    fi
  done <<HITS
$hits
HITS
}

for layer in $layers; do
  [ -d "$src/$layer" ] && check "$src/$layer" "$layer" "$(rank "$layer")"
done
for entry in $tools; do
  tool=${entry%%:*}
  [ -d "$root/tools/$tool" ] && check "$root/tools/$tool" "tools/$tool" "$(rank "${entry#*:}")"
done
[ "$status" -eq 0 ] && echo "layers: every include points down"
exit "$status"
