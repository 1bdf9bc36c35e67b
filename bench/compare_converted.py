#!/usr/bin/env python3
"""Whether two builds of the converter write the same bitmaps: every file under the given folders
is converted by both (bench/picture_convert: the program's loader and saver), and each pair of
outputs is compared byte for byte (cmp), failures by their message.

    bench/compare_converted.py --reference OLD/picture_convert --candidate NEW/picture_convert
                               tests/data [MORE FOLDERS OR FILES ...]

Prints one line per file that differs and a count; exits 1 when any differs.
"""

import argparse
import filecmp
import os
import subprocess
import sys
import tempfile


def files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for root, dirs, names in os.walk(path):
            dirs.sort()
            for name in sorted(names):
                yield os.path.join(root, name)


def convert(program, source, target):
    """The outcome: None when it wrote `target`, else its message without the file name."""
    done = subprocess.run([program, source, target], capture_output=True, text=True, timeout=300)
    if done.returncode == 0:
        return None
    return done.stderr.replace(source, "").strip() or f"exit {done.returncode}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--reference", required=True)
    parser.add_argument("--candidate", required=True)
    parser.add_argument("paths", nargs="+")
    opts = parser.parse_args()
    same = differ = 0
    with tempfile.TemporaryDirectory(prefix="scenara-compare-") as work:
        old, new = os.path.join(work, "old.bmp"), os.path.join(work, "new.bmp")
        for source in files(opts.paths):
            for f in (old, new):
                if os.path.exists(f):
                    os.remove(f)
            a = convert(opts.reference, source, old)
            b = convert(opts.candidate, source, new)
            if a != b:
                print(f"{source}: reference {a or 'wrote a bitmap'}, candidate {b or 'wrote a bitmap'}")
                differ += 1
            elif a is None and not filecmp.cmp(old, new, shallow=False):
                print(f"{source}: the bitmaps differ")
                differ += 1
            else:
                same += 1
    print(f"{same} files give the same outcome, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
