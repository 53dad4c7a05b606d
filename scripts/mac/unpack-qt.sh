#!/usr/bin/env bash
# Unpacks the Qt the Mac app builds with (Debian's packages of it: headers,
# CMake package files, tools) into a folder of the build, for the Mac step
# to configure and compile against. The packages' folder may be read-only,
# so nothing is written there; each package is checked against its
# SHA256SUMS first. Unpacked again only when the packages change.
#   unpack-qt.sh <packages folder> <output folder>
# Prints the prefix (the unpacked /usr) on its last line.
set -euo pipefail
packages=$(realpath -m "${1:?packages folder}")
out=$(realpath -m "${2:?output folder}")
sums=$packages/SHA256SUMS
if [[ ! -f $sums ]]; then
  echo "mac-qt: $sums is missing: the Mac step needs the Qt packages there (KOLVEX_MAC_QT names another folder)" >&2
  exit 1
fi
stamp=$out/unpacked-$(sha256sum "$sums" | cut -c1-16)
if [[ ! -e $stamp ]]; then
  if ! (cd "$packages" && sha256sum --check --quiet --strict SHA256SUMS) >&2; then
    echo "mac-qt: a package in $packages does not match its SHA256SUMS (above)" >&2
    exit 1
  fi
  rm -rf "$out"
  mkdir -p "$out/root.new"
  while read -r _ deb; do
    dpkg -x "$packages/$deb" "$out/root.new"
  done <"$sums"
  # Qt's CMake files insist that the libraries, tools and include folders
  # they name exist; some are in Debian's run-time packages or its qmake
  # (linux-g++'s qplatformdefs.h, which Kolvex does not include), which a
  # configure step that links nothing does not need. Empty files and folders
  # stand in for the missing ones.
  python3 - "$out/root.new" <<'PY'
import pathlib, re, sys
root = pathlib.Path(sys.argv[1])
made = 0
for targets in root.glob("usr/lib/*/cmake/*/*Targets-*.cmake"):
    for rel in re.findall(r'_cmake_import_check_files_for_\S+ "\$\{_IMPORT_PREFIX\}/([^"]+)"', targets.read_text()):
        path = root / "usr" / rel
        if not path.exists() and not path.is_symlink():
            path.parent.mkdir(parents=True, exist_ok=True)
            path.touch()
            made += 1
for targets in root.glob("usr/lib/*/cmake/*/*Targets.cmake"):
    for line in re.findall(r'INTERFACE_INCLUDE_DIRECTORIES "([^"]*)"', targets.read_text()):
        for rel in re.findall(r'\$\{_IMPORT_PREFIX\}/([^;$<>]+)', line):
            path = root / "usr" / rel
            if not path.exists():
                path.mkdir(parents=True)
if made == 0:
    sys.exit("mac-qt: found no file named by Qt's CMake targets: the packages are not what this script knows")
PY
  mv "$out/root.new" "$out/root"
  touch "$stamp"
fi
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$out/root/usr/lib/x86_64-linux-gnu/cmake/Qt6/Qt6ConfigVersionImpl.cmake")
echo "mac-qt: Qt ${version:-of unknown version} from $packages, unpacked into $out/root" >&2
echo "$out/root/usr"
