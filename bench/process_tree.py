"""The memory of a program's whole process tree (the engine's helpers and
the private display included), read from /proc. Shared by the benchmarks."""
import os


def tree(pid):
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return [pid] + [p for c in children for p in tree(c)]


def pss_mb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("Pss:")) / 1024
    except (OSError, StopIteration):
        return 0.0


def tree_pss_mb(root):
    return sum(pss_mb(p) for p in tree(root))
