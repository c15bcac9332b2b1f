#!/usr/bin/env python3
"""Judges many seeds side by side and prints the table of classes by file system, mode and damage, then every
seed that broke a property with the command that reproduces it.

    soak.py --seeds N [--first S] [--jobs J] [--harness PATH] [--known FILE] [--work DIR]
    soak.py --list SEED... [--jobs J] ...      (the seeds named, the fixed ones of a group for instance)

Exit 0 when no seed failed beyond the known-faults list.
"""
import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import judge  # noqa: E402


def one(seed, harness, work):
    cmd = [sys.executable, os.path.join(HERE, "judge.py"), str(seed), "--json", "--harness", harness,
           "--work", work]
    try:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1800)
        shutil.rmtree(work, ignore_errors=True)  # the reproduce command makes a failing seed's image again
        line = r.stdout.decode(errors="replace").strip().splitlines()
        if line:
            return json.loads(line[-1])
        return {"seed": seed, "failures": [["judge", "judge-error", r.stderr.decode(errors="replace")[-300:]]]}
    except subprocess.TimeoutExpired:
        return {"seed": seed, "failures": [["judge", "judge-timeout", ""]]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", type=int, default=100)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--list", type=int, nargs="+", default=None, help="these seeds instead of --seeds/--first")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--harness", default=os.path.join(HERE, "..", "..", "build", "tests", "salvix-e2e"))
    ap.add_argument("--known", default=os.path.join(HERE, "known_faults.txt"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--results", default=None, help="a file to write every seed's result into, one JSON a line")
    ap.add_argument("--from-results", default=None, help="print the report of the results written by an earlier run")
    a = ap.parse_args()
    known = judge.load_known(a.known)
    if a.from_results:
        with open(a.from_results) as f:
            sys.exit(report([json.loads(line) for line in f if line.strip()], known))
    harness = os.path.abspath(a.harness)
    work = a.work or tempfile.mkdtemp(prefix="salvix-soak-")
    seeds = a.list or list(range(a.first, a.first + a.seeds))
    results = []
    out = open(a.results, "w") if a.results else None
    with ThreadPoolExecutor(max_workers=a.jobs) as pool:
        for r in pool.map(lambda s: one(s, harness, os.path.join(work, "seed-%d" % s)), seeds):
            results.append(r)
            if out:
                out.write(json.dumps(r, ensure_ascii=False) + "\n")
                out.flush()
            mark = "FAIL" if judge.unexpected(r, known) else "skip" if "skip" in r else "ok"
            print("%-4s %s" % (mark, judge.describe(r) if "fs" in r else "seed %d" % r["seed"]), flush=True)
    sys.exit(report(results, known))


def report(results, known):
    """Prints the table of classes and the failing seeds; 1 when any seed failed beyond the known faults."""

    table = collections.defaultdict(collections.Counter)
    for r in results:
        for mode, m in r.get("modes", {}).items():
            story = "".join("+" + k for k in ("two-volumes", "over-older") if k in (r.get("layout") or ""))
            key = (r.get("fs"), mode, r.get("damage") + ("+reformat" if r.get("reformat") else "") + story)
            table[key].update(m["classes"])
            table[key]["seeds"] += 1
    cols = ["seeds"] + judge.CLASSES
    print()
    print("%-7s %-8s %-36s " % ("fs", "mode", "damage") + " ".join("%11s" % c for c in cols))
    total = collections.Counter()
    for key in sorted(table):
        total.update(table[key])
        print("%-7s %-8s %-36s " % key + " ".join("%11d" % table[key][c] for c in cols))
    print("%-7s %-8s %-36s " % ("all", "", "") + " ".join("%11d" % total[c] for c in cols))

    failing = [r for r in results if judge.unexpected(r, known)]
    props = collections.Counter()
    print()
    print("%d seeds, %d skipped, %d failing" % (len(results), sum("skip" in r for r in results), len(failing)))
    for r in failing:
        for prop in {f[1] for f in judge.unexpected(r, known)}:
            props[prop] += 1
        print(judge.describe(r))
        for f in judge.unexpected(r, known)[:6]:
            print("    %s %s: %s" % (f[0], f[1], (f[2] if len(f) > 2 else "")[:160]))
        print("    reproduce: python3 tests/differential/judge.py %d --keep --work /tmp/diff" % r["seed"])
    if props:
        print()
        print("failing seeds by property: " + ", ".join("%s %d" % kv for kv in props.most_common()))
    return 1 if failing else 0


if __name__ == "__main__":
    main()
