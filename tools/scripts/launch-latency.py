#!/usr/bin/env python3
"""Time from starting a viewer to its picture on screen, and its resident memory then.

Run under a virtual display:
  xvfb-run -s "-screen 0 1024x768x24" tools/scripts/launch-latency.py FOLDER [RUNS] -- COMMAND...

Starts COMMAND in FOLDER RUNS times (5 unless told) and polls a strip across the middle of
the screen until it stops changing: the launch time is when the strip first showed what it
finally shows (the viewer's last redraw of its picture within 3 s). Two seconds after that,
once a viewer that prepares its neighbours has done so, it reads the process's resident
memory. Prints each run and the medians, so one viewer and its peers can be run alike.

Several viewers are compared in one run, their launches taken in turn so that they share
the machine's load alike, and each median is also given as a ratio to the first's:
  launch-latency.py FOLDER 9 -- build/veldran a.jpg -- feh a.jpg -- nsxiv a.jpg
"""
import importlib.util
import os
import statistics
import subprocess
import sys
import time

_here = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("f4", os.path.join(_here, "f4-latency.py"))
f4 = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(f4)


def launch(command, folder, dpy, root):
    def strip():
        return f4.grab(dpy, root, 800, 4, 300)

    previous = strip()
    start = time.perf_counter()
    program = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    changes = []
    while time.perf_counter() - start < 3.0:
        now = strip()
        if now != previous:
            changes.append((time.perf_counter() - start, now))
            previous = now
    shown = next((t for t, s in changes if s == previous), None)
    time.sleep(2.0)
    rss = f4.rss_kib(program.pid)
    program.terminate()
    program.wait()
    time.sleep(0.3)  # the display server forgets the window
    return shown, rss


def main():
    if "--" not in sys.argv:
        sys.exit(__doc__)
    split = sys.argv.index("--")
    folder = sys.argv[1]
    runs = int(sys.argv[2]) if split > 2 else 5
    commands = [[]]
    for word in sys.argv[split + 1:]:
        if word == "--":
            commands.append([])
        else:
            commands[-1].append(word)
    commands = [c for c in commands if c]
    dpy = f4.x11.XOpenDisplay(None)
    root = f4.x11.XDefaultRootWindow(dpy)
    results = [[] for _ in commands]
    for _ in range(runs):
        for command, taken in zip(commands, results):
            taken.append(launch(command, folder, dpy, root))
    first = None
    for command, taken in zip(commands, results):
        times = [t * 1000.0 for t, _ in taken if t is not None]
        if len(commands) > 1:
            print(" ".join(command))
        print("launch ms:", " ".join(f"{t * 1000.0:.0f}" if t else "none" for t, _ in taken))
        print("VmRSS MiB:", " ".join(f"{r / 1024:.0f}" for _, r in taken))
        if times:
            median = statistics.median(times)
            first = first or median
            ratio = f" ({median / first:.2f} of the first's)" if len(commands) > 1 else ""
            print(f"median launch {median:.0f} ms{ratio}, "
                  f"median VmRSS {statistics.median(r for _, r in taken) / 1024:.0f} MiB")
    print("load average:", " ".join(f"{x:.2f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
