#!/usr/bin/env bash
# Builds whisper.cpp's own command-line example from the same source tree
# and with the same CPU flags as the libraries scripts/setup installs, for
# the recognition benchmark's peer. Prints the path of the binary.
set -euo pipefail
cache=${KOLVEX_CACHE:-$HOME/.cache/kolvex}
src=$cache/src/whisper.cpp-0.3.1
out=$cache/build-whisper-cli
if [[ ! -x $out/bin/whisper-cli ]]; then
  [[ -d $src ]] || { echo "run scripts/setup first" >&2; exit 1; }
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_SERVER=OFF -DWHISPER_SDL2=OFF \
    -DWHISPER_ALL_WARNINGS=OFF -DGGML_CCACHE=OFF -DGGML_BLAS=OFF -DGGML_METAL=OFF \
    -DGGML_NATIVE=OFF -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON -DGGML_BMI2=OFF \
    -DGGML_OPENMP=OFF >/dev/null 2>&1
  cmake --build "$out" --target whisper-cli -j "${KOLVEX_JOBS:-$(nproc)}" >/dev/null
fi
echo "$out/bin/whisper-cli"
