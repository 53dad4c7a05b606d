#!/usr/bin/env python3
"""Builds a tree of real (not sparse) files with known duplicate groups.

  make_tree.py full <dir> <GiB>   groups of equal files plus look-alikes
  make_tree.py many <dir> <count> many files of distinct sizes (sparse: this
                                  tree measures memory, nothing reads it whole)

Writes <dir>/expected.txt (the groups, fdupes form) and <dir>/candidates.txt
(every file a search must read whole: the groups and the pairs that differ
only in the middle). Every group qualifies for the product's report (at least
1 MiB per file, at least 5 MiB freed, at most 20 files, at most 100 groups),
and every other file has unique content, so all tools must find the same.
"""
import os, random, sys

MiB = 1 << 20
FOLDERS = ["Downloads", "Desktop", "Movies", "Documents", "Pictures"]


def write_random(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 4 * MiB)
            f.write(rng.randbytes(n))
            left -= n


def copy(src, dst):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    with open(src, "rb") as a, open(dst, "wb") as b:
        while True:
            chunk = a.read(4 * MiB)
            if not chunk:
                break
            b.write(chunk)


def home(d):
    return os.path.join(d, "Users", "bench")


def place(d, rng, name):
    sub = rng.choice(["", "a", "b", "projects/2024", "old/stuff"])
    return os.path.join(home(d), rng.choice(FOLDERS), sub, name)


def full(d, gib):
    rng = random.Random(42)
    budget = int(gib * 1024 * MiB)
    used, groups, candidates, sizes = 0, [], [], set()

    def fresh_size(lo, hi):
        while True:
            s = rng.randrange(lo, hi)
            if s not in sizes:
                sizes.add(s)
                return s

    # Look-alikes: same size, same head and tail, a different middle.
    for i in range(12):
        size = fresh_size(20 * MiB, 40 * MiB)
        a, b = place(d, rng, f"mid{i}a.bin"), place(d, rng, f"mid{i}b.bin")
        write_random(a, size, rng)
        copy(a, b)
        with open(b, "r+b") as f:
            f.seek(size // 2)
            f.write(b"different middle")
        candidates += [a, b]
        used += 2 * size
    # Same size, different head: dropped before the whole-content stage.
    for i in range(12):
        size = fresh_size(10 * MiB, 30 * MiB)
        for tag in "ab":
            write_random(place(d, rng, f"head{i}{tag}.bin"), size, rng)
        used += 2 * size
    # Unique sizes and many small files.
    for i in range(3000):
        p = place(d, rng, f"small{i}.dat")
        write_random(p, rng.randrange(1, 64 * 1024), rng)
    for i in range(60):
        size = fresh_size(2 * MiB, 12 * MiB)
        write_random(place(d, rng, f"single{i}.dat"), size, rng)
        used += size
    # Groups until the budget is spent.
    i = 0
    while used < budget and len(groups) < 100:
        size = fresh_size(8 * MiB, 90 * MiB)
        n = rng.choice([2, 2, 3, 3, 4, 6])
        members = [place(d, rng, f"g{i}_{k}.bin") for k in range(n)]
        if len(set(members)) < n:
            continue
        write_random(members[0], size, rng)
        for m in members[1:]:
            copy(members[0], m)
        groups.append(members)
        candidates += members
        used += n * size
        i += 1
    with open(os.path.join(d, "expected.txt"), "w") as f:
        for g in groups:
            f.write("\n".join(g) + "\n\n")
    with open(os.path.join(d, "candidates.txt"), "w") as f:
        f.write("\n".join(candidates) + "\n")
    print(f"{len(groups)} groups, {used / (1 << 30):.2f} GiB in files of 1 MiB or more")


def many(d, count):
    for i in range(count):
        folder = os.path.join(home(d), FOLDERS[i % 5], f"f{i % 997}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"file{i}.bin"), "wb") as f:
            f.truncate(MiB + i)
    open(os.path.join(d, "expected.txt"), "w").close()
    open(os.path.join(d, "candidates.txt"), "w").close()
    print(f"{count} files of distinct sizes")


if __name__ == "__main__":
    mode, d, n = sys.argv[1], sys.argv[2], sys.argv[3]
    full(d, float(n)) if mode == "full" else many(d, int(n))
