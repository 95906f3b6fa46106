#!/usr/bin/env python3
"""Imports each file named on the command line into a new design through the program's
--ipc-stdio host and prints how long inspecting and importing took, the answer (the design's
triangle count or the sentence) and the program's peak memory.

  bench/imports/runaway_imports.py [--cancel-after S] [--json] build/dev/src/quillmere FILE...

Each file runs in a fresh data folder of its own. With --cancel-after, the import is cancelled
(`cancel_edit`) S seconds after it was sent and the input then ends: the line shows how long the
import's answer and the program's exit took after the cancel.
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import time


def run(program, path, cancel_after=None, as_json=False):
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, QUILLMERE_DATA_DIR=data)
        child = subprocess.Popen([program, "--ipc-stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=env, text=True)
        ids = iter(range(1, 100))

        def ask(cmd, args):
            n = next(ids)
            child.stdin.write(json.dumps({"id": n, "cmd": cmd, "args": args}) + "\n")
            child.stdin.flush()
            start = time.monotonic()
            while True:
                line = child.stdout.readline()
                if not line:
                    return None, time.monotonic() - start
                answer = json.loads(line)
                if answer.get("id") == n:
                    return answer, time.monotonic() - start

        created, _ = ask("create_project", {})
        design = created["ok"]
        if cancel_after is not None:
            child.stdin.write(json.dumps({"id": 50, "cmd": "import_model",
                                          "args": {"id": design["id"], "epoch": design["epoch"], "path": path}}) + "\n")
            child.stdin.flush()
            time.sleep(cancel_after)
            start = time.monotonic()
            child.stdin.write(json.dumps({"id": 51, "cmd": "cancel_edit", "args": {"id": design["id"]}}) + "\n")
            child.stdin.close()
            answer = None
            for line in child.stdout:
                reply = json.loads(line)
                if reply.get("id") == 50:
                    answer = reply
                    answered = time.monotonic() - start
            child.wait(timeout=300)
            ended = time.monotonic() - start
            if as_json:
                print(json.dumps({"file": os.path.basename(path), "cancel_after_s": cancel_after,
                                  "answered_s": answered, "answer": answer.get("err", "ok"), "exited_s": ended}),
                      flush=True)
                return
            print(f"{os.path.basename(path)}: cancelled after {cancel_after} s, answered {answered:.2f} s later "
                  f"({answer.get('err', 'ok')}), exited {ended:.2f} s after the cancel")
            return
        inspected, inspect_s = ask("inspect_import", {"path": path})
        imported, import_s = ask("import_model", {"id": design["id"], "epoch": design["epoch"], "path": path})
        child.stdin.close()
        child.wait(timeout=120)
        peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024

        def said(answer):
            if answer is None:
                return "no answer"
            if "err" in answer:
                return answer["err"]
            return "ok"

        if as_json:
            print(json.dumps({"file": os.path.basename(path), "bytes": os.path.getsize(path),
                              "inspect_s": inspect_s, "inspected": said(inspected),
                              "import_s": import_s, "imported": said(imported), "peak_mb": peak_mb}), flush=True)
            return
        print(f"{os.path.basename(path)}: inspect {inspect_s:.2f} s ({said(inspected)}), "
              f"import {import_s:.2f} s ({said(imported)}), peak so far {peak_mb:.0f} MB")


def main():
    args = sys.argv[1:]
    cancel_after = None
    as_json = False
    while args and args[0].startswith("--"):
        if args[0] == "--cancel-after":
            cancel_after = float(args[1])
            args = args[2:]
        elif args[0] == "--json":
            as_json = True
            args = args[1:]
        else:
            sys.exit(f"unknown option {args[0]}")
    program = args[0]
    for path in args[1:]:
        # Each case in a child process of its own, so the peak is that case's.
        if os.fork() == 0:
            run(program, os.path.abspath(path), cancel_after, as_json)
            os._exit(0)
        os.wait()


if __name__ == "__main__":
    main()
