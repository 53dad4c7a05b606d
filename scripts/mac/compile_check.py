#!/usr/bin/env python3
"""Compiles every product source for x86_64-apple-macos13 with zig's clang,
and checks that each Mac program links.

The sources and their flags come from the normal build's
compile_commands.json, so the Qt files' moc output and the generated sources
are checked too; Mac-only files (*_mac.cpp, *_mac.mm) take the flags of their
folder. libc and libc++ are the macOS ones zig carries; only the third-party
headers come from this Debian system, through a folder of links, never
/usr/include itself. Files that include an Apple framework cannot be compiled
here and are listed.

Each source is compiled to a Mach-O object. Then, with --mac-tree (the Mac
build description, configured by configure-check.sh), every program of it
and its libraries are read by link_check.py. With --mac-headers (a folder with
the fmt and plist headers the Mac build gets from vcpkg, newer than Debian's),
every source is compiled a second time with those in place of Debian's.
With --qt (the prefix of the Qt the Mac app builds with, unpacked by
unpack-qt.sh), every source that uses Qt is compiled once more with that
Qt's headers in place of Debian's 6.4; moc's output is left out of that
pass, since it is made by Debian's moc for Debian's Qt (the newer Qt's moc
is built for a newer C library than Debian 12's and does not run here).

Writes a ninja file next to the other outputs and runs it, so a second run
only checks what changed.
"""
import argparse
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

TARGET = "x86_64-apple-macosx13.0"
ZIG_TARGET = "x86_64-macos.13-none"

# Where product code lives; tests, benchmarks, fuzzing harnesses and the walk are not product code.
PRODUCT_DIRS = ("libs", "apps/desktop/native", "tools")
NOT_PRODUCT = re.compile(r"(^|/)(test|walk|fallback_page)/")

# Third-party headers the product includes, taken from Debian's /usr/include
# (and its architecture folder). Nothing else of /usr/include is visible.
THIRD_PARTY = [
    "nlohmann", "fmt", "sqlite3.h", "sqlite3ext.h", "yaml.h", "plist", "pugixml.hpp", "pugiconfig.hpp",
    "unicode", "sodium.h", "sodium", "curl", "brotli", "openssl", "gtest", "gmock",
]
DEBIAN_INCLUDE = [Path("/usr/include"), Path("/usr/include/x86_64-linux-gnu")]
# Debian's Qt folders, which --qt replaces by the same folders of its prefix.
DEBIAN_QT = ("/usr/include/x86_64-linux-gnu/qt6", "/usr/lib/x86_64-linux-gnu/qt6")

# A header of one of these means the file needs the Mac's SDK.
FRAMEWORK = re.compile(
    r"^\s*#\s*(?:include|import)\s*<(Foundation|CoreFoundation|CoreAudio|AudioToolbox|AppKit|Cocoa|"
    r"UserNotifications|CoreServices|ApplicationServices|IOKit|Security|ServiceManagement|"
    r"SystemConfiguration|DiskArbitration|AVFoundation|CoreGraphics|Carbon)/", re.M)


def fail(message):
    print(f"mac-compile: {message}", file=sys.stderr)
    sys.exit(1)


# The programs a Mac build makes, by their targets in the Mac build description.
PROGRAMS = ("Kolvex", "kolvex-invoke")
# The third-party headers the Mac build's vcpkg has in newer versions than Debian.
MAC_HEADERS = ("fmt", "plist")


def link_third_party(include, instead=None):
    include.mkdir(parents=True, exist_ok=True)
    for name in THIRD_PARTY:
        if instead and name in MAC_HEADERS:
            found = [instead / name]
        else:
            found = [d / name for d in DEBIAN_INCLUDE if (d / name).exists()]
        if not found:
            fail(f"{name} is not in /usr/include; is scripts/setup done?")
        link = include / name
        if link.is_symlink() or link.is_file():
            link.unlink()
        elif link.is_dir():
            for old in link.iterdir():
                old.unlink()
            link.rmdir()
        if len(found) == 1:
            link.symlink_to(found[0])
            continue
        # Split between the common and the architecture folder (openssl, curl): one folder of links to both.
        link.mkdir()
        for part in found:
            for header in part.iterdir():
                if not (link / header.name).exists():
                    (link / header.name).symlink_to(header)


def is_debian_system_dir(path):
    p = os.path.normpath(path)
    return p in ("/usr/include", "/usr/include/x86_64-linux-gnu", "/usr/local/include")


def mac_flags(arguments):
    """The include folders and definitions of one compile command, for the Mac."""
    out = []
    args = list(arguments[1:])
    i = 0
    while i < len(args):
        a = args[i]
        for opt in ("-isystem", "-iquote", "-I", "-D", "-U", "-include"):
            if a == opt and i + 1 < len(args):
                value, i = args[i + 1], i + 2
                break
            if a.startswith(opt) and opt != "-include" and len(a) > len(opt):
                value, i = a[len(opt):], i + 1
                break
        else:
            i += 1
            continue
        if opt in ("-isystem", "-iquote", "-I", "-include") and is_debian_system_dir(value):
            continue
        out += [opt, value] if opt in ("-isystem", "-iquote", "-include") else [opt + value]
    return out


def read_mac_tree(tree):
    """Per program of the Mac build description: the sources of its objects
    and of the objects of the project's libraries it links."""
    text = (tree / "build.ninja").read_text()
    edges = {}  # output -> (rule, explicit inputs, variables)
    current = None
    for line in text.splitlines():
        if line.startswith("build "):
            outs, _, rest = line[len("build "):].partition(": ")
            parts = rest.split(" || ")[0].split(" | ")[0].split()
            current = {"rule": parts[0] if parts else "", "in": parts[1:], "vars": {}}
            edges[outs.split(" | ")[0].strip()] = current
        elif line.startswith("  ") and current is not None and " = " in line:
            key, _, value = line.strip().partition(" = ")
            current["vars"][key] = value
        else:
            current = None

    def sources_of(objects):
        out = []
        for obj in objects:
            edge = edges.get(obj)
            if edge is None or "COMPILER" not in edge["rule"] or not edge["in"]:
                fail(f"the Mac build description has no compile step for {obj}")
            out.append(Path(edge["in"][0]))
        return out

    programs = {}
    for name in PROGRAMS:
        phony = edges.get(name)
        if phony is None or phony["rule"] != "phony" or len(phony["in"]) != 1:
            fail(f"the Mac build description makes no program {name}")
        link = edges.get(phony["in"][0])
        if link is None or "LINKER" not in link["rule"]:
            fail(f"the Mac build description does not link {name}")
        sources = sources_of(link["in"])
        for lib in link["vars"].get("LINK_LIBRARIES", "").split():
            archive = edges.get(lib)
            if lib.endswith(".a") and archive is not None:
                sources += sources_of(archive["in"])
        programs[name] = sources
    return programs


def prove_stale_uses_fail(out, env, target, copy, notifier):
    """After a green link check, a new use in a framework file must fail it
    on the next run: checked on a copy of notifier_mac.mm that the link of
    `target` reads, through the same ninja edges as the real check. Proved
    once for each version of the checks."""
    here = Path(__file__).resolve().parent
    key = hashlib.sha1(b"".join(p.read_bytes() for p in (here / "compile_check.py", here / "link_check.py")))
    proved = copy.parent / f"proved-{key.hexdigest()[:12]}"
    if proved.exists():
        print("mac-plant: the link check's stamps are unchanged since a new use was proved to fail them")
        return
    copy.parent.mkdir(parents=True, exist_ok=True)
    for old in copy.parent.glob("proved-*"):
        old.unlink()
    text = notifier.read_text()
    if not copy.exists() or copy.read_text() != text:
        copy.write_text(text)

    def run():
        return subprocess.run(["ninja", "-C", str(out), target], env=env, capture_output=True, text=True)

    green = run()
    if green.returncode != 0:
        sys.stderr.write(green.stdout + green.stderr)
        fail(f"the link check fails on an unchanged copy of {notifier.name} (above)")
    stamp = out / target
    copy.write_text(text + "\nvoid planted_use() { kolvex::voice::StreamErrorReport::report(nullptr); }\n")
    later = max(stamp.stat().st_mtime, copy.stat().st_mtime) + 1
    os.utime(copy, (later, later))
    after = run()
    said = after.stdout + after.stderr
    want = "uses kolvex::voice::StreamErrorReport::report, which its stand-in does not"
    if after.returncode == 0 or want not in said:
        sys.stderr.write(said)
        fail(f"after a green run, a new use in {notifier.name} does not fail the link check saying \"{want}\" "
             f"(above): its stamp must depend on every framework file it reads")
    print(f"mac-plant: fails as it should on a new use in {notifier.name} after a green run")
    proved.touch()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="the normal build folder (with compile_commands.json)")
    ap.add_argument("--zig", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--mac-tree", help="the Mac build description, to check that each program links")
    ap.add_argument("--mac-headers", help="a folder with the fmt and plist headers of the Mac build's vcpkg")
    ap.add_argument("--qt", help="the prefix of the Qt the Mac app builds with (its include and lib folders)")
    ap.add_argument("--nm", default="llvm-nm-14")
    ap.add_argument("--cxxfilt", default="llvm-cxxfilt-14")
    opts = ap.parse_args()

    root = Path(__file__).resolve().parents[2]
    build = Path(opts.build).resolve()
    out = build / "mac-compile"
    commands = build / "compile_commands.json"
    if not commands.is_file():
        fail(f"{commands} is missing: build first")
    zig = Path(opts.zig).resolve()
    lib = zig.parent / "lib"
    if not (lib / "libc/include" / ZIG_TARGET).is_dir():
        fail(f"{zig} carries no headers for {ZIG_TARGET}")

    include = out / "include"
    link_third_party(include)
    mac_headers = Path(opts.mac_headers).resolve() if opts.mac_headers else None
    if mac_headers:
        for name in MAC_HEADERS:
            if not (mac_headers / name).is_dir():
                fail(f"{mac_headers} has no {name} folder")
        link_third_party(out / "include-mac_headers", mac_headers)

    qt = Path(opts.qt).resolve() if opts.qt else None
    if qt and not (qt / DEBIAN_QT[0].removeprefix("/usr/") / "QtCore/qtversion.h").is_file():
        fail(f"{qt} holds no Qt headers ({DEBIAN_QT[0].removeprefix('/usr/')}/QtCore)")

    def with_qt(flags):
        """The flags with the Qt of --qt in place of Debian's; None where they name no Qt folder."""
        out, changed = [], False
        for flag in flags:
            for debian in DEBIAN_QT:
                for prefix in ("", "-I"):
                    if flag == prefix + debian or flag.startswith(prefix + debian + "/"):
                        flag = prefix + str(qt / debian.removeprefix("/usr/")) + flag[len(prefix + debian):]
                        changed = True
            out.append(flag)
        return out if changed else None

    def compiler(third_party):
        return [
            str(zig), "clang", f"--target={TARGET}", "-nostdinc", "-nostdinc++",
            "-isystem", str(lib / "libcxx/include"), "-isystem", str(lib / "libcxxabi/include"),
            "-isystem", str(lib / "include"),
            "-isystem", str(lib / "libc/include" / ZIG_TARGET),
            "-isystem", str(lib / "libc/include/any-macos.13-any"),
            "-isystem", str(lib / "libc/include/any-macos-any"),
            # Then the third-party headers, and nothing else of /usr/include.
            "-isystem", str(third_party),
            # As zig itself builds libc++ for the Mac.
            "-D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS", "-D_LIBCXXABI_DISABLE_VISIBILITY_ANNOTATIONS",
            "-D_LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS", "-D_LIBCPP_ABI_VERSION=1",
            "-D_LIBCPP_ABI_NAMESPACE=__1", "-std=c++2b", "-w", "-ferror-limit=20",
        ]

    def product(path):
        try:
            rel = path.relative_to(root).as_posix()
        except ValueError:
            return None
        if not rel.startswith(tuple(d + "/" for d in PRODUCT_DIRS)) or NOT_PRODUCT.search(rel):
            return None
        return rel

    # Every command of a target that owns a product source is product code,
    # its generated sources (moc output, the asset table) included.
    entries = json.loads(commands.read_text())
    by_target = {}
    for e in entries:
        args = e.get("arguments") or shlex.split(e["command"])
        src = Path(e["file"]) if os.path.isabs(e["file"]) else Path(e["directory"]) / e["file"]
        output = e.get("output") or (args[args.index("-o") + 1] if "-o" in args else "")
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
        if not m:
            fail(f"cannot tell the target of {src}")
        by_target.setdefault(m.group(1), []).append((src.resolve(), args))
    units = {}  # source -> flags
    folder_flags = {}
    for target, items in by_target.items():
        if not any(product(src) for src, _ in items):
            continue
        for src, args in items:
            if src.suffix not in (".cpp", ".cc", ".cxx"):
                continue
            if src.name.endswith("_linux.cpp"):
                continue
            units[src] = mac_flags(args)
            if product(src):
                folder_flags.setdefault(src.parent, units[src])

    # Every product source in the tree must be checked: a file the normal
    # build does not compile still needs flags of its folder.
    skipped = []
    for top in PRODUCT_DIRS:
        for src in sorted((root / top).rglob("*")):
            rel = product(src)
            if rel is None or src.suffix not in (".cpp", ".mm") or src.name.endswith("_linux.cpp"):
                continue
            if FRAMEWORK.search(src.read_text(errors="replace")):
                skipped.append(src)
                units.pop(src, None)
                continue
            if src in units:
                continue
            flags = folder_flags.get(src.parent)
            if flags is None:
                fail(f"{rel}: no file of its folder is in the normal build, so its flags are unknown")
            units[src] = (["-x", "objective-c++"] if src.suffix == ".mm" else []) + flags

    # Each framework file's stand-in, compiled with the flags of the file's folder.
    exports_dir = Path(__file__).resolve().parent / "framework-exports"
    stand_ins = {}  # framework file -> its stand-in
    for src in skipped:
        stand_in = exports_dir / (src.stem + ".cpp")
        if not stand_in.is_file():
            fail(f"{product(src)} includes an Apple framework and has no stand-in {stand_in.relative_to(root)}")
        if stand_in in stand_ins.values():
            fail(f"two framework files share the stand-in {stand_in.relative_to(root)}")
        stand_ins[src] = stand_in
    for stand_in in sorted(exports_dir.glob("*.cpp")):
        if stand_in not in stand_ins.values():
            fail(f"{stand_in.relative_to(root)} stands in for no file that includes an Apple framework")

    def rel_of(src):
        try:
            return src.relative_to(root).as_posix()
        except ValueError:
            return "build/" + src.relative_to(build).as_posix()

    def esc(s):
        return s.replace("$", "$$").replace(" ", "$ ").replace(":", "$:")

    def flags_line(flags):
        return f"  flags = {shlex.join(flags)}".replace("$", "$$")

    lines = [
        "ninja_required_version = 1.10",
        "rule mac",
        "  command = $cxx $flags -MD -MT $out -MF $out.d -c $in -o $out",
        "  depfile = $out.d",
        "  deps = gcc",
        "  description = mac $rel",
        "rule mac_qt",
        "  command = $cxx $flags -MD -MT $out -MF $out.d -fsyntax-only $in && touch $out",
        "  depfile = $out.d",
        "  deps = gcc",
        "  description = mac, the Mac app's Qt: $rel",
        "rule mac_headers",
        "  command = $cxx_mac_headers $flags -MD -MT $out -MF $out.d -fsyntax-only $in && touch $out",
        "  depfile = $out.d",
        "  deps = gcc",
        "  description = mac, vcpkg's headers: $rel",
        "rule link",
        f"  command = {shlex.join([sys.executable, str(Path(__file__).resolve().parent / 'link_check.py')])}"
        f" --program $program --objects $in --nm {shlex.quote(opts.nm)} --cxxfilt {shlex.quote(opts.cxxfilt)}"
        " $plant && touch $out",
        "  description = mac link $program",
        f"cxx = {shlex.join(compiler(include))}",
        f"cxx_mac_headers = {shlex.join(compiler(out / 'include-mac_headers'))}",
    ]
    checked = []
    object_of = {}  # source (or framework file, for its stand-in) -> object
    qt_units = moc_units = 0
    for src in sorted(units):
        rel = rel_of(src)
        obj = "objects/" + rel.replace("/", "__") + ".o"
        object_of[src] = obj
        checked.append(obj)
        lines += [f"build {esc(obj)}: mac {esc(str(src))}", flags_line(units[src]), f"  rel = {rel}"]
        qt_flags = with_qt(units[src]) if qt else None
        if qt_flags is not None and "_autogen/" in rel:
            moc_units += 1
        elif qt_flags is not None:
            qt_units += 1
            stamp = "mac_qt/" + rel.replace("/", "__") + ".ok"
            checked.append(stamp)
            lines += [f"build {esc(stamp)}: mac_qt {esc(str(src))}", flags_line(qt_flags), f"  rel = {rel}"]
        if mac_headers:
            stamp = "mac_headers/" + rel.replace("/", "__") + ".ok"
            checked.append(stamp)
            lines += [f"build {esc(stamp)}: mac_headers {esc(str(src))}", flags_line(units[src]), f"  rel = {rel}"]
    for src, stand_in in sorted(stand_ins.items()):
        flags = folder_flags.get(src.parent)
        if flags is None:
            fail(f"{product(src)}: no file of its folder is in the normal build, so its flags are unknown")
        rel = rel_of(stand_in)
        obj = "objects/" + rel.replace("/", "__") + ".o"
        object_of[src] = obj
        checked.append(obj)
        lines += [f"build {esc(obj)}: mac {esc(str(stand_in))}", flags_line(flags), f"  rel = {rel}"]

    # A stand-in without the calls of its framework file, for a planted fault.
    plants_dir = Path(__file__).resolve().parent / "plants"
    audio_input = root / "libs/voice/src/audio_input_mac.mm"
    bare = plants_dir / "audio_input_mac_without_uses.cpp"
    bare_obj = "objects/" + rel_of(bare).replace("/", "__") + ".o"
    lines += [f"build {esc(bare_obj)}: mac {esc(str(bare))}", flags_line(folder_flags[audio_input.parent]),
              f"  rel = {rel_of(bare)}"]

    notifier = root / "apps/desktop/native/src/notifier_mac.mm"

    def planted_framework_file(name, addition):
        """A copy of notifier_mac.mm with one more use of the program's, for
        a planted fault; rewritten only when it would change."""
        path = out / "plants" / f"notifier_mac.{name}.mm"
        text = notifier.read_text() + addition
        path.parent.mkdir(parents=True, exist_ok=True)
        if not path.exists() or path.read_text() != text:
            path.write_text(text)
        return path

    by_address = planted_framework_file(
        "by-address", "\nstatic auto const planted_use = &kolvex::voice::StreamErrorReport::report;\n")
    constructs = planted_framework_file(
        "constructs", "\nvoid planted_use() { kolvex::platform::SipHash13 hash(1, 2); }\n")

    def plants(program):
        """(name, the check's arguments, files it reads beyond the program's link)"""
        if program != "Kolvex":
            return []
        return [
            ("without-stream-error-report",
             ["--leave-out", "libs/voice/src/stream_error_report.cpp",
              "--expect", "undefined symbol kolvex::voice::StreamErrorReport::report"], []),
            ("stand-in-without-uses",
             ["--instead", f"{audio_input}={out / bare_obj}",
              "--expect", "libs/voice/src/audio_input_mac.mm uses kolvex::voice::StreamErrorReport::report, "
                          "which its stand-in does not"], [bare_obj]),
            ("use-by-address",
             ["--framework-instead", f"{notifier}={by_address}",
              "--expect", "apps/desktop/native/src/notifier_mac.mm uses kolvex::voice::StreamErrorReport::report, "
                          "which its stand-in does not"], [str(by_address)]),
            ("constructor",
             ["--framework-instead", f"{notifier}={constructs}",
              "--expect", "apps/desktop/native/src/notifier_mac.mm constructs "
                          "kolvex::platform::SipHash13::SipHash13, which its stand-in does not"], [str(constructs)]),
        ]

    link_check = Path(__file__).resolve().parent / "link_check.py"

    def link_edge(stamp, objects, listed, object_deps, program, plant_args=(), extra=()):
        """The ninja edge of one link check. Every input of the check is an
        input of its stamp: the objects, the framework files whose uses it
        reads (the listing's third column), the files a plant reads, and the
        check itself; a new use in a framework file runs it again."""
        frameworks = {line.split("\t")[2] for line in listed if line.count("\t") >= 2}
        deps = sorted(object_deps) + sorted(frameworks) + sorted(extra) + [str(link_check)]
        edge = [f"build {esc(stamp)}: link {esc(str(objects))} | " + " ".join(esc(d) for d in deps),
                f"  program = {program}"]
        if plant_args:
            edge.append(f"  plant = {shlex.join(plant_args)}".replace("$", "$$"))
        return edge

    def write_objects(path, listed):
        text = "\n".join(sorted(listed)) + "\n"
        if not path.exists() or path.read_text() != text:
            path.write_text(text)

    stale_test = None
    (out / "links").mkdir(parents=True, exist_ok=True)
    if opts.mac_tree:
        tree = Path(opts.mac_tree).resolve()
        for program, sources in read_mac_tree(tree).items():
            listed, deps = [], set()
            for src in sources:
                # Generated sources (moc output) are the normal build's, at the same place.
                if src.is_relative_to(tree):
                    src = build / src.relative_to(tree)
                src = src.resolve()
                if src not in object_of:
                    fail(f"{program} links {src}, which is not compiled here")
                label = rel_of(src) + (" (its stand-in)" if src in stand_ins else "")
                listed.append(f"{out / object_of[src]}\t{label}" + (f"\t{src}" if src in stand_ins else ""))
                deps.add(object_of[src])
            objects = out / "links" / f"{program}.objects"
            write_objects(objects, listed)
            stamp = f"links/{program}.ok"
            checked.append(stamp)
            lines += link_edge(stamp, objects, listed, deps, program)
            # The app's link again with planted faults, each of which the check must name.
            for name, plant_args, deps_extra in plants(program):
                stamp = f"links/{program}.plant-{name}.ok"
                checked.append(stamp)
                lines += link_edge(stamp, objects, listed, deps | {d for d in deps_extra if not d.startswith("/")},
                                   program, plant_args, [d for d in deps_extra if d.startswith("/")])
            if program == "Kolvex":
                # The same link with notifier_mac.mm read from a copy, which
                # prove_stale_uses_fail changes after a green run: not part
                # of "all".
                copy = out / "plants" / "stale" / "notifier_mac.mm"
                stale_listed = [line.replace(f"\t{notifier}", f"\t{copy}") for line in listed]
                if stale_listed == listed:
                    fail(f"{program} links no stand-in of {product(notifier)}")
                stale_objects = out / "links" / f"{program}.stale.objects"
                write_objects(stale_objects, stale_listed)
                lines += link_edge(f"links/{program}.stale.ok", stale_objects, stale_listed, deps, program)
                stale_test = (f"links/{program}.stale.ok", copy)

    lines.append("build all: phony " + " ".join(esc(c) for c in checked))
    lines.append("default all")
    ninja_file = out / "build.ninja"
    text = "\n".join(lines) + "\n"
    if not ninja_file.exists() or ninja_file.read_text() != text:
        ninja_file.write_text(text)

    passes = "twice (Debian's and vcpkg's fmt and plist)" if mac_headers else "once (Debian's fmt and plist)"
    print(f"mac-compile: {len(units)} sources for {TARGET}, each compiled {passes}, {opts.jobs} at a time")
    if not mac_headers:
        print("mac-compile: no folder of vcpkg's headers, so nothing is compiled with them")
    if qt:
        print(f"mac-compile: the {qt_units} sources that use Qt compiled once more with the headers of {qt} "
              f"(not the {moc_units} of moc's output, made for Debian's Qt)")
        if qt_units == 0:
            fail("no source uses Qt: the shell's flags name none of Debian's Qt folders")
    env = dict(os.environ, ZIG_GLOBAL_CACHE_DIR=str(out / "zig-cache"), ZIG_LOCAL_CACHE_DIR=str(out / "zig-cache"))
    done = subprocess.run(["ninja", "-C", str(out), "-k", "0", f"-j{opts.jobs}", "--quiet"], env=env)
    if done.returncode == 0 and stale_test:
        prove_stale_uses_fail(out, env, *stale_test, notifier)
    print("mac-compile: not compiled here, since they include an Apple framework (their stand-ins are):")
    for src in skipped:
        print(f"  {product(src)}")
    if done.returncode != 0:
        fail("some product sources do not compile, or a program does not link, for the Mac (above)")
    print("mac-compile: every other product source compiles for the Mac"
          + (", and each program links" if opts.mac_tree else ""))


if __name__ == "__main__":
    main()
