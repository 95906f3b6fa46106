"""Runs a benchmark's process on its own and measures it: wall time, peak resident set and CPU
time.

The peak is read by GNU time, a small process that forks the program: a program forked from
the Python script itself starts with the script's resident pages counted in its maximum
resident set (the kernel carries the parent's resident set through the fork and the exec), so
`wait4` here would report at least what the script holds, however little the program uses.
"""
import os
import subprocess
import tempfile
import time

GNU_TIME = "/usr/bin/time"


class Run:
    def __init__(self, out, err, seconds, peak_mb, cpu_seconds, code):
        self.out = out
        self.err = err
        self.seconds = seconds
        self.peak_mb = peak_mb
        self.cpu_seconds = cpu_seconds
        self.code = code

    @property
    def cores(self):
        """The cores kept busy on average: CPU time over wall time."""
        return self.cpu_seconds / self.seconds if self.seconds > 0 else 0.0


def run(argv, env=None):
    if not os.access(GNU_TIME, os.X_OK):
        raise SystemExit(f"{GNU_TIME} (GNU time) is needed to measure peak memory")
    with tempfile.NamedTemporaryFile(mode="r", prefix="peak-", suffix=".txt") as report:
        start = time.monotonic()
        done = subprocess.run([GNU_TIME, "-q", "-f", "%M %U %S", "-o", report.name] + list(argv),
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seconds = time.monotonic() - start
        fields = report.read().split()
    peak_kb, user, system = (float(f) for f in fields[-3:]) if len(fields) >= 3 else (0, 0, 0)
    return Run(done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace"),
               seconds, peak_kb / 1024.0, user + system, done.returncode)


def provenance(load_before, load_after):
    """When, at which commit, on how many cores and under what load a table was measured."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    commit = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    # The results the scripts write are not the code they measure.
    dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no",
                            "--", ".", ":!bench/results"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.strip()
    return (f"run {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} at commit "
            f"{commit.strip() or 'unknown'}{' with changes' if dirty else ''} on "
            f"{os.cpu_count()} cores; load before {load_before[0]:.1f} {load_before[1]:.1f} "
            f"{load_before[2]:.1f}, after {load_after[0]:.1f} {load_after[1]:.1f} "
            f"{load_after[2]:.1f}")


VALGRIND = "/usr/bin/valgrind"


def heap_peak(argv, env=None):
    """The most the program's live heap allocations came to at once, with the allocator's own
    bookkeeping for them, in bytes (valgrind's massif); none without valgrind.

    The resident peak also counts what the allocator keeps back for reuse in each thread's arena
    and the worker threads' stacks: a fixed cost of the process, not of the design, which
    dominates the peak of a small result."""
    if not os.access(VALGRIND, os.X_OK):
        return None
    with tempfile.NamedTemporaryFile(mode="r", prefix="massif-", suffix=".out") as out:
        done = subprocess.run([VALGRIND, "--tool=massif", f"--massif-out-file={out.name}"]
                              + list(argv), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise SystemExit(f"massif: {' '.join(argv)} failed:\n{done.stderr.decode()}")
        best = 0
        heap = 0
        for line in out:
            if line.startswith("mem_heap_B="):
                heap = int(line.split("=", 1)[1])
            elif line.startswith("mem_heap_extra_B="):
                best = max(best, heap + int(line.split("=", 1)[1]))
        return best
