#!/usr/bin/env python3
"""Checks, without a Mac, what the macOS bundle is made of: its Info.plist (as the build
writes it) parses as a property list and names the same plug-in and version as the
bundle's moduleinfo.json, and the macOS export list names exactly the entry points that
framework/vst3/Vst3Entry.cpp exports.

usage: check_mac_bundle.py INFO_PLIST MODULEINFO_JSON EXPORTS_LIST VST3_ENTRY_CPP"""
import json
import plistlib
import re
import sys


def main(plist_path, moduleinfo_path, exports_path, entry_path):
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)

    with open(plist_path, "rb") as f:
        plist = plistlib.load(f)
    with open(moduleinfo_path, encoding="utf-8") as f:
        info = json.load(f)

    name = info["Name"]
    expect(plist.get("CFBundleExecutable") == name, f"CFBundleExecutable {plist.get('CFBundleExecutable')!r} != {name!r}")
    expect(plist.get("CFBundleName") == name, f"CFBundleName {plist.get('CFBundleName')!r} != {name!r}")
    expect(plist.get("CFBundlePackageType") == "BNDL", "CFBundlePackageType is not BNDL")
    expect(plist.get("CFBundleSignature") == "????", "CFBundleSignature is not ????")
    for key in ("CFBundleShortVersionString", "CFBundleVersion"):
        expect(plist.get(key) == info["Version"], f"{key} {plist.get(key)!r} != moduleinfo {info['Version']!r}")
    for cls in info["Classes"]:
        expect(cls["Version"] == info["Version"], f"class version {cls['Version']!r} != {info['Version']!r}")
    ident = plist.get("CFBundleIdentifier", "")
    expect(re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+", ident) is not None,
           f"CFBundleIdentifier {ident!r} is not reverse-DNS")
    expect(re.fullmatch(r"\d+\.\d+(\.\d+)?", plist.get("LSMinimumSystemVersion", "")) is not None,
           "LSMinimumSystemVersion missing or malformed")

    with open(exports_path, encoding="utf-8") as f:
        exported = sorted(line.strip() for line in f if line.strip())
    expect(exported == ["_GetPluginFactory", "_bundleEntry", "_bundleExit"],
           f"macOS export list is {exported}")
    with open(entry_path, encoding="utf-8") as f:
        entry = f.read()
    apple = entry[entry.find("#if defined(__APPLE__)"):]
    for sym in exported:
        fn = sym[1:]
        source = entry if fn == "GetPluginFactory" else apple
        expect(re.search(r"ONDREL_VST3_EXPORT\s+[\w:\*\s]+\b" + fn + r"\s*\(", source) is not None,
               f"{fn} is in the export list but not exported by Vst3Entry.cpp on macOS")

    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
