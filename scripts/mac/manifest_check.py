#!/usr/bin/env python3
"""Checks the Mac build's libraries against vcpkg.json and the triplet.

Reads what the Mac build description links (link_report.cmake writes it
while configure-check.sh configures the APPLE branches): every library that
is not the project's own must come from a port that vcpkg.json names, or be
one of the few that do not come from vcpkg (Qt from its installer,
whisper.cpp from its pinned source, the system's). A port the manifest
names that nothing links is an error too. Then the triplet the build asks
vcpkg for must build x86_64, static, for macOS 13.0.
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
    config = manifest.get("vcpkg-configuration", {})
    overlays = [path.parent / p for p in config.get("overlay-triplets", [])] if isinstance(config, dict) else []
    return {"ports": ports, "overlays": overlays}, errors


def read_triplet(path):
    values = {}
    for line in path.read_text().splitlines():
        m = re.match(r"\s*set\(\s*(\w+)\s+\"?([^\s\")]*)\"?\s*\)", line)
        if m:
            values[m.group(1)] = m.group(2)
    return values


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--report", required=True, help="what the Mac build links (link_report.cmake)")
    ap.add_argument("--manifest", required=True, help="vcpkg.json")
    opts = ap.parse_args()
    manifest_path = Path(opts.manifest)
    manifest, errors = read_manifest(manifest_path)

    triplet = None
    links = []  # (target, what, source of it)
    for line in Path(opts.report).read_text().splitlines():
        fields = line.split("\t")
        if fields[0] == "triplet":
            triplet = fields[1] if len(fields) > 1 else ""
        elif len(fields) >= 3:
            links.append(fields)

    used_ports = set()
    for fields in links:
        target, kind, name = fields[:3]
        if kind == "pkg-config":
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
            values = read_triplet(found[0])
            for key, want in WANT_TRIPLET.items():
                if values.get(key) != want:
                    errors.append(f"{found[0]}: {key} is {values.get(key, 'not set')}, not {want}")

    for e in dict.fromkeys(errors):
        print(f"mac-manifest: {e}", file=sys.stderr)
    if errors:
        sys.exit(1)
    print(f"mac-manifest: every library the Mac build links is a port of vcpkg.json ({len(used_ports)} ports), "
          f"built by the triplet {triplet} for x86_64, macOS 13.0, static")


if __name__ == "__main__":
    main()
