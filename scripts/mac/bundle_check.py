#!/usr/bin/env python3
"""Checks Kolvex.app before it is signed: every Mach-O file in it is for
x86_64 (a universal file must hold x86_64), runs on macOS 13.0 (its
LC_BUILD_VERSION minos or LC_VERSION_MIN_MACOSX is at most 13.0, compared in
full: 13.0.1 is later), loads only libraries inside the app or part of
macOS (/usr/lib, /System), and has only run paths (LC_RPATH) that lead
inside the app from wherever it is (@executable_path, @loader_path) or to
macOS's own folders: an absolute run path into the app holds its libraries
only where it was built. Names every offender. Files that only begin like
a universal Mach-O file (a Java class) are not Mach-O and are left alone.

    bundle_check.py build/apps/desktop/native/shell/Kolvex.app

Reads the load commands with otool on a Mac (Xcode's command-line tools) or
llvm-objdump elsewhere (--tool to name one).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

MINIMUM = (13, 0)
THIN = {b"\xcf\xfa\xed\xfe", b"\xce\xfa\xed\xfe", b"\xfe\xed\xfa\xcf", b"\xfe\xed\xfa\xce"}  # either order
# A universal file's magic is a Java class file's too; there the next four
# bytes are the class file's version (45 and up), in a universal file the
# number of architectures it holds (a few).
UNIVERSAL = {b"\xca\xfe\xba\xbe", b"\xca\xfe\xba\xbf"}
MOST_ARCHITECTURES = 20
LOADS = {"LC_LOAD_DYLIB", "LC_LOAD_WEAK_DYLIB", "LC_REEXPORT_DYLIB", "LC_LAZY_LOAD_DYLIB", "LC_LOAD_UPWARD_DYLIB"}
SYSTEM = ("/usr/lib/", "/System/")


def find_tool(named):
    for tool in ([named] if named else ["otool", "llvm-objdump", "llvm-objdump-14"]):
        path = shutil.which(tool)
        if path:
            return path
    sys.exit("mac-bundle: neither otool nor llvm-objdump is installed")


def read_headers(tool, path):
    """Per architecture: its name and its load commands, each a dict of its fields."""
    if Path(tool).name.startswith("otool"):
        command = [tool, "-arch", "all", "-h", "-l", "-v", str(path)]
    else:
        command = [tool, "--macho", "--arch=all", "--private-headers", str(path)]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        return None, done.stderr.strip() or f"{Path(tool).name} failed"
    slices = []
    current = None
    command_fields = None
    expect_header = False
    for line in done.stdout.splitlines():
        if line.startswith(str(path)) and line.rstrip().endswith(":") or line.startswith("Mach header"):
            if line.startswith("Mach header"):
                expect_header = True
            continue
        if expect_header:
            fields = line.split()
            if fields and fields[0].startswith("MH_MAGIC") and len(fields) > 1:
                current = {"arch": fields[1].lower(), "commands": []}
                slices.append(current)
                expect_header = False
            continue
        if current is None:
            continue
        stripped = line.strip()
        if stripped.startswith("Load command"):
            command_fields = {}
            current["commands"].append(command_fields)
            continue
        if command_fields is None or not stripped:
            continue
        key, _, value = stripped.partition(" ")
        command_fields.setdefault(key, value.strip())
    return slices, None


def version(text):
    parts = re.findall(r"\d+", text or "")
    return tuple(int(p) for p in parts) if parts else None


def later(a, b):
    """Whether version a is later than b, every part compared (13.0.1 > 13.0 == 13.0.0)."""
    width = max(len(a), len(b))
    return a + (0,) * (width - len(a)) > b + (0,) * (width - len(b))


def is_mach_o(path):
    with open(path, "rb") as f:
        head = f.read(8)
    if head[:4] in THIN:
        return True
    return head[:4] in UNIVERSAL and len(head) == 8 and 0 < int.from_bytes(head[4:], "big") < MOST_ARCHITECTURES


def rpath_problem(rpath, path, bundle):
    """Why a run path would not find the app's libraries on every Mac, or None."""
    if rpath.startswith(SYSTEM) or rpath.rstrip("/") in ("/usr/lib", "/System"):
        return None
    if not rpath.startswith("@"):
        return (f"has the absolute run path {rpath}, which leads to the app's libraries only where it was built: "
                f"make it relative (@executable_path/../Frameworks)")
    if not rpath.startswith(("@executable_path", "@loader_path")):
        return f"has the run path {rpath}, which dyld does not resolve"
    base = resolve(rpath.rstrip("/") + "/", path, [], bundle)[0]
    if not inside(base, bundle):
        return f"has the run path {rpath}, which leads outside the app"
    return None


def app_of(path, bundle):
    """The innermost .app folder holding path, whose Contents/MacOS is its @executable_path."""
    for parent in path.parents:
        if parent.suffix == ".app":
            return parent
        if parent == bundle.parent:
            break
    return bundle


def resolve(name, path, rpaths, bundle):
    """The files a load command's name may mean, @-prefixes resolved."""
    exe_dir = app_of(path, bundle) / "Contents" / "MacOS"

    def expand(text):
        if text.startswith("@executable_path/"):
            return [exe_dir / text[len("@executable_path/"):]]
        if text.startswith("@loader_path/"):
            return [path.parent / text[len("@loader_path/"):]]
        if text.startswith("@rpath/"):
            out = []
            for rpath in rpaths:
                for base in expand(rpath.rstrip("/") + "/"):
                    out.append(Path(os.path.normpath(base / text[len("@rpath/"):])))
            return out
        return [Path(text)]

    return [Path(os.path.normpath(p)) for p in expand(name)]


def inside(path, bundle):
    try:
        path.resolve().relative_to(bundle.resolve())
        return True
    except ValueError:
        return False


def check_file(tool, path, bundle, exe_rpaths):
    rel = path.relative_to(bundle.parent)
    slices, error = read_headers(tool, path)
    if slices is None:
        return [f"{rel}: cannot be read ({error})"]
    problems = []
    intel = [s for s in slices if s["arch"] in ("x86_64", "x86_64h")]
    if not intel:
        problems.append(f"{rel}: is for {', '.join(s['arch'] for s in slices) or 'no known processor'}, "
                        f"not x86_64")
        return problems
    commands = intel[0]["commands"]
    minimum = None
    for c in commands:
        if c.get("cmd") == "LC_BUILD_VERSION" and c.get("platform") in ("macos", "1", "MACOS"):
            minimum = version(c.get("minos"))
        elif c.get("cmd") == "LC_VERSION_MIN_MACOSX":
            minimum = version(c.get("version"))
    if minimum is None:
        problems.append(f"{rel}: states no minimum macOS (no LC_BUILD_VERSION or LC_VERSION_MIN_MACOSX)")
    elif later(minimum, MINIMUM):
        problems.append(f"{rel}: needs macOS {'.'.join(map(str, minimum))}, later than "
                        f"{'.'.join(map(str, MINIMUM))}")
    rpaths = [c["path"].split(" (offset")[0] for c in commands if c.get("cmd") == "LC_RPATH" and "path" in c]
    for rpath in rpaths:
        problem = rpath_problem(rpath, path, bundle)
        if problem:
            problems.append(f"{rel}: {problem}")
    for c in commands:
        if c.get("cmd") not in LOADS or "name" not in c:
            continue
        name = c["name"].split(" (offset")[0]
        if name.startswith(SYSTEM):
            continue
        if not name.startswith("@"):
            problems.append(f"{rel}: loads {name}, which is neither in the app nor part of macOS")
            continue
        # Only the run paths that hold on every Mac count for where a library is.
        usable = [r for r in rpaths if rpath_problem(r, path, bundle) is None] + exe_rpaths
        candidates = resolve(name, path, usable, bundle)
        if not any(p.is_file() and inside(p, bundle) for p in candidates):
            problems.append(f"{rel}: loads {name}, which is not in the app")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bundle", help="the app, e.g. build/apps/desktop/native/shell/Kolvex.app")
    ap.add_argument("--tool", help="otool or llvm-objdump (found on PATH when not given)")
    opts = ap.parse_args()
    bundle = Path(opts.bundle).resolve()
    if not (bundle / "Contents").is_dir():
        sys.exit(f"mac-bundle: {opts.bundle} is not an app (it has no Contents folder)")
    tool = find_tool(opts.tool)

    files = []
    for root, _, names in os.walk(bundle):
        for name in names:
            path = Path(root) / name
            if path.is_symlink() or not path.is_file():
                continue
            if is_mach_o(path):
                files.append(path)
    if not files:
        sys.exit(f"mac-bundle: {opts.bundle} holds no Mach-O file")
    # The main program's run paths count for everything it loads.
    main_exe = [p for p in files if p.parent == bundle / "Contents" / "MacOS"]
    exe_rpaths = []
    for exe in main_exe:
        slices, _ = read_headers(tool, exe)
        for s in slices or []:
            for c in s["commands"]:
                if c.get("cmd") == "LC_RPATH" and "path" in c:
                    rpath = c["path"].split(" (offset")[0]
                    if rpath_problem(rpath, exe, bundle) is None:
                        exe_rpaths.append(rpath)
    problems = []
    for path in sorted(files):
        problems += check_file(tool, path, bundle, exe_rpaths)
    for p in problems:
        print(f"mac-bundle: {p}", file=sys.stderr)
    if problems:
        print(f"mac-bundle: {bundle.name} would not open on every Mac with macOS 13 or later (above)", file=sys.stderr)
        sys.exit(1)
    print(f"mac-bundle: {len(files)} Mach-O files in {bundle.name}, each for x86_64 and macOS 13.0, "
          f"loading only what the app holds or macOS has")


if __name__ == "__main__":
    main()
