#!/usr/bin/env bash
# Configures and generates the build description as a Mac would (the APPLE
# branches: Objective-C++, the frameworks, the app bundle with its
# Info.plist and icon) with zig's clang as a cross compiler. Nothing is
# built: a mistake in the description fails here, before anyone's Mac. Then
# what it links is checked against vcpkg.json and its triplet
# (manifest_check.py), on the real description and on planted faults.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?build folder}
zig=${2:?zig}
out=$build/mac-configure
mkdir -p "$out/bin"
for tool in cc c++ ar ranlib; do
  case $tool in
    cc | c++) line="exec \"$zig\" $tool -target x86_64-macos.13.0 \"\$@\"" ;;
    *) line="exec \"$zig\" $tool \"\$@\"" ;;
  esac
  printf '#!/bin/sh\n%s\n' "$line" >"$out/bin/zig-$tool.new"
  chmod +x "$out/bin/zig-$tool.new"
  mv "$out/bin/zig-$tool.new" "$out/bin/zig-$tool"
done
# Empty stand-ins for the system frameworks that whisper.cpp's and Qt's
# descriptions look for (OpenGL with the header Qt's looks for).
for framework in Accelerate AGL OpenGL; do
  mkdir -p "$out/frameworks/$framework.framework/Headers"
done
: >"$out/frameworks/OpenGL.framework/Headers/gl.h"
export KOLVEX_MAC_FRAMEWORKS=$out/frameworks
export KOLVEX_ZIG_BIN=$out/bin ZIG_GLOBAL_CACHE_DIR=$build/mac-compile/zig-cache ZIG_LOCAL_CACHE_DIR=$build/mac-compile/zig-cache
# Kept from run to run, as a build folder is: CMake configures again from
# its cache, and the compiler checks it made with zig are not repeated.
# link_report.cmake writes what the description links, for the manifest check below.
rm -f "$out/links.tsv"
if ! cmake -S . -B "$out/tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/mac/macos-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PROJECT_TOP_LEVEL_INCLUDES="$PWD/scripts/mac/link_report.cmake" \
  -DKOLVEX_LINK_REPORT="$out/links.tsv" >"$out/log" 2>&1; then
  cat "$out/log" >&2
  echo "mac-configure: the Mac build description does not configure and generate (above)" >&2
  exit 1
fi
# The app itself must be in it: the shell is left out quietly where Qt is missing.
for want in Kolvex.app/Contents/MacOS/Kolvex Kolvex.app/Contents/Resources/icon.icns audio_input_mac.mm.o \
  notifier_mac.mm.o; do
  if ! grep -q "$want" "$out/tree/build.ninja"; then
    echo "mac-configure: the Mac build makes no $want" >&2
    exit 1
  fi
done
# CMake writes the bundle's Info.plist while generating.
plist=$out/tree/apps/desktop/native/shell/Kolvex.app/Contents/Info.plist
if ! grep -q "<string>icon.icns</string>" "$plist" 2>/dev/null; then
  echo "mac-configure: $plist is missing or names no icon" >&2
  exit 1
fi
# Nothing the build makes may run during it: it is made for Intel, which an
# Apple-silicon Mac runs only under Rosetta.
if ! python3 - "$out/tree" <<'PY'
import re, sys
from pathlib import Path
tree = Path(sys.argv[1])
text = (tree / "build.ninja").read_text()
programs = re.findall(r"^build ([^:|]+?)\s*: (?:CXX|C|OBJCXX)_EXECUTABLE_LINKER", text, re.M)
commands = re.findall(r"^\s+COMMAND = (.*)$", text, re.M)
steps = re.findall(r"^build [^:]*: CUSTOM_COMMAND (.*)$", text, re.M)
bad = sorted({p for p in programs
              for c in commands if re.search(rf"(^|[\s/]){re.escape(Path(p).name)}(\s|$)", c)}
             | {p for p in programs for step in steps if p in step.split()})
for p in bad:
    print(f"mac-configure: the Mac build runs {p}, which it builds for Intel: an Apple-silicon Mac would need Rosetta",
          file=sys.stderr)
sys.exit(1 if bad else 0)
PY
then
  exit 1
fi
echo "mac-configure: the Mac build description configures and generates Kolvex.app, and runs nothing it builds"
python3 scripts/mac/manifest_check.py --report "$out/links.tsv" --manifest vcpkg.json
# The same check on planted faults: a port left out of the manifest, a
# library linked that no port gives, a triplet for macOS 14.
source scripts/mac/expect-fail.sh
plants=$out/plants
rm -rf "$plants" && mkdir -p "$plants/no-sodium" "$plants/macos-14/triplets"
python3 - "$plants" <<'PY'
import json, pathlib, re, sys
plants = pathlib.Path(sys.argv[1])
manifest = json.loads(pathlib.Path("vcpkg.json").read_text())
manifest["dependencies"] = [d for d in manifest["dependencies"] if d != "libsodium"]
manifest["vcpkg-configuration"]["overlay-triplets"] = [str(pathlib.Path("cmake/vcpkg-triplets").resolve())]
(plants / "no-sodium/vcpkg.json").write_text(json.dumps(manifest))
manifest = json.loads(pathlib.Path("vcpkg.json").read_text())
manifest["vcpkg-configuration"]["overlay-triplets"] = ["triplets"]
(plants / "macos-14/vcpkg.json").write_text(json.dumps(manifest))
for triplet in pathlib.Path("cmake/vcpkg-triplets").glob("*.cmake"):
    text = re.sub(r"(VCPKG_OSX_DEPLOYMENT_TARGET\s+)13\.0", r"\g<1>14.0", triplet.read_text())
    (plants / "macos-14/triplets" / triplet.name).write_text(text)
PY
{ cat "$out/links.tsv"; printf 'kolvex_core\tlinks\tZLIB::ZLIB\n'; } >"$plants/links-zlib.tsv"
expect_fail "a manifest without libsodium" "from the vcpkg port libsodium, which vcpkg.json does not name" \
  python3 scripts/mac/manifest_check.py --report "$out/links.tsv" --manifest "$plants/no-sodium/vcpkg.json"
expect_fail "a library linked that no port gives" "kolvex_core links ZLIB::ZLIB, which comes from no vcpkg port" \
  python3 scripts/mac/manifest_check.py --report "$plants/links-zlib.tsv" --manifest vcpkg.json
expect_fail "a triplet for macOS 14" "VCPKG_OSX_DEPLOYMENT_TARGET is 14.0, not 13.0" \
  python3 scripts/mac/manifest_check.py --report "$out/links.tsv" --manifest "$plants/macos-14/vcpkg.json"
