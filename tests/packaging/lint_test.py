#!/usr/bin/env python3
"""The Debian package and the AppStream metainfo as their checkers see them: `cpack -G DEB` makes
a package that lintian passes without an error or a warning, with its changelog, its manual page
and no maintainer scripts; the metainfo passes `appstreamcli validate --pedantic` without a
single remark, as the build made it and as a build that names a web site makes it; the newest
release is the project's version in the changelog and in the metainfo.

    lint_test.py --build <build dir> --source <source dir>
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_test  # noqa: E402

BUILD = SOURCE = ""
METAINFO = "org.scenara.scenara.metainfo.xml"
# Only for the package this test makes and throws away: an address that cannot exist.
PACKAGER = {"DEBFULLNAME": "Scenara package check", "DEBEMAIL": "package-check@scenara.invalid"}


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(Scenara VERSION ([0-9.]+)", f.read()).group(1)


def validate(path):
    r = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", path],
                       capture_output=True, text=True)
    return r.returncode, (r.stdout + r.stderr).strip()


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="scenara-lint-")
        env = {k: v for k, v in os.environ.items() if k not in ("DEBEMAIL", "DEBFULLNAME")}
        r = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                            "-B", cls.tmp.name], env=dict(env, **PACKAGER), capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr
        cls.deb = next(os.path.join(cls.tmp.name, f) for f in os.listdir(cls.tmp.name) if f.endswith(".deb"))
        # Without a maintainer named anywhere, no package is made.
        r = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                            "-B", os.path.join(cls.tmp.name, "nameless")], env=env, capture_output=True, text=True)
        cls.nameless = (r.returncode, r.stdout + r.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_lintian_finds_no_error_and_no_warning(self):
        r = subprocess.run(["lintian", "--fail-on", "error,warning", "--pedantic", self.deb],
                           capture_output=True, text=True)
        print(f"lintian {os.path.basename(self.deb)}:\n{r.stdout}{r.stderr}", file=sys.stderr)
        self.assertEqual(r.returncode, 0)
        tags = [line for line in r.stdout.splitlines() if re.match(r"^[EWP]: ", line)]
        self.assertEqual(tags, [])

    def test_changelog_manual_page_and_no_maintainer_scripts(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True, check=True).stdout
        for path in ("./usr/share/doc/scenara/changelog.gz", "./usr/share/man/man1/scenara.1.gz",
                     "./usr/share/doc/scenara/copyright", f"./usr/share/metainfo/{METAINFO}"):
            self.assertIn(path, listing.split(), path)
        control = subprocess.run(["dpkg-deb", "-I", self.deb], capture_output=True, text=True, check=True).stdout
        for script in ("postinst", "postrm", "preinst", "prerm"):
            self.assertNotIn(script, control)
        fields = {k: subprocess.run(["dpkg-deb", "-f", self.deb, k], capture_output=True, text=True,
                                    check=True).stdout.strip() for k in ("Maintainer", "Version", "Depends")}
        self.assertEqual(fields["Maintainer"], "Scenara package check <package-check@scenara.invalid>")
        self.assertEqual(fields["Version"], project_version())
        self.assertIn("libqt6widgets6", fields["Depends"])
        self.assertIn("qt6-qpa-plugins", fields["Depends"])

        out = os.path.join(self.tmp.name, "unpacked")
        subprocess.run(["dpkg-deb", "-x", self.deb, out], check=True)
        with gzip.open(os.path.join(out, "usr/share/doc/scenara/changelog.gz"), "rt") as f:
            changelog = f.read()
        self.assertTrue(changelog.startswith(f"scenara ({project_version()}) "), changelog)
        self.assertIn(" -- Scenara package check <package-check@scenara.invalid>  ", changelog)
        page = subprocess.run(["man", "-l", "-Tutf8", os.path.join(out, "usr/share/man/man1/scenara.1.gz")],
                              capture_output=True, text=True, env=dict(os.environ, MANWIDTH="80"))
        self.assertIn("scenara - change the desktop wallpaper by itself", page.stdout)

    def test_no_package_without_a_maintainer(self):
        status, output = self.nameless
        self.assertNotEqual(status, 0)
        self.assertIn("SCENARA_MAINTAINER", output)


class Metainfo(unittest.TestCase):
    def test_the_built_metainfo_passes_the_pedantic_validator(self):
        path = os.path.join(BUILD, "packaging", METAINFO)
        status, output = validate(path)
        print(f"appstreamcli validate --pedantic {METAINFO}: {output}", file=sys.stderr)
        self.assertEqual(status, 0, output)
        self.assertNotRegex(output, r"(?m)^[EWIP]: ")
        with open(path) as f:
            text = f.read()
        self.assertIn(f'<release version="{project_version()}" date="', text)
        if not install_test.cache_value("SCENARA_HOMEPAGE"):
            self.assertNotIn("<url", text)
            self.assertNotIn("http", text)

    def test_with_a_web_site_it_names_it_and_its_screenshots(self):
        with tempfile.TemporaryDirectory(prefix="scenara-metainfo-") as tmp:
            out = os.path.join(tmp, METAINFO)
            subprocess.run(["cmake", f"-DMETAINFO_IN={SOURCE}/packaging/{METAINFO}.in", f"-DMETAINFO_OUT={out}",
                            "-DSCENARA_HOMEPAGE=https://scenara.invalid/", "-P",
                            os.path.join(SOURCE, "packaging", "Metainfo.cmake")], check=True)
            status, output = validate(out)
            self.assertEqual(status, 0, output)
            self.assertNotRegex(output, r"(?m)^[EWIP]: ")
            with open(out) as f:
                text = f.read()
            self.assertIn('<url type="homepage">https://scenara.invalid/</url>', text)
            self.assertIn("<image>https://scenara.invalid/screenshots/window.png</image>", text)


def main():
    install_test.run_with_build_and_source(sys.modules[__name__])


if __name__ == "__main__":
    sys.exit(main())
