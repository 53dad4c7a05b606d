#!/usr/bin/env bash
# The Mac build packs the page with pack_assets.mjs; it must write, byte for
# byte, the table pack_assets.cpp writes from the same folder.
#   same_table.sh <kolvex_pack_assets> <node> <scratch folder> <folder>...
set -euo pipefail
tool=$1 node=$2 scratch=$3
shift 3
here=$(dirname "$0")
mkdir -p "$scratch"
for dist in "$@"; do
  "$tool" "$dist" "$scratch/cpp.cpp"
  "$node" "$here/pack_assets.mjs" "$dist" "$scratch/node.cpp"
  if ! cmp "$scratch/cpp.cpp" "$scratch/node.cpp"; then
    echo "pack_assets.mjs writes another table than kolvex_pack_assets for $dist" >&2
    exit 1
  fi
  echo "the same table for $dist ($(wc -c <"$scratch/cpp.cpp") bytes)"
done
