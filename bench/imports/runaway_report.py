#!/usr/bin/env python3
"""Measures the runaway-import cases and writes bench/results/runaway-imports.md:

  bench/imports/runaway_report.py [build/dev/src/quillmere] [--out FILE]

Generates the files of runaway_objs.py into a temporary folder, imports each through
runaway_imports.py (a fresh program and data folder per case), cancels one import of the large
face shortly after it starts, and records the date, commit, cores and load beside the figures.
The goal of every case: its answer (the import or its sentence) within 10 s, at a peak under 1 GB.
"""
import datetime
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GOAL_S = 10.0
GOAL_MB = 1024.0


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True).stdout.strip()


def measure(*args):
    """The JSON lines of one run of runaway_imports.py with these arguments."""
    out = subprocess.run([sys.executable, os.path.join(HERE, "runaway_imports.py"), "--json", *args],
                         capture_output=True, text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def build_type(program):
    """CMAKE_BUILD_TYPE of the build tree that holds the program, if it is found."""
    folder = os.path.dirname(program)
    while folder != os.path.dirname(folder):
        cache = os.path.join(folder, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache) as f:
                for line in f:
                    if line.startswith("CMAKE_BUILD_TYPE:"):
                        return line.split("=", 1)[1].strip()
        folder = os.path.dirname(folder)
    return "unknown"


def main():
    args = sys.argv[1:]
    out = os.path.join(ROOT, "bench", "results", "runaway-imports.md")
    if "--out" in args:
        at = args.index("--out")
        out = args[at + 1]
        del args[at:at + 2]
    program = os.path.abspath(args[0] if args else os.path.join(ROOT, "build/dev/src/quillmere"))
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory() as folder:
        files = subprocess.run([sys.executable, os.path.join(HERE, "runaway_objs.py"), folder],
                               capture_output=True, text=True, check=True).stdout.split()
        rows = measure(program, *files)
        face = next(p for p in files if p.endswith("flat_face.obj"))
        cancels = measure("--cancel-after", "0.5", program, face)
    load_after = os.getloadavg()

    commit = git("rev-parse", "--short", "HEAD")
    # Documents, these results among them, do not change what is measured.
    if git("status", "--porcelain", "--untracked-files=no", "--", ".", ":!*.md"):
        commit += " (with uncommitted changes)"
    lines = [
        "# Runaway imports",
        "",
        "Written by `bench/imports/runaway_report.py`; do not edit by hand.",
        "",
        f"- Date: {datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}",
        f"- Commit: {commit}",
        f"- Program: `{os.path.relpath(program, ROOT)}`, build type {build_type(program)}",
        f"- Cores: {os.cpu_count()} (this process may use {len(os.sched_getaffinity(0))})",
        f"- Load average (1, 5, 15 min): before {' '.join(f'{x:.1f}' for x in load_before)}, "
        f"after {' '.join(f'{x:.1f}' for x in load_after)}",
        f"- Goal: each import answers within {GOAL_S:.0f} s, the program's peak resident memory under 1 GB.",
        "",
        "| File | Size | Inspect | Import | Answer | Peak | Goal met |",
        "|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        met = r["import_s"] <= GOAL_S and r["inspect_s"] <= GOAL_S and r["peak_mb"] < GOAL_MB
        answer = "imported" if r["imported"] == "ok" else r["imported"]
        lines.append(f"| `{r['file']}` | {r['bytes'] / 1e6:.1f} MB | {r['inspect_s']:.2f} s | {r['import_s']:.2f} s | "
                     f"{answer} | {r['peak_mb']:.0f} MB | {'yes' if met else 'no'} |")
    lines += ["", "Cancelling the import of `flat_face.obj` through `cancel_edit`, then ending the input:", ""]
    for c in cancels:
        lines.append(f"- cancelled {c['cancel_after_s']} s after it was sent: answered {c['answered_s']:.2f} s later "
                     f"(\"{c['answer']}\"), the program exited {c['exited_s']:.2f} s after the cancel.")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
