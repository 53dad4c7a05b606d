#!/usr/bin/env bash
# Proves bundle_check.py on small apps of real Mach-O files linked here by
# the Mac compiler (zig's clang and linker for x86_64-apple-macos): one it
# must pass, and one per fault it must name.
#   bundle-check-test.sh <output folder> <zig>
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(realpath -m "${1:?output folder}")
zig=${2:?zig}
export ZIG_GLOBAL_CACHE_DIR=$out/zig-cache ZIG_LOCAL_CACHE_DIR=$out/zig-cache
source scripts/mac/expect-fail.sh
# Proved once for each version of the check and of this script.
proved=$out/proved-$(cat scripts/mac/bundle_check.py scripts/mac/expect-fail.sh "$0" | sha1sum | cut -c1-12)
if [[ -e $proved ]]; then
  echo "mac-bundle: the bundle check is unchanged since it was proved"
  exit 0
fi
rm -f "$out"/proved-*
bin=$out/bin
mkdir -p "$bin"
cc() { "$zig" cc "$@"; }
# Made once; the programs only ever change with this script.
stamp=$bin/made-by-$(sha1sum "$0" | cut -c1-12)
if [[ ! -e $stamp ]]; then
  find "$bin" -mindepth 1 -delete
  printf 'int kolvex_part(void) { return 0; }\n' >"$bin/part.c"
  printf 'int kolvex_part(void);\nint main(void) { return kolvex_part(); }\n' >"$bin/main.c"
  printf 'int main(void) { return 0; }\n' >"$bin/plain.c"
  # The app's own library, found through the program's run path as macdeployqt sets it.
  cc -target x86_64-macos.13.0 -shared "$bin/part.c" -Wl,-install_name,@rpath/libpart.dylib -o "$bin/libpart.dylib"
  cc -target x86_64-macos.13.0 "$bin/main.c" "$bin/libpart.dylib" -Wl,-rpath,@executable_path/../Frameworks \
    -o "$bin/main-13"
  # A universal helper (Intel and Apple silicon), as Qt's installer ships its files.
  cc -target x86_64-macos.13.0 "$bin/plain.c" -o "$bin/plain-13"
  cc -target aarch64-macos.13.0 "$bin/plain.c" -o "$bin/plain-arm64"
  llvm-lipo-14 -create "$bin/plain-13" "$bin/plain-arm64" -output "$bin/plain-universal"
  # The faults: built for macOS 14, a library from Homebrew's folders, Apple silicon only.
  # (zig's libSystem for macOS 14 lacks the lazy binder a program loading a library needs: a plain one.)
  cc -target x86_64-macos.14.0 "$bin/plain.c" -o "$bin/plain-14"
  # The app's library through an absolute run path: where the app is built
  # (here, where the test app below is), and nowhere once it is copied.
  cc -target x86_64-macos.13.0 "$bin/main.c" "$bin/libpart.dylib" \
    -Wl,-rpath,"$out/absolute-rpath/Kolvex.app/Contents/Frameworks" -o "$bin/main-absolute-rpath"
  # For macOS 13.0.1, which zig's clang rounds to 13.0: the minos written by hand.
  python3 - "$bin/plain-13" "$bin/plain-13.0.1" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
offset, found = 32, False  # after the 64-bit Mach-O header
for _ in range(struct.unpack_from("<I", data, 16)[0]):
    cmd, size = struct.unpack_from("<II", data, offset)
    if cmd == 0x32:  # LC_BUILD_VERSION: platform, minos (xxxx.yy.zz), sdk, ...
        struct.pack_into("<I", data, offset + 12, (13 << 16) | 1)
        found = True
    offset += size
if not found:
    sys.exit("bundle-check-test: plain-13 has no LC_BUILD_VERSION")
open(sys.argv[2], "wb").write(data)
PY
  chmod +x "$bin/plain-13.0.1"
  for prefix in /usr/local /opt/homebrew; do
    name=$(basename "$prefix")
    cc -target x86_64-macos.13.0 -shared "$bin/part.c" -Wl,-install_name,"$prefix/lib/libpart.dylib" \
      -o "$bin/libpart-$name.dylib"
    cc -target x86_64-macos.13.0 "$bin/main.c" "$bin/libpart-$name.dylib" -o "$bin/main-$name"
  done
  touch "$stamp"
fi

# app <name> <program> [<helper>]: Kolvex.app with the program and the app's library.
app() {
  local dir=$out/$1/Kolvex.app
  rm -rf "$out/$1"
  mkdir -p "$dir/Contents/MacOS" "$dir/Contents/Frameworks" "$dir/Contents/Helpers" "$dir/Contents/Resources"
  cp "$bin/$2" "$dir/Contents/MacOS/Kolvex"
  cp "$bin/libpart.dylib" "$dir/Contents/Frameworks/"
  cp "$bin/${3:-plain-universal}" "$dir/Contents/Helpers/helper"
  echo "$dir"
}
good=$(app good main-13)
# A Java class file begins with the bytes of a universal Mach-O file: not a program of the app's.
printf '\xca\xfe\xba\xbe\x00\x00\x00\x34\x00\x10' >"$good/Contents/Resources/Part.class"
python3 scripts/mac/bundle_check.py --tool llvm-objdump-14 "$good"
expect_fail "a program built for macOS 14" "Kolvex.app/Contents/MacOS/Kolvex: needs macOS 14.0, later than 13.0" \
  python3 scripts/mac/bundle_check.py --tool llvm-objdump-14 "$(app macos-14 plain-14)"
expect_fail "a library loaded from /usr/local" \
  "Kolvex.app/Contents/MacOS/Kolvex: loads /usr/local/lib/libpart.dylib, which is neither in the app nor part of macOS" \
  python3 scripts/mac/bundle_check.py --tool llvm-objdump-14 "$(app usr-local main-local)"
expect_fail "a library loaded from /opt/homebrew" \
  "Kolvex.app/Contents/MacOS/Kolvex: loads /opt/homebrew/lib/libpart.dylib, which is neither in the app nor part of macOS" \
  python3 scripts/mac/bundle_check.py --tool llvm-objdump-14 "$(app opt-homebrew main-homebrew)"
expect_fail "a helper for Apple silicon only" "Kolvex.app/Contents/Helpers/helper: is for arm64, not x86_64" \
  python3 scripts/mac/bundle_check.py --tool llvm-objdump-14 "$(app arm64 main-13 plain-arm64)"
expect_fail "a program for macOS 13.0.1" "Kolvex.app/Contents/MacOS/Kolvex: needs macOS 13.0.1, later than 13.0" \
  python3 scripts/mac/bundle_check.py --tool llvm-objdump-14 "$(app macos-13.0.1 plain-13.0.1)"
expect_fail "a library reached through an absolute run path" \
  "Kolvex.app/Contents/MacOS/Kolvex: has the absolute run path $out/absolute-rpath/Kolvex.app/Contents/Frameworks" \
  python3 scripts/mac/bundle_check.py --tool llvm-objdump-14 "$(app absolute-rpath main-absolute-rpath)"
missing=$(app missing main-13)
rm "$missing/Contents/Frameworks/libpart.dylib"
expect_fail "a library the app does not hold" "loads @rpath/libpart.dylib, which is not in the app" \
  python3 scripts/mac/bundle_check.py --tool llvm-objdump-14 "$missing"
touch "$proved"
