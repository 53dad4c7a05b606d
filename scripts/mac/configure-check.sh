#!/usr/bin/env bash
# Configures and generates the build description as a Mac would (the APPLE
# branches: Objective-C++, the frameworks, the app bundle with its
# Info.plist and icon) with zig's clang as a cross compiler. Nothing is
# built: a mistake in the description fails here, before anyone's Mac. Then
# what it links is checked against vcpkg.json and its triplet
# (manifest_check.py), on the real description and on planted faults.
set -euo pipefail
build=$(realpath -m "${1:?build folder}")
zig=$(realpath -m "${2:?zig}")
qt=$(realpath -m "${3:?the prefix of the unpacked Qt (unpack-qt.sh)}")
cd "$(dirname "$0")/../.."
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
# descriptions look for (OpenGL with the header Qt's looks for), each one
# the macOS 26 SDK has. Nothing stands in for one it lacks (AGL, which Qt
# before 6.8.4 links): a description that asks for it must fail here.
rm -rf "$out/frameworks"
for framework in Accelerate OpenGL; do
  mkdir -p "$out/frameworks/$framework.framework/Headers"
done
: >"$out/frameworks/OpenGL.framework/Headers/gl.h"
export KOLVEX_MAC_FRAMEWORKS=$out/frameworks
export KOLVEX_ZIG_BIN=$out/bin ZIG_GLOBAL_CACHE_DIR=$build/mac-compile/zig-cache ZIG_LOCAL_CACHE_DIR=$build/mac-compile/zig-cache
# Kept from run to run, as a build folder is: CMake configures again from
# its cache, and the compiler checks it made with zig are not repeated.
# link_report.cmake writes what the description links, for the manifest check below.
rm -f "$out/links.tsv"
# ... unless it was configured with another Qt, whose packages its cache names.
qt_dir=$qt/lib/x86_64-linux-gnu/cmake/Qt6
if [[ -f $out/tree/CMakeCache.txt ]] && ! grep -qxF "Qt6_DIR:PATH=$qt_dir" "$out/tree/CMakeCache.txt"; then
  rm -rf "$out/tree"
fi
if ! cmake -S . -B "$out/tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/mac/macos-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PROJECT_TOP_LEVEL_INCLUDES="$PWD/scripts/mac/link_report.cmake" \
  -DKOLVEX_LINK_REPORT="$out/links.tsv" -DCMAKE_PREFIX_PATH="$qt" -DQt6_DIR:PATH="$qt_dir" >"$out/log" 2>&1; then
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
# Built with that Qt, linking nothing the SDK lacks, running nothing it builds.
python3 scripts/mac/description_check.py --tree "$out/tree" --qt-dir "$qt_dir"
echo "mac-configure: the Mac build description configures and generates Kolvex.app"
python3 scripts/mac/manifest_check.py --report "$out/links.tsv" --manifest vcpkg.json
# The checks on planted faults: a port left out of the manifest, the host
# tool pkgconf left out, a port limited to other platforms, a library
# linked that no port gives, one given as a link option, a triplet for
# macOS 14 and one whose flags say 14.0; a framework the SDK lacks, Qt
# from elsewhere.
source scripts/mac/expect-fail.sh
plants=$out/plants
rm -rf "$plants" && mkdir -p "$plants"
python3 - "$plants" <<'PY'
import json, pathlib, re, sys
plants = pathlib.Path(sys.argv[1])
triplets = pathlib.Path("cmake/vcpkg-triplets")


def manifest_plant(name, change, triplet_change=None):
    manifest = json.loads(pathlib.Path("vcpkg.json").read_text())
    change(manifest)
    (plants / name).mkdir()
    if triplet_change:
        manifest["vcpkg-configuration"]["overlay-triplets"] = ["triplets"]
        (plants / name / "triplets").mkdir()
        for triplet in triplets.glob("*.cmake"):
            (plants / name / "triplets" / triplet.name).write_text(triplet_change(triplet.read_text()))
    else:
        manifest["vcpkg-configuration"]["overlay-triplets"] = [str(triplets.resolve())]
    (plants / name / "vcpkg.json").write_text(json.dumps(manifest))


def without(port):
    return lambda m: m.update(dependencies=[d for d in m["dependencies"] if d != port and
                                            not (isinstance(d, dict) and d.get("name") == port)])


def not_on_osx(port):
    return lambda m: m.update(dependencies=[{"name": port, "platform": "!osx"} if d == port else d
                                            for d in m["dependencies"]])


manifest_plant("no-sodium", without("libsodium"))
manifest_plant("no-pkgconf", without("pkgconf"))
manifest_plant("openssl-not-on-osx", not_on_osx("openssl"))
manifest_plant("macos-14", lambda m: None,
               lambda t: re.sub(r"(VCPKG_OSX_DEPLOYMENT_TARGET\s+)13\.0", r"\g<1>14.0", t))
manifest_plant("flags-14", lambda m: None,
               lambda t: t + '\nset(VCPKG_CXX_FLAGS "-fno-common -mmacosx-version-min=14.0")\n')
PY
{ cat "$out/links.tsv"; printf 'kolvex_core\tlinks\tZLIB::ZLIB\n'; } >"$plants/links-zlib.tsv"
# A library given as a link option, as a description would give it: a small
# project read by the same report (it never generates: a library without
# sources; only the report is read).
mkdir -p "$plants/link-option"
cat >"$plants/link-option/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(plant LANGUAGES NONE)
add_library(kolvex_app STATIC)
target_link_options(kolvex_app PUBLIC -L/opt/homebrew/lib -lcurl)
CMAKE
cmake -S "$plants/link-option" -B "$plants/link-option/tree" -G Ninja \
  -DCMAKE_PROJECT_TOP_LEVEL_INCLUDES="$PWD/scripts/mac/link_report.cmake" \
  -DKOLVEX_LINK_REPORT="$plants/link-option/links.tsv" >"$plants/link-option/log" 2>&1 || true
if [[ ! -f $plants/link-option/links.tsv ]]; then
  cat "$plants/link-option/log" >&2
  echo "mac-plant: the link report of the planted link option was not written (above)" >&2
  exit 1
fi
{ cat "$out/links.tsv"; grep -v '^triplet' "$plants/link-option/links.tsv"; } >"$plants/links-option.tsv"
manifest_fails() {
  expect_fail "$1" "$2" python3 scripts/mac/manifest_check.py --report "${4:-$out/links.tsv}" --manifest "$3"
}
manifest_fails "a manifest without libsodium" "from the vcpkg port libsodium, which vcpkg.json does not name" \
  "$plants/no-sodium/vcpkg.json"
manifest_fails "a manifest without pkgconf" "vcpkg.json does not name the host tool pkgconf" \
  "$plants/no-pkgconf/vcpkg.json"
manifest_fails "a port excluded on osx" "the port openssl is limited to the platform \"!osx\"" \
  "$plants/openssl-not-on-osx/vcpkg.json"
manifest_fails "a library linked that no port gives" "kolvex_core links ZLIB::ZLIB, which comes from no vcpkg port" \
  vcpkg.json "$plants/links-zlib.tsv"
manifest_fails "a library given as a link option" "kolvex_app gives the link option -L/opt/homebrew/lib" \
  vcpkg.json "$plants/links-option.tsv"
manifest_fails "a library given as a link option" "kolvex_app gives the link option -lcurl" \
  vcpkg.json "$plants/links-option.tsv"
manifest_fails "a triplet for macOS 14" "VCPKG_OSX_DEPLOYMENT_TARGET is 14.0, not 13.0" "$plants/macos-14/vcpkg.json"
manifest_fails "triplet flags that raise the minimum macOS" "VCPKG_CXX_FLAGS adds -mmacosx-version-min=14.0" \
  "$plants/flags-14/vcpkg.json"
# The description as Qt before 6.8.4 makes it (its Qt6::Gui links AGL), and
# with a Qt found elsewhere.
mkdir -p "$plants/agl" "$plants/other-qt"
sed -E '/^build [^:]*Kolvex: [A-Z]+_EXECUTABLE_LINKER/,/^$/s/^(  LINK_LIBRARIES = .*)$/\1 -framework OpenGL -framework AGL/' \
  "$out/tree/build.ninja" >"$plants/agl/build.ninja"
cp "$out/tree/CMakeCache.txt" "$plants/agl/"
cp "$out/tree/build.ninja" "$plants/other-qt/"
sed "s|^Qt6Gui_DIR:PATH=.*|Qt6Gui_DIR:PATH=/usr/lib/x86_64-linux-gnu/cmake/Qt6Gui|" "$out/tree/CMakeCache.txt" \
  >"$plants/other-qt/CMakeCache.txt"
expect_fail "a program that links AGL" "Kolvex links the framework AGL: the macOS 26 SDK has no AGL" \
  python3 scripts/mac/description_check.py --tree "$plants/agl" --qt-dir "$qt_dir"
expect_fail "a Qt module from another Qt" "Qt6Gui is from /usr/lib/x86_64-linux-gnu/cmake/Qt6Gui, not from the Qt of" \
  python3 scripts/mac/description_check.py --tree "$plants/other-qt" --qt-dir "$qt_dir"
