#!/usr/bin/env bash
# Duplicate search against jdupes, rmlint and fdupes on the same generated
# trees, side by side: same groups found, wall time and peak memory as ratios.
#   bench/duplicates/run.sh            (GIB=5.5 MANY=200000 RUNS=3 BUILD=build-bench)
# Needs root for the cold-cache runs (drop_caches); without it they say so.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
GIB=${GIB:-5.5}
MANY=${MANY:-200000}
RUNS=${RUNS:-3}
BUILD=${BUILD:-$src/build-bench}
WORK=${WORK:-/work/dupbench}

need=()
for p in jdupes rmlint fdupes time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if ((${#need[@]})); then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [[ -z ${BENCH_BIN:-} ]]; then
  cmake -S "$src" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" --target duplicates_bench >/dev/null
fi
bench=${BENCH_BIN:-$(find "$BUILD" -name duplicates_bench -type f -perm -u+x | head -1)}

want_kib=$(python3 -c "print(int(($GIB + 1) * 1024 * 1024))")
avail_kib=$(df -k --output=avail "$(dirname "$WORK")" | tail -1)
if ((avail_kib < want_kib)); then
  echo "not enough room: need ${want_kib} KiB, have ${avail_kib} KiB" >&2
  exit 1
fi
rm -rf "$WORK"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/full" "$WORK/many" "$WORK/out"

echo "== building the trees"
python3 bench/duplicates/make_tree.py full "$WORK/full" "$GIB"
python3 bench/duplicates/make_tree.py many "$WORK/many" "$MANY"
sync

can_drop=0
if echo 3 2>/dev/null >/proc/sys/vm/drop_caches; then can_drop=1; fi

dirs() { for f in Downloads Desktop Movies Documents Pictures; do echo "$1/Users/bench/$f"; done; }

# run <name> <tree> <groups out> <command...>: prints "<seconds> <max KiB>"
run() {
  local name=$1 tree=$2 groups=$3; shift 3
  /usr/bin/time -f '%e %M' -o "$WORK/out/time" "$@" >"$WORK/out/$name.stdout" 2>/dev/null || true
  tail -1 "$WORK/out/time"
}

tool_cmd() {  # tool_cmd <tool> <tree> <groups out>
  local tool=$1 tree=$2 out=$3
  mapfile -t d < <(dirs "$tree")
  case $tool in
    kolvex) echo "$bench" "$tree" /Users/bench "$out" ;;
    jdupes) echo jdupes -r -q "${d[@]}" ;;
    fdupes) echo fdupes -r -q "${d[@]}" ;;
    rmlint) echo rmlint -T df -o "fdupes:$out" "${d[@]}" ;;
    readonce) echo "$src/bench/duplicates/read_once.sh" "$tree/candidates.txt" ;;
  esac
}

same_groups() {  # same_groups <expected> <found>
  python3 - "$1" "$2" <<'PY'
import os, sys
def groups(p):
    out, cur = set(), []
    for line in open(p, errors="replace").read().split("\n") + [""]:
        line = line.strip()
        if line:
            cur.append(os.path.realpath(line))
        elif cur:
            out.add(frozenset(cur)); cur = []
    return out
want, got = groups(sys.argv[1]), groups(sys.argv[2])
print("same groups" if want == got else f"DIFFERENT: {len(want - got)} missing, {len(got - want)} extra")
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # measure <label> <tree> <cold 0/1> <tools...>
  local label=$1 tree=$2 cold=$3; shift 3
  declare -A secs rss
  for tool in "$@"; do
    local ts=() ms=()
    for ((i = 0; i < RUNS; i++)); do
      local out="$WORK/out/$label-$tool.groups"
      rm -f "$out"
      if ((cold)); then sync; echo 3 >/proc/sys/vm/drop_caches; fi
      # shellcheck disable=SC2046
      read -r s m < <(run "$label-$tool" "$tree" "$out" $(tool_cmd "$tool" "$tree" "$out"))
      [[ $tool == kolvex || $tool == rmlint ]] || cp "$WORK/out/$label-$tool.stdout" "$out"
      ts+=("$s"); ms+=("$m")
    done
    secs[$tool]=$(printf '%s\n' "${ts[@]}" | median)
    rss[$tool]=$(printf '%s\n' "${ms[@]}" | median)
    local check=""
    [[ $tool != readonce ]] && check=$(same_groups "$tree/expected.txt" "$WORK/out/$label-$tool.groups")
    printf '%-10s %-9s %8.2f s %8d KiB  %s\n' "$label" "$tool" "${secs[$tool]}" "${rss[$tool]}" "$check"
  done
  for tool in "$@"; do
    [[ $tool == kolvex ]] && continue
    python3 -c "print(f'  kolvex / $tool: time {${secs[kolvex]} / max(${secs[$tool]}, 0.001):.2f}x, peak memory {${rss[kolvex]} / max(${rss[$tool]}, 1):.2f}x')"
  done
}

echo "== warm cache (each tool run once to fill the cache first; median of $RUNS)"
tr '\n' '\0' <"$WORK/full/candidates.txt" | xargs -0 cat >/dev/null
find "$WORK/full" -type f -print0 | xargs -0 cat >/dev/null
measure warm "$WORK/full" 0 kolvex jdupes rmlint fdupes readonce

if ((can_drop)); then
  echo "== cold cache (page cache dropped before each run; median of $RUNS)"
  measure cold "$WORK/full" 1 kolvex jdupes rmlint readonce
else
  echo "== cold cache skipped: /proc/sys/vm/drop_caches is not writable here"
fi

echo "== $MANY files of distinct sizes (memory; median of $RUNS)"
measure many "$WORK/many" 0 kolvex jdupes rmlint
