#!/usr/bin/env python3
"""Judges the recovery of one generated image against what was written to it and against The Sleuth Kit.

    judge.py SEED [SEED...] --harness build/tests/salvix-e2e [--work DIR] [--keep] [--json]
             [--known tests/differential/known_faults.txt] [--plant-wrong-byte]

For each seed: gen.py makes the image and its truth; salvix-e2e runs in deleted, format and lost, tsk_recover
on the same image; each file of the truth is classed per mode:

  exact-named      saved byte-exact under its name in its folder
  exact            saved byte-exact, under another name or folder
  told             saved with other bytes or not saved, and told so by name (unreadable, damaged, overwritten)
  WRONG-WHOLE      saved under its name with other bytes, and not told: the worst a recovery can do
  wrong-frag       as WRONG-WHOLE, but a deleted FAT file whose clusters were not contiguous: its chain is gone
                   and no reader can know the clusters (not counted as a fault); also a fragmented file of a FAT
                   formatted again since, whose table the format took. Only where the bytes saved are the
                   consecutive run from the file's first cluster, none of whose clusters the volume has allocated
                   (in any table copy the run could read) or any surviving entry, live or deleted, names (a
                   removed one older than every entry of the file tells nothing of the file's first cluster, which
                   the file took after it, and where it began there too, nothing of the rest)
                   (disk_claims.FatClaims; for a file of a FAT formatted over, the run at its first cluster then,
                   none of it allocated or named by the FAT there now, nor named by an entry of the FAT formatted
                   over that survives, each of which names its first cluster and the run its size covers: the
                   format took the tables). Also a live file of a FAT none of whose table copies the image can
                   read (every sector of each all zeros or failing, as disk_claims.FatClaims reads the image; where
                   the boot sector is gone too, the tables lie where mkfs.fat's command put them): saved from the
                   consecutive run from its own first cluster (its entry, the one surviving entry of its size
                   whose run holds those bytes), no other entry that survives on the image, live or deleted, in
                   any folder it still holds or its root, naming a cluster of that run (each names its first
                   cluster and the run its size covers)
  wrong-stale      as WRONG-WHOLE, but a deleted FAT file whose clusters went to files deleted since: free
                   clusters that hold other bytes, which no reader can tell (not counted as a fault); also such
                   a file of a FAT formatted again later, its bytes gone before the format (to files deleted
                   since, or to a file live then whose chain the format took). Only on the same
                   reading as wrong-frag: a later file's surviving entry pointing into the run tells it
  wrong-layout     as WRONG-WHOLE, but on a FAT12/16 whose root entries end inside a sector of more than 512
                   bytes, with the bytes The Sleuth Kit reads there too: mtools wrote the clusters a sector off
                   from where mkfs.fat, fsck.fat and the kernel put the data area (not counted as a fault)
  wrong-reused     as WRONG-WHOLE, but a deleted ext2/ext3 file whose removed name is the only name of its inode,
                   an inode that a later file (deleted too, its own name gone) took: the bytes saved are that
                   file's, and The Sleuth Kit's icat reads the same bytes through that name, or, where its folder
                   was taken since, through the orphan The Sleuth Kit lists under that folder's inode; so too a
                   file removed from an ext2/ext3 a newer partition was made over part of since, and a later file
                   removed from it, read at that volume's start (not counted as a fault)
  wrong-untraced   as WRONG-WHOLE, but a file no longer in use (NTFS, or ext2/ext3 whose journal holds no
                   transaction) whose clusters a later file took and wrote, that file gone since with its record or
                   inode used again by another: the
                   bytes saved are what the file's own record or inode names, no other record or inode on the image
                   names those clusters and the bitmap has them free (read from the image by disk_claims.py, none of
                   those records, tables and bitmaps in a failing sector; of an NTFS $Bitmap, the bits of
                   those clusters; of the $MFT's first records, none the $MFTMirr holds the same in sectors
                   that do not fail; of the ext2/ext3 group descriptors, none where a backup copy names the same
                   bitmaps and inode tables in sectors that do not fail); also a file removed from an ext2/ext3 a newer partition was made over
                   part of since, read at its own start, where neither its blocks nor those structures lie in
                   what the newer volume wrote; nothing on the disk tells them from the
                   file's own (not counted as a fault)
  missing-tsk      not saved, while The Sleuth Kit brings it back byte-exact
  missing          not saved, and The Sleuth Kit does not bring it back either

The properties, each a failure of the seed: no file WRONG-WHOLE; no second copy of a file that came back exact
saved whole under its name with other bytes (wrong-copy); no run crashes or hangs; the image is not
changed; on an undamaged image every file The Sleuth Kit brings back byte-exact comes back byte-exact under its
name in deleted (its deleted files) and in format and lost (every file, in its folder) unless the volume was
formatted again; a run that loses any file The Sleuth Kit has (in lost, but a file of a volume formatted over),
or tells a file damaged, does not exit 0; the
count "saved N files" is the number of files in the output folder.

Exit 0 when every seed holds every property (or fails only as the known-faults list expects), 1 otherwise.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402
from disk_claims import FatClaims, UntracedClusters  # noqa: E402

MODES = ["deleted", "format", "lost"]
TIMEOUT = 300
CLASSES = ["exact-named", "exact", "told", "WRONG-WHOLE", "wrong-frag", "wrong-stale", "wrong-layout", "wrong-reused",
           "wrong-untraced", "missing-tsk", "missing"]

# The per-file lines of the harness's log that tell a file as not whole ("NAME: ..." or "...: NAME: ...").
TOLD_PATTERNS = [
    re.compile(r"^(?P<name>.+?): \d+ bytes could not be read from the source"),
    re.compile(r"^(?P<name>.+?): its runs are damaged"),
    re.compile(r"^(?P<name>.+?): its runs end \d+ bytes before its size"),
    re.compile(r"^(?P<name>.+?): no byte of it could be read"),
    re.compile(r"^(?P<name>.+?): removed again"),
    re.compile(r"^(?P<name>.+?): .*(cannot be read|lies? (past|outside)|overwritten|saved as zeros)"),
    re.compile(r"^Failed to recover file: (?P<name>.+?): "),
    re.compile(r"^Not recovered: (?P<name>.+?): "),
    re.compile(r"^(?P<name>.+?): (partly )?overwritten"),
]
LOG_LINE = re.compile(r"^\S+ \S+ \[\d+\] \w+\s+(?P<text>.*)$")


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def norm(part):
    return unicodedata.normalize("NFC", part).casefold()


def path_matches(saved_parts, truth_parts, wildcard):
    """Whether the saved path ends with the truth path; wildcard: a deleted FAT entry's first character is gone."""
    if len(saved_parts) < len(truth_parts):
        return False
    for s, t in zip(saved_parts[-len(truth_parts):], truth_parts):
        if not name_matches(s, t, wildcard):
            return False
    return True


def name_matches(saved, truth, wildcard):
    s, t = norm(saved), norm(truth)
    if s == t:
        return True
    return wildcard and len(s) == len(t) and len(s) > 1 and s[1:] == t[1:]


def is_told(name, told, wildcard):
    """Whether a log line told name; a deleted FAT entry is told under its name with the first character gone."""
    return norm(name) in told or (wildcard and any(name_matches(t, name, True) for t in told))


def walk_files(root):
    """{relative path: (sha256, size)} of every regular file below root (symlinks are not followed)."""
    found = {}
    for folder, _dirs, files in os.walk(root):
        for name in files:
            full = os.path.join(folder, name)
            if os.path.islink(full) or not os.path.isfile(full):
                continue
            found[os.path.relpath(full, root)] = (sha256_file(full), os.path.getsize(full))
    return found


def told_names(log_path):
    names = set()
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = LOG_LINE.match(line.rstrip("\n"))
                if not m:
                    continue
                text = m.group("text")
                for pattern in TOLD_PATTERNS:
                    t = pattern.match(text)
                    if t:
                        names.add(norm(os.path.basename(t.group("name"))))
                        break
    except OSError:
        pass
    return names


def parse_summary(stdout):
    counts = {"saved": 0, "failed": 0, "partial": 0, "refused": 0, "lost_sectors": 0, "not_saved_reason": ""}
    for line in stdout.splitlines():
        if line.startswith("in all:"):
            continue
        m = re.match(r"saved (\d+) files?, (\d+) failed", line)
        if m:
            counts["saved"] += int(m.group(1))
            counts["failed"] += int(m.group(2))
        m = re.match(r"(\d+) files? with unreadable parts", line)
        if m:
            counts["partial"] += int(m.group(1))
        m = re.match(r"(\d+) records or entries could not be brought back", line)
        if m:
            counts["refused"] += int(m.group(1))
        m = re.match(r"(\d+) sectors could not be read", line)
        if m:
            counts["lost_sectors"] += int(m.group(1))
        if line.startswith("not saved:") and not counts["not_saved_reason"]:
            counts["not_saved_reason"] = line
    return counts


def run_tsk(truth, image, out):
    os.makedirs(out, exist_ok=True)
    cmd = ["tsk_recover", "-e", "-o", str(truth["start"]), image, out]
    try:
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        pass
    return walk_files(out)


def run_mode(harness, mode, image, out, bad, log):
    env = dict(os.environ)
    env["SALVIX_E2E_LOG"] = log
    env.pop("SALVIX_E2E_BAD_SECTORS", None)
    if bad:
        env["SALVIX_E2E_BAD_SECTORS"] = bad
    start = time.time()
    try:
        r = subprocess.run([harness, mode, image, out], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
        rc, stdout, stderr = r.returncode, r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        rc, stdout, stderr = "timeout", "", ""
    return {"rc": rc, "stdout": stdout, "stderr": stderr[-2000:], "seconds": round(time.time() - start, 2)}


def odd_fat_root(truth):
    """Whether the present volume is a FAT12/16 whose root entries end inside a sector of more than 512 bytes."""
    cmd = truth["mkfs"][-1].split() if truth["mkfs"] else []
    if not cmd or cmd[0] != "mkfs.fat" or "32" in [cmd[i + 1] for i, a in enumerate(cmd[:-1]) if a == "-F"]:
        return False
    opts = {a: cmd[i + 1] for i, a in enumerate(cmd[:-1]) if a in ("-S", "-r")}
    sector, entries = int(opts.get("-S", "512")), int(opts.get("-r", "512"))
    return sector > 512 and (entries * 32) % sector != 0


ORPHAN_PATH = re.compile(r"^\$OrphanFiles/OrphanFile-(?P<folder>\d+)/(?P<name>[^/]+)$")
ORPHAN_FOLDER = re.compile(r"^Inode_([0-9a-f]+)$")
FLS_LINE = re.compile(r"^\S+ (?P<deleted>\* )?(?P<inode>\d+)(?:\(realloc\))?:\t(?P<path>.*)$")


class ReusedInodes:
    """The Sleuth Kit's view of an ext2/ext3 volume's names, asked only when a deleted file is saved with other
    bytes: for a deleted name, its inode when no other name (live or removed) points there, what icat reads from
    that inode, and whether a path names an inode at all."""

    def __init__(self, truth, image):
        self.truth, self.image = truth, image
        self.names = None
        self.paths = set()
        self.deleted = {}  # every removed name (not an orphan) -> its inode
        self.orphans = {}  # (the orphaned folder's inode, name) -> the inodes The Sleuth Kit lists there

    def _load(self):
        self.names = {}
        try:
            r = subprocess.run(["fls", "-r", "-p", "-o", str(self.truth["start"]), self.image],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except (subprocess.TimeoutExpired, OSError):
            return
        by_inode = {}
        for line in r.stdout.decode(errors="replace").splitlines():
            m = FLS_LINE.match(line)
            if not m:
                continue
            if m.group("path").startswith("$OrphanFiles"):
                # a removed name whose folder was taken since: "$OrphanFiles/OrphanFile-<folder inode>/name"
                o = ORPHAN_PATH.match(m.group("path"))
                if o and int(m.group("inode")) != 0:
                    self.orphans.setdefault((int(o.group("folder")), norm(o.group("name"))), set()).add(
                        int(m.group("inode")))
                    by_inode.setdefault(int(m.group("inode")), []).append((m.group("path"), True))
                continue
            by_inode.setdefault(int(m.group("inode")), []).append((m.group("path"), bool(m.group("deleted"))))
            if m.group("deleted") and int(m.group("inode")) != 0:
                self.deleted.setdefault(m.group("path"), set()).add(int(m.group("inode")))
            # a removed record whose inode field was cleared names no file any more
            if int(m.group("inode")) != 0:
                self.paths.add(norm(m.group("path")))
        for inode, names in by_inode.items():
            if len(names) == 1 and names[0][1]:
                self.names[names[0][0]] = inode

    def listed(self, path):
        if self.names is None:
            self._load()
        return norm(path) in self.paths

    def read_sha(self, tparts):
        """The SHA-256 of what icat reads from the inode that the deleted name tparts alone points to, or None."""
        if self.names is None:
            self._load()
        inode = next((i for p, i in self.names.items() if path_matches(p.split("/"), tparts, False)
                      and len(p.split("/")) == len(tparts)), None)
        return self.icat_sha(inode) if inode is not None else None

    def orphan_read_sha(self, saved_parts):
        """The SHA-256 of what icat reads from the inode that The Sleuth Kit lists alone under the orphaned folder a
        saved path names ("Inode_<hex folder inode>/name"), the only name of that inode, or None."""
        if self.names is None:
            self._load()
        folder = ORPHAN_FOLDER.match(saved_parts[-2]) if len(saved_parts) >= 2 else None
        if not folder:
            return None
        inodes = self.orphans.get((int(folder.group(1), 16), norm(saved_parts[-1])), set())
        if len(inodes) != 1:
            return None
        inode = next(iter(inodes))
        return self.icat_sha(inode) if inode in self.names.values() else None

    def deleted_inode(self, tparts):
        """The one inode the removed names of path tparts point to, or None."""
        if self.names is None:
            self._load()
        inodes = set()
        for p, found in self.deleted.items():
            if len(p.split("/")) == len(tparts) and path_matches(p.split("/"), tparts, False):
                inodes |= found
        return next(iter(inodes)) if len(inodes) == 1 else None

    def icat_sha(self, inode):
        try:
            r = subprocess.run(["icat", "-o", str(self.truth["start"]), self.image, str(inode)],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except (subprocess.TimeoutExpired, OSError):
            return None
        return hashlib.sha256(r.stdout).hexdigest() if r.returncode == 0 else None


def reused_inode(truth, e, tparts, named, wildcard, reused, older=None):
    """Whether a deleted ext2/ext3 file was saved under its name, in its folder, with the bytes of another deleted
    file of the truth whose own name is gone (it took the inode after it), and The Sleuth Kit reads those same
    bytes through the name. So too for a file removed from an ext2/ext3 that a newer partition was made over part
    of since (older, an OlderExtVolume), read at that volume's start, and another file removed from it."""
    if older is not None and e["state"] == "formatted" and e.get("generation_state") == "deleted" and \
            e["generation"] == 0:
        reused = older.reused

        def gone(o):
            return o["state"] == "formatted" and o.get("generation_state") == "deleted" and o["generation"] == 0
    elif truth["fs"] in ("ext2", "ext3") and e["state"] == "deleted":
        def gone(o):
            return o["state"] == "deleted"
    else:
        return False
    if reused is None or e["intact"] is not False:
        return False
    here = {v[0] for parts, v in named if path_matches(parts, tparts, wildcard)}
    # a file whose folder was taken since comes back under that folder's inode, where The Sleuth Kit lists it
    # among its orphans
    orphans = [(parts, v[0]) for parts, v in named if len(parts) >= 2 and ORPHAN_FOLDER.match(parts[-2])]
    if not here and len({sha for _p, sha in orphans}) == 1:
        here = {orphans[0][1]}
    if len(here) != 1:
        return False
    sha = next(iter(here))
    if sha == e["sha256"] or not any(o is not e and gone(o) and o["sha256"] == sha and not reused.listed(o["path"])
                                     for o in truth["files"]):
        return False
    if reused.read_sha(tparts) == sha:
        return True
    return any(reused.orphan_read_sha(parts) == sha for parts, _sha in orphans)


class OlderExtVolume:
    """The ext2/ext3 volume a newer partition was made over part of (layout "...-over-older(ext3@2048)"), read at its
    own start: The Sleuth Kit's names of it, who claims its blocks, and the image bytes the newer volume wrote."""

    LAYOUT = re.compile(r"over-older\((?P<fs>ext[23])@(?P<start>\d+)\)")

    def __init__(self, truth, image):
        m = self.LAYOUT.search(truth.get("layout", ""))
        view = dict(truth, start=int(m.group("start")), fs=m.group("fs"))
        self.reused, self.untraced = ReusedInodes(view, image), UntracedClusters(view, image)
        self.written = [(truth["start"] * 512, truth["start"] * 512 + truth["volume_bytes"])]

    @classmethod
    def of(cls, truth, image):
        return cls(truth, image) if cls.LAYOUT.search(truth.get("layout", "")) else None


def untraced_taker(truth, e, tparts, named, wildcard, reused, untraced, older=None):
    """Whether a file no longer in use (deleted, or of a volume formatted over) was saved under its name (in its
    folder, or elsewhere where none is there) with the bytes that lie where its own record or inode says its data
    is, while no other record or inode on the image names any of those clusters and the volume there now has them
    free: a later file took them, wrote them and is gone, its record or inode used again by yet another file, so
    nothing left on the disk claims them. NTFS where every volume the image held was NTFS (its records are found
    anywhere on the image); ext2, or ext3 whose journal holds no transaction, for a file of the volume there now
    (its inode, by the name The Sleuth Kit lists); and so for a file removed from an ext2 or ext3 volume that a newer
    partition was made over part of since (older, an OlderExtVolume), read at that volume's start, where neither the
    file's blocks nor what says who claims them lie in the sectors the newer volume wrote."""
    if e["state"] == "live" or e["intact"] is not False:
        return False
    if older is not None and e["state"] == "formatted" and e.get("generation_state") == "deleted" and \
            e["generation"] == 0:
        shas = {v[0] for parts, v in named if path_matches(parts, tparts, wildcard)} or {v[0] for _p, v in named}
        inode = older.reused.deleted_inode(tparts)
        read = older.reused.icat_sha(inode) if inode is not None else None
        return (bool(shas) and e["sha256"] not in shas and read is not None and
                all(older.untraced.check(tparts[-1], e["size"], sha, inode, read, older.written) for sha in shas))
    if untraced is None:
        return False
    # the saved files that stand for it (see claims): those in its folder, or where none is, its name elsewhere
    shas = {v[0] for parts, v in named if path_matches(parts, tparts, wildcard)} or {v[0] for _p, v in named}
    if not shas or e["sha256"] in shas:
        return False
    if all(m.startswith("mkntfs") for m in truth["mkfs"]):
        return all(untraced.check(tparts[-1], e["size"], sha) for sha in shas)
    if (truth["fs"] in ("ext2", "ext3") and e["state"] == "deleted" and e["generation"] == len(truth["mkfs"]) - 1
            and reused is not None):
        inode = reused.deleted_inode(tparts)
        read = reused.icat_sha(inode) if inode is not None else None
        return read is not None and all(untraced.check(tparts[-1], e["size"], sha, inode, read) for sha in shas)
    return False


def untold_run(e, tparts, named, wildcard, fat_claims):
    """Whether a FAT file no longer in use, saved whole under its name with other bytes, was saved from the
    consecutive run of clusters from its first cluster, none of which its volume has allocated or any surviving
    entry (live or deleted) names: where the clusters of its chain were, or who took them since, nothing on the
    image tells. A file of a FAT formatted over is read at the run its first cluster had then, none of whose bytes
    the volume there now (when a FAT) has allocated or named, nor any entry of the FAT formatted over that
    survives names (disk_claims.FormattedFat)."""
    if fat_claims is None or "first_cluster" not in e:
        return False
    shas = {v[0] for parts, v in named if path_matches(parts, tparts, wildcard)} or {v[0] for _p, v in named}
    if not shas or e["sha256"] in shas:
        return False
    if e["state"] == "deleted":
        return all(fat_claims.run_untold(e["first_cluster"], e["size"], sha) for sha in shas)
    return "disk_at" in e and all(fat_claims.image_run_untold(e["disk_at"], e["size"], e["cluster_bytes"], sha,
                                                              e["first_cluster"]) for sha in shas)


def live_untold_run(truth, e, tparts, named, fat_claims):
    """Whether a live file of a FAT none of whose table copies the image can still read (all zeros, or failing
    sectors) was saved whole from the consecutive run from its own first cluster, which no other surviving entry
    names: its chain is gone, and nothing on the image tells that the run holds another file's bytes. Only for a
    file of the one volume the disk held, made once."""
    if fat_claims is None or "volume" in e or len(truth["mkfs"]) != 1 or e["generation"] != 0:
        return False
    shas = {v[0] for parts, v in named if path_matches(parts, tparts, False)} or {v[0] for _p, v in named}
    if not shas or e["sha256"] in shas:
        return False
    return all(fat_claims.live_run_untold(e["size"], sha) for sha in shas)


def classify(truth, mode, saved, told, tsk, reused=None, untraced=None, fat_claims=None, older=None):
    """The class of each truth file in one mode's output: [(entry, class)]."""
    fat = truth["fs"].startswith("fat") or any(m.startswith("mkfs.fat") for m in truth["mkfs"])
    odd_root = odd_fat_root(truth)
    saved_items = [(p.split(os.sep), v) for p, v in saved.items()]
    tsk_items = [(p.split(os.sep), v) for p, v in tsk.items()]
    by_sha = {}
    for parts, (sha, _size) in saved_items:
        by_sha.setdefault(sha, []).append(parts)
    # the contents of the truth's files by their names: a saved file that is byte-exact for one of its namesakes
    # claims none of the others
    names_sha = {}
    for e in truth.get("disk_files", truth["files"]):  # namesakes on any volume of the disk
        names_sha.setdefault(norm(e["path"].split("/")[-1])[1:], set()).add(e["sha256"])
    results = []
    for e in truth["files"]:
        if mode == "deleted" and e["state"] != "deleted":
            continue
        tparts = e["path"].split("/")
        wildcard = fat and e["state"] != "live"
        named = [(parts, v) for parts, v in saved_items if name_matches(parts[-1], tparts[-1], wildcard)]
        exact_named = [parts for parts, v in named if v[0] == e["sha256"]]
        if any(path_matches(parts, tparts, wildcard) for parts in exact_named):
            cls = "exact-named"
        elif exact_named or (e["size"] > 0 and e["sha256"] in by_sha):
            cls = "exact"
        elif claims(e, tparts, named, names_sha, wildcard):
            if is_told(tparts[-1], told, wildcard):
                cls = "told"
            elif fat and e["state"] != "live" and e.get("contiguous") is False and untold_run(e, tparts, named,
                                                                                          wildcard, fat_claims):
                cls = "wrong-frag"
            elif (fat and e["state"] == "deleted" and e["intact"] is False
                  and untold_run(e, tparts, named, wildcard, fat_claims)):
                cls = "wrong-stale"
            elif (e["state"] == "formatted" and e.get("generation_state") == "deleted"
                  and e.get("intact_at_format") is False and untold_run(e, tparts, named, wildcard, fat_claims)):
                # deleted on a FAT formatted again later, its bytes already gone then, to files deleted since or to
                # a file live then whose chain the format took
                cls = "wrong-stale"
            elif odd_root and any(v[0] == t[0] for _p, v in named for tp, t in tsk_items
                                  if path_matches(tp, tparts, wildcard)):
                cls = "wrong-layout"
            elif reused_inode(truth, e, tparts, named, wildcard, reused, older):
                cls = "wrong-reused"
            elif untraced_taker(truth, e, tparts, named, wildcard, reused, untraced, older):
                cls = "wrong-untraced"
            elif fat and e["state"] == "live" and live_untold_run(truth, e, tparts, named, fat_claims):
                cls = "wrong-frag"
            else:
                cls = "WRONG-WHOLE"
        elif is_told(tparts[-1], told, wildcard):
            cls = "told"
        else:
            tsk_exact = any(v[0] == e["sha256"] and path_matches(parts, tparts, wildcard) for parts, v in tsk_items)
            cls = "missing-tsk" if tsk_exact else "missing"
        results.append((e, cls))
    return results


def claims(e, tparts, named, names_sha, wildcard):
    """Whether a saved file with the entry's name and other bytes stands for it: one in its folder, or, when no
    other file of the truth has its name, one anywhere. Saved files that are some namesake's bytes are not."""
    namesakes = names_sha.get(norm(tparts[-1])[1:], set())
    wrong = [parts for parts, v in named if v[0] not in namesakes]
    if any(path_matches(parts, tparts, wildcard) for parts in wrong):
        return True
    return bool(wrong) and len(namesakes) == 1


def wrong_copies(truth, mode, saved, told, classes, reused=None, untraced=None, tsk=None, older=None):
    """Files a mode saved whole under the name of a truth file that came back exact elsewhere, with bytes that are
    no namesake's and not told: a second copy the user may keep. A copy that is a namesake no longer in use, saved
    with the bytes its own record names where nothing on the disk tells them from its own (wrong-untraced), is that
    namesake's, not a second copy. Nor is one saved, on a FAT12/16 whose root mtools wrote a sector off, with the
    bytes The Sleuth Kit reads under the same path (see wrong-layout): the shift that puts another file's bytes
    under this name is what made the exact copy elsewhere. [(entry, saved path)]"""
    fat = truth["fs"].startswith("fat") or any(m.startswith("mkfs.fat") for m in truth["mkfs"])
    saved_items = [(p.split(os.sep), v) for p, v in saved.items()]
    odd_root = odd_fat_root(truth)
    tsk_items = [(p.split(os.sep), v) for p, v in (tsk or {}).items()]
    names_sha = {}
    for e in truth.get("disk_files", truth["files"]):  # namesakes on any volume of the disk
        names_sha.setdefault(norm(e["path"].split("/")[-1])[1:], set()).add(e["sha256"])
    out = []
    for e, cls in classes:
        if cls not in ("exact-named", "exact") or e["size"] == 0:
            continue
        tparts = e["path"].split("/")
        wildcard = fat and e["state"] != "live"
        if is_told(tparts[-1], told, wildcard):
            continue
        namesakes = names_sha.get(norm(tparts[-1])[1:], set())
        for parts, v in saved_items:
            if not name_matches(parts[-1], tparts[-1], wildcard) or v[0] in namesakes:
                continue
            if path_matches(parts, tparts, wildcard) or len(namesakes) == 1:
                if odd_root and any(t[0] == v[0] and path_matches(tp, tparts, wildcard) for tp, t in tsk_items):
                    continue
                if any(o is not e and o["size"] == v[1] and norm(o["path"].split("/")[-1]) == norm(tparts[-1]) and
                       untraced_taker(truth, o, o["path"].split("/"), [(parts, v)], wildcard, reused, untraced,
                                      older)
                       for o in truth["files"]):
                    continue
                out.append((e, os.sep.join(parts)))
                break
    return out


def tsk_exact_set(truth, tsk):
    """The ids of the truth's files The Sleuth Kit brought back byte-exact under their paths."""
    fat = truth["fs"].startswith("fat")
    items = [(p.split(os.sep), v) for p, v in tsk.items()]
    exact = set()
    for e in truth["files"]:
        tparts = e["path"].split("/")
        wildcard = fat and e["state"] != "live"
        if any(v[0] == e["sha256"] and path_matches(parts, tparts, wildcard) for parts, v in items):
            exact.add(id(e))
    return exact


def volume_views(truth):
    """One truth per volume of the disk: the volume the history was written to (with the files of the volumes
    formatted over it), then each further volume beside it, with its own start, file systems and files."""
    views = [dict(truth, files=[e for e in truth["files"] if not e.get("volume")], disk_files=truth["files"])]
    for k, v in enumerate(truth.get("volumes", []), 1):
        views.append(dict(truth, start=v["start"], fs=v["fs"], mkfs=v["mkfs"], reformat=None,
                          files=[e for e in truth["files"] if e.get("volume") == k], disk_files=truth["files"]))
    for view in views:
        view["ids"] = {id(e) for e in view["files"]}
    return views


def judge_seed(seed, harness, work, plant=False, keep=False):
    """Makes and judges one seed: a dict with the truth's description, per-mode classes and the failures."""
    os.makedirs(work, exist_ok=True)
    result = {"seed": seed, "failures": [], "modes": {}}
    try:
        truth = gen.generate(seed, work)
    except gen.Skip as e:
        result["skip"] = str(e)
        return result
    except Exception as e:  # the generator's own fault: told as such, never as Salvix's
        result["failures"].append(("generator", repr(e)[:300]))
        result["fs"] = "?"
        return result
    image = os.path.join(work, "disk.img")
    result.update({k: truth[k] for k in ("fs", "layout", "damage", "damage_detail", "reformat", "mkfs")})
    result["bad_sectors"] = truth["bad_sectors"]
    before = sha256_file(image)
    # each volume of the disk judged through its own structures: the one the history was written to, and a second
    # one beside it where the disk holds two
    views = volume_views(truth)
    tsk, tsk_exact = {}, set()
    for k, view in enumerate(views):
        found = run_tsk(view, image, os.path.join(work, "tsk" if k == 0 else "tsk-%d" % k))
        view["tsk"] = found
        tsk.update({(os.path.join("volume %d" % k, p) if k else p): v for p, v in found.items()})
        tsk_exact |= tsk_exact_set(view, found)
        view["reused"] = ReusedInodes(view, image)
        view["untraced"] = UntracedClusters(view, image)
        view["fat_claims"] = FatClaims(view, image)
        view["older"] = OlderExtVolume.of(view, image) if k == 0 else None
    undamaged = truth["damage"] == "none" and truth["reformat"] is None
    for mode in MODES:
        out = os.path.join(work, "out-" + mode)
        log = os.path.join(work, "log-" + mode + ".txt")
        run = run_mode(harness, mode, image, out, truth["bad_sectors"], log)
        saved = walk_files(out) if os.path.isdir(out) else {}
        if plant and mode == "format":
            # the judge's own check: one wrong byte in a file saved whole must be caught
            shas = {e["sha256"] for e in truth["files"] if e["size"] > 0}
            counts_by_sha = {}
            for rel, (sha, _size) in saved.items():
                counts_by_sha[sha] = counts_by_sha.get(sha, 0) + 1
            for rel in sorted(saved):
                if saved[rel][0] in shas and counts_by_sha[saved[rel][0]] == 1:
                    path = os.path.join(out, rel)
                    with open(path, "r+b") as f:
                        b = f.read(1)
                        f.seek(0)
                        f.write(bytes([b[0] ^ 0x55]))
                    saved[rel] = (sha256_file(path), saved[rel][1])
                    result["planted"] = rel
                    break
        told = told_names(log)
        counts = parse_summary(run["stdout"])
        classes = []
        for view in views:
            classes += classify(view, mode, saved, told, view["tsk"], view["reused"], view["untraced"],
                                view["fat_claims"], view["older"])
        tally = {}
        for e, cls in classes:
            tally[cls] = tally.get(cls, 0) + 1
        result["modes"][mode] = {"rc": run["rc"], "counts": counts, "classes": tally, "seconds": run["seconds"]}
        fail = result["failures"].append
        if run["rc"] not in (0, 1, 3):
            fail((mode, "crash-or-hang", "exit %s: %s" % (run["rc"], run["stderr"][-300:])))
            continue
        for e, cls in classes:
            if cls == "WRONG-WHOLE":
                why = "formatted" if e["state"] == "formatted" else "reused" if e["intact"] is False else e["state"]
                if e.get("zeroed_by_damage"):
                    # the damage zeroed its bytes where they lie: no reader can tell the zeros from its data
                    continue
                if e["intact"] is None and e["state"] != "live" and id(e) not in tsk_exact:
                    # compressed on the volume: whether its bytes are still there is not known here
                    continue
                fail((mode, "wrong-whole-" + why, "%s (%d bytes, %s)" % (e["path"], e["size"], e["state"])))
        if not os.environ.get("SALVIX_JUDGE_NO_WRONG_COPY"):
            for e, where in [w for view in views for w in wrong_copies(
                    view, mode, saved, told, [(e, c) for e, c in classes if id(e) in view["ids"]], view["reused"],
                    view["untraced"], view["tsk"], view["older"])]:
                fail((mode, "wrong-copy", "%s (%d bytes, %s) also saved as %s with other bytes" %
                      (e["path"], e["size"], e["state"], where)))
        if undamaged:
            for e, cls in classes:
                if id(e) in tsk_exact and cls != "exact-named" and e["size"] > 0:
                    fail((mode, "tsk-exact-not-named", "%s (%d bytes, %s, class %s)" %
                          (e["path"], e["size"], e["state"], cls)))
        if truth["damage"] == "none" and truth["reformat"] is None and mode != "deleted" and not odd_fat_root(truth):
            # the volume's own tools wrote its live files: they come back whole, named, in their folders (but where
            # mtools put the data area a sector off from the volume's own layout, see wrong-layout)
            # A live file saved byte-exact under another name, while The Sleuth Kit finds no file by its name at all,
            # has no name on the volume (a rename the tool left half done: an unattached inode)
            tsk_paths = [p.split(os.sep) for p in tsk]
            for e, cls in classes:
                if e["state"] == "live" and cls not in ("exact-named", "wrong-layout") and id(e) not in tsk_exact:
                    if cls == "exact" and not any(path_matches(p, e["path"].split("/"), False) for p in tsk_paths):
                        continue
                    fail((mode, "live-not-exact", "%s (%d bytes, class %s)" % (e["path"], e["size"], cls)))
        # The lost-partition road reads a found volume through its own structures: the files of a volume formatted
        # before it are format recovery's (The Sleuth Kit lists them only as orphans of any free directory cluster)
        lost = [e for e, cls in classes
                if cls == "told" or (cls == "missing-tsk" and not (mode == "lost" and e["state"] == "formatted"))]
        if run["rc"] == 0 and lost:
            fail((mode, "exit-0-with-loss", "%d files lost or told, e.g. %s" % (len(lost), lost[0]["path"])))
        if run["rc"] == 0 and (counts["failed"] or counts["partial"] or counts["refused"] or counts["lost_sectors"]):
            fail((mode, "exit-0-with-counts", "exit 0 while the summary counts failures: %s" % counts))
        files_out = sum(1 for _ in saved) + count_symlinks(out)
        if counts["saved"] != files_out:
            fail((mode, "count", "says saved %d, the folder holds %d" % (counts["saved"], files_out)))
    if sha256_file(image) != before:
        result["failures"].append(("all", "image-changed", image))
    if not keep and not result["failures"]:
        shutil.rmtree(work, ignore_errors=True)
    return result


def count_symlinks(root):
    n = 0
    for folder, dirs, files in os.walk(root):
        n += sum(1 for x in files + dirs if os.path.islink(os.path.join(folder, x)))
    return n


def load_known(path):
    """{seed: set of (mode, property)} the lead expects to fail until their faults are mended."""
    known = {}
    if not path or not os.path.exists(path):
        return known
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            seed, mode, prop = line.split()[:3]
            known.setdefault(int(seed), set()).add((mode, prop))
    return known


def unexpected(result, known):
    expected = known.get(result["seed"], set())
    return [f for f in result["failures"] if (f[0], f[1]) not in expected]


def made_as(mkfs):
    """The file system one mkfs line in truth.json made: fat12/16/32, ntfs, ext2 or ext3."""
    words = mkfs.split()
    if words[0] == "mkntfs":
        return "ntfs"
    option = "-F" if words[0] == "mkfs.fat" else "-t"
    at = words.index(option) + 1 if option in words else len(words)
    kind = words[at] if at < len(words) else "?"
    return "fat" + kind if words[0] == "mkfs.fat" else kind


def describe(result):
    """One line on a seed; a volume formatted again reads "<newer fs> ... reformat=<older>-><newer>"."""
    mkfs = result.get("mkfs") or []
    reformat = ""
    if result.get("reformat"):
        reformat = " reformat=%s->%s" % (made_as(mkfs[0]) if mkfs else "?", result["reformat"])
    return "seed %d: %s %s%s damage=%s %s" % (result["seed"], result.get("fs"), result.get("layout"), reformat,
                                               result.get("damage"), result.get("damage_detail", "")[:60])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("seeds", nargs="+", type=int)
    ap.add_argument("--harness", default=os.path.join(HERE, "..", "..", "build", "tests", "salvix-e2e"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--known", default=None)
    ap.add_argument("--plant-wrong-byte", action="store_true",
                    help="flip a byte of one saved file; exits 0 only when the judge calls it WRONG-WHOLE")
    a = ap.parse_args()
    harness = os.path.abspath(a.harness)
    known = load_known(a.known)
    base = a.work or tempfile.mkdtemp(prefix="salvix-diff-")
    bad = 0
    for seed in a.seeds:
        work = os.path.join(base, "seed-%d" % seed)
        shutil.rmtree(work, ignore_errors=True)
        r = judge_seed(seed, harness, work, plant=a.plant_wrong_byte, keep=a.keep or a.plant_wrong_byte)
        if a.json:
            print(json.dumps(r, ensure_ascii=False), flush=True)
            continue
        if "skip" in r:
            print("seed %d: skipped: %s" % (seed, r["skip"]))
            continue
        print(describe(r))
        for mode, m in r["modes"].items():
            print("  %-8s exit %-3s %5.1fs %s" % (mode, m["rc"], m["seconds"],
                                                  " ".join("%s=%d" % (c, m["classes"][c]) for c in CLASSES
                                                           if c in m["classes"])))
        if a.plant_wrong_byte:
            caught = any(f[1].startswith("wrong-whole") for f in r["failures"])
            print("  planted a wrong byte in %s: %s" % (r.get("planted"), "caught" if caught else "NOT CAUGHT"))
            bad += 0 if caught and r.get("planted") else 1
            shutil.rmtree(work, ignore_errors=True)
            continue
        surprises = unexpected(r, known)
        for f in r["failures"]:
            mark = "FAIL" if f in surprises else "known"
            print("  %s %s %s: %s" % (mark, f[0], f[1], f[2] if len(f) > 2 else ""))
        expected_gone = known.get(seed, set()) - {(f[0], f[1]) for f in r["failures"]}
        for mode, prop in sorted(expected_gone):
            print("  now holds (take it off the known list): %s %s" % (mode, prop))
        if surprises:
            bad += 1
            print("  reproduce: python3 tests/differential/judge.py %d --keep --work /tmp/diff  (images in %s)"
                  % (seed, work))
    if not a.work and not a.keep and not bad:
        shutil.rmtree(base, ignore_errors=True)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
