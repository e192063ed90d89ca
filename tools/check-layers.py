#!/usr/bin/env python3
"""Checks that #include "..." lines of the product run one way through its layers.

Usage: check-layers.py [--root DIR]

Scans the product folders under DIR (default: the repository holding this script) and
prints one line per include that crosses a layer the wrong way, as
    path:line: #include "target" (<layer> may include only: ...)
Exits 0 when every include is allowed, 1 when some are not, 2 when DIR holds no product
source at all (so a wrong root can never pass as a clean tree).

tools/, tests/ and bench/ are not product code and are not checked. Includes that name no
file of a product folder (system and third-party headers, generated headers) are ignored.
"""

import argparse
import os
import re
import sys

# ---- The layers, bottom to top: their files and the layers they may include ----------------
# A file belongs to the first layer whose pattern matches its path (relative to the root,
# '/'-separated; '**' spans folders, '*' stays inside one folder). An include is allowed when
# its target belongs to one of the layers the including file's layer may include.
BOTTOM = ("utf8",)
RULES = [
    # (layer, files, may include)
    # The one UTF-8 helper of the product: a bottom-layer header every layer may use.
    ("utf8", ["framework/iplug/Utf8.h"], BOTTOM),
    # The LV2 adapter sits on the framework beside the VST3 one; nothing of the framework
    # itself depends on it.
    ("lv2", ["framework/lv2/**"], BOTTOM + ("framework", "lv2")),
    ("framework", ["framework/**"], BOTTOM + ("framework",)),
    ("registry", ["registry/**"], BOTTOM + ("registry",)),
    ("engine", ["engine/**"], BOTTOM + ("registry", "engine")),
    # Platform window glue: knows no product fact and no product class.
    ("glue", ["host/WindowGlue.h", "host/x11/**", "host/mac/**", "host/TextField.*",
              "host/*Tick*"], BOTTOM + ("glue",)),
    # The editor, with host/'s editor life cycle and sizing (every other file of host/).
    ("editor", ["editor/**", "host/**"],
     BOTTOM + ("framework", "registry", "engine", "glue", "editor")),
    ("plugin", ["plugin/**"],
     BOTTOM + ("framework", "registry", "engine", "glue", "editor", "plugin")),
]

PRODUCT_FOLDERS = ["framework", "registry", "engine", "host", "editor", "plugin"]
SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".m", ".mm", ".inc")
# ------------------------------------------------------------------------------------------

INCLUDE_RE = re.compile(r'^\s*#\s*(include|import)\s*"([^"]+)"')


def _pattern_re(pattern):
    """'**' spans folders, '*' and '?' stay inside one path component."""
    out = []
    i = 0
    while i < len(pattern):
        if pattern.startswith("**", i):
            out.append(".*")
            i += 2
        else:
            c = pattern[i]
            out.append("[^/]*" if c == "*" else "[^/]" if c == "?" else re.escape(c))
            i += 1
    return re.compile("^" + "".join(out) + "$")


_LAYER_RES = [(name, [_pattern_re(p) for p in pats]) for name, pats, _ in RULES]
_MAY_INCLUDE = {name: set(may) for name, _, may in RULES}


def layer_of(path):
    for name, res in _LAYER_RES:
        if any(r.match(path) for r in res):
            return name
    return None


def resolve(root, including, target):
    """The root-relative path an include names, or None when it names no product file.

    Quoted includes are looked up next to the including file first, then from the root (the
    project's include directory), as the compiler does. A target spelled from the root that
    does not exist (yet) still counts by its folder, so a missing header cannot hide a
    wrong-way include.
    """
    here = os.path.dirname(including)
    for base in (here, ""):
        candidate = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
        if candidate.startswith("../"):
            continue
        if os.path.isfile(os.path.join(root, candidate)) and layer_of(candidate):
            return candidate
    spelled = os.path.normpath(target).replace(os.sep, "/")
    if spelled.split("/", 1)[0] in PRODUCT_FOLDERS and layer_of(spelled):
        return spelled
    return None


def product_files(root):
    for folder in PRODUCT_FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(dirpath, f)
                    yield os.path.relpath(full, root).replace(os.sep, "/")


def check(root):
    """Returns (number of files scanned, list of violation lines)."""
    scanned = 0
    problems = []
    for rel in product_files(root):
        scanned += 1
        own = layer_of(rel)
        allowed = _MAY_INCLUDE[own]
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as fh:
            for lineno, line in enumerate(fh, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = resolve(root, rel, m.group(2))
                if target is None:
                    continue
                if layer_of(target) not in allowed:
                    problems.append('%s:%d: #%s "%s" (%s may include only: %s)' % (
                        rel, lineno, m.group(1), m.group(2), own,
                        ", ".join(n for n, _, _ in RULES if n in allowed)))
    return scanned, problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))), help="the tree to check (default: this repository)")
    args = parser.parse_args(argv)
    scanned, problems = check(args.root)
    if scanned == 0:
        print("check-layers: no product source under %s" % args.root, file=sys.stderr)
        return 2
    for p in problems:
        print(p)
    if problems:
        print("check-layers: %d wrong-way include(s) in %d files scanned" % (
            len(problems), scanned))
        return 1
    print("check-layers: %d files, every include runs downward" % scanned)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
