#!/usr/bin/env python3
"""The Debian package of the build tree and the check that lists its files.

Usage: package_test.py <build dir>

Builds the package of the given (test) build with tools/make-package.sh, runs
tools/check-package.sh on it, and compares what the package holds with the build: the three
binaries and the LV2 Turtle, each where Linux hosts and shells look for them. A package
missing the LV2 bundle and carrying a file outside the standard folders must fail the check.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
BUILD = None


def run(*cmd, **kw):
    return subprocess.run(list(cmd), capture_output=True, text=True, **kw)


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="ondrel-package-")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def make(self):
        proc = run("bash", os.path.join(TOOLS, "make-package.sh"), BUILD, self.scratch,
                   "--allow-test-build")
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        deb = proc.stdout.strip().splitlines()[-1]
        self.assertTrue(os.path.isfile(deb), deb)
        return deb

    def test_files_land_in_the_standard_folders(self):
        deb = self.make()
        check = run("bash", os.path.join(TOOLS, "check-package.sh"), deb)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("./usr/lib/lv2/Ondrel.lv2/Ondrel.ttl", check.stdout)

        root = os.path.join(self.scratch, "root")
        self.assertEqual(run("dpkg-deb", "-x", deb, root).returncode, 0)
        # What the package installs is what the build made (binaries stripped, Turtle as is).
        for built, packaged in [
                ("Ondrel.lv2/manifest.ttl", "usr/lib/lv2/Ondrel.lv2/manifest.ttl"),
                ("Ondrel.lv2/Ondrel.ttl", "usr/lib/lv2/Ondrel.lv2/Ondrel.ttl"),
                ("Ondrel.vst3/Contents/Resources/moduleinfo.json",
                 "usr/lib/vst3/Ondrel.vst3/Contents/Resources/moduleinfo.json")]:
            with open(os.path.join(BUILD, built), "rb") as a, \
                    open(os.path.join(root, packaged), "rb") as b:
                self.assertEqual(a.read(), b.read(), packaged)
        for so, entry in [("usr/lib/lv2/Ondrel.lv2/Ondrel.so", "lv2_descriptor"),
                          ("usr/lib/vst3/Ondrel.vst3/Contents/x86_64-linux/Ondrel.so",
                           "GetPluginFactory")]:
            nm = run("nm", "-D", "--defined-only", os.path.join(root, so))
            self.assertIn(entry, nm.stdout, so)
        render = run(os.path.join(root, "usr/bin/ondrel-render"), "--help")
        self.assertEqual(render.returncode, 0, render.stderr)
        self.assertIn("/usr/lib/vst3/Ondrel.vst3", render.stdout)

    def test_check_names_what_is_wrong(self):
        deb = self.make()
        root = os.path.join(self.scratch, "bad")
        self.assertEqual(run("dpkg-deb", "-R", deb, root).returncode, 0)
        shutil.rmtree(os.path.join(root, "usr/lib/lv2"))
        os.makedirs(os.path.join(root, "usr/local/lib"))
        with open(os.path.join(root, "usr/local/lib/stray"), "w") as f:
            f.write("x")
        bad = os.path.join(self.scratch, "bad.deb")
        proc = run("dpkg-deb", "--root-owner-group", "--build", root, bad)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        check = run("bash", os.path.join(TOOLS, "check-package.sh"), bad)
        self.assertNotEqual(check.returncode, 0)
        self.assertIn("missing ./usr/lib/lv2/Ondrel.lv2/Ondrel.so", check.stderr)
        self.assertIn("outside the standard folders: ./usr/local/lib/stray", check.stderr)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
