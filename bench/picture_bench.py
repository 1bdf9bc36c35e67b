#!/usr/bin/env python3
"""Our load-and-save of a picture against libjpeg-turbo's djpeg and ImageMagick's convert.

Makes the test pictures once (ImageMagick and cjpeg, kept in the work folder): a 6000 x 4000 JPEG
at quality 90, the same progressive, the same with EXIF orientation 6 (so that it must be turned
upright), a 1920 x 1080 JPEG and a 4000 x 3000 GIF. Then runs each tool on each picture several
times, the tools taking turns, and prints the median wall time, the median peak resident memory
of the child process, and our time as a ratio of each other tool's. The goals are a ratio of at
most 1.0 against djpeg and at most 0.6 against ImageMagick. Every figure is printed, none is
asserted.

    bench/picture_bench.py --convert build/bin/picture_convert [--runs 7] [--work DIR]

djpeg -bmp writes the same 24-bit bottom-up bitmap as our saver, so for colour JPEGs the two
outputs must match byte for byte after the header; the script checks that too. The bitmaps are
written into the work folder: its file system decides what our saver's fsync costs.
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def real_convert():
    # ImageMagick itself, not a wrapper that a PATH might put in front of it.
    return "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def with_orientation(jpeg, orientation):
    """The JPEG with an APP1 Exif segment (IFD0 holding only the orientation) after its SOI."""
    tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1)
    tiff += struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack("<I", 0)
    body = b"Exif\x00\x00" + tiff
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + jpeg[2:]


def make_pictures(work):
    """Makes the test pictures that the work folder does not hold yet; gives (name, path)."""
    im = real_convert()
    paths = {}

    def made(name, command):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            print(f"making {name} ...", flush=True)
            subprocess.run(command(path), shell=True, check=True)
        paths[name] = path

    # A plasma enlarged and given grain: photo-like detail without a half-minute plasma.
    made("texture.ppm", lambda p: f"{im} -size 1500x1000 -seed 7 plasma:fractal -resize 6000x4000! "
                                  f"-seed 7 -attenuate 0.25 +noise Gaussian {p}")
    texture = paths.pop("texture.ppm")
    made("24mp.jpg", lambda p: f"cjpeg -quality 90 -outfile {p} {texture}")
    made("24mp-progressive.jpg", lambda p: f"cjpeg -quality 90 -progressive -outfile {p} {texture}")
    rotated = os.path.join(work, "24mp-orientation6.jpg")
    if not os.path.exists(rotated):
        with open(paths["24mp.jpg"], "rb") as f, open(rotated, "wb") as out:
            out.write(with_orientation(f.read(), 6))
    paths["24mp-orientation6.jpg"] = rotated
    made("1080p.jpg", lambda p: f"{im} {texture} -resize 1920x1080! ppm:- | cjpeg -quality 90 -outfile {p}")
    made("12mp.gif", lambda p: f"{im} {texture} -resize 4000x3000! -colors 256 {p}")
    return [(name, paths[name]) for name in
            ("24mp.jpg", "24mp-progressive.jpg", "24mp-orientation6.jpg", "1080p.jpg", "12mp.gif")]


def run_once(command, work):
    """Wall seconds and peak resident memory (MB) of one run of the command.

    The peak comes from GNU time rather than from our own wait4: a child started from Python
    reports at least the Python process's own peak, which would mask small figures.
    """
    report = os.path.join(work, "time.txt")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.decode().strip()}")
    with open(report) as f:
        peak_kb = int(f.read().split()[-1])
    return elapsed, peak_kb / 1024.0


def tools_for(name, path, out, convert):
    tools = [("scenara", [convert, path, out])]
    if name.endswith(".jpg"):
        tools.append(("djpeg", ["djpeg", "-bmp", "-outfile", out + ".djpeg.bmp", path]))
        tools.append(("ImageMagick", [real_convert(), path, out + ".im.bmp"]))
    else:
        tools.append(("ImageMagick", [real_convert(), path + "[0]", out + ".im.bmp"]))
    return tools


def same_pixels_as_djpeg(out):
    """Whether our bitmap and djpeg's have the same size, depth and pixels (None without djpeg's).

    Both have 54-byte headers; the resolution fields may differ.
    """
    if not os.path.exists(out + ".djpeg.bmp"):
        return None
    with open(out, "rb") as ours, open(out + ".djpeg.bmp", "rb") as theirs:
        if ours.read(54)[18:34] != theirs.read(54)[18:34]:  # width, height, planes, bits, coding
            return False
        while True:
            a, b = ours.read(1 << 20), theirs.read(1 << 20)
            if a != b:
                return False
            if not a:
                return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--convert", required=True, help="the picture_convert executable")
    parser.add_argument("--runs", type=int, default=7, help="runs of each tool on each picture")
    parser.add_argument("--work", help="folder for the pictures and bitmaps (kept); default: temporary")
    args = parser.parse_args()
    for tool in ("djpeg", "cjpeg", real_convert(), "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (packages libjpeg-turbo-progs, imagemagick, time)")

    work = args.work or tempfile.mkdtemp(prefix="scenara-bench-")
    os.makedirs(work, exist_ok=True)
    pictures = make_pictures(work)
    print(f"\n{args.runs} runs each, medians; bitmaps written to {work}\n")
    print(f"{'picture':24} {'tool':12} {'seconds':>8} {'peak MB':>8} {'scenara/tool':>13}")
    for name, path in pictures:
        out = os.path.join(work, name + ".bmp")
        tools = tools_for(name, path, out, os.path.abspath(args.convert))
        times = {tool: [] for tool, _ in tools}
        peaks = {tool: [] for tool, _ in tools}
        for _ in range(args.runs):
            for tool, command in tools:  # taking turns, so that drift hits every tool alike
                seconds, peak = run_once(command, work)
                times[tool].append(seconds)
                peaks[tool].append(peak)
        ours = statistics.median(times["scenara"])
        for tool, _ in tools:
            t = statistics.median(times[tool])
            ratio = "" if tool == "scenara" else f"{ours / t:13.2f}"
            print(f"{name:24} {tool:12} {t:8.3f} {statistics.median(peaks[tool]):8.1f} {ratio}")
        same = same_pixels_as_djpeg(out)
        if same is not None and "orientation" not in name:
            print(f"{'':24} bitmap identical to djpeg's: {'yes' if same else 'NO'}")
        size = os.path.getsize(path) / 1e6
        print(f"{'':24} file {size:.1f} MB")
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
