#!/usr/bin/env python3
"""The signature side of the differential check: real files made by real tools (ImageMagick, zip), laid into an
image at random sector offsets between zeros and noise, some of them cut by a later file written over their tail,
recovered by `salvix-e2e raw` and by PhotoRec, and judged the same way as the file-system side.

    sig.py SEED [SEED...] [--harness build/tests/salvix-e2e] [--keep] [--json]
    sig.py --soak N [--first S] [--jobs J]

Classes of each laid file: exact (a saved file is byte for byte the file), exact-told (the same, but told cut
or damaged: a false alarm), exact-prefix (the file followed by more bytes), told (saved short or damaged and
told so), WRONG-WHOLE (a saved file begins as the file at its offset but has other bytes, and nothing tells it),
cut-wrong (the same for a file that was cut by a later one: its bytes are gone from the image),
missing-photorec (not saved, while PhotoRec brings it back byte-exact), missing. The properties: no file whose
bytes all lie on the image is WRONG-WHOLE; no file saved byte-exact is told cut or damaged; none is missing
while PhotoRec has it; no run crashes, hangs or changes the image.
"""
import argparse
import collections
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402
import judge  # noqa: E402

KINDS = ["png", "jpg", "gif", "bmp", "tif", "zip"]

# The time the files' makers stamp them with (a zip's entries, an image's dates), fixed: a seed makes the same image
# whenever it runs.
STAMP = 1580608922  # 2020-02-02 02:02:02 UTC


def tool_env():
    return dict(os.environ, **gen.faketime_env("2020-02-02 02:02:02"))


def make_file(rng, kind, folder, n):
    """One real file of the kind, made by its tool; its bytes."""
    w, h = rng.randint(16, 400), rng.randint(16, 300)
    pattern = rng.choice(["plasma:fractal", "gradient:red-blue", "xc:white", "pattern:checkerboard"])
    path = os.path.join(folder, "f%d.%s" % (n, kind))
    if kind == "zip":
        parts = []
        for i in range(rng.randint(1, 3)):
            part = os.path.join(folder, "z%d_%d.bin" % (n, i))
            with open(part, "wb") as f:
                f.write(rng.randbytes(rng.randint(10, 200000)) if rng.random() < 0.5 else b"text line\n" * rng.randint(1, 20000))
            os.utime(part, (STAMP, STAMP))
            parts.append(part)
        subprocess.run(["zip", "-q", "-X", "-j", path] + parts, check=True, env=tool_env())
    else:
        extra = ["-quality", str(rng.randint(30, 95))] if kind == "jpg" else []
        subprocess.run(["convert", "-seed", str(rng.randint(1, 10**6)), "-size", "%dx%d" % (w, h), pattern] + extra
                       + [path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=tool_env())
    with open(path, "rb") as f:
        return f.read()


def generate(seed, work):
    rng = random.Random(seed)
    os.makedirs(work, exist_ok=True)
    made = os.path.join(work, "made")
    os.makedirs(made, exist_ok=True)
    sectors = rng.choice([8, 16, 24]) << 11
    image = bytearray(sectors * 512)
    for _ in range(rng.randint(0, 6)):  # noise between the files, as old data lies on a disk
        at = rng.randrange(0, sectors) * 512
        image[at:at + 512 * rng.randint(1, 64)] = rng.randbytes(512 * rng.randint(1, 64))[:len(image) - at]
    del image[sectors * 512:]
    files = []
    cursor = rng.randint(0, 64)
    for n in range(rng.randint(4, 12)):
        kind = rng.choice(KINDS)
        data = make_file(rng, kind, made, n)
        need = (len(data) + 511) // 512
        if cursor + need >= sectors:
            break
        image[cursor * 512:cursor * 512 + len(data)] = data
        files.append({"kind": kind, "sector": cursor, "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
                      "head": hashlib.sha256(data[:512]).hexdigest(), "cut": False})
        if files and len(files) > 1 and rng.random() < 0.15:
            # the next file is written over this one's tail: it is cut
            cursor += max(1, need // 2)
            files[-1]["cut"] = True
        else:
            cursor += need + rng.choice([0, 0, 1, 7, 100])
    with open(os.path.join(work, "disk.img"), "wb") as f:
        f.write(image)
    # a file later cut is no longer whole on the image
    for e in files:
        at = e["sector"] * 512
        e["cut"] = hashlib.sha256(bytes(image[at:at + e["size"]])).hexdigest() != e["sha256"]
    shutil.rmtree(made, ignore_errors=True)
    truth = {"seed": seed, "files": files, "sectors": sectors}
    with open(os.path.join(work, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1)
    return truth


def run_photorec(image, work):
    out = os.path.join(work, "photorec")
    os.makedirs(out, exist_ok=True)
    try:
        subprocess.run(["photorec", "/d", os.path.join(out, "recup"), "/cmd", os.path.abspath(image),
                        "partition_none,fileopt,everything,enable,search"], cwd=out, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=judge.TIMEOUT)
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return {}
    return judge.walk_files(out)


def heads(root):
    """{sha256 of the first 512 bytes: [(path, sha256, size)]} of the saved files."""
    found = collections.defaultdict(list)
    for folder, _dirs, names in os.walk(root):
        for name in names:
            p = os.path.join(folder, name)
            if os.path.islink(p) or not os.path.isfile(p):
                continue
            with open(p, "rb") as f:
                head = f.read(512)
            found[hashlib.sha256(head).hexdigest()].append(p)
    return found


# The harness tells on its output each file found by its signature that it cannot vouch for.
TOLD_OUTPUT = re.compile(r"^(?P<name>.+?): (damaged: |cut at the size limit )")


def told_in_output(stdout):
    names = set()
    for line in stdout.splitlines():
        m = TOLD_OUTPUT.match(line)
        if m:
            names.add(judge.norm(os.path.basename(m.group("name"))))
    return names


def prefix_of(path, size, sha):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read(size)).hexdigest() == sha


def judge_seed(seed, harness, work, keep=False):
    result = {"seed": seed, "failures": [], "classes": {}}
    truth = generate(seed, work)
    image = os.path.join(work, "disk.img")
    before = judge.sha256_file(image)
    out = os.path.join(work, "out-raw")
    log = os.path.join(work, "log-raw.txt")
    run = judge.run_mode(harness, "raw", image, out, "", log)
    result["rc"] = run["rc"]
    if run["rc"] not in (0, 1, 3):
        result["failures"].append(["raw", "crash-or-hang", "exit %s: %s" % (run["rc"], run["stderr"][-300:])])
    saved = judge.walk_files(out) if os.path.isdir(out) else {}
    saved_shas = {v[0] for v in saved.values()}
    saved_heads = heads(out) if os.path.isdir(out) else {}
    told = judge.told_names(log) | told_in_output(run["stdout"])
    photorec = {v[0] for v in run_photorec(image, work).values()}
    tally = collections.Counter()
    told_shas = {v[0] for p, v in saved.items() if judge.norm(os.path.basename(p)) in told}
    for e in truth["files"]:
        if e["sha256"] in saved_shas and e["sha256"] in told_shas and e["sha256"] not in (saved_shas - told_shas):
            # saved byte for byte, yet told cut or damaged: a false alarm
            cls = "exact-told"
            result["failures"].append(["raw", "exact-told", "%s at sector %d (%d bytes)" %
                                       (e["kind"], e["sector"], e["size"])])
        elif e["sha256"] in saved_shas:
            cls = "exact"
        else:
            same_head = saved_heads.get(e["head"], [])
            if any(prefix_of(p, e["size"], e["sha256"]) for p in same_head):
                cls = "exact-prefix"
            elif same_head:
                if any(judge.norm(os.path.basename(p)) in told for p in same_head):
                    cls = "told"
                elif e["cut"]:
                    cls = "cut-wrong"
                else:
                    cls = "WRONG-WHOLE"
                    result["failures"].append(["raw", "wrong-whole", "%s at sector %d (%d bytes)" %
                                               (e["kind"], e["sector"], e["size"])])
            elif e["sha256"] in photorec and not e["cut"]:
                cls = "missing-photorec"
                result["failures"].append(["raw", "photorec-exact-missing", "%s at sector %d (%d bytes)" %
                                           (e["kind"], e["sector"], e["size"])])
            else:
                cls = "missing"
        tally[(e["kind"], cls)] += 1
        e["class"] = cls
    result["classes"] = {"%s %s" % k: v for k, v in tally.items()}
    if judge.sha256_file(image) != before:
        result["failures"].append(["raw", "image-changed", image])
    if not keep:
        shutil.rmtree(work, ignore_errors=True)
    return result


SIG_CLASSES = ["exact", "exact-told", "exact-prefix", "told", "WRONG-WHOLE", "cut-wrong", "missing-photorec",
               "missing"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("seeds", nargs="*", type=int)
    ap.add_argument("--harness", default=os.path.join(HERE, "..", "..", "build", "tests", "salvix-e2e"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--soak", type=int, default=0)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--results", default=None)
    a = ap.parse_args()
    harness = os.path.abspath(a.harness)
    base = a.work or tempfile.mkdtemp(prefix="salvix-sig-")
    seeds = a.seeds or list(range(a.first, a.first + a.soak))
    out = open(a.results, "w") if a.results else None
    results = []

    def one(seed):
        try:
            return judge_seed(seed, harness, os.path.join(base, "seed-%d" % seed), a.keep)
        except Exception as e:  # the generator's own fault, told as such
            return {"seed": seed, "failures": [["generator", "generator", repr(e)[:300]]], "classes": {}}

    with ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for r in pool.map(one, seeds):
            results.append(r)
            if out:
                out.write(json.dumps(r) + "\n")
                out.flush()
            print("%-4s seed %d: %s" % ("FAIL" if r["failures"] else "ok", r["seed"],
                                        " ".join("%s=%d" % kv for kv in sorted(r["classes"].items()))), flush=True)
            for f in r["failures"][:6]:
                print("    %s %s: %s" % tuple(f))
            if r["failures"]:
                print("    reproduce: python3 tests/differential/sig.py %d --keep --work /tmp/sig" % r["seed"])
    table = collections.defaultdict(collections.Counter)
    for r in results:
        for key, n in r["classes"].items():
            kind, cls = key.split(" ")
            table[kind][cls] += n
    print()
    print("%-6s " % "type" + " ".join("%16s" % c for c in SIG_CLASSES))
    for kind in sorted(table):
        print("%-6s " % kind + " ".join("%16d" % table[kind][c] for c in SIG_CLASSES))
    failing = [r for r in results if r["failures"]]
    print("%d seeds, %d failing" % (len(results), len(failing)))
    if not a.work and not a.keep and not failing:
        shutil.rmtree(base, ignore_errors=True)
    sys.exit(1 if failing else 0)


if __name__ == "__main__":
    main()
