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
framework file's own. A stand-in also calls, in a function of its own
that never runs, what its file uses of the rest of the program, so that a
library left out of the link shows as an undefined symbol here as it would
to ld64; a use the stand-in leaves out is an error: each function of the
program's own that the framework file names (a function the program
defines out of line, in a class or namespace the file names; called, taken
by address or, for a constructor, its class named) must be one the stand-in
calls or defines.

The objects file has one line per object: its path, a tab, and the source it
came from; for a stand-in, a second tab and the framework file.

For the Mac step's planted faults: --leave-out drops the objects of a
source, --instead puts another object in a stand-in's place,
--framework-instead reads another file in a framework file's place, and
--expect turns the check around: it passes only when it fails saying that
text.
"""
import argparse
import os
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


KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "static_cast", "reinterpret_cast",
            "const_cast", "dynamic_cast", "decltype", "alignof", "noexcept", "defined", "new", "delete"}


def function_name(plain):
    """The qualified name of a demangled function, without parameters and
    template arguments, as a list of its parts; None for other symbols."""
    if " for " in plain.split("(")[0]:  # vtable for, typeinfo for, guard variable for ...
        return None
    text = plain.replace("(anonymous namespace)", "{anonymous}")
    depth, cut = 0, None
    for i, ch in enumerate(text):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            cut = i
            break
    if cut is None:
        return None
    head = text[:cut]
    out, depth, part = [], 0, ""
    i = 0
    while i < len(head):
        ch = head[i]
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif depth == 0 and ch == " ":
            out, part = [], ""  # a return type before the name
        elif depth == 0 and head.startswith("::", i):
            out.append(part)
            part = ""
            i += 2
            continue
        elif depth == 0:
            part += ch
        i += 1
    out.append(part)
    return out if out[-1] and not out[-1].startswith("operator") else None


def code_of(path):
    """A source without its comments, strings and character literals."""
    text = open(path, encoding="utf-8", errors="replace").read()
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', " ", text, flags=re.S)


def uses_of(framework_file, defined):
    """The program's own functions (qualified names) the framework file
    names: a call, a function taken by address or passed on, or a class
    whose constructor it may run, all reach the link alike."""
    code = code_of(framework_file)
    words = set(re.findall(r"\b[A-Za-z_]\w*\b", code)) - KEYWORDS
    # Its own functions (a name, its parameters, then a body) are not uses.
    own = set(re.findall(r"\b([A-Za-z_]\w*)\s*\([^;{}()]*(?:\([^;{}()]*\)[^;{}()]*)*\)\s*"
                         r"(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:->[^;{}]*)?\{", code))
    out = set()
    for parts in defined:
        if len(parts) < 2 or parts[-1] not in words or parts[-2] not in words:
            continue
        constructor = parts[-1] == parts[-2]
        if constructor or parts[-1] not in own:
            out.add(tuple(parts))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--objects", required=True)
    ap.add_argument("--nm", default="llvm-nm-14")
    ap.add_argument("--cxxfilt", default="llvm-cxxfilt-14")
    ap.add_argument("--leave-out", action="append", default=[], help="a source whose objects are left out")
    ap.add_argument("--instead", action="append", default=[], help="FRAMEWORK_FILE=OBJECT: another stand-in")
    ap.add_argument("--framework-instead", action="append", default=[],
                    help="FRAMEWORK_FILE=FILE: another file read for the framework file's uses")
    ap.add_argument("--expect", help="pass only when failing with this text")
    opts = ap.parse_args()
    if opts.expect:
        done = subprocess.run([sys.executable, os.path.abspath(__file__), *[a for a in sys.argv[1:]
                               if a not in ("--expect", opts.expect)]], capture_output=True, text=True)
        said = done.stdout + done.stderr
        if done.returncode == 0 or opts.expect not in said:
            sys.stderr.write(said)
            sys.exit(f"mac-plant: {opts.program}: the link check did not fail saying \"{opts.expect}\" (above)")
        print(f"mac-plant: {opts.program}: the link check fails as it should: {opts.expect}")
        return

    source = {}
    framework_of = {}  # stand-in object -> its framework file
    instead = dict(i.split("=", 1) for i in opts.instead)
    for line in open(opts.objects, encoding="utf-8"):
        path, label, framework = (line.rstrip("\n").split("\t") + ["", ""])[:3]
        if not path or any(label == left or label.startswith(left + " ") for left in opts.leave_out):
            continue
        if framework and framework in instead:
            path = instead[framework]
        source[path] = label or path
        if framework:
            framework_of[path] = framework
    framework_instead = dict(i.split("=", 1) for i in opts.framework_instead)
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

    # What each framework file calls by name must be called by its stand-in.
    unlisted = []
    if framework_of:
        names = {name for _, name, _ in symbols}
        plain_all = demangle(opts.cxxfilt, {n for n in names if n.startswith("__Z")})
        parts_of = {n: parts for n, p in plain_all.items()
                    if (parts := function_name(p)) and parts[0] == "kolvex"}
        # Defined out of line: an inline function, a weak definition in each
        # object that uses it, never fails a link.
        defined_elsewhere = {tuple(parts_of[n]) for obj, n, b in symbols
                             if b == "strong" and parts_of.get(n) and obj not in framework_of}
        for obj, framework in sorted(framework_of.items()):
            stand_in = {tuple(parts_of[n]) for o, n, _ in symbols if o == obj and parts_of.get(n)}
            read = framework_instead.get(framework, framework)
            for parts in sorted(uses_of(read, defined_elsewhere) - stand_in):
                what = "constructs" if parts[-1] == parts[-2] else "uses"
                unlisted.append(f"mac-link: {opts.program}: {source[obj].split(' (')[0]} {what} "
                                f"{'::'.join(parts)}, which its stand-in does not: use it there, so that "
                                f"this check sees the use")
    for line in unlisted:
        print(line, file=sys.stderr)
    if duplicates or missing or unlisted:
        sys.exit(1)
    print(f"mac-link: {opts.program}: {len(source)} objects, no duplicate and no undefined own symbol")


if __name__ == "__main__":
    main()
