#!/usr/bin/env python3
"""Checks the Mac build description that configure-check.sh generated, for
what would stop a build on a Mac of today though it configures here:

- it was configured with the Qt named (--qt-dir, its Qt6 CMake folder),
  every Qt module from there, not with some other Qt found on the way;
- no program links a framework that the macOS 26 SDK (Xcode 26 and its
  command-line tools) no longer has: AGL, which Qt before 6.8.4 and 6.9.2
  adds to everything that links Qt6::Gui ("ld: framework 'AGL' not found");
- nothing the build makes runs during it: it is made for Intel, which an
  Apple-silicon Mac runs only under Rosetta.

    description_check.py --tree build/mac-configure/tree --qt-dir QT/lib/x86_64-linux-gnu/cmake/Qt6
"""
import argparse
import re
import sys
from pathlib import Path

# Frameworks a program may not link, with why.
GONE = {"AGL": "the macOS 26 SDK has no AGL (Qt before 6.8.4 and 6.9.2 links it: take a later Qt)"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tree", required=True)
    ap.add_argument("--qt-dir", required=True)
    opts = ap.parse_args()
    tree = Path(opts.tree)
    text = (tree / "build.ninja").read_text()
    cache = (tree / "CMakeCache.txt").read_text()
    errors = []

    qt_dir = Path(opts.qt_dir)
    for name, value in re.findall(r"^(Qt6\w*)_DIR:\w+=(.*)$", cache, re.M):
        if value.endswith("-NOTFOUND"):
            continue
        if name == "Qt6" and Path(value) != qt_dir or not Path(value).is_relative_to(qt_dir.parent):
            errors.append(f"{name} is from {value}, not from the Qt of {qt_dir}")
    if not re.search(r"^Qt6_DIR:\w+=", cache, re.M):
        errors.append("the description found no Qt6 at all")

    # Each program's link step, with the variables under it.
    links = re.findall(r"^build ([^:|]+?)\s*: (?:CXX|C|OBJCXX)_EXECUTABLE_LINKER\S* [^\n]*\n((?:  [^\n]*\n)*)",
                       text, re.M)
    for program, variables in links:
        for framework, why in GONE.items():
            if re.search(rf"-framework(\s+-Xlinker)?\s+{framework}(\s|$)|/{framework}\.framework\b", variables):
                errors.append(f"{program} links the framework {framework}: {why}")

    programs = [p for p, _ in links]
    commands = re.findall(r"^\s+COMMAND = (.*)$", text, re.M)
    steps = re.findall(r"^build [^:]*: CUSTOM_COMMAND (.*)$", text, re.M)
    runs = sorted({p for p in programs
                   for c in commands if re.search(rf"(^|[\s/]){re.escape(Path(p).name)}(\s|$)", c)}
                  | {p for p in programs for step in steps if p in step.split()})
    for p in runs:
        errors.append(f"the Mac build runs {p}, which it builds for Intel: an Apple-silicon Mac would need Rosetta")

    for e in errors:
        print(f"mac-configure: {e}", file=sys.stderr)
    if errors:
        sys.exit(1)
    print(f"mac-configure: {len(programs)} programs, Qt from {qt_dir}, no framework the macOS 26 SDK lacks, "
          f"and nothing built is run by the build")


if __name__ == "__main__":
    main()
