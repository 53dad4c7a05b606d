#!/usr/bin/env python3
"""Start each program RUNS times, in turn, and time it to its marker line;
sample the memory of its whole process tree (the web engine runs in separate
processes) from its first answer on. Called by run.sh, which sets up the
display."""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import threading
import time

p = argparse.ArgumentParser()
p.add_argument("--kolvex", required=True)
p.add_argument("--minimal", required=True)
p.add_argument("--sim", required=True)
p.add_argument("--work", required=True)
p.add_argument("--runs", type=int, default=5)
p.add_argument("--timeout", type=float, default=180)
a = p.parse_args()


def tree(root):
    """The pids of `root` and all its descendants."""
    children = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(d))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def field_kib(path, name):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory(root):
    """(processes, summed RSS KiB, summed PSS KiB) of the tree below `root`.
    RSS counts pages shared between the processes once per process; PSS
    shares them out, so its sum is what the tree really holds."""
    pids = tree(root)[1:]  # not /usr/bin/time itself
    rss = sum(field_kib(f"/proc/{pid}/status", "VmRSS") for pid in pids)
    pss = sum(field_kib(f"/proc/{pid}/smaps_rollup", "Pss") for pid in pids)
    return len(pids), rss, pss


def run_once(name, i):
    run_dir = os.path.join(a.work, f"{name}-{i}")
    tmp = os.path.join(run_dir, "tmp")
    os.makedirs(tmp, mode=0o700)
    env = dict(os.environ, HOME=os.path.join(run_dir, "home"), TMPDIR=tmp, XDG_RUNTIME_DIR=tmp)
    os.makedirs(env["HOME"])
    if name == "kolvex":
        root = os.path.join(run_dir, "root")
        shutil.copytree(a.sim, root, symlinks=True)
        prog = [a.kolvex, "--root", root, "--self-check", os.path.join(run_dir, "window.png")]
        marker = "self-check answer:"
        first = "self-check: first command answered"
        drawn = marker  # the page was drawn well before the check's answer
    else:
        prog = [a.minimal]
        marker = "loaded"
        first = marker
        # Its memory is read once its page has been drawn: at "loaded" the
        # window has not yet been composited.
        drawn = "painted"
    timefile = os.path.join(run_dir, "time.txt")
    log = open(os.path.join(run_dir, "stderr.txt"), "w")
    t0 = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-v", "-o", timefile] + prog, stdout=subprocess.PIPE,
                            stderr=log, env=env, text=True, start_new_session=True)
    seen = threading.Event()
    got = {}

    def read():
        for line in proc.stdout:
            if first in line and "first" not in got:
                got["first"] = time.monotonic() - t0
            if marker in line and "at" not in got:
                got["at"] = time.monotonic() - t0
                got["line"] = line.strip()
            if drawn in line and "drawn" not in got:
                got["drawn"] = True
                seen.set()
        seen.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    peak_rss = peak_pss = 0
    after = None
    while proc.poll() is None:
        if time.monotonic() - t0 > a.timeout:
            os.killpg(proc.pid, signal.SIGKILL)
            break
        # Reading a tree's memory while it starts slows the start itself
        # (by a tenth for the desktop program, whose start maps more): the
        # start is left alone until its first answer.
        # The reader may see both lines between two checks here: the sample
        # decides, so "drawn" is only acted on with a sample in hand.
        sample = memory(proc.pid) if "first" in got else None
        if sample:
            peak_rss, peak_pss = max(peak_rss, sample[1]), max(peak_pss, sample[2])
        if sample and "drawn" in got:
            # The memory after start is the largest of the samples in the
            # half second after the marker: a window just drawn is still
            # settling, by up to 10 MiB, for a tenth of a second or so.
            got.setdefault("drawn_at", time.monotonic())
            if time.monotonic() - got["drawn_at"] <= 0.5:
                after = max(after or (0, 0, 0), sample, key=lambda m: m[2])
        seen.wait(0.1)
        if "drawn" in got:
            seen.clear()
    proc.wait()
    reader.join(5)
    try:  # nothing of the tree may outlive its run
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    maxrss = field_kib_from_time(timefile)
    ok = "at" in got and proc.returncode == 0
    line = got.get("line", "")
    if name == "kolvex" and '"ok":true' not in line:
        ok = False
    return dict(ok=ok, at=got.get("at"), first=got.get("first"), after=after, peak_rss=peak_rss, peak_pss=peak_pss, maxrss=maxrss,
                rc=proc.returncode, line=line[:120], dir=run_dir, stages=stages(os.path.join(run_dir, "stderr.txt")))


def stages(path):
    """The self-check's "self-check: <stage> at <n> ms" lines, in order."""
    out = []
    try:
        with open(path) as f:
            for line in f:
                m = re.match(r"self-check: (.+) at (\d+) ms$", line.strip())
                if m:
                    out.append((m.group(1), int(m.group(2))))
    except OSError:
        pass
    return out


def field_kib_from_time(path):
    try:
        with open(path) as f:
            for line in f:
                if "Maximum resident set size" in line:
                    return int(line.split()[-1])
    except OSError:
        pass
    return 0


names = ["kolvex", "minimal"]
results = {n: [] for n in names}
# One unmeasured start each fills the page cache, so every measured start
# reads its libraries from memory.
for name in names:
    r = run_once(name, "warm")
    print(f"warm-up {name}: {'ok' if r['ok'] else 'FAILED rc=%s (%s)' % (r['rc'], r['dir'])}", flush=True)
for i in range(a.runs):
    order = names if i % 2 == 0 else names[::-1]
    for name in order:
        r = run_once(name, i)
        results[name].append(r)
        after = r["after"] or (0, 0, 0)
        at = f"{r['at']:.3f} s" if r["at"] is not None else "no marker"
        first = f"{r['first']:.3f} s" if r["first"] is not None else "no marker"
        print(f"run {i} {name:8} {first:>10} {at:>10}  after start: {after[0]:2d} processes, RSS {after[1] // 1024:5d} MiB, "
              f"PSS {after[2] // 1024:5d} MiB;  peak PSS {r['peak_pss'] // 1024:5d} MiB;  "
              f"time -v max RSS {r['maxrss'] // 1024:5d} MiB  {'ok' if r['ok'] else 'FAILED rc=%s %s' % (r['rc'], r['dir'])}",
              flush=True)

med = {}
for name in names:
    good = [r for r in results[name] if r["ok"] and r["after"]]
    if not good:
        print(f"{name}: no successful run")
        continue
    med[name] = dict(
        runs=len(good),
        at=statistics.median(r["at"] for r in good),
        first=statistics.median([r["first"] for r in good if r["first"] is not None] or [0]),
        rss=statistics.median(r["after"][1] for r in good),
        pss=statistics.median(r["after"][2] for r in good),
        peak_pss=statistics.median(r["peak_pss"] for r in good),
        maxrss=statistics.median(r["maxrss"] for r in good),
        procs=statistics.median(r["after"][0] for r in good),
    )

print()
print("medians                     kolvex    minimal view   ratio")
if len(med) == 2:
    k, m = med["kolvex"], med["minimal"]
    rows = [
        ("start to first answer (s)", k["first"], m["first"], "{:.3f}"),
        ("start to check answer (s)", k["at"], m["at"], "{:.3f}"),
        ("tree RSS after start (MiB)", k["rss"] / 1024, m["rss"] / 1024, "{:.0f}"),
        ("tree PSS after start (MiB)", k["pss"] / 1024, m["pss"] / 1024, "{:.0f}"),
        ("tree PSS peak after (MiB)", k["peak_pss"] / 1024, m["peak_pss"] / 1024, "{:.0f}"),
        ("largest process RSS (MiB)", k["maxrss"] / 1024, m["maxrss"] / 1024, "{:.0f}"),
        ("processes after start", k["procs"], m["procs"], "{:.0f}"),
    ]
    for label, kv, mv, fmt in rows:
        print(f"{label:27} {fmt.format(kv):>7}  {fmt.format(mv):>13}   {kv / mv if mv else 0:.2f}x")
    print(f"(successful runs: kolvex {k['runs']}, minimal view {m['runs']} of {a.runs})")

# Where the desktop program's start goes: the median time at which each stage
# of its self-check was reached, counted from its own start.
names_seen = [n for n, _ in next((r["stages"] for r in results["kolvex"] if r["stages"]), [])]
if names_seen:
    print()
    print("kolvex stages (median ms from its start)")
    for n in names_seen:
        at = [dict(r["stages"])[n] for r in results["kolvex"] if r["ok"] and n in dict(r["stages"])]
        if at:
            print(f"  {n:28} {statistics.median(at):7.0f}")
