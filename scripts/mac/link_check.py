#!/usr/bin/env python3
"""Reads the Mach-O objects of one Mac program and its libraries and fails
where ld64 would: a symbol defined strongly in two objects ("duplicate
symbol"), or a symbol of the program's own (one that names kolvex::) that no
object defines.

Every object of the link is read, not only those a linker would pull from
its libraries: a duplicate that stays hidden until some caller pulls in the
second object is the same fault.

The files that include an Apple framework cannot be compiled here. Each has
a stand-in in framework-exports/, named after it, that defines by their
qualified names what the file gives the rest of the program; a declaration
that changes stops the stand-in from compiling. Its definitions count as the
framework file's own.

The objects file has one line per object: its path, a tab, and the source it
came from.
"""
import argparse
import re
import subprocess
import sys
from collections import defaultdict

LINE = re.compile(r"^(?P<file>.+?): (?:[0-9a-f]{16}|\s{16}) \((?P<section>[^)]*)\) (?P<kind>.*?)(?P<name>\S+)$")


def read_symbols(nm, objects):
    """(object, mangled name, 'undefined' | 'weak' | 'strong') of every external symbol."""
    out = []
    for start in range(0, len(objects), 200):
        chunk = objects[start:start + 200]
        done = subprocess.run([nm, "-m", "-A", *chunk], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"mac-link: {nm} failed: {done.stderr.strip()}")
        for line in done.stdout.splitlines():
            m = LINE.match(line)
            if not m:
                continue
            kind = m.group("kind")
            if "non-external" in kind:
                continue
            if m.group("section") == "undefined":
                binding = "undefined"
            elif "weak" in kind or m.group("section") == "common":
                binding = "weak"
            else:
                binding = "strong"
            out.append((m.group("file"), m.group("name"), binding))
    return out


def demangle(cxxfilt, names):
    names = sorted(names)
    if not names:
        return {}
    done = subprocess.run([cxxfilt, "-_"], input="\n".join(names) + "\n", capture_output=True, text=True)
    plain = done.stdout.splitlines()
    if done.returncode != 0 or len(plain) != len(names):
        sys.exit(f"mac-link: {cxxfilt} failed: {done.stderr.strip()}")
    return dict(zip(names, plain))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--objects", required=True)
    ap.add_argument("--nm", default="llvm-nm-14")
    ap.add_argument("--cxxfilt", default="llvm-cxxfilt-14")
    opts = ap.parse_args()

    source = {}
    for line in open(opts.objects, encoding="utf-8"):
        path, _, label = line.rstrip("\n").partition("\t")
        if path:
            source[path] = label or path
    symbols = read_symbols(opts.nm, list(source))

    strong = defaultdict(list)
    defined = set()
    undefined = defaultdict(list)
    for obj, name, binding in symbols:
        if binding == "undefined":
            undefined[name].append(obj)
        else:
            defined.add(name)
            if binding == "strong":
                strong[name].append(obj)
    duplicates = {n: objs for n, objs in strong.items() if len(objs) > 1}
    missing = {n: objs for n, objs in undefined.items() if n not in defined}
    plain = demangle(opts.cxxfilt, set(duplicates) | set(missing))
    missing = {n: objs for n, objs in missing.items() if "kolvex::" in plain[n]}

    for name, objs in sorted(duplicates.items(), key=lambda kv: plain[kv[0]]):
        print(f"mac-link: {opts.program}: duplicate symbol {plain[name]}", file=sys.stderr)
        for obj in objs:
            print(f"    defined in {source[obj]}", file=sys.stderr)
    for name, objs in sorted(missing.items(), key=lambda kv: plain[kv[0]]):
        print(f"mac-link: {opts.program}: undefined symbol {plain[name]}", file=sys.stderr)
        for obj in sorted(set(objs))[:5]:
            print(f"    used in {source[obj]}", file=sys.stderr)
    if duplicates or missing:
        sys.exit(1)
    print(f"mac-link: {opts.program}: {len(source)} objects, no duplicate and no undefined own symbol")


if __name__ == "__main__":
    main()
