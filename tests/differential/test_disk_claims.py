#!/usr/bin/env python3
"""The judge's reading of who claims a deleted file's clusters, on three generated images where a later file took
them and is gone (seed 12037: NTFS; seed 15040: ext2 over an NTFS; seed 47119: ext3, its journal empty): as made,
nothing else claims them; one change to the image that leaves a trace (another record or inode naming them, the
bitmap marking them in use, a transaction in the journal) or other saved bytes, and the file is no longer excused.

    test_disk_claims.py [--work DIR]      exit 0 when every case holds, 77 when the images cannot be made here
"""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402
from disk_claims import UntracedClusters  # noqa: E402

WORK = None
IMAGES = {}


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

    def check(self, image, sha=None, size=None, bad=""):
        truth = dict(self.truth, bad_sectors=bad)
        return UntracedClusters(truth, image).check(self.NAME, size or self.size, sha or self.sha)

    def test_traces(self):
        with open(self.image, "rb") as f:
            whole = f.read()
        record = whole[self.own.at:self.own.at + 1024]
        # an empty stretch far from the file and the volume's metadata: a copy of its record there names its clusters
        free = whole.rfind(b"\0" * 8192, self.start, len(whole) - 65536) // 4096 * 4096 + 4096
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
    except gen.Skip as e:
        print("skipped: %s" % e)
        sys.exit(77)
    r = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    if r.result.wasSuccessful():
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(0 if r.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
