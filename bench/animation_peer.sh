#!/usr/bin/env bash
# Playing a 640 x 480 animation of 20 frames at 50 ms for 10 s under Xvfb: CPU seconds (user
# and system) and resident memory of the viewer against nsxiv -a playing the same file in the
# same run, for the GIF, WebP and animated PNG of it, and the viewer showing its first frame
# as a still picture. Figures on a shared machine are noisy: the load average is printed.
#
#   bench/animation_peer.sh VIEWER [FOLDER]   (VIEWER: build/veldran; FOLDER: the files)
#
# Needs xvfb-run, nsxiv and Pillow.
set -euo pipefail

viewer=$(realpath "${1:?usage: animation_peer.sh VIEWER [FOLDER]}")
folder=${2:-$(mktemp -d)}
seconds=${SECONDS_PLAYED:-10}
mkdir -p "$folder"
cd "$folder"

/usr/bin/python3 - <<'PY'
from PIL import Image, ImageDraw
frames = []
for i in range(20):
    im = Image.new("RGB", (640, 480))
    d = ImageDraw.Draw(im)
    for k in range(8):
        x = (i * 20 + k * 70) % 640
        d.rectangle([x, k * 55, x + 60, k * 55 + 50], fill=(k * 40 % 256, i * 12 % 256, 200))
    d.ellipse([i * 25, 200, i * 25 + 120, 320], fill=(255, 255, 0))
    frames.append(im)
for name, extra in (("anim.gif", {}), ("anim.png", {}), ("anim.webp", {"quality": 80})):
    frames[0].save(name, save_all=True, append_images=frames[1:], duration=50, loop=0, **extra)
frames[0].save("still.png")
PY

cat > measure.sh <<SH
#!/bin/sh
measure() {
  name=\$1; shift
  "\$@" > /dev/null 2>&1 &
  pid=\$!
  sleep $seconds
  cpu=\$(awk '{ print (\$14 + \$15) / 100 }' /proc/\$pid/stat)
  rss=\$(awk '/VmRSS/ { print \$2 }' /proc/\$pid/status)
  kill \$pid
  wait \$pid 2> /dev/null || true
  printf '%-20s cpu %5.2f s   rss %6d KiB\n' "\$name" "\$cpu" "\$rss"
}
echo "load average: \$(cut -d' ' -f1-3 /proc/loadavg)"
for f in anim.gif anim.webp anim.png; do
  measure "veldran \$f" "$viewer" \$f
  measure "nsxiv -a \$f" nsxiv -a \$f
done
measure "veldran still.png" "$viewer" still.png
echo "load average: \$(cut -d' ' -f1-3 /proc/loadavg)"
SH
chmod +x measure.sh
xvfb-run -a -s "-screen 0 1024x768x24" ./measure.sh
