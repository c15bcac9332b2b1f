#!/usr/bin/env python3
"""The judge's reading of who claims a deleted file's clusters, on three generated images where a later file took
them and is gone (seed 12037: NTFS; seed 15040: ext2 over an NTFS; seed 47119: ext3, its journal empty; seed
515275: an ext3 a FAT16 partition was made over part of since, read at its own start, where the FAT16 wrote
neither the file's blocks nor its tables): as made,
nothing else claims them; one change to the image that leaves a trace (another record or inode naming them, the
bitmap marking them in use, a transaction in the journal) or other saved bytes, and the file is no longer excused;
failing sectors over the $MFT's own record hide nothing while its copy in the $MFTMirr reads the same, nor failing
sectors over the ext2 group descriptors while a backup copy of them names the same bitmaps and inode tables.
And on a small FAT16 made with mtools, a deleted file whose run from its first cluster a later file took: excused
only where nothing the recovery can read (a table copy, a live or removed entry; of an older removed one, but the
file's first cluster, or any where it began there too) names any cluster of the run, read where mtools wrote it when
the root ends inside a sector; of a FAT formatted over, whose tables are gone, where no entry of it that survives
names the run from its first cluster; and that a removed folder's cluster a later file wrote holds no entries, while
its second cluster, that nothing leads to any more, still holds the file's own entry, and so when it was written. That
a file removed from an ext2 a newer partition was made over part of since (seed 521306), whose inode a later file
took, is excused only with the bytes its inode reads. And that the generator knows a file of any content whose bytes damage zeroed in place, makes the same image of a seed
whenever it runs, and that a tool it runs, killed, leaves nothing of libfaketime's in /dev/shm.

    test_disk_claims.py [--work DIR]      exit 0 when every case holds, 77 when the images cannot be made here
"""
import argparse
import filecmp
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402
import judge  # noqa: E402
from disk_claims import FatClaims, UntracedClusters  # noqa: E402

WORK = None
IMAGES = {}
# the wall clock years on, for a run that must make the same image all the same
LATER = dict(os.environ, **gen.faketime_env("2031-05-05 05:05:05"))


def make(seed):
    if seed not in IMAGES:
        IMAGES[seed] = gen.generate(seed, os.path.join(WORK, "seed-%d" % seed))
    return IMAGES[seed], os.path.join(WORK, "seed-%d" % seed, "disk.img")


def tsk(cmd, truth, image, *args):
    r = subprocess.run([cmd, "-o", str(truth["start"]), image] + [str(a) for a in args], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, check=True)
    return r.stdout


def deleted_inode(truth, image, name):
    for line in tsk("fls", truth, image, "-r", "-p").decode().splitlines():
        if line.endswith("\t" + name) and " * " in line:
            return line.split(" * ")[1].split(":")[0].split("-")[0]
    raise AssertionError("no removed name %s" % name)


def patched(image, writes):
    """A copy of the image with (offset, bytes) written into it."""
    copy = image + ".patched"
    shutil.copyfile(image, copy)
    with open(copy, "r+b") as f:
        for at, data in writes:
            f.seek(at)
            f.write(data)
    return copy


def set_bit(image, at, bit):
    with open(image, "rb") as f:
        f.seek(at)
        b = f.read(1)[0]
    return at, bytes([b | 1 << bit])


def fat_image(name, megabytes, mkfs, files, steps):
    """A FAT image made in WORK/name by mkfs.fat with the options mkfs, then by the steps, one a row: an mtools
    command and its arguments (a name of files, {name: bytes}, is that file written beside the image), "mkfs.fat"
    and its options (the volume formatted again), or "first" and a path (its first cluster noted).
    (folder, image, {path: first cluster})."""
    folder = os.path.join(WORK, name)
    os.makedirs(folder)
    image = os.path.join(folder, name + ".img")
    with open(image, "wb") as f:
        f.truncate(megabytes << 20)
    for local, data in files.items():
        with open(os.path.join(folder, local), "wb") as out:
            out.write(data)
    firsts = {}
    for tool, *args in [("mkfs.fat",) + tuple(mkfs)] + steps:
        if tool == "first":
            firsts[args[0]] = gen.FatWriter.chains(type("W", (), {"vol": image})(), args)[0][0]
        elif tool == "mkfs.fat":
            gen.run([tool] + args + ["-i", "5A1F0D1F", image])
        else:
            gen.run([tool, "-i", image] + [os.path.join(folder, a) if a in files else a for a in args])
    return folder, image, firsts


class NtfsFileWhoseTakerIsGone(unittest.TestCase):
    NAME = "x 日本843"

    @classmethod
    def setUpClass(cls):
        cls.truth, cls.image = make(12037)
        cls.size = next(e["size"] for e in cls.truth["files"] if e["path"] == cls.NAME)
        inode = deleted_inode(cls.truth, cls.image, cls.NAME)
        cls.sha = hashlib.sha256(tsk("icat", cls.truth, cls.image, inode)).hexdigest()
        u = UntracedClusters(cls.truth, cls.image)
        u._load()
        cls.start, cls.cluster = u.start, u.cluster
        own = [r for r in u.records if not r.in_use and cls.NAME.casefold() in r.names]
        assert len(own) == 1
        cls.own = own[0]
        data = next(a for a in cls.own.attrs if a[0] == 0x80 and not a[1])
        cls.first = data[6][0][0]
        bitmap = next(r for r in u.records if "$bitmap" in r.names)
        cls.bitmap_at = cls.start + next(a for a in bitmap.attrs if a[0] == 0x80)[6][0][0] * cls.cluster
        with open(cls.image, "rb") as f:
            f.seek(cls.start)
            boot = f.read(512)
        per = struct.unpack_from("b", boot, 0x40)[0]
        cls.record_bytes = per * cls.cluster if per > 0 else 1 << -per
        mft, mirror = struct.unpack_from("<QQ", boot, 0x30)
        cls.mft_at, cls.mirror_at = cls.start + mft * cls.cluster, cls.start + mirror * cls.cluster

    def check(self, image, sha=None, size=None, bad=""):
        truth = dict(self.truth, bad_sectors=bad)
        return UntracedClusters(truth, image).check(self.NAME, size or self.size, sha or self.sha)

    def test_traces(self):
        with open(self.image, "rb") as f:
            whole = f.read()
        record = whole[self.own.at:self.own.at + 1024]
        # an empty stretch far from the file and the volume's metadata: a copy of its record there names its clusters
        free = whole.rfind(b"\0" * 8192, self.start, len(whole) - 65536) // 4096 * 4096 + 4096
        mft_record = "%d-%d" % (self.mft_at // 512, (self.mft_at + self.record_bytes) // 512 - 1)
        cases = [
            ("as made", [], None, None, "", True),
            ("the bitmap marks its first cluster in use",
             [set_bit(self.image, self.bitmap_at + self.first // 8, self.first % 8)], None, None, "", False),
            ("another record names its clusters", [(free, record)], None, None, "", False),
            ("the saved bytes are not what its record names", [], hashlib.sha256(b"other").hexdigest(), None, "",
             False),
            ("the file written was of another size than its record's", [], None, self.size + 1, "", False),
            ("a failing sector far from it", [], None, None, "%d" % (free // 512), True),
            ("a failing sector holds the record after its own", [], None, None,
             "%d" % ((self.own.at + 1024) // 512), False),
            ("a failing sector in the bitmap over its clusters' bits", [], None, None,
             "%d" % ((self.bitmap_at + self.first // 8) // 512), False),
            ("a failing sector in the bitmap over only other clusters' bits", [], None, None,
             "%d" % (self.bitmap_at // 512), self.first // 8 >= 512),
            # the $MFT's own record can be read from its copy in the $MFTMirr
            ("failing sectors hold the $MFT's own record", [], None, None, mft_record, True),
            ("failing sectors hold the $MFT's own record and its copy", [], None, None,
             "%s,%d" % (mft_record, self.mirror_at // 512), False),
            ("failing sectors hold the $MFT's own record, whose copy differs",
             [(self.mirror_at + self.record_bytes - 64, b"\x5a")], None, None, mft_record, False),
            ("failing sectors hold the $MFT's record past those the $MFTMirr copies", [], None, None,
             "%d" % ((self.mft_at + 4 * self.record_bytes) // 512), False),
            # and the $MFTMirr's copies hide nothing where the $MFT's own records read
            ("failing sectors hold the $MFTMirr's copies", [], None, None,
             "%d-%d" % (self.mirror_at // 512, (self.mirror_at + 4 * self.record_bytes) // 512 - 1), True),
            ("failing sectors hold the $MFTMirr's copy of a record that differs from the $MFT's",
             [(self.mirror_at + self.record_bytes - 64, b"\x5a")], None, None, "%d" % (self.mirror_at // 512),
             False),
        ]
        for what, writes, sha, size, bad, excused in cases:
            with self.subTest(what):
                image = patched(self.image, writes) if writes else self.image
                self.assertEqual(self.check(image, sha, size, bad), excused)


class Ext2FileWhoseTakerIsGone(unittest.TestCase):
    NAME = "x390.doc"
    SEED = 15040

    @classmethod
    def setUpClass(cls):
        cls.truth, cls.image = make(cls.SEED)
        cls.size = next(e["size"] for e in cls.truth["files"] if e["path"] == cls.NAME)
        cls.inode = int(deleted_inode(cls.truth, cls.image, cls.NAME))
        cls.icat = hashlib.sha256(tsk("icat", cls.truth, cls.image, cls.inode)).hexdigest()
        u = UntracedClusters(cls.truth, cls.image)
        u._load()
        cls.start, cls.block, cls.blocks = u.start, u.block, u.blocks_of[cls.inode]
        with open(cls.image, "rb") as f:
            f.seek(cls.start + 1024)
            sb = f.read(1024)
            cls.first_data = struct.unpack_from("<I", sb, 20)[0]
            cls.per_group = struct.unpack_from("<I", sb, 32)[0]
            cls.inode_size = struct.unpack_from("<H", sb, 88)[0]
            f.seek(cls.start + (cls.first_data + 1) * cls.block)
            cls.block_bitmap, _inodes, cls.table = struct.unpack("<III", f.read(12))

    def check(self, image, sha=None, size=None, bad=""):
        truth = dict(self.truth, bad_sectors=bad)
        return UntracedClusters(truth, image).check(self.NAME, size or self.size, sha or self.icat, self.inode,
                                                    self.icat)

    def test_traces(self):
        # an inode never used in group 0 that points at the file's first block, as a regular file
        spare = self.start + self.table * self.block + (self.inode + 10 - 1) * self.inode_size
        pointer = [(spare, struct.pack("<H", 0o100644)), (spare + 40, struct.pack("<I", self.blocks[0]))]
        bit = self.blocks[0] - self.first_data
        cases = [
            ("as made", [], None, None, "", True),
            ("the block bitmap marks its first block in use",
             [set_bit(self.image, self.start + self.block_bitmap * self.block + bit // 8, bit % 8)], None, None, "",
             False),
            ("another inode names its first block", pointer, None, None, "", False),
            ("the saved bytes are not what icat reads", [], hashlib.sha256(b"other").hexdigest(), None, "", False),
            ("the file written was of another size than its inode's", [], None, self.size + 1, "", False),
            ("a failing sector at the volume's end", [], None, None,
             "%d" % ((self.start + self.truth["volume_bytes"]) // 512 - 1), True),
            ("a failing sector in the inode table", [], None, None, "%d" % (spare // 512), False),
        ]
        # The group descriptors, primary and the backup copies of groups 1, 3, 5 and 7 (64 MiB of 1 KiB blocks):
        # with its primary table failing, the copies say where each group's bitmap and inode table lie.
        def table(g):
            return self.start + (g * self.per_group + self.first_data + 1) * self.block

        primary = "%d-%d" % (table(0) // 512, (table(0) + self.block) // 512 - 1)
        copies = [table(g) // 512 for g in (1, 3, 5, 7)]
        moved = [(table(g) + 8, struct.pack("<I", self.table + 1)) for g in (1, 3, 5, 7)]
        superblocks = [(table(g) - self.block + 104, b"\xff") for g in (1, 3, 5, 7)]
        cases += [
            ("failing sectors hold the group descriptors, whose copies read the same", [], None, None, primary,
             True),
            ("failing sectors hold the group descriptors and group 1's copy", [], None, None,
             "%s,%d" % (primary, copies[0]), True),
            ("failing sectors hold the group descriptors and every copy", [], None, None,
             ",".join([primary] + ["%d" % c for c in copies]), False),
            ("failing sectors hold the group descriptors, whose copies name another inode table", moved, None, None,
             primary, False),
            ("failing sectors hold the group descriptors, whose copies follow another volume's superblock",
             superblocks, None, None, primary, False),
        ]
        for what, writes, sha, size, bad, excused in cases:
            with self.subTest(what):
                image = patched(self.image, writes) if writes else self.image
                self.assertEqual(self.check(image, sha, size, bad), excused)


class Ext3FileWhoseTakerIsGone(Ext2FileWhoseTakerIsGone):
    """The same on an ext3 whose journal holds no transaction (seed 47119); a transaction's block in the journal
    may hold a copy of an inode table block that names the file's blocks, and then nothing is excused."""
    NAME = "Notes with a rather long name number 2398144"
    SEED = 47119

    def test_traces(self):
        u = UntracedClusters(self.truth, self.image)
        u._load()
        journal = u.blocks_of[8]
        descriptor = [(self.start + journal[1] * self.block, bytes.fromhex("c03b3998") + struct.pack(">II", 1, 1))]
        cases = [
            ("as made", [], True),
            ("a transaction's block in the journal", descriptor, False),
        ]
        for what, writes, excused in cases:
            with self.subTest(what):
                image = patched(self.image, writes) if writes else self.image
                self.assertEqual(self.check(image), excused)


class OlderExt3FileWhoseTakerIsGone(unittest.TestCase):
    """Seed 515275: an ext3 at sector 2048, then a FAT16 partition made at 18432 over its second half. Removed from the
    ext3 before, "Notes Grüße651.doc" lost its blocks (below the FAT16) to a later ext3 file, removed too, its inode
    used again since: read at the ext3's start, nothing names those blocks. Excused as made; not where the newer
    volume wrote over the blocks or the inode table, nor where another inode names them, and the judge's class
    follows."""
    NAME = "Notes Grüße651.doc"
    SEED = 515275

    @classmethod
    def setUpClass(cls):
        cls.truth, cls.image = make(cls.SEED)
        cls.entry = next(e for e in cls.truth["files"] if e["path"] == cls.NAME)
        cls.older = judge.OlderExtVolume.of(cls.truth, cls.image)
        cls.inode = cls.older.reused.deleted_inode([cls.NAME])
        cls.icat = cls.older.reused.icat_sha(cls.inode)
        u = cls.older.untraced
        u._load()
        cls.start, cls.block, cls.blocks = u.start, u.block, u.blocks_of[cls.inode]
        cls.table = u.structures[2][0]  # after the superblock and descriptors, group 0's block bitmap, inode table

    def test_traces(self):
        first = self.start + self.blocks[0] * self.block
        # an inode never used (of 128 bytes, as the seed's mke2fs -I 128 made them), a regular file naming the block
        spare = self.table + (self.inode + 10 - 1) * 128
        pointer = [(spare, struct.pack("<H", 0o100644)), (spare + 40, struct.pack("<I", self.blocks[0]))]
        cases = [
            ("as made", [], self.older.written, True),
            ("the newer volume wrote over its first block", [], [(first, first + 512)], False),
            ("the newer volume wrote over the inode table", [], [(self.table, self.table + 512)], False),
            ("another inode names its first block", pointer, self.older.written, False),
        ]
        for what, writes, written, excused in cases:
            with self.subTest(what):
                image = patched(self.image, writes) if writes else self.image
                older = judge.OlderExtVolume(self.truth, image)
                older.written = written
                self.assertEqual(older.untraced.check(self.NAME, self.entry["size"], self.icat, self.inode,
                                                      self.icat, written), excused)
                saved = {"Ext3 2/" + self.NAME: (self.icat, self.entry["size"])}
                classes = dict((e["path"], c) for e, c in judge.classify(
                    dict(self.truth, files=[self.entry]), "format", saved, set(), {}, older=older))
                self.assertEqual(classes[self.NAME], "wrong-untraced" if excused else "WRONG-WHOLE")


class OlderExt2FileWhoseInodeWasReused(unittest.TestCase):
    """Seed 521306: an ext2 of 1 KiB blocks at sector 2048, then an ext3 partition made at 18432 over its second
    part. Removed from the ext2 before, "budget510.tar.gz" left its name in the root's slack; a later file of a
    folder took its inode and was removed too, its name gone with the folder: read at the ext2's start, that name
    is the inode's only one, and it reads the later file's bytes, which is all anyone can save under it. Excused as
    made; not where other bytes were saved, nor where the inode no longer reads the bytes saved."""
    NAME = "budget510.tar.gz"
    SEED = 521306

    @classmethod
    def setUpClass(cls):
        cls.truth, cls.image = make(cls.SEED)
        cls.entry = next(e for e in cls.truth["files"] if e["path"] == cls.NAME)
        older = judge.OlderExtVolume.of(cls.truth, cls.image)
        cls.inode = older.reused.deleted_inode([cls.NAME])
        cls.icat = older.reused.icat_sha(cls.inode)
        cls.size = next(e["size"] for e in cls.truth["files"] if e["sha256"] == cls.icat)
        u = older.untraced
        u._load()
        cls.first = u.start + u.blocks_of[cls.inode][0] * u.block

    def test_class(self):
        cases = [
            ("as made", [], self.icat, "wrong-reused"),
            ("other bytes saved", [], hashlib.sha256(b"other").hexdigest(), "WRONG-WHOLE"),
            ("the inode reads other bytes than those saved", [(self.first, b"\x55" * 16)], self.icat, "WRONG-WHOLE"),
        ]
        for what, writes, sha, expected in cases:
            with self.subTest(what):
                image = patched(self.image, writes) if writes else self.image
                saved = {os.path.join("Ext2 2", self.NAME): (sha, self.size)}
                classes = dict((e["path"], c) for e, c in judge.classify(
                    self.truth, "format", saved, set(), {}, older=judge.OlderExtVolume(self.truth, image)))
                self.assertEqual(classes[self.NAME], expected)


class FatRunOverALaterFile(unittest.TestCase):
    """A deleted FAT file of four clusters whose first two a later file took: whether the run from its first cluster
    is excused (nothing on the volume names it) or its bytes must be told, and the judge's class for a file saved
    whole from that run."""

    @classmethod
    def setUpClass(cls):
        cls.f_data, cls.g_data = b"F" * 2048, b"G" * 700
        # f.bin in a folder, so that g.bin, written to the root after f.bin is gone, leaves its removed entry
        cls.dir, cls.image, firsts = fat_image(
            "fat-run", 4, ["-F", "16", "-S", "512", "-s", "1", "-f", "2"], {"f.bin": cls.f_data, "g.bin": cls.g_data},
            [("mmd", "::/d"), ("mcopy", "f.bin", "::/d/f.bin"), ("first", "d/f.bin"), ("mdel", "::/d/f.bin"),
             ("mcopy", "g.bin", "::/g.bin"), ("first", "g.bin")])
        cls.first = firsts["d/f.bin"]
        assert firsts["g.bin"] == cls.first
        cls.gone = os.path.join(cls.dir, "gone.img")
        shutil.copyfile(cls.image, cls.gone)
        gen.run(["mdel", "-i", cls.gone, "::/g.bin"])
        g = gen.fat_geometry(cls.image, 0)
        cls.table = [(g["reserved"] + k * g["fatsz"]) * g["bps"] + 2 * cls.first for k in range(2)]
        root = (g["reserved"] + g["nfats"] * g["fatsz"]) * g["bps"]
        with open(cls.gone, "rb") as f:
            whole = f.read()
        cls.g_entry = whole.index(b"\xe5       BIN", root)
        cls.run_bytes = whole[g["data"] * g["bps"] + (cls.first - 2) * 512:][:2048]
        cls.sha = hashlib.sha256(cls.run_bytes).hexdigest()
        assert cls.run_bytes.startswith(cls.g_data)

    def test_claims(self):
        cleared = [(self.g_entry + 26, b"\0\0")]  # the removed entry of g.bin names no cluster any more
        other = hashlib.sha256(self.f_data).hexdigest()
        bad_tables = ",".join("%d" % (t // 512) for t in self.table)
        cases = [
            ("the later file is live", self.image, [], self.sha, "", False),
            ("the later file's removed entry names the run", self.gone, [], self.sha, "", False),
            ("nothing names the run", self.gone, cleared, self.sha, "", True),
            ("other bytes than the run's", self.gone, cleared, other, "", False),
            ("the first table copy fails, the second has it in use", self.image, [], self.sha,
             "%d" % (self.table[0] // 512), False),
            ("both copies and the later file's entry fail", self.image, [], self.sha,
             bad_tables + ",%d" % (self.g_entry // 512), True),
        ]
        for what, image, writes, sha, bad, excused in cases:
            with self.subTest(what):
                image = patched(image, writes) if writes else image
                truth = {"start": 0, "bad_sectors": bad}
                self.assertEqual(FatClaims(truth, image).run_untold(self.first, 2048, sha), excused)

    def test_older_entries(self):
        # asked for g.bin, gone too (two clusters from its first); f.bin's removed entry names the run from where it
        # begins, moved and cut to cross g.bin's run at one cluster or two
        with open(self.gone, "rb") as f:
            f_entry = f.read().index(b"\xe5       BIN", self.g_entry + 32)

        def dated(at, year):
            date = struct.pack("<H", (year - 1980) << 9 | 1 << 5 | 1)
            return [(at + 13, b"\0\0\0"), (at + 16, date), (at + 22, b"\0\0"), (at + 24, date)]

        def f_names(first, size):
            return [(f_entry + 26, struct.pack("<H", first)), (f_entry + 28, struct.pack("<I", size))]

        sha = hashlib.sha256(self.g_data).hexdigest()
        at_first, before_first = f_names(self.first, 2048), f_names(self.first - 1, 1024)
        cases = [
            ("f.bin's entry is the older, at the same first cluster", at_first, 1990, True),
            ("their entries are alike", at_first, 2000, False),
            ("f.bin's entry is the later", at_first, 2010, False),
            ("f.bin's older entry ends at g.bin's first cluster", before_first, 1990, True),
            ("its entry, ending there, is alike", before_first, 2000, False),
            ("its older entry runs on into g.bin's second cluster", f_names(self.first - 1, 1536), 1990, False),
        ]
        for what, f_writes, f_year, excused in cases:
            with self.subTest(what):
                image = patched(self.gone, dated(self.g_entry, 2000) + dated(f_entry, f_year) + f_writes)
                truth = {"start": 0, "bad_sectors": ""}
                self.assertEqual(FatClaims(truth, image).run_untold(self.first, len(self.g_data), sha), excused)

    def test_class_of_the_file_saved_from_the_run(self):
        cleared = patched(self.gone, [(self.g_entry + 26, b"\0\0")])
        cases = [
            # (image, f.bin's clusters were contiguous, the class)
            (self.image, True, "WRONG-WHOLE"),
            (self.gone, True, "WRONG-WHOLE"),
            (self.gone, False, "WRONG-WHOLE"),
            (cleared, True, "wrong-stale"),
            (cleared, False, "wrong-frag"),
        ]
        for image, contiguous, expected in cases:
            with self.subTest(image=os.path.basename(image), contiguous=contiguous):
                f = {"path": "d/f.bin", "size": 2048, "sha256": hashlib.sha256(self.f_data).hexdigest(),
                     "state": "deleted", "intact": False, "contiguous": contiguous, "first_cluster": self.first,
                     "clusters_now_live": False, "content": "random", "generation": 0}
                truth = {"fs": "fat16", "mkfs": ["mkfs.fat -F 16"], "start": 0, "bad_sectors": "", "files": [f]}
                saved = {os.path.join("d", "f.bin"): (self.sha, 2048)}
                classes = judge.classify(truth, "deleted", saved, set(), {}, fat_claims=FatClaims(truth, image))
                self.assertEqual(classes[0][1], expected)


class FatRemovedFolder(unittest.TestCase):
    """A removed FAT folder: its entries name clusters while its cluster still holds it; once a later file wrote
    that cluster, what lies there is that file's bytes, and an entry they seem to hold names nothing."""

    def test_claims(self):
        # bytes that read as a folder's entry in use naming cluster 20 and on, a folder at that
        fake = bytearray(b"JUNK    DAT\x10" + bytes(20))
        struct.pack_into("<H", fake, 26, 20)
        struct.pack_into("<I", fake, 28, 8192)
        files = {"junk.bin": bytes(fake) + bytes(480), "x.bin": b"X" * 512}
        kept_dir, kept, kept_firsts = fat_image(
            "fat-removed-kept", 4, ["-F", "16", "-S", "512", "-s", "1", "-f", "2"], files,
            [("mmd", "::/d"), ("first", "d"), ("mcopy", "x.bin", "::/d/x.bin"), ("first", "d/x.bin"),
             ("mdel", "::/d/x.bin"), ("mrd", "::/d")])
        over_dir, over, over_firsts = fat_image(
            "fat-removed-over", 4, ["-F", "16", "-S", "512", "-s", "1", "-f", "2"], files,
            [("mmd", "::/p"), ("mmd", "::/p/d"), ("first", "p/d"), ("mrd", "::/p/d"),
             ("mcopy", "junk.bin", "::/junk.bin"), ("first", "junk.bin"), ("mdel", "::/junk.bin")])
        assert over_firsts["junk.bin"] == over_firsts["p/d"]
        cases = [
            ("the removed folder still holds its removed file's entry", kept, [kept_firsts["d/x.bin"]], True),
            ("a later file wrote the removed folder's cluster", over, range(20, 36), False),
        ]
        for what, image, clusters, named in cases:
            with self.subTest(what):
                self.assertEqual(FatClaims({"start": 0, "bad_sectors": ""}, image).claims(clusters), named)


class FatEntryInAPieceOfARemovedFolder(unittest.TestCase):
    """A deleted FAT file whose entry lies in the second cluster of a removed folder, which nothing reached from the
    root leads to any more (the folder's removed entry names its first cluster only), and whose cluster a later
    file, gone with its entry, took. An older removed file in the root names that cluster: it tells nothing only
    where the file's own entry, and so its stamps, is found in that piece, and the piece passes for a folder's."""

    @classmethod
    def setUpClass(cls):
        # "." and ".." and fourteen empty files fill the folder's first cluster: m.bin's entry goes into its second
        empties = {"F%02d.BIN" % k: b"" for k in range(14)}
        cls.dir, cls.image, firsts = fat_image(
            "fat-stray-piece", 4, ["-F", "16", "-S", "512", "-s", "1", "-f", "2"],
            dict(empties, **{"m.bin": b"M" * 500, "o.bin": b"O" * 1024}),
            [("mmd", "::/d"), ("first", "d")] + [("mcopy", name, "::/d/" + name) for name in sorted(empties)]
            + [("mcopy", "m.bin", "::/d/M.BIN"), ("first", "d/M.BIN"), ("mcopy", "o.bin", "::/O.BIN"),
               ("mdel", "::/O.BIN")] + [("mdel", "::/d/" + name) for name in sorted(empties)]
            + [("mdel", "::/d/M.BIN"), ("mrd", "::/d")])
        cls.first = firsts["d/M.BIN"]
        g = gen.fat_geometry(cls.image, 0)
        cls.data_at = g["data"] * g["bps"]
        cls.fat = g["reserved"] * g["bps"]
        with open(cls.image, "rb") as f:
            whole = f.read()
        cls.m_entry = whole.index(b"\xe5       BIN", cls.data_at + (firsts["d"] - 2) * 512 + 512)
        cls.o_entry = whole.index(b"\xe5       BIN", (g["reserved"] + 2 * g["fatsz"]) * g["bps"])
        cls.piece = cls.m_entry // 512 * 512
        assert cls.o_entry < g["data"] * g["bps"] and cls.piece != cls.data_at + (firsts["d"] - 2) * 512
        assert struct.unpack_from("<I", whole, cls.m_entry + 28)[0] == 500
        cls.later = b"L" * 500  # the later file's bytes over m.bin's cluster

    def test_older_entry_names_its_cluster(self):
        def dated(at, year):
            date = struct.pack("<H", (year - 1980) << 9 | 1 << 5 | 1)
            return [(at + 13, b"\0\0\0"), (at + 16, date), (at + 22, b"\0\0"), (at + 24, date)]

        piece_cluster = (self.piece - self.data_at) // 512 + 2
        # o.bin's removed entry names m.bin's cluster and the one after it
        base = [(self.data_at + (self.first - 2) * 512, self.later), (self.o_entry + 26, struct.pack("<H", self.first))]
        base += dated(self.m_entry, 2000)
        cases = [
            ("o.bin's entry is the older", 1990, [], True),
            ("their entries are alike", 2000, [], False),
            ("o.bin's entry is the later", 2010, [], False),
            ("the piece is in use in a table copy", 1990, [(self.fat + 2 * piece_cluster, b"\xff\xff")], False),
            # a later file's bytes, not a folder's: a slot that is no entry, or bytes past the folder's end
            ("the slot after m.bin's is no entry", 1990, [(self.m_entry + 32, b"\x01" * 32)], False),
            ("bytes after the piece's end", 1990, [(self.piece + 480, b"\x01" * 32)], False),
        ]
        for what, o_year, writes, excused in cases:
            with self.subTest(what):
                image = patched(self.image, base + dated(self.o_entry, o_year) + writes)
                truth = {"start": 0, "bad_sectors": ""}
                sha = hashlib.sha256(self.later).hexdigest()
                self.assertEqual(FatClaims(truth, image).run_untold(self.first, 500, sha), excused)


class FatRunOnAnOddRoot(unittest.TestCase):
    """A FAT16 of 1024-byte sectors whose root of 112 entries ends inside a sector: mtools lays the data area where
    the root is rounded down. A deleted file whose first cluster a later file in a folder took, that file gone too:
    the run is read where mtools wrote it, and so are the folder's entries that may name it."""

    @classmethod
    def setUpClass(cls):
        f_data, g_data = b"F" * 2048, b"G" * 700
        # the folder first, so that f.bin in the root and g.bin in the folder after it begin alike
        cls.dir, cls.image, firsts = fat_image(
            "fat-odd-root", 8, ["-F", "16", "-S", "1024", "-s", "1", "-f", "2", "-r", "112"],
            {"f.bin": f_data, "g.bin": g_data},
            [("mmd", "::/d"), ("mcopy", "f.bin", "::/f.bin"), ("first", "f.bin"), ("mdel", "::/f.bin"),
             ("mcopy", "g.bin", "::/d/g.bin"), ("first", "d/g.bin"), ("mdel", "::/d/g.bin")])
        cls.first = firsts["f.bin"]
        assert firsts["d/g.bin"] == cls.first
        with open(cls.image, "rb") as f:
            whole = f.read()
        # g.bin's removed entry, in the folder's cluster
        cls.g_entry = next(at for at in range(0, len(whole) - 31, 32) if whole[at:at + 11] == b"\xe5       BIN"
                           and struct.unpack_from("<I", whole, at + 28)[0] == 700)
        cls.run_at = whole.index(g_data + b"F" * (1024 - 700))
        cls.sha = hashlib.sha256(whole[cls.run_at:cls.run_at + 2048]).hexdigest()

    def test_claims(self):
        g = gen.fat_geometry(self.image, 0)
        # the run lies a sector before where the boot sector's layout puts its first cluster
        self.assertEqual(self.run_at, (g["data"] - 1 + self.first - 2) * g["bps"])
        cases = [
            ("the later file's removed entry in the folder names the run", [], False),
            ("nothing names the run", [(self.g_entry + 26, b"\0\0")], True),
        ]
        for what, writes, excused in cases:
            with self.subTest(what):
                image = patched(self.image, writes) if writes else self.image
                truth = {"start": 0, "bad_sectors": ""}
                self.assertEqual(FatClaims(truth, image).run_untold(self.first, 2048, self.sha), excused)

    def test_where_the_truth_places_a_first_cluster(self):
        # the judge reads the run of a file of a volume formatted over where the truth says its first cluster lies:
        # on the image, where mtools wrote it
        g = gen.fat_geometry(self.image, 0)
        filled = dict(g, root=g["bps"] // 32 * -(-g["root"] * 32 // g["bps"]))  # the root filling its last sector
        cases = [
            ("the root ends inside a sector", g, self.run_at),
            ("the root fills its last sector", filled, self.run_at + g["bps"]),
        ]
        for what, geometry, at in cases:
            with self.subTest(what):
                self.assertEqual(gen.cluster_at(geometry, self.first), at)


class FatRunOfAFormattedVolume(unittest.TestCase):
    """A FAT16 formatted again over itself (its data area moved on): a file removed before the format, one cluster,
    whose cluster a file live at the format took, its chain gone with the tables. Only the surviving entries of the
    volume formatted over can tell: each names its first cluster and the run its size covers."""

    @classmethod
    def setUpClass(cls):
        # x.bin, live at the format, begins where f.bin, removed before it, began; the format moves the data area
        cls.dir, cls.image, firsts = fat_image(
            "fat-formatted", 4, ["-F", "16", "-S", "512", "-s", "1", "-f", "2", "-R", "4", "-r", "512"],
            {"f.bin": b"F" * 512, "x.bin": b"X" * 1536, "r.bin": b"R" * 1024},
            [("mmd", "::/d"), ("mcopy", "f.bin", "::/d/f.bin"), ("first", "d/f.bin"), ("mdel", "::/d/f.bin"),
             ("mcopy", "x.bin", "::/d/x.bin"), ("first", "d/x.bin"), ("mcopy", "r.bin", "::/r.bin"),
             ("mkfs.fat", "-F", "16", "-S", "512", "-s", "1", "-f", "2", "-R", "1", "-r", "16")])
        cls.first = firsts["d/f.bin"]
        assert firsts["d/x.bin"] == cls.first
        with open(cls.image, "rb") as f:
            whole = f.read()
        cls.x_entry = whole.index(b"X       BIN")
        cls.r_entry = whole.index(b"R       BIN")
        cls.folder = whole.rindex(b".          ", 0, cls.x_entry)
        cls.at = whole.index(b"X" * 1536)  # the run, where the volume formatted over had its first cluster
        cls.sha = hashlib.sha256(whole[cls.at:cls.at + 512]).hexdigest()

    def test_claims(self):
        def first(entry, cluster):
            return [(entry + 26, struct.pack("<H", cluster))]

        elsewhere = first(self.x_entry, self.first + 10)
        cases = [
            ("the live file's entry begins at the run", [], self.sha, "", False),
            ("its entry begins elsewhere", elsewhere, self.sha, "", True),
            ("its entry's size reaches the run from the cluster before", first(self.x_entry, self.first - 1),
             self.sha, "", False),
            ("other bytes than the run's", elsewhere, hashlib.sha256(b"F" * 512).hexdigest(), "", False),
            ("an entry of the root formatted over names the run", elsewhere + first(self.r_entry, self.first),
             self.sha, "", False),
            ("the folder's sector fails", [], self.sha, "%d" % (self.folder // 512), True),
            ("the entry that begins at the run is a removed folder's, no folder there now",
             [(self.x_entry, b"\xe5"), (self.x_entry + 11, b"\x10")], self.sha, "", True),
        ]
        for what, writes, sha, bad, excused in cases:
            with self.subTest(what):
                image = patched(self.image, writes) if writes else self.image
                truth = {"start": 0, "bad_sectors": bad}
                self.assertEqual(FatClaims(truth, image).image_run_untold(self.at, 512, 512, sha, self.first),
                                 excused)

    def test_class_of_the_file_saved_from_the_run(self):
        f = {"path": "d/f.bin", "size": 512, "sha256": hashlib.sha256(b"F" * 512).hexdigest(), "state": "formatted",
             "generation_state": "deleted", "intact": False, "intact_at_format": False,
             "clusters_live_at_format": True, "contiguous": True, "first_cluster": self.first, "cluster_bytes": 512,
             "disk_at": self.at, "content": "random", "generation": 0}
        truth = {"fs": "fat16", "mkfs": ["mkfs.fat -F 16", "mkfs.fat -F 16"], "start": 0, "bad_sectors": "",
                 "files": [f]}
        saved = {os.path.join("d", "f.bin"): (self.sha, 512)}
        for image, expected in ((self.image, "WRONG-WHOLE"),
                                (patched(self.image, [(self.x_entry + 26, struct.pack("<H", self.first + 10))]),
                                 "wrong-stale")):
            with self.subTest(expected):
                classes = judge.classify(truth, "format", saved, set(), {}, fat_claims=FatClaims(truth, image))
                self.assertEqual(classes[0][1], expected)


class FatLiveFileWithItsTablesGone(unittest.TestCase):
    """A FAT16 whose every table copy is gone: a live file of three clusters, fragmented around a one-cluster file
    in a folder, saved whole from the consecutive run from its first cluster. Nothing on the image shows its chain;
    only the other file's entry, where its folder survives, names a cluster of the run."""

    @classmethod
    def setUpClass(cls):
        cls.f_data, b_data = b"F" * 1536, b"B" * 512
        # d takes cluster 2, a.bin 3, d/b.bin 4; a.bin removed, f.bin takes 3, 5 and 6
        cls.dir, cls.image, firsts = fat_image(
            "fat-live-tables-gone", 4, ["-a", "-F", "16", "-S", "512", "-s", "1", "-f", "2"],
            {"a.bin": b"A" * 512, "b.bin": b_data, "f.bin": cls.f_data},
            [("mmd", "::/d"), ("mcopy", "a.bin", "::/a.bin"), ("mcopy", "b.bin", "::/d/b.bin"), ("mdel", "::/a.bin"),
             ("mcopy", "f.bin", "::/f.bin"), ("first", "f.bin"), ("first", "d/b.bin"), ("first", "d")])
        first, b_first, d_first = firsts["f.bin"], firsts["d/b.bin"], firsts["d"]
        assert b_first == first + 1 and d_first < first
        g = gen.fat_geometry(cls.image, 0)
        data = g["data"] * 512
        cls.tables = [(g["reserved"] + k * g["fatsz"]) * 512 for k in range(2)]
        cls.zero_tables = [(t, bytes(g["fatsz"] * 512)) for t in cls.tables]
        cls.zero_folder = [(data + (d_first - 2) * 512, bytes(512))]
        with open(cls.image, "rb") as f:
            whole = f.read()
        cls.run_bytes = whole[data + (first - 2) * 512:][:1536]
        assert cls.run_bytes == b"F" * 512 + b_data + b"F" * 512
        cls.fatsz = g["fatsz"]

    def test_class_of_the_file_saved_from_the_run(self):
        second_fails = ",".join(str(self.tables[1] // 512 + k) for k in range(self.fatsz))
        run = hashlib.sha256(self.run_bytes).hexdigest()
        cases = [
            ("both copies zeroed, the folder naming the run gone", self.zero_tables + self.zero_folder, "", run,
             "wrong-frag"),
            ("the boot sector zeroed too", self.zero_tables + self.zero_folder + [(0, bytes(512))], "", run,
             "wrong-frag"),
            ("the second copy failing", self.zero_tables[:1] + self.zero_folder, second_fails, run, "wrong-frag"),
            ("the other file's live entry names the run", self.zero_tables, "", run, "WRONG-WHOLE"),
            ("the second copy holds the chain", self.zero_tables[:1] + self.zero_folder, "", run, "WRONG-WHOLE"),
            ("other bytes than the run's", self.zero_tables + self.zero_folder, "",
             hashlib.sha256(b"F" * 1024 + b"\0" * 512).hexdigest(), "WRONG-WHOLE"),
        ]
        for what, writes, bad, sha, expected in cases:
            with self.subTest(what):
                image = patched(self.image, writes)
                f = {"path": "f.bin", "size": 1536, "sha256": hashlib.sha256(self.f_data).hexdigest(),
                     "state": "live", "intact": True, "contiguous": None, "content": "random", "generation": 0}
                truth = {"fs": "fat16", "mkfs": ["mkfs.fat -F 16 -S 512 -s 1 -f 2"], "volume_bytes": 4 << 20,
                         "start": 0, "bad_sectors": bad, "files": [f]}
                saved = {os.path.join("Lost Folders", "DIR0", "f.bin"): (sha, 1536)}
                classes = judge.classify(truth, "format", saved, set(), {}, fat_claims=FatClaims(truth, image))
                self.assertEqual(classes[0][1], expected)


class ZeroedByDamage(unittest.TestCase):
    """A file whose bytes lay on the image before damage zeroed sectors in place, and no longer do, is known as
    zeroed by the damage, whatever its content; one whose bytes were not there to begin with (compressed) or that
    the zeroing missed is not."""

    def test_kinds(self):
        rng = random.Random(7)
        text = gen.make_content(rng, 4096, "text")
        sparse = bytes(1024) + rng.randbytes(2048) + bytes(1024)
        at = 8192  # where the file lies; the rest of the image is other bytes
        cases = [
            # (content, its bytes, whether they lie on the image, the sector zeroed, zeroed by the damage)
            ("random", rng.randbytes(4096), True, at + 1024, True),
            ("random", rng.randbytes(4096), True, 0, False),
            ("text", text, True, at + 1024, True),
            ("text", text, True, 0, False),
            ("text", text, False, at + 1024, False),
            ("sparse", sparse, True, at + 2048, True),
            ("sparse", sparse, True, at, False),
        ]
        for kind, data, laid, zeroed, expected in cases:
            with self.subTest(kind=kind, laid=laid, zeroed=zeroed):
                image = os.path.join(WORK, "zeroed.img")
                with open(image, "wb") as f:
                    f.write(rng.randbytes(at) + (data if laid else rng.randbytes(len(data))) + rng.randbytes(at))
                e = {"content": kind, "size": len(data), "_data": data}
                gen.note_intact([e], image)
                image = patched(image, [(zeroed, bytes(512))])
                gen.note_zeroed([e], image, True)
                self.assertEqual(e.get("zeroed_by_damage", False), expected)
                if expected:
                    self.assertIs(e["intact"], False)


class SameImageAnotherDay(unittest.TestCase):
    """A seed makes the same image whenever it runs: made again with the wall clock years on, it is the same byte
    for byte (NTFS through an ntfs-3g mount; ext3 by debugfs; FAT16 by mtools in an extended partition; the
    signature side's zip and image files)."""

    def test_same_bytes(self):
        for seed in (12037, 47119, 1242):
            _truth, image = make(seed)
            again = os.path.join(WORK, "again-%d" % seed)
            subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), str(seed), again], env=LATER,
                           stdout=subprocess.DEVNULL, check=True)
            with self.subTest(seed=seed):
                self.assertTrue(filecmp.cmp(image, os.path.join(again, "disk.img"), shallow=False))
                self.assertTrue(filecmp.cmp(os.path.join(os.path.dirname(image), "truth.json"),
                                            os.path.join(again, "truth.json"), shallow=False))

    def test_same_signature_image(self):
        import sig
        made, again = os.path.join(WORK, "sig"), os.path.join(WORK, "sig-again")
        sig.generate(3, made)
        subprocess.run([sys.executable, "-c",
                        "import sys; sys.path.insert(0, %r); import sig; sig.generate(3, %r)" % (HERE, again)],
                       env=LATER, stdout=subprocess.DEVNULL, check=True)
        self.assertTrue(filecmp.cmp(os.path.join(made, "disk.img"), os.path.join(again, "disk.img"), shallow=False))


class FaketimeLeavesNothing(unittest.TestCase):
    """A tool the generator runs under libfaketime and that is killed leaves nothing in /dev/shm (a pair left there
    makes a later tool of the same process id fail), and a pair of the generator's own whose process is gone is
    removed when the next is made."""

    def test_killed_tool(self):
        tool = subprocess.Popen(["sh", "-c", "echo started; exec sleep 60"], stdout=subprocess.PIPE,
                                env=dict(os.environ, **gen.faketime_env("2020-02-02 02:02:02")))
        try:
            tool.stdout.readline()  # libfaketime is set up in it by then
        finally:
            tool.kill()
            tool.wait()
        self.assertEqual([e for e in os.listdir("/dev/shm") if e.endswith("_%d" % tool.pid)], [])

    def test_pair_of_a_gone_process(self):
        gone = next(pid for pid in range(99999, 0, -1) if not os.path.exists("/proc/%d" % pid))
        left = ["%s%d-0" % (gen.FaketimeShare.PREFIX, gone), "sem.%s%d-0" % (gen.FaketimeShare.PREFIX, gone)]
        for name in left:
            open(os.path.join("/dev/shm", name), "w").close()
        gen.FaketimeShare().close()
        self.assertEqual([name for name in left if os.path.exists(os.path.join("/dev/shm", name))], [])


def main():
    global WORK
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default=None)
    a, rest = ap.parse_known_args()
    WORK = a.work or tempfile.mkdtemp(prefix="salvix-claims-")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    try:
        make(12037)
        make(15040)
        make(47119)
        make(1242)
        make(515275)
        make(521306)
    except gen.Skip as e:
        print("skipped: %s" % e)
        sys.exit(77)
    r = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    if r.result.wasSuccessful():
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(0 if r.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
