#!/usr/bin/env python3
"""Time from an F4 key press to the next picture on screen, in the real window.

Run under a virtual display whose screen holds the window at scale 1:
  xvfb-run -s "-screen 0 800x600x24" tools/scripts/f4-latency.py BINARY FOLDER FIRST [PRESSES [KEYS]]

Starts BINARY in FOLDER on the picture FIRST, then sends F4 (or the keys of KEYS in turn,
such as "F4,F4,F3") once a second through the XTEST
extension and polls a strip of the window across its middle until it changes (so the
pictures in FOLDER must differ there; a small strip keeps the polling from loading the
display server). Prints each latency, their
median and maximum, the resident memory with the first picture shown, at the end and at its
peak, and
the processor time the program used over 10 idle seconds after the last press.

Another viewer is measured the same way with its own command, window title and keys:
  f4-latency.py --title nsxiv --next n --previous p "nsxiv -g 800x600 {all}" FOLDER FIRST
where {all} stands for the files of FOLDER with FIRST's ending, in name order (without it FIRST
is passed).
"""
import ctypes
import ctypes.util
import os
import shlex
import statistics
import subprocess
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

ZPIXMAP = 2


def find_window(dpy, window, prefix):
    name = ctypes.c_char_p()
    if x11.XFetchName(dpy, window, ctypes.byref(name)) and name.value:
        if name.value.decode(errors="replace").startswith(prefix):
            return window
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(dpy, window, ctypes.byref(root), ctypes.byref(parent),
                          ctypes.byref(children), ctypes.byref(count)):
        return None
    for i in range(count.value):
        found = find_window(dpy, children[i], prefix)
        if found:
            return found
    return None


def named_window(prefix):
    """The window whose UTF-8 name (which some programs set alone) starts with prefix."""
    try:
        found = subprocess.run(["xdotool", "search", "--name", "^" + prefix],
                               capture_output=True, text=True).stdout.split()
    except OSError:
        return None
    return int(found[0]) if found else None


def grab(dpy, window, width=640, height=4, top=200):
    image = x11.XGetImage(dpy, window, 0, top, width, height, 0xFFFFFFFF, ZPIXMAP)
    if not image:
        return b""
    data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
    stride = ctypes.cast(image + 44, ctypes.POINTER(ctypes.c_int))[0]
    pixels = ctypes.string_at(data, stride * height)
    destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(
        ctypes.cast(image + 96, ctypes.POINTER(ctypes.c_void_p))[0])
    destroy(image)
    return pixels


def rss_kib(pid, field="VmRSS:"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def options(argv):
    """--title PREFIX, --next KEY and --previous KEY (X key names) before the arguments."""
    chosen = {"--title": "Veldran - ", "--next": "F4", "--previous": "F3"}
    while argv and argv[0] in chosen:
        chosen[argv[0]] = argv[1]
        argv = argv[2:]
    return chosen, argv


def main():
    chosen, args = options(sys.argv[1:])
    command, folder, first = args[0], args[1], args[2]
    presses = int(args[3]) if len(args) > 3 else 10
    pattern = args[4] if len(args) > 4 else "F4"  # e.g. "F4,F3": forward, then back
    words = shlex.split(command)
    if os.path.exists(words[0]):
        words[0] = os.path.abspath(words[0])
    if "{all}" in words:
        at = words.index("{all}")
        ending = os.path.splitext(first)[1]
        words[at:at + 1] = sorted(n for n in os.listdir(folder) if n.endswith(ending))
    else:
        words.append(first)
    program = subprocess.Popen(words, cwd=folder)
    dpy = x11.XOpenDisplay(None)
    root = x11.XDefaultRootWindow(dpy)
    window = None
    for _ in range(200):
        window = find_window(dpy, root, chosen["--title"]) or named_window(chosen["--title"])
        if window:
            break
        time.sleep(0.05)
    if not window:
        program.kill()
        sys.exit("no window")
    time.sleep(2.0)
    first_rss = rss_kib(program.pid)
    steps = ["F4" if k.strip().upper() == "F4" else "F3" for k in pattern.split(",")]
    keysyms = {"F4": x11.XStringToKeysym(chosen["--next"].encode()),
               "F3": x11.XStringToKeysym(chosen["--previous"].encode())}
    latencies = []
    by_key = {}
    for press in range(presses):
        step = steps[press % len(steps)]
        keycode = x11.XKeysymToKeycode(dpy, keysyms[step])
        before = grab(dpy, window)
        start = time.perf_counter()
        xtst.XTestFakeKeyEvent(dpy, keycode, 1, 0)
        xtst.XTestFakeKeyEvent(dpy, keycode, 0, 0)
        x11.XFlush(dpy)
        while grab(dpy, window) == before:
            if time.perf_counter() - start > 2.0:
                break
        latencies.append((time.perf_counter() - start) * 1000.0)
        by_key.setdefault(step, []).append(latencies[-1])
        time.sleep(max(0.0, 1.0 - (time.perf_counter() - start)))
    time.sleep(2.0)
    idle_start = cpu_seconds(program.pid)
    time.sleep(10.0)
    idle = cpu_seconds(program.pid) - idle_start
    last_rss = rss_kib(program.pid)
    peak_rss = rss_kib(program.pid, "VmHWM:")
    program.terminate()
    program.wait()
    print("latencies ms:", " ".join(f"{v:.1f}" for v in latencies))
    print(f"median {statistics.median(latencies):.1f} ms, max {max(latencies):.1f} ms")
    if len(by_key) > 1:
        for key, values in sorted(by_key.items()):
            print(f"  {key}: median {statistics.median(values):.1f} ms, max {max(values):.1f} ms")
    print(f"VmRSS first picture {first_rss // 1024} MiB, after stepping {last_rss // 1024} MiB, "
          f"peak {peak_rss // 1024} MiB")
    print(f"processor time over 10 s idle: {idle:.2f} s")


if __name__ == "__main__":
    main()
