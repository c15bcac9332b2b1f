"""What the structures on an image say about who holds which bytes, read straight from the image for the judge.

NTFS: every FILE record anywhere on the image (of the volume there now and of any volume formatted over, in use
or not) with the runs of each of its non-resident attributes, and the $Bitmap of the volume there now.
ext2 (and ext3 whose journal holds no transaction): every inode of the volume's inode tables (in use or not) with
the blocks it names, and its block bitmap.

A deleted file whose clusters a later file took, where that later file is gone with its record or inode used
again since, is saved with the later file's bytes: its own record is then the only one on the disk that names
those clusters, and the bitmap has them free. Nothing tells the two files apart; UntracedClusters.check says
whether a saved file is such a case. Where a sector the recovery was told fails holds any record, inode table or
bitmap, it could not know who claims what: no file is such a case then; on NTFS a failing sector of the $Bitmap hides
only the clusters whose bits it holds, and one of the $MFT's first records hides nothing where the $MFTMirr holds that
record byte for byte in sectors that do not fail; on ext2 the primary group descriptors hide nothing where a backup
copy of them (and its superblock copy) names the same bitmaps and inode tables in sectors that do not fail.
"""
import hashlib
import os
import struct
import subprocess
import tempfile
import unicodedata

SECTOR = 512
JOURNAL_MAGIC = b"\xc0\x3b\x39\x98"
NTFS_RECORD_SIGNS = (b"FILE", b"INDX", b"RCRD", b"RSTR", b"BAAD")


def _norm(name):
    return unicodedata.normalize("NFC", name).casefold()


def _fixup(rec):
    """The record with its update sequence put back; None when it does not check."""
    usa_off, usa_cnt = struct.unpack_from("<HH", rec, 4)
    if usa_cnt < 2 or usa_off + 2 * usa_cnt > len(rec) or len(rec) % (usa_cnt - 1):
        return None
    stride = len(rec) // (usa_cnt - 1)
    if stride < 256:
        return None
    b = bytearray(rec)
    usn = rec[usa_off:usa_off + 2]
    for i in range(1, usa_cnt):
        end = i * stride - 2
        if b[end:end + 2] != usn:
            return None
        b[end:end + 2] = rec[usa_off + 2 * i:usa_off + 2 * i + 2]
    return bytes(b)


def _runs(rec, off, end):
    """[(lcn or None for a hole, length)] of a mapping-pairs array."""
    out, lcn = [], 0
    while off < end and rec[off]:
        ln, of = rec[off] & 15, rec[off] >> 4
        off += 1
        if ln == 0 or off + ln + of > end:
            break
        length = int.from_bytes(rec[off:off + ln], "little")
        off += ln
        if of:
            lcn += int.from_bytes(rec[off:off + of], "little", signed=True)
            out.append((lcn, length))
        else:
            out.append((None, length))
        off += of
    return out


class NtfsRecord:
    def __init__(self, at, rec):
        self.at, self.size = at, len(rec)
        self.in_use = bool(struct.unpack_from("<H", rec, 0x16)[0] & 1)
        self.names = set()
        self.attrs = []  # (type, name, first vcn, allocated, size, initialized, runs) of non-resident ones
        off = struct.unpack_from("<H", rec, 0x14)[0]
        while off + 16 <= len(rec):
            kind, length = struct.unpack_from("<II", rec, off)
            if kind == 0xFFFFFFFF or length < 16 or off + length > len(rec):
                break
            nonres, name_len, name_off = rec[off + 8], rec[off + 9], struct.unpack_from("<H", rec, off + 10)[0]
            name = rec[off + name_off:off + name_off + 2 * name_len].decode("utf-16-le", "replace")
            if kind == 0x30 and not nonres and length >= 24:
                value = off + struct.unpack_from("<H", rec, off + 20)[0]
                if value + 66 <= len(rec):
                    n = rec[value + 64]
                    self.names.add(_norm(rec[value + 66:value + 66 + 2 * n].decode("utf-16-le", "replace")))
            elif nonres and length >= 64:
                vcn0 = struct.unpack_from("<Q", rec, off + 16)[0]
                runs_off = struct.unpack_from("<H", rec, off + 32)[0]
                alloc, size, init = struct.unpack_from("<QQQ", rec, off + 40)
                self.attrs.append((kind, name, vcn0, alloc, size, init, _runs(rec, off + runs_off, off + length)))
            off += length


def _cluster_size(attr):
    """The cluster size an attribute's runs are counted in, from its allocated size; None when it cannot say."""
    _kind, _name, vcn0, alloc, _size, _init, runs = attr
    clusters = sum(n for _l, n in runs)
    if vcn0 != 0 or clusters == 0 or alloc % clusters:
        return None
    size = alloc // clusters
    return size if size >= SECTOR and size & (size - 1) == 0 and size <= 1 << 21 else None


def _ranges(runs, cluster, limit=None):
    """[(first byte, end byte)] on the volume of runs counted in clusters of cluster bytes, up to limit bytes of
    data; holes are left out."""
    out, done = [], 0
    for lcn, n in runs:
        if limit is not None and done >= limit:
            break
        take = n * cluster if limit is None else min(n * cluster, limit - done)
        if lcn is not None and take > 0:
            out.append((lcn * cluster, lcn * cluster + take))
        done += n * cluster
    return out


def bad_ranges(truth):
    """[(first byte, end byte)] of the sectors the recovery was told fail: what lies there it could not read."""
    out = []
    for part in filter(None, truth.get("bad_sectors", "").split(",")):
        first, _, last = part.partition("-")
        out.append((int(first) * SECTOR, (int(last or first) + 1) * SECTOR))
    return out


def _powers(base, below):
    """base, base², ... less than below."""
    p = base
    while p < below:
        yield p
        p *= base


def _overlaps(a, b):
    return any(x0 < y1 and y0 < x1 for x0, x1 in a for y0, y1 in b)


def _without(ranges, holes):
    """The byte ranges less every byte of holes."""
    out = []
    for a, b in ranges:
        pieces = [(a, b)]
        for h0, h1 in holes:
            pieces = [p for x0, x1 in pieces for p in ((x0, min(x1, h0)), (max(x0, h1), x1)) if p[0] < p[1]]
        out += pieces
    return out


class UntracedClusters:
    """Asked only when a deleted or formatted file is saved whole with other bytes: whether those bytes are what
    its own record (or inode) names, while no other record or inode on the image names any of those clusters and
    the volume's bitmap has them free. The image is read once, on the first question."""

    def __init__(self, truth, image):
        self.truth, self.image = truth, image
        self.data = None
        self.bad = bad_ranges(truth)
        self.structures = []  # the image's byte ranges whose loss hides who claims which clusters

    def _load(self):
        with open(self.image, "rb") as f:
            self.data = f.read()
        self.start = self.truth["start"] * SECTOR
        boot = self.data[self.start:self.start + SECTOR]
        self.kind = "ntfs" if boot[3:11] == b"NTFS    " else "ext2" if self._ext2_super() else None
        if self.kind == "ntfs":
            self._load_ntfs()
        elif self.kind == "ext2":
            self._load_ext2()
        self.hidden = _overlaps(self.bad, self.structures)

    # ---- NTFS ----

    def _load_ntfs(self):
        self.records = []
        d, i = self.data, 0
        while True:
            i = d.find(b"FILE", i)
            if i < 0:
                break
            if i % SECTOR or i + 0x30 > len(d):
                i += 1
                continue
            size = struct.unpack_from("<I", d, i + 0x1C)[0]
            rec = _fixup(d[i:i + size]) if size in (1024, 2048, 4096) and i + size <= len(d) else None
            if rec:
                try:
                    self.records.append(NtfsRecord(i, rec))
                except struct.error:
                    pass
            i += SECTOR
        self.sizes = {c for r in self.records for a in r.attrs for c in [_cluster_size(a)] if c}
        self.structures += [(r.at, r.at + r.size) for r in self.records]
        boot = self.data[self.start:self.start + SECTOR]
        bps, spc = struct.unpack_from("<H", boot, 0x0B)[0], boot[0x0D]
        spc = 1 << (256 - spc) if spc > 0x80 else spc
        self.cluster = bps * spc
        self.sizes.add(self.cluster)
        mft = self.start + struct.unpack_from("<Q", boot, 0x30)[0] * self.cluster
        per = struct.unpack("b", boot[0x40:0x41])[0]
        record_bytes = per * self.cluster if per > 0 else 1 << -per
        self.bitmap = None
        mft_ranges = mirror_ranges = []
        for number in (0, 1, 6):  # the $MFT, every record of it, the $MFTMirr and the $Bitmap
            at = mft + number * record_bytes
            rec = _fixup(self.data[at:at + record_bytes])
            attr = rec and rec[:4] == b"FILE" and next(
                (a for a in NtfsRecord(at, rec).attrs if a[0] == 0x80 and not a[1]), None)
            if not attr:
                continue
            ranges = _ranges(attr[6], self.cluster, attr[4])
            if number == 6:
                self.bitmap = b"".join(self._read(r) for r in ranges)
                self.bitmap_ranges = ranges
            elif number == 1:
                mirror_ranges = ranges
            else:
                mft_ranges = ranges
                self.structures += [(self.start + a, self.start + b) for a, b in ranges]
        # A failing sector among the first records hides nothing where the other copy reads them byte for byte:
        # of the $MFT's own records where the $MFTMirr holds them, and of the $MFTMirr's where the $MFT does.
        self.bad = _without(self.bad, self._mirrored_records(mft_ranges, mirror_ranges, record_bytes) +
                            self._mirrored_records(mirror_ranges, mft_ranges, record_bytes))

    def _mirrored_records(self, mft_ranges, mirror_ranges, record_bytes):
        """[(first byte, end byte)] on the image of the $MFT's first records that its $MFTMirr holds byte for byte
        in sectors none of which fails: what a failing sector there hides can be read from the copy."""
        if record_bytes < SECTOR or record_bytes % SECTOR:
            return []
        length = sum(b - a for a, b in mirror_ranges)

        def records(ranges):
            ranges = _ranges([(a // SECTOR, (b - a) // SECTOR) for a, b in ranges], SECTOR, length)
            at = b"".join(self.data[self.start + a:self.start + b] for a, b in ranges)
            places = [self.start + p for a, b in ranges for p in range(a, b, SECTOR)]
            for k in range(0, len(at) - record_bytes + 1, record_bytes):
                first = places[k // SECTOR]
                # a record the runs keep in one stretch of the image
                if places[(k + record_bytes) // SECTOR - 1] == first + record_bytes - SECTOR:
                    yield (first, first + record_bytes), at[k:k + record_bytes]
                else:
                    yield None, None

        out = []
        for (own, data), (copy, mirrored) in zip(records(mft_ranges), records(mirror_ranges)):
            if own and copy and data == mirrored and not _overlaps(self.bad, [copy]):
                out.append(own)
        return out

    def _bitmap_byte_hidden(self, at):
        for a, b in self.bitmap_ranges:
            if at < b - a:
                here = self.start + a + at
                return _overlaps(self.bad, [(here, here + 1)])
            at -= b - a
        return True

    def _read(self, r):
        return self.data[self.start + r[0]:self.start + r[1]]

    def _ntfs_check(self, leaf, size, sha):
        leaf = _norm(leaf)
        for own in self.records:
            if leaf not in own.names:
                continue
            attr = next((a for a in own.attrs if a[0] == 0x80 and not a[1]), None)
            if attr is None or attr[4] != size or attr[5] != size or size == 0:
                continue  # another size, no data of its own, or data not written up to its size
            cluster = _cluster_size(attr)
            if not cluster:
                continue
            mine = _ranges(attr[6], cluster, attr[4])
            data = self._read_runs(attr[6], cluster, attr[4])
            if hashlib.sha256(data).hexdigest() != sha:
                continue
            if not self._free_and_unclaimed(own, mine, data):
                continue
            return True
        return False

    def _read_runs(self, runs, cluster, size):
        out, done = [], 0
        for lcn, n in runs:
            take = min(n * cluster, size - done)
            if take <= 0:
                break
            out.append(b"\0" * take if lcn is None else self._read((lcn * cluster, lcn * cluster + take)))
            done += take
        return b"".join(out)

    def _free_and_unclaimed(self, own, mine, data):
        # no other record names any of these bytes, in the cluster size of its own attribute, or where that
        # cannot be told, in any cluster size a volume on this image used
        for r in self.records:
            if r.at == own.at:
                continue
            for a in r.attrs:
                c = _cluster_size(a)
                for size in [c] if c else sorted(self.sizes):
                    if _overlaps(mine, _ranges(a[6], size)):
                        return False
        # the volume there now has them free
        if self.bitmap is None:
            return False
        for first, end in mine:
            for c in range(first // self.cluster, (end - 1) // self.cluster + 1):
                if c // 8 >= len(self.bitmap) or self.bitmap[c // 8] >> (c % 8) & 1:
                    return False
                if self._bitmap_byte_hidden(c // 8):
                    return False
        # and they hold no metadata of a volume that no record names (a record, an index block, a boot sector)
        for at in range(0, len(data), SECTOR):
            piece = data[at:at + SECTOR]
            if piece[:4] in NTFS_RECORD_SIGNS or piece[3:11] == b"NTFS    ":
                return False
        return True

    # ---- ext2 ----

    def _ext2_super(self):
        sb = self.data[self.start + 1024:self.start + 2048]
        if len(sb) < 1024 or struct.unpack_from("<H", sb, 56)[0] != 0xEF53:
            return False
        compat, incompat = struct.unpack_from("<II", sb, 92)
        # no journal, or one kept in inode 8 (its blocks are looked through once the inodes are read: one that
        # holds any transaction may hold copies of inode table blocks, a trace this reading does not follow),
        # block maps only, 32-byte group descriptors
        journal = struct.unpack_from("<I", sb, 224)[0]
        return (not compat & 0x4 or journal == 8) and not incompat & (0x40 | 0x80)

    def _load_ext2(self):
        sb = self.data[self.start + 1024:self.start + 2048]
        inodes, blocks = struct.unpack_from("<II", sb, 0)
        first_data = struct.unpack_from("<I", sb, 20)[0]
        self.block = 1024 << struct.unpack_from("<I", sb, 24)[0]
        per_group_blocks, per_group_inodes = struct.unpack_from("<I", sb, 32)[0], struct.unpack_from("<I", sb, 40)[0]
        inode_size = struct.unpack_from("<H", sb, 88)[0] if struct.unpack_from("<I", sb, 76)[0] else 128
        groups = (blocks - first_data + per_group_blocks - 1) // per_group_blocks
        gdt_blocks = (groups * 32 + self.block - 1) // self.block
        gdt = b"".join(self._block(first_data + 1 + k) for k in range(gdt_blocks))
        table_blocks = (per_group_inodes * inode_size + self.block - 1) // self.block
        self.structures.append((self.start + 1024, self.start + (first_data + 1 + gdt_blocks) * self.block))
        if self._descriptors_copied(sb, gdt, groups, gdt_blocks):
            # what fails of the primary descriptor table is read from a backup copy
            table_at = self.start + (first_data + 1) * self.block
            self.bad = _without(self.bad, [(table_at, table_at + gdt_blocks * self.block)])
        self.blocks_of, self.sizes_of, self.bitmap_bits = {}, {}, set()
        for g in range(groups):
            bitmap_at, _ibitmap, table = struct.unpack_from("<III", gdt, g * 32)
            self.structures += [(self.start + bitmap_at * self.block, self.start + (bitmap_at + 1) * self.block),
                                (self.start + table * self.block, self.start + (table + table_blocks) * self.block)]
            bits = self._block(bitmap_at)
            for k in range(per_group_blocks):
                if k // 8 < len(bits) and bits[k // 8] >> (k % 8) & 1:
                    self.bitmap_bits.add(first_data + g * per_group_blocks + k)
            raw = b"".join(self._block(table + k) for k in range(table_blocks))
            for k in range(per_group_inodes):
                number = g * per_group_inodes + k + 1
                if number > inodes:
                    break
                ino = raw[k * inode_size:k * inode_size + 128]
                if len(ino) < 128:
                    break
                named = self._inode_blocks(ino)
                if named:
                    self.blocks_of[number] = named
                    low, high = struct.unpack_from("<I", ino, 4)[0], struct.unpack_from("<I", ino, 108)[0]
                    self.sizes_of[number] = low | high << 32
        if struct.unpack_from("<I", sb, 92)[0] & 0x4:
            # A journal whose blocks past its own superblock carry no block of a transaction (its magic starts
            # every descriptor, commit and revoke block) holds no copy of any metadata block.
            journal = self.blocks_of.get(8, [])
            if not journal or any(self._block(b)[:4] == JOURNAL_MAGIC for b in journal[1:]):
                self.kind = None

    def _descriptors_copied(self, sb, gdt, groups, gdt_blocks):
        """Whether a backup copy of the group descriptors, in a group that keeps one, names the same bitmaps and
        inode table for every group, it and its superblock copy in sectors none of which fails: the primary table
        hides nothing then, whatever of it fails."""
        first_data, per_group = struct.unpack_from("<I", sb, 20)[0], struct.unpack_from("<I", sb, 32)[0]
        if struct.unpack_from("<I", sb, 92)[0] & 0x200:  # the two groups the superblock names keep the copies
            backups = [g for g in struct.unpack_from("<II", sb, 0x24C) if 0 < g < groups]
        elif struct.unpack_from("<I", sb, 100)[0] & 0x1:  # groups 1 and the powers of 3, 5 and 7
            backups = sorted({p for base in (3, 5, 7) for p in _powers(base, groups)} | ({1} if groups > 1 else set()))
        else:
            backups = range(1, groups)
        for g in backups:
            at = self.start + (g * per_group + first_data) * self.block
            end = at + (1 + gdt_blocks) * self.block
            if end > len(self.data) or _overlaps(self.bad, [(at, at + 1024), (at + self.block, end)]):
                continue
            # a copy of this volume's superblock: its counts, geometry and UUID (not its free counts)
            copy_sb = self.data[at:at + 1024]
            if any(copy_sb[a:b] != sb[a:b] for a, b in ((0, 8), (20, 44), (56, 58), (104, 120))):
                continue
            copy = self.data[at + self.block:end]
            if all(copy[k * 32:k * 32 + 12] == gdt[k * 32:k * 32 + 12] for k in range(groups)):
                return True
        return False

    def _block(self, n):
        at = self.start + n * self.block
        return self.data[at:at + self.block]

    def _inode_blocks(self, ino):
        """The blocks an inode's pointers name: its data and its indirect blocks (a fast symlink names none)."""
        mode = struct.unpack_from("<H", ino, 0)[0]
        if struct.unpack_from("<I", ino, 28)[0] == 0 and mode & 0xF000 == 0xA000:
            return []
        ptrs = struct.unpack_from("<15I", ino, 40)
        out = [p for p in ptrs[:12] if p]
        limit = len(self.data) // self.block

        def walk(b, depth, budget):
            if not b or b >= limit or budget[0] <= 0:
                return
            out.append(b)
            budget[0] -= 1
            for p in struct.unpack_from("<%dI" % (self.block // 4), self._block(b)):
                if p:
                    if depth == 1:
                        out.append(p)
                    else:
                        walk(p, depth - 1, budget)

        budget = [4096]
        for depth, p in ((1, ptrs[12]), (2, ptrs[13]), (3, ptrs[14])):
            walk(p, depth, budget)
        return out

    def _ext2_check(self, inode, size, sha, icat_sha, written):
        mine = self.blocks_of.get(inode)
        if not mine or icat_sha != sha or self.sizes_of.get(inode) != size:
            return False
        own = set(mine)
        if written:
            # a newer volume wrote there: over the file's blocks (which it may hold now), or over the tables,
            # bitmaps or journal that would name another owner of them
            blocks = sorted(own | set(self.blocks_of.get(8, [])))
            if _overlaps(written, self.structures + [(self.start + b * self.block, self.start + (b + 1) * self.block)
                                                     for b in blocks]):
                return False
        if any(b in own for n, named in self.blocks_of.items() if n != inode for b in named):
            return False
        return not any(b in self.bitmap_bits for b in own)

    # ---- the question ----

    def check(self, leaf, size, sha, inode=None, icat_sha=None, written=()):
        """Whether a saved file of this name, size and SHA-256 holds the bytes its own record (NTFS, by name) or
        inode (ext2, by number, with what icat read from it) names, in clusters nothing else on the image claims.
        written: [(first byte, end byte)] of the image a newer volume made over this one wrote (ext2): none of the
        file's blocks, nor the structures that say who claims them, may lie there."""
        if self.data is None:
            self._load()
        if self.hidden:
            return False  # the recovery could not read all that says who claims which clusters
        if self.kind == "ntfs":
            return self._ntfs_check(leaf, size, sha)
        if self.kind == "ext2" and inode is not None:
            return self._ext2_check(inode, size, sha, icat_sha, written)
        return False


def _older(a, b):
    """Whether the entry written at stamps a (created, last written) is surely older than the one at b: their
    creation stamps tell where both are set, else their last writes; alike, they do not tell."""
    for k in (0, 1):
        if a[k][0] and b[k][0]:
            return a[k] < b[k]
    return False


class FatClaims:
    """What a FAT volume on the image says about a deleted (or formatted) file's clusters, asked only when such a file
    is saved whole with other bytes: whether those bytes are the consecutive run of clusters from the file's first
    cluster, none of them allocated in any table copy the recovery could read and none claimed by another entry
    that survives (live or deleted, in any folder reached from the root) or by a live chain. Only then can no
    reader tell that the run holds another file's bytes. Sectors the recovery was told fail are read as unreadable:
    what they hold it could not see. The image is read once, on the first question."""

    def __init__(self, truth, image):
        self.truth, self.image = truth, image
        self.data = None
        self.bad = bad_ranges(truth)
        self.formatted = {}  # (image byte of cluster 2, cluster bytes) of a FAT formatted over -> its FormattedFat
        self.walked = None  # the data clusters read as folders from the root (None: no walk from a root)
        self.stray = None  # (first cluster, size) -> stamps of removed files in folder pieces the walk did not reach

    def _readable(self, at, end):
        return not _overlaps(self.bad, [(at, end)])

    def _load(self):
        with open(self.image, "rb") as f:
            self.data = f.read()
        self.start = self.truth["start"] * SECTOR
        # (deleted, is a folder, first cluster, size, when written) of every entry reached from the root
        self.entries = []
        self.ok = self._geometry()
        if self.ok:
            self.walked = set()
            self._walk()

    def _geometry(self, bs=None):
        bs = self.data[self.start:self.start + SECTOR] if bs is None else bs
        if len(bs) < SECTOR or bs[510:512] != b"\x55\xaa":
            return False
        bps, spc, reserved, nfats, root, total16, _media, fatsz16 = struct.unpack_from("<HBHBHHBH", bs, 11)
        if bps not in (512, 1024, 2048, 4096) or spc == 0 or spc & (spc - 1) or not nfats or not reserved:
            return False
        fatsz = fatsz16 or struct.unpack_from("<I", bs, 36)[0]
        total = total16 or struct.unpack_from("<I", bs, 32)[0]
        root_sectors = (root * 32 + bps - 1) // bps
        data = reserved + nfats * fatsz + root_sectors
        if not fatsz or total <= data:
            return False
        self.bps, self.cluster, self.fatsz = bps, bps * spc, fatsz
        self.count = (total - data) // spc + 2
        self.bits = 12 if self.count - 2 < 4085 else 16 if self.count - 2 < 65525 else 32
        self.tables = [self.start + (reserved + k * fatsz) * bps for k in range(nfats)]
        # Where the root of a FAT12/16 ends inside a sector, mtools (which wrote every file of these images) put
        # the data area where the root is rounded down, a sector before where mkfs.fat and the kernel put it: its
        # folders and files lie there, and so do the bytes a recovery reading that layout saves.
        self.data_at = self.start + (data - (1 if root_sectors and (root * 32) % bps else 0)) * bps
        self.root_region = None if self.bits == 32 else (self.start + (reserved + nfats * fatsz) * bps, root * 32)
        self.root_cluster = struct.unpack_from("<I", bs, 44)[0] if self.bits == 32 else 0
        return True

    def _entry_at(self, table, n):
        """The table entry of cluster n in the copy at table: (value, whether its bytes can be read)."""
        if self.bits == 12:
            at = table + n * 3 // 2
            v = struct.unpack_from("<H", self.data, at)[0]
            v = v >> 4 if n & 1 else v & 0xFFF
            width = 2
        elif self.bits == 16:
            at, width = table + 2 * n, 2
            v = struct.unpack_from("<H", self.data, at)[0]
        else:
            at, width = table + 4 * n, 4
            v = struct.unpack_from("<I", self.data, at)[0] & 0x0FFFFFFF
        return v, self._readable(at, at + width)

    def allocated(self, n):
        """Whether any table copy the recovery can read has cluster n in use."""
        return any(v != 0 and ok for v, ok in (self._entry_at(t, n) for t in self.tables))

    def _next(self, n):
        for t in self.tables:
            v, ok = self._entry_at(t, n)
            if ok:
                return v
        return None

    def chain(self, first, limit):
        out, n = [], first
        while 2 <= n < self.count and n not in out and len(out) < limit:
            out.append(n)
            n = self._next(n)
            if n is None:
                break
        return out

    def cluster_bytes(self, n):
        at = self.data_at + (n - 2) * self.cluster
        return at, at + self.cluster

    def _walk(self):
        budget = [100000]
        seen = set()
        todo = []
        if self.root_region:
            at, length = self.root_region
            todo.append([(at, at + length)])
        else:
            root = self.chain(self.root_cluster, 1 << 16)
            self.walked.update(root)
            todo.append([self.cluster_bytes(c) for c in root])
        while todo and budget[0] > 0:
            for deleted, is_dir, first, size, stamps in self._entries(todo.pop(), budget):
                self.entries.append((deleted, is_dir, first, size, stamps))
                if not is_dir or not 2 <= first < self.count or first in seen:
                    continue
                # a removed folder's cluster, written again since, holds another file's bytes, not its entries
                if deleted and not self._holds_folder(first):
                    continue
                seen.add(first)
                clusters = [first] if deleted else self.chain(first, 1 << 16)
                self.walked.update(clusters)
                todo.append([self.cluster_bytes(c) for c in clusters])

    def _entries(self, ranges, budget):
        for a, b in ranges:
            for at in range(a, min(b, len(self.data)) - 31, 32):
                budget[0] -= 1
                if budget[0] <= 0:
                    return
                e = self.data[at:at + 32]
                if e[0] == 0:
                    return  # the folder's end
                if e[11] == 0x0F or e[11] & 0x08 or e[0] == 0x2E or not self._readable(at, at + 32):
                    continue
                first = struct.unpack_from("<H", e, 26)[0] | (struct.unpack_from("<H", e, 20)[0] << 16
                                                              if self.bits == 32 else 0)
                # when it was written: its creation stamp (date, time, hundredths), then its last write's
                created = (struct.unpack_from("<H", e, 16)[0], struct.unpack_from("<H", e, 14)[0], e[13])
                written = (struct.unpack_from("<H", e, 24)[0], struct.unpack_from("<H", e, 22)[0], 0)
                yield e[0] == 0xE5, bool(e[11] & 0x10), first, struct.unpack_from("<I", e, 28)[0], (created, written)

    def _claimed(self, deleted, is_dir, first, size):
        """The clusters one entry names: a live one its chain, a deleted file the run its size covers from its first
        cluster, a deleted folder its first cluster."""
        if not 2 <= first < self.count:
            return []
        if not deleted:
            return self.chain(first, max(1, -(-size // self.cluster)) if not is_dir else 1 << 16)
        if is_dir:
            return [first]
        return list(range(first, min(self.count, first + max(1, -(-size // self.cluster)))))

    def run_untold(self, first, size, sha):
        """Whether a deleted file of this first cluster and size, saved whole with bytes of this SHA-256, was saved
        from the consecutive run from its first cluster that nothing on the volume claims."""
        if self.data is None:
            self._load()
        if not self.ok or not 2 <= first < self.count or size <= 0:
            return False
        n = -(-size // self.cluster)
        run = range(first, first + n)
        if run.stop > self.count:
            return False
        at = self.cluster_bytes(first)[0]
        if hashlib.sha256(self.data[at:at + size]).hexdigest() != sha:
            return False
        return not self.claims(run, own=(first, size))

    def claims(self, clusters, own=None):
        """Whether any of the clusters is allocated or named by an entry (other than a deleted one of first cluster
        and size own, the file's own)."""
        if self.data is None:
            self._load()
        if not self.ok:
            return False
        wanted = set(clusters)
        if any(self.allocated(c) for c in wanted):
            return True
        mine = [stamps for deleted, is_dir, first, size, stamps in self.entries
                if deleted and not is_dir and (first, size) == own]
        if own and not mine:
            # its entry may lie in a piece of a removed folder that nothing reached from the root leads to any more
            mine = self._stray_entries().get(tuple(own), [])
        for deleted, is_dir, first, size, stamps in self.entries:
            if deleted and not is_dir and (first, size) == own:
                continue
            claimed = self._claimed(deleted, is_dir, first, size)
            if deleted and not is_dir and own and mine and all(_older(stamps, m) for m in mine):
                # A removed file older than this one was gone before this one was written over its first cluster:
                # its claim on that cluster tells nothing, and where it began there too, nothing of where this one
                # ran on from there. What it names past that cluster still may.
                claimed = [] if first == own[0] else [c for c in claimed if c != own[0]]
            # Nor does a removed folder that began there whose cluster holds no folder any more: it was gone before
            # that cluster was written again.
            if deleted and is_dir and own and first == own[0] and not self._holds_folder(first):
                continue
            if wanted.intersection(claimed):
                return True
        return False

    def _made_layout(self):
        """Where the boot sector cannot be read: the layout mkfs.fat gives a volume of this size with the one
        command the volume was made by (a FatClaims, or None where that is not known). Only where the tables and
        the data area lie comes of it; what they hold is read from the image."""
        mkfs, size = self.truth.get("mkfs", []), self.truth.get("volume_bytes")
        if len(mkfs) != 1 or not mkfs[0].startswith("mkfs.fat") or not size:
            return None
        with tempfile.TemporaryDirectory() as tmp:
            vol = os.path.join(tmp, "vol")
            with open(vol, "wb") as f:
                f.truncate(size)
            # the generator's volumes are made unaligned ("-a") on a file ("-I"): the command it tells leaves both out
            tool, *opts = mkfs[0].split()
            subprocess.run([tool, "-a", "-I"] + opts + [vol], check=True, capture_output=True)
            with open(vol, "rb") as f:
                bs = f.read(SECTOR)
        made = FatClaims(self.truth, self.image)
        made.data, made.bad, made.start, made.entries = self.data, self.bad, self.start, []
        made.ok = made._geometry(bs)
        return made if made.ok else None

    def _tables_gone(self):
        """Whether every table copy is unreadable: each of its sectors all zeros or failing."""
        for t in self.tables:
            for at in range(t, t + self.fatsz * self.bps, self.bps):
                if any(self.data[at:at + self.bps]) and self._readable(at, at + self.bps):
                    return False
        return True

    def live_run_untold(self, size, sha):
        """Whether a live file of this size, saved whole with bytes of this SHA-256, was saved from the consecutive
        run from its own first cluster on a volume none of whose table copies can be read (so no reader can know
        its chain), while no entry that survives, other than its own, names a cluster of that run. Its entry is the
        one surviving entry of its size whose run holds those bytes; with the tables gone, every entry names its
        first cluster and the run its size covers (read as FormattedFat reads a volume formatted over, the root
        of this volume included)."""
        if self.data is None:
            self._load()
        if not hasattr(self, "tables_gone_view"):  # (the volume's layout, its surviving entries), read once
            vol = self if self.ok else self._made_layout()
            self.tables_gone_view = None
            if vol is not None and vol._tables_gone():
                self.tables_gone_view = (vol, FormattedFat(vol, vol.data_at, vol.cluster, own_volume=True))
        if self.tables_gone_view is None or size <= 0:
            return False
        vol, entries = self.tables_gone_view
        n = -(-size // vol.cluster)
        firsts = {first for _d, is_dir, first, length, _s in entries.entries
                  if not is_dir and length == size and 2 <= first and first + n <= entries.count
                  and hashlib.sha256(self.data[vol.data_at + (first - 2) * vol.cluster:][:size]).hexdigest() == sha}
        if len(firsts) != 1:
            return False
        first = firsts.pop()
        return entries.ok and not entries.claims(range(first, first + n), own=(first, size))

    def _stray_entries(self):
        """The stamps of the removed files whose entries lie in folder pieces the walk from the root did not reach:
        free clusters of the data area that hold nothing but entries up to their end, and zeros after it (so that a
        file's bytes do not pass for them), keyed by the first cluster and size each names."""
        if self.stray is None:
            self.stray = {}
            budget = [1 << 62]
            for n in range(2, self.count) if self.walked is not None else ():
                at, end = self.cluster_bytes(n)
                if n in self.walked or end > len(self.data) or not self._folder_piece(at, end) or self.allocated(n):
                    continue
                for deleted, is_dir, first, size, stamps in self._entries([(at, end)], budget):
                    if deleted and not is_dir:
                        self.stray.setdefault((first, size), []).append(stamps)
        return self.stray

    def _folder_piece(self, at, end):
        if not any(self.data[at:at + 32]):
            return False  # a piece that begins with its end holds nothing
        for a in range(at, end, 32):
            e = self.data[a:a + 32]
            if not any(e):
                return not any(self.data[a:end])
            if not FormattedFat._entry_like(e):
                return False
        return True

    def _holds_folder(self, n):
        at = self.cluster_bytes(n)[0]
        e = self.data[at:at + 32]
        return e[:11] == b".          " and bool(e[11:12]) and bool(e[11] & 0x10)

    def image_run_untold(self, at, size, cluster, sha, first):
        """Whether a file of a volume formatted over, saved whole with bytes of this SHA-256, was saved from the
        consecutive run at image byte at (its first cluster then, first, of cluster bytes) that no cluster of this
        volume over those bytes is allocated to or named by an entry of, and no surviving entry of the volume
        formatted over names (see FormattedFat)."""
        if self.data is None:
            self._load()
        if size <= 0 or not 2 <= first or hashlib.sha256(self.data[at:at + size]).hexdigest() != sha:
            return False
        n = -(-size // cluster)
        if self.bytes_claimed(at, at + n * cluster):
            return False
        key = (at - (first - 2) * cluster, cluster)
        if key not in self.formatted:
            self.formatted[key] = FormattedFat(self, *key)
        older = self.formatted[key]
        return older.ok and not older.claims(range(first, first + n), own=(first, size))

    def bytes_claimed(self, first_byte, end_byte):
        """Whether any cluster of this volume over image bytes [first_byte, end_byte) is allocated or named by an
        entry; False where the bytes lie outside its data area."""
        if self.data is None:
            self._load()
        if not self.ok:
            return False
        lo = max(2, (first_byte - self.data_at) // self.cluster + 2)
        hi = min(self.count, (end_byte - 1 - self.data_at) // self.cluster + 3)
        return lo < hi and self.claims(range(lo, hi))


class FormattedFat(FatClaims):
    """A FAT formatted over, whose cluster 2 began at image byte data_at, read as a reader of the image reads it:
    its tables are gone, so every entry that survives names its first cluster and the run after it that its size
    covers, alike whether it was live or removed then (a folder, its first cluster). Its folders are the clusters
    whose "." entry names the cluster it lies in, read on into the clusters after it up to their end, and the root
    of a FAT12/16: the sectors before its data area that hold nothing but entries."""

    def __init__(self, present, data_at, cluster, own_volume=False):
        super().__init__(present.truth, present.image)
        self.data, self.bad = present.data, present.bad
        # the tables and root of the FAT there now are not this one's, unless they are its own (its tables gone)
        self.present_metadata = (present.start, present.data_at) if present.ok and not own_volume else (0, 0)
        self.data_at, self.cluster = data_at, cluster
        self.count = max(2, (len(self.data) - data_at) // cluster + 2)
        self.bits = 32 if self.count - 2 >= 65525 else 16
        if own_volume:
            self.count, self.bits = present.count, present.bits
        self.tables = []  # erased by the format
        self.entries, self.ok = [], True
        self._walk()

    @staticmethod
    def _entry_like(e):
        if not any(e):
            return True
        if e[11] == 0x0F:
            return True  # a piece of a long name
        return (e[0] in (0x05, 0xE5) or e[0] > 0x20) and not e[11] & 0xC0 and all(b >= 0x20 for b in e[1:11])

    def _walk(self):
        budget = [100000]
        # the root of a FAT12/16, or what is left of it: any sector of the MiB before the data area that holds
        # nothing but entries, but for the tables and root of the FAT there now
        for sector in range(max(0, self.data_at - (1 << 20)) // SECTOR, self.data_at // SECTOR):
            at = sector * SECTOR
            if self.present_metadata[0] <= at < self.present_metadata[1] or not all(
                    self._entry_like(self.data[a:a + 32]) for a in range(at, at + SECTOR, 32)):
                continue
            for a in range(at, at + SECTOR, 32):
                e = self.data[a:a + 32]
                if e[0] and e[11] != 0x0F and e[0] != 0x2E and not e[11] & 0x08 and self._readable(a, a + 32):
                    self.entries.append((True, bool(e[11] & 0x10), struct.unpack_from("<H", e, 26)[0],
                                         struct.unpack_from("<I", e, 28)[0], ((0, 0, 0), (0, 0, 0))))
        for n in range(2, self.count):
            at = self.data_at + (n - 2) * self.cluster
            e = self.data[at:at + 32]
            if e[:11] != b".          " or not e[11] & 0x10 or not self._readable(at, at + 32):
                continue
            low, high = struct.unpack_from("<H", e, 26)[0], struct.unpack_from("<H", e, 20)[0]
            if n not in (low, low | high << 16):
                continue
            self.entries.append((True, True, n, 0, ((0, 0, 0), (0, 0, 0))))
            ranges = [self.cluster_bytes(n)]
            for c in range(n + 1, min(self.count, n + 256)):  # on while the next cluster begins with an entry
                at = self.cluster_bytes(c)[0]
                if not any(self.data[at:at + 32]) or not self._entry_like(self.data[at:at + 32]):
                    break
                ranges.append(self.cluster_bytes(c))
            for deleted, is_dir, first, size, stamps in self._entries(ranges, budget):
                self.entries.append((True, is_dir, first, size, stamps))
        # where the entries were too many to read, what they name is not known
        self.ok = budget[0] > 0
