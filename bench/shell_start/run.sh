#!/usr/bin/env bash
# Cold start of the desktop program to its first answered command, and the
# memory of its process tree just after, against the smallest Qt WebEngine
# program (minimal_view.cpp), side by side on the same machine and display.
#   bench/shell_start/run.sh            (RUNS=5 BUILD=build-shellbench)
# The desktop program runs its self-check on a fresh copy of sim/macos. Two
# times are taken: to the first command the page itself sends being answered
# ("self-check: first command answered"), and to the answer of a full check
# the self-check then asks for through the bridge ("self-check answer:").
# The minimal view's time, for both, is to "loaded" (page loaded and one
# question asked of it). Memory is read once each window shows its page: the
# largest sample in the half second after the check's answer for the desktop
# program (its self-check then rests for a second), after "painted" (two
# animation frames after "loaded") for the minimal view; the peak is the
# largest sample from the first answer on. Nothing is read before the first
# answer: reading a starting tree's memory slows the start being timed. Runs
# under xvfb-run when it works, else on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
RUNS=${RUNS:-5}
BUILD=${BUILD:-$src/build-shellbench}

if [[ -z ${KOLVEX_BIN:-} ]]; then
  cmake -S "$src" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --target kolvex minimal_view >/dev/null
fi
kolvex=${KOLVEX_BIN:-$BUILD/apps/desktop/native/shell/kolvex}
minimal=${MINIMAL_BIN:-$BUILD/bench/minimal_view}
for b in "$kolvex" "$minimal"; do
  [[ -x $b ]] || { echo "missing $b (Qt 6 WebEngine not found when building?)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kolvex-shell-start.XXXXXX)
trap 'rm -rf "$work"' EXIT
args=(--kolvex "$kolvex" --minimal "$minimal" --sim "$src/sim/macos" --work "$work" --runs "$RUNS")

echo "== $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); median of $RUNS starts each"
if command -v xvfb-run >/dev/null && xvfb-run -a true 2>/dev/null; then
  echo "== display: Xvfb (xvfb-run -a)"
  xvfb-run -a -s "-screen 0 1920x1080x24" python3 "$src/bench/shell_start/measure.py" "${args[@]}"
else
  echo "== display: QT_QPA_PLATFORM=offscreen (xvfb-run is not usable here)"
  QT_QPA_PLATFORM=offscreen python3 "$src/bench/shell_start/measure.py" "${args[@]}"
fi
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
