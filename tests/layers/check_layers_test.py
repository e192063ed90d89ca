#!/usr/bin/env python3
"""The layer check against small trees whose wrong-way includes are known.

Each case copies a fixture tree into a scratch folder (optionally adding a file), runs
tools/check-layers.py on it as a process, and compares its exit code and the exact set of
reported file:line: include entries.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "tools", "check-layers.py")
REPORT_RE = re.compile(r'^(\S+):(\d+): #(?:include|import) "([^"]+)"')

# Every wrong-way include of fixture-bad, one per rule, each beside allowed includes.
BAD_TREE = {
    ("framework/iplug/Plug.cpp", 2, "registry/Client.h"),
    ("registry/Bad.cpp", 2, "plugin/Ondrel.h"),
    ("registry/Client.h", 2, "../engine/Dsp.h"),
    ("engine/Dsp.h", 3, "editor/Panel.h"),
    ("host/WindowGlue.h", 2, "host/SizeRule.h"),
    ("host/x11/Glue.cpp", 2, "registry/Client.h"),
    ("host/x11/Glue.cpp", 3, "../SizeRule.h"),
    ("host/mac/Glue.mm", 2, "engine/Dsp.h"),
    ("host/EditorLifecycle.cpp", 2, "plugin/Ondrel.h"),
    ("editor/Panel.cpp", 2, "plugin/Ondrel.h"),
}

CASES = [
    # (name, fixture or None for an empty tree, extra files {path: text}, exit code, reports)
    ("every rule broken once", "fixture-bad", {}, 1, BAD_TREE),
    ("every allowed edge", "fixture-good", {}, 0, set()),
    ("one registry file reaching the plug-in", "fixture-good",
     {"registry/Bad.cpp": '#include "registry/Client.h"\n#include "plugin/Ondrel.h"\n'},
     1, {("registry/Bad.cpp", 2, "plugin/Ondrel.h")}),
    ("glue reaching the editor by a relative path", "fixture-good",
     {"host/x11/Sized.cpp": '#include "Connection.h"\n#include "../../editor/Panel.h"\n'},
     1, {("host/x11/Sized.cpp", 2, "../../editor/Panel.h")}),
    ("an LV2 adapter reaching the plug-in", "fixture-good",
     {"framework/lv2/Plugin.cpp":
      '#include "framework/iplug/Plug.h"\n#include "plugin/Ondrel.h"\n'},
     1, {("framework/lv2/Plugin.cpp", 2, "plugin/Ondrel.h")}),
    ("the format-neutral framework reaching an adapter", "fixture-good",
     {"framework/iplug/Host.cpp": '#include "Plug.h"\n#include "framework/lv2/Ports.h"\n'},
     1, {("framework/iplug/Host.cpp", 2, "framework/lv2/Ports.h")}),
    ("a tree with no product source", None, {"tools/x.cpp": '#include "plugin/Ondrel.h"\n'},
     2, set()),
]


class CheckLayersTest(unittest.TestCase):
    def run_case(self, fixture, extra):
        with tempfile.TemporaryDirectory(prefix="ondrel-layers-") as scratch:
            root = os.path.join(scratch, "tree")
            if fixture:
                shutil.copytree(os.path.join(HERE, fixture), root)
            else:
                os.makedirs(root)
            for rel, text in extra.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as fh:
                    fh.write(text)
            proc = subprocess.run([sys.executable, SCRIPT, "--root", root],
                                  capture_output=True, text=True)
        reports = set()
        for line in proc.stdout.splitlines():
            m = REPORT_RE.match(line)
            if m:
                reports.add((m.group(1), int(m.group(2)), m.group(3)))
        return proc, reports

    def test_cases(self):
        for name, fixture, extra, code, expected in CASES:
            with self.subTest(name):
                proc, reports = self.run_case(fixture, extra)
                self.assertEqual(proc.returncode, code, proc.stdout + proc.stderr)
                self.assertEqual(reports, expected, proc.stdout)


if __name__ == "__main__":
    unittest.main()
