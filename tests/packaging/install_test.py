#!/usr/bin/env python3
"""Installing Scenara: `cmake --install` into a temporary prefix puts every file in place, the
desktop entry and the AppStream metainfo pass their validators, the icons have their sizes and the
brick wall's pixels; `scripts/install` with --autostart and --uninstall puts in place and takes
away what it says, for a user whose HOME is a temporary folder.

    install_test.py --build <build dir> --source <source dir>
"""

import argparse
import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

BUILD = SOURCE = ""
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def cache_value(name):
    """A variable of the build's CMake cache; None when it is not set."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def modules():
    """The program's modules as installed, relative to the prefix: those the build made, in the
    libdir's folder of the program (none on a build without them)."""
    libdir = cache_value("CMAKE_INSTALL_LIBDIR") or "lib"
    built = os.path.join(BUILD, libdir, "scenara")
    if not os.path.isdir(built):
        return {}
    return {f"{libdir}/scenara/{name}": name[:-3].split("-", 1)[1]
            for name in os.listdir(built) if name.startswith("scenara-") and name.endswith(".so")}


def png_pixels(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGBA PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6), f"{path}: depth {depth}, colour type {colour}"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return width, height, rows


class Install(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="scenara-install-")
        self.addCleanup(self.tmp.cleanup)

    def test_cmake_install_puts_every_file_in_place_and_they_validate(self):
        prefix = os.path.join(self.tmp.name, "usr")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        expected = {"bin/scenara", "share/applications/scenara.desktop",
                    "share/metainfo/org.scenara.scenara.metainfo.xml", "share/doc/scenara/copyright",
                    "share/man/man1/scenara.1.gz"}
        expected |= {f"share/icons/hicolor/{s}x{s}/apps/scenara.png" for s in SIZES}
        installed_modules = modules()
        self.assertTrue({"raster", "metafile"} <= set(installed_modules.values()))
        expected |= set(installed_modules)
        found = {os.path.relpath(os.path.join(d, f), prefix)
                 for d, _, files in os.walk(prefix) for f in files}
        self.assertEqual(found, expected)
        self.assertTrue(os.access(os.path.join(prefix, "bin/scenara"), os.X_OK))
        # Each module stands on its own and is this program's: its entry answers. (A sanitized
        # build's modules need the program's sanitizer runtime to be loaded.)
        if cache_value("SCENARA_SANITIZE") not in ("ON", "TRUE", "1"):
            for path, name in installed_modules.items():
                lib = ctypes.CDLL(os.path.join(prefix, path))
                entry = getattr(lib, f"scenara_{name.rstrip('s')}_module")
                entry.restype = ctypes.c_void_p
                self.assertTrue(entry(), path)

        for argv in (["desktop-file-validate", os.path.join(prefix, "share/applications/scenara.desktop")],
                     ["appstreamcli", "validate", "--no-net",
                      os.path.join(prefix, "share/metainfo/org.scenara.scenara.metainfo.xml")]):
            r = subprocess.run(argv, capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, f"{argv[0]}: {r.stdout}{r.stderr}")
            self.assertNotIn("error", (r.stdout + r.stderr).lower().replace("errors: 0", ""), argv[0])

        with open(os.path.join(prefix, "share/applications/scenara.desktop")) as f:
            entry = f.read()
        for line in ("Exec=scenara", "Icon=scenara", "Categories=Utility;", "Type=Application"):
            self.assertIn(line + "\n", entry)

        # Each icon is the 32-pixel one scaled without blur: every pixel is one of the original's.
        _, _, original = png_pixels(os.path.join(prefix, "share/icons/hicolor/32x32/apps/scenara.png"))
        colours = {p for row in original for p in row}
        self.assertGreater(len(colours), 3)
        self.assertIn(0, {p[3] for p in colours}, "the corners are transparent")
        for s in SIZES:
            w, h, rows = png_pixels(os.path.join(prefix, f"share/icons/hicolor/{s}x{s}/apps/scenara.png"))
            self.assertEqual((w, h), (s, s))
            self.assertLessEqual({p for row in rows for p in row}, colours, f"{s} pixels: blurred")
            if s % 32 == 0:
                k = s // 32
                self.assertEqual([row[::k] for row in rows[::k]], original, f"{s} pixels")

    def test_the_user_install_with_autostart_and_its_removal(self):
        home = os.path.join(self.tmp.name, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, SCENARA_BUILD_DIR=BUILD)
        env.pop("XDG_CONFIG_HOME", None)
        env.pop("SCENARA_PREFIX", None)
        script = os.path.join(SOURCE, "scripts", "install")
        subprocess.run([script, "--autostart"], env=env, check=True, capture_output=True)

        local = os.path.join(home, ".local")
        entry = os.path.join(local, "share/applications/scenara.desktop")
        autostart = os.path.join(home, ".config/autostart/scenara.desktop")
        for path in (os.path.join(local, "bin/scenara"), entry, autostart,
                     os.path.join(local, "share/icons/hicolor/48x48/apps/scenara.png")):
            self.assertTrue(os.path.exists(path), path)
        with open(autostart) as f:
            self.assertIn(f"Exec={local}/bin/scenara\n", f.read())
        r = subprocess.run(["desktop-file-validate", autostart], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        subprocess.run([script, "--uninstall"], env=env, check=True, capture_output=True)
        left = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files]
        self.assertEqual(left, [], "files left after --uninstall")


def run_with_build_and_source(module):
    """Runs the unit tests of `module`, its BUILD and SOURCE (and this one's) set from the command
    line's --build and --source."""
    global BUILD, SOURCE
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    opts, rest = parser.parse_known_args()
    BUILD, SOURCE = os.path.abspath(opts.build), os.path.abspath(opts.source)
    module.BUILD, module.SOURCE = BUILD, SOURCE
    unittest.main(module=module, argv=[sys.argv[0], *rest], verbosity=2)


def main():
    run_with_build_and_source(sys.modules[__name__])


if __name__ == "__main__":
    sys.exit(main())
