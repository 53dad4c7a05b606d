#!/usr/bin/env bash
# Configures and generates the build description as a Mac would (the APPLE
# branches: Objective-C++, the frameworks, the app bundle with its
# Info.plist and icon) with zig's clang as a cross compiler. Nothing is
# built: a mistake in the description fails here, before anyone's Mac.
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
if ! cmake -S . -B "$out/tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/mac/macos-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >"$out/log" 2>&1; then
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
echo "mac-configure: the Mac build description configures and generates Kolvex.app"
