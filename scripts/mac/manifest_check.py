#!/usr/bin/env python3
"""Checks the Mac build's libraries against vcpkg.json and the triplet.

Reads what the Mac build description links (link_report.cmake writes it
while configure-check.sh configures the APPLE branches): every library that
is not the project's own must come from a port that vcpkg.json names, or be
one of the few that do not come from vcpkg (Qt from its installer,
whisper.cpp from its pinned source, the system's). A link option or link
folder that brings in a library (-L, -l, a library file) is an error
wherever it is given, since it takes the library from whatever the
building Mac has. A port the manifest names that nothing links is an error
too, and so is one it limits to platforms the Mac build is not. pkg-config
itself must be the manifest's host tool pkgconf wherever the build asks
pkg-config: a Mac has none of its own. Then the triplet the build asks vcpkg
for must build x86_64, static, for macOS 13.0, and add no flag that names
another macOS or processor.
"""
import argparse
import json
import re
import sys
from pathlib import Path

# What each vcpkg port installs for a consumer at the manifest's baseline (the
# port's usage and portfile): the CMake targets and pkg-config modules the
# build may name, and the port they come from.
PORT_OF_TARGET = {
    "fmt::fmt": "fmt",
    "fmt::fmt-header-only": "fmt",
    "nlohmann_json::nlohmann_json": "nlohmann-json",
    "OpenSSL::Crypto": "openssl",
    "OpenSSL::SSL": "openssl",
    "SQLite::SQLite3": "sqlite3",
    "unofficial::sqlite3::sqlite3": "sqlite3",
    "unofficial::brotli::brotlidec": "brotli",
    "unofficial::brotli::brotlienc": "brotli",
    "unofficial::libplist::libplist": "libplist",
    "unofficial-sodium::sodium": "libsodium",
    "yaml": "libyaml",
}
PORT_OF_PKG_CONFIG = {
    "libbrotlidec": "brotli",
    "libbrotlienc": "brotli",
    "libbrotlicommon": "brotli",
    "libplist-2.0": "libplist",
    "yaml-0.1": "libyaml",
    "icu-uc": "icu",
    "icu-i18n": "icu",
    "libsodium": "libsodium",
    "sqlite3": "sqlite3",
    "libcrypto": "openssl",
}
# Linked, and not from vcpkg, with where they come from instead.
NOT_FROM_VCPKG = [
    (re.compile(r"^Qt6::"), "Qt, from Qt's installer"),
    (re.compile(r"^(whisper|ggml(-\w+)?|ggml::\w+)$"), "whisper.cpp, built from its pinned source"),
    (re.compile(r"^Threads::Threads$"), "the system's threads"),
    (re.compile(r"^-framework \w+$"), "a macOS framework"),
]
# Host tools the manifest names for the build itself; nothing links them.
TOOLS = {"pkgconf"}
# What a vcpkg platform expression's names mean for the Mac build's triplet
# (names not listed are false).
PLATFORM = {"osx": True, "x64": True, "static": True, "native": False, "arm64": False, "arm": False,
            "x86": False, "windows": False, "linux": False, "uwp": False, "android": False, "ios": False,
            "freebsd": False, "openbsd": False, "mingw": False, "emscripten": False, "wasm32": False,
            "staticcrt": False}
# A link option that brings in a library or framework of the building Mac's
# (-l, -L, -F, a library file), also inside -Wl, and LINKER: options.
LIBRARY_OPTION = re.compile(r"(^|[\s,:])(-l\S+|-L\S*|-F\S*|\S+\.(a|dylib|so|tbd)(\.\d+)*)($|[\s,>])")
# Flags that set the macOS or processor a triplet builds for, and what they name.
TARGET_FLAG = re.compile(r"-m(?:macosx|macos)-version-min=(\S+?)[\s\";)]|"
                         r"-DCMAKE_OSX_DEPLOYMENT_TARGET(?::\w+)?=(\S+?)[\s\";)]|"
                         r"(?:--target=|-target\s+)(\S+?)[\s\";)]|-arch\s+(\S+?)[\s\";)]|"
                         r"-DCMAKE_OSX_ARCHITECTURES(?::\w+)?=(\S+?)[\s\";)]")
WANT_TRIPLET = {
    "VCPKG_TARGET_ARCHITECTURE": "x64",
    "VCPKG_OSX_ARCHITECTURES": "x86_64",
    "VCPKG_OSX_DEPLOYMENT_TARGET": "13.0",
    "VCPKG_LIBRARY_LINKAGE": "static",
    "VCPKG_CMAKE_SYSTEM_NAME": "Darwin",
}


def read_manifest(path):
    try:
        manifest = json.loads(path.read_text())
    except (OSError, ValueError) as e:
        return None, [f"{path} cannot be read as JSON: {e}"]
    errors = []
    baseline = manifest.get("builtin-baseline")
    if not isinstance(baseline, str) or not re.fullmatch(r"[0-9a-f]{40}", baseline):
        errors.append(f"{path} names no builtin-baseline (a vcpkg commit), so Macs could build other versions")
    ports = {}
    for dep in manifest.get("dependencies", []):
        name = dep if isinstance(dep, str) else dep.get("name") if isinstance(dep, dict) else None
        if not isinstance(name, str):
            errors.append(f"{path}: a dependency without a name: {dep!r}")
            continue
        ports[name] = isinstance(dep, dict) and dep.get("host") is True
        platform = dep.get("platform") if isinstance(dep, dict) else None
        if platform is not None:
            try:
                included = isinstance(platform, str) and platform_includes(platform)
            except ValueError as e:
                errors.append(f"{path}: the port {name} has the platform \"{platform}\", which cannot be read: {e}")
                continue
            if not included:
                errors.append(f"{path}: the port {name} is limited to the platform \"{platform}\", which leaves it "
                              f"out of the Mac build (osx, x64, static)")
    config = manifest.get("vcpkg-configuration", {})
    overlays = [path.parent / p for p in config.get("overlay-triplets", [])] if isinstance(config, dict) else []
    return {"ports": ports, "overlays": overlays}, errors


def platform_includes(expression):
    """Whether a vcpkg platform expression holds for the Mac build: names,
    ! (not), & (and), | or , (or), parentheses."""
    tokens = re.findall(r"[A-Za-z0-9_-]+|[!&|,()]|\S", expression)
    pos = 0

    def peek():
        return tokens[pos] if pos < len(tokens) else None

    def take():
        nonlocal pos
        pos += 1
        return tokens[pos - 1]

    def primary():
        token = take() if peek() is not None else None
        if token == "!":
            return not primary()
        if token == "(":
            value = either()
            if peek() != ")":
                raise ValueError("a parenthesis is not closed")
            take()
            return value
        if token is None or not re.fullmatch(r"[A-Za-z0-9_-]+", token):
            raise ValueError(f"unexpected {token or 'end'}")
        return PLATFORM.get(token, False)

    def both():
        value = primary()
        while peek() == "&":
            take()
            value = primary() and value
        return value

    def either():
        value = both()
        while peek() in ("|", ","):
            take()
            value = both() or value
        return value

    value = either()
    if peek() is not None:
        raise ValueError(f"unexpected {peek()}")
    return value


def read_triplet(path):
    """The triplet's set() values, and each of its set() or string(APPEND)
    commands' variable and text, for the flags check."""
    text = re.sub(r"#[^\n]*", "", path.read_text())
    values = {}
    commands = []
    for command, args in re.findall(r"\b(set|string)\s*\(([^)]*)\)", text):
        words = re.findall(r'"[^"]*"|[^\s"]+', args)
        if command == "string":
            if len(words) < 2 or words[0] not in ("APPEND", "PREPEND"):
                continue
            words = words[1:]
        if not words:
            continue
        value = " ".join(w.strip('"') for w in words[1:])
        if command == "set":
            values[words[0]] = value
        commands.append((words[0], value))
    return values, commands


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--report", required=True, help="what the Mac build links (link_report.cmake)")
    ap.add_argument("--manifest", required=True, help="vcpkg.json")
    opts = ap.parse_args()
    manifest_path = Path(opts.manifest)
    manifest, errors = read_manifest(manifest_path)

    triplet = None
    asks_pkg_config = False
    links = []  # (target, what, source of it)
    for line in Path(opts.report).read_text().splitlines():
        fields = line.split("\t")
        if fields[0] == "triplet":
            triplet = fields[1] if len(fields) > 1 else ""
        elif fields == ["asks", "pkg-config"]:
            asks_pkg_config = True
        elif len(fields) >= 3:
            links.append(fields)

    used_ports = set()
    for fields in links:
        target, kind, name = fields[:3]
        if kind in ("option", "directory"):
            if kind == "directory" or LIBRARY_OPTION.search(name):
                what = "link folder" if kind == "directory" else "link option"
                errors.append(f"{target} gives the {what} {name}, which takes a library from the building Mac's "
                              f"folders, not from vcpkg.json: link the target of a port instead")
            continue
        if kind == "pkg-config":
            asks_pkg_config = True
            modules = fields[3].split() if len(fields) > 3 else []
            for module in modules:
                module = re.split(r"[<>=]", module)[0]
                port = PORT_OF_PKG_CONFIG.get(module)
                if port is None:
                    errors.append(f"{target} links the pkg-config module {module}, which comes from no vcpkg port "
                                  f"known here: add its port to vcpkg.json and to {Path(__file__).name}")
                    continue
                used_ports.add(port)
                if manifest and port not in manifest["ports"]:
                    errors.append(f"{target} links {module} (pkg-config), from the vcpkg port {port}, "
                                  f"which vcpkg.json does not name")
            continue
        port = PORT_OF_TARGET.get(name)
        if port is not None:
            used_ports.add(port)
            if manifest and port not in manifest["ports"]:
                errors.append(f"{target} links {name}, from the vcpkg port {port}, which vcpkg.json does not name")
            continue
        if any(pattern.search(name) for pattern, _ in NOT_FROM_VCPKG):
            continue
        errors.append(f"{target} links {name}, which comes from no vcpkg port known here (nor from Qt, "
                      f"whisper.cpp or macOS): add its port to vcpkg.json and to {Path(__file__).name}")
    if manifest and asks_pkg_config and "pkgconf" not in manifest["ports"]:
        errors.append("vcpkg.json does not name the host tool pkgconf, which the build's "
                      "find_package(PkgConfig REQUIRED) needs: a Mac has no pkg-config of its own")
    if manifest:
        for port, host in sorted(manifest["ports"].items()):
            if port in TOOLS:
                if not host:
                    errors.append(f"vcpkg.json names the tool {port} without \"host\": true, so an Apple-silicon "
                                  f"Mac would build it for Intel")
            elif port not in used_ports:
                errors.append(f"vcpkg.json names the port {port}, which the Mac build does not link")

    if not triplet:
        errors.append("the Mac build names no vcpkg triplet (VCPKG_TARGET_TRIPLET)")
    elif manifest:
        found = [d / f"{triplet}.cmake" for d in manifest["overlays"] if (d / f"{triplet}.cmake").is_file()]
        if not found:
            errors.append(f"the triplet {triplet} the Mac build asks for is in none of vcpkg.json's "
                          f"overlay-triplets folders ({', '.join(str(d) for d in manifest['overlays']) or 'none'})")
        else:
            values, commands = read_triplet(found[0])
            for key, want in WANT_TRIPLET.items():
                if values.get(key) != want:
                    errors.append(f"{found[0]}: {key} is {values.get(key, 'not set')}, not {want}")
            # A flag wins over the setting: -mmacosx-version-min=14.0 in
            # VCPKG_CXX_FLAGS builds every library for 14.0 whatever
            # VCPKG_OSX_DEPLOYMENT_TARGET says.
            for variable, value in commands:
                for m in TARGET_FLAG.finditer(value + " "):
                    flag = m.group(0).rstrip(' ";)')
                    named = next(g for g in m.groups() if g is not None)
                    if (m.group(1) or m.group(2)) and named == WANT_TRIPLET["VCPKG_OSX_DEPLOYMENT_TARGET"]:
                        continue
                    if (m.group(4) or m.group(5)) and named == WANT_TRIPLET["VCPKG_OSX_ARCHITECTURES"]:
                        continue
                    if m.group(3) and re.fullmatch(r"x86_64-apple-macos(x)?13(\.0)*", named):
                        continue
                    errors.append(f"{found[0]}: {variable} adds {flag}, which builds for another macOS or "
                                  f"processor than x86_64 and macOS 13.0")

    for e in dict.fromkeys(errors):
        print(f"mac-manifest: {e}", file=sys.stderr)
    if errors:
        sys.exit(1)
    print(f"mac-manifest: every library the Mac build links is a port of vcpkg.json ({len(used_ports)} ports), "
          f"built by the triplet {triplet} for x86_64, macOS 13.0, static")


if __name__ == "__main__":
    main()
