#!/usr/bin/env python3
"""Makes a disk image from a seed with the real tools, and writes down what was written to it.

    gen.py SEED WORKDIR      -> WORKDIR/disk.img and WORKDIR/truth.json

The seed picks everything: the file system (FAT12/16/32 by mkfs.fat and mtools, NTFS by mkntfs and an ntfs-3g
mount, ext2/ext3 by mke2fs and debugfs) with its options, a bare volume or a partitioned disk (sfdisk: MBR,
a logical partition in an extended one, GPT; at various starts), a history of folders, files, fragmenting
interleaved writes, deletes of files and folders, writes after deletes, renames, sometimes a quick re-format
(same or another file system or cluster size) and more writes, then sometimes damage: failing sectors (told to
the harness through SALVIX_E2E_BAD_SECTORS), a stray link in the FAT, a zeroed directory block. Seeds from
EXTRA_FROM on draw, from a stream of their own, more: a second volume beside the first, a partition made over part
of an older volume with files, and damage to a live file's chain (a link pointed elsewhere in the first table copy
only or in every copy), to the group descriptors of an ext2/ext3, to the $MFT's first sixteen records or its
$MFTMirr, zeroed data sectors and a wiped first MiB of the disk.

truth.json lists every file ever written: path, size, sha256, state (live, deleted, formatted), whether its
bytes are still on the image (intact) and, for FAT files, whether its clusters were contiguous and where its first
cluster lies (first_cluster, cluster_bytes, disk_at: its offset on the image, where mtools wrote it); a file of a
second volume carries "volume": 1, that volume's start and file system in "volumes".

A seed makes the same image whenever and wherever it runs: the tools run under a clock the seed gives (Clock), and
what they would draw at random (volume serials, disk and partition GUIDs, an ext2's UUID and hash seed) is fixed.
"""
import atexit
import ctypes
import hashlib
import json
import os
import random
import secrets
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SECTOR = 512
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


class FaketimeShare:
    """The one semaphore and shared memory that libfaketime in every tool this process runs uses (FAKETIME_SHARED),
    as the faketime wrapper hands its own to what it runs. Without it, libfaketime in each tool makes a pair of its
    own, named by the tool's process id, and removes it only when the tool exits: one killed (a timeout, a stopped
    soak) leaves it in /dev/shm, and a later tool that gets the same process id fails at random ("shm_open failed:
    File exists"). This pair is named by this process and a random token, so it never meets one of libfaketime's;
    it goes when this process exits, and a pair whose process is gone (killed outright) goes when the next one is
    made."""

    PREFIX = "salvix-faketime-"
    SHM = "/dev/shm"

    def __init__(self):
        self.pid = os.getpid()
        self.name = "/%s%d-%s" % (self.PREFIX, self.pid, secrets.token_hex(6))
        self._sweep()
        libc = ctypes.CDLL(None, use_errno=True)
        libc.sem_open.restype = ctypes.c_void_p
        libc.sem_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
        self._unlink = libc.sem_unlink
        sem = libc.sem_open(self.name.encode(), os.O_CREAT | os.O_EXCL, 0o600, 1)
        if sem in (None, ctypes.c_void_p(-1).value):
            raise OSError(ctypes.get_errno(), "sem_open %s" % self.name)
        libc.sem_close(ctypes.c_void_p(sem))
        try:
            fd = os.open(self.SHM + self.name, os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o600)
            os.ftruncate(fd, 4096)
            os.close(fd)
        except OSError:
            self._unlink(self.name.encode())
            raise
        atexit.register(self.close)

    def value(self):
        return "%s %s" % (self.name, self.name)

    def close(self):
        if os.getpid() != self.pid:
            return  # a forked child's exit: the pair is its parent's
        self._unlink(self.name.encode())
        try:
            os.unlink(self.SHM + self.name)
        except FileNotFoundError:
            pass

    def _sweep(self):
        for entry in os.listdir(self.SHM):
            name = entry[4:] if entry.startswith("sem.") else entry
            if not name.startswith(self.PREFIX):
                continue
            pid = name[len(self.PREFIX):].split("-")[0]
            if pid.isdigit() and not os.path.exists("/proc/%s" % pid):
                try:
                    os.unlink(os.path.join(self.SHM, entry))
                except OSError:
                    pass


_share = []


def faketime_env(stamp=None):
    """The environment that runs a tool under libfaketime, its clock stopped at stamp (UTC, "YYYY-MM-DD hh:mm:ss")
    when given, with the shared memory of this process (FaketimeShare) where it can be made."""
    env = {"TZ": "UTC", "LD_PRELOAD": FAKETIME_LIB}
    if stamp is not None:
        env["FAKETIME"] = stamp
    if not _share or (_share[0] and _share[0].pid != os.getpid()):  # a forked child makes a pair of its own
        _share.clear()
        try:
            _share.append(FaketimeShare())
        except OSError:
            _share.append(None)  # each tool makes its own, as libfaketime does alone
    if _share[0]:
        env["FAKETIME_SHARED"] = _share[0].value()
    return env


def run(cmd, env=None, check=True, stdin=None):
    # the tools' time is the clock's alone (see Clock): none inherited
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("FAKETIME") and k != "LD_PRELOAD"}
    full_env["MTOOLS_SKIP_CHECK"] = "1"
    if env:
        full_env.update(env)
    result = subprocess.run(cmd, env=full_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, input=stdin)
    if check and result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), result.returncode,
                                                   result.stderr.decode(errors="replace")[-400:]))
    return result


class Skip(Exception):
    """The seed asks for something this machine cannot make (no FUSE, for instance)."""


class Clock:
    """The time the tools stamp what they write with, so that a seed makes the same image whenever it runs: a start
    given by the seed, then a step before each operation of the history, drawn from a stream of its own (no other
    draw moves), often under the two seconds of a FAT stamp. Every tool runs under libfaketime with its clock frozen
    at the current time; the ntfs-3g mount, which lives through the history, reads it from a file at every call."""

    STEPS = [0, 0, 1, 1, 1, 2, 2, 3, 4, 7, 30, 600, 5000]

    def __init__(self, seed, tmp):
        if not os.path.exists(FAKETIME_LIB):
            raise RuntimeError("%s is missing (Debian package faketime): without it the image would depend on "
                               "the time it is made" % FAKETIME_LIB)
        self.rng = random.Random("salvix-diff-clock-%d" % seed)
        self.now = 1262304000 + self.rng.randrange(0, 14 * 365 * 86400)  # some time in 2010-2023
        self.path = os.path.join(tmp, "clock")
        self.followed = False  # whether a running tool reads the file (it is written only then: a write costs)

    def tick(self):
        self.now += self.rng.choice(self.STEPS)
        if self.followed:
            self._write()

    def stamp(self):
        return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(self.now))

    def _write(self):
        with open(self.path + ".new", "w") as f:
            f.write(self.stamp())
        os.replace(self.path + ".new", self.path)

    def env(self):
        """For a tool that ends before the clock steps on."""
        return faketime_env(self.stamp())

    def follow_env(self):
        """For a tool that runs on while the clock steps (until unfollow)."""
        self.followed = True
        self._write()
        return dict(faketime_env(), FAKETIME_TIMESTAMP_FILE=self.path, FAKETIME_NO_CACHE="1")

    def unfollow(self):
        self.followed = False


# ----------------------------------------------------------------------------------------------------------
# File contents and names
# ----------------------------------------------------------------------------------------------------------

def make_content(rng, size, kind="random"):
    if kind == "text":
        words = [b"alpha", b"beta", b"gamma", b"recover", b"sector", b"cluster", b"folder", b"\n"]
        out = bytearray()
        while len(out) < size:
            out += rng.choice(words) + b" "
        return bytes(out[:size])
    if kind == "sparse":
        data = bytearray(size)
        for _ in range(max(1, size // 65536)):
            at = rng.randrange(0, max(1, size - 4096))
            data[at:at + 4096] = rng.randbytes(min(4096, size - at))
        return bytes(data)
    return rng.randbytes(size)


def pick_size(rng, cluster):
    r = rng.random()
    if r < 0.06:
        return 0
    if r < 0.3:
        return rng.randint(1, cluster)
    if r < 0.8:
        return rng.randint(cluster, cluster * 12)
    return rng.randint(cluster * 12, cluster * 60)


NAME_PARTS = ["report", "Foto", "data", "Notes", "budget", "IMG", "song", "Rechnung", "draft", "backup", "x"]
UNICODE_PARTS = ["\u00e9t\u00e9", "Gr\u00fc\u00dfe", "\u65e5\u672c", "\u0416\u0443\u043a", "na\u00efve"]
EXTS = [".bin", ".dat", ".txt", ".jpg", ".doc", "", ".tar.gz"]


def make_name(rng, fs, taken):
    for _ in range(100):
        base = rng.choice(NAME_PARTS)
        r = rng.random()
        if r < 0.15:
            base += " " + rng.choice(UNICODE_PARTS)
        elif r < 0.4:
            base += " with a rather long name number %d" % rng.randint(0, 9999)
        elif r < 0.5 and fs.startswith("fat"):
            base = base.upper()[:8]  # a plain 8.3 name
        base += "%d" % rng.randint(0, 999)
        name = base + rng.choice(EXTS)
        if fs.startswith("fat") and base.isupper():
            name = name.upper()
        if name.lower() not in taken:
            taken.add(name.lower())
            return name
    raise RuntimeError("no free name")


# ----------------------------------------------------------------------------------------------------------
# File systems: one writer class each, with the same few operations
# ----------------------------------------------------------------------------------------------------------

class FatWriter:
    def __init__(self, rng, vol, size, tmp, clock):
        self.vol, self.tmp, self.clock = vol, tmp, clock
        for _attempt in range(20):
            if self._make(rng, vol, size):
                return
        raise RuntimeError("mkfs.fat took none of the options tried")

    def _make(self, rng, vol, size):
        fat = rng.choice([12, 16, 32])
        sector = rng.choice([512, 512, 512, 1024, 2048, 4096])
        spc = rng.choice([1, 2, 4, 8, 16])
        while spc * sector > 32768:
            spc //= 2
        if fat == 32:
            # mtools tells FAT32 by its cluster count: a FAT32 it should write needs 65,525 clusters or more
            sector = rng.choice([512, 512, 1024]) if size >= 80 << 20 else 512
            spc = 1
            if size // (sector * spc) < 67000:
                fat = 16
        opts = ["-F", str(fat), "-S", str(sector)]
        opts += ["-s", str(spc), "-f", str(rng.choice([1, 2, 2, 2])), "-n", "DIFF"]
        if fat != 32:
            opts += ["-r", str(rng.choice([112, 224, 512, 1024]))]
        opts += ["-R", str(rng.choice([1, 4, 8, 32]) if fat != 32 else rng.choice([32, 8, 64])) ]
        opts += ["-M", rng.choice(["0xF8", "0xF0", "0xF8", "0xFA"])]
        self.opts = opts
        self.kind = "fat%d" % fat
        self.cluster = spc * sector
        if run(["mkfs.fat", "-a", "-I", "-i", "5A1F0D1F"] + opts + [vol], env=self.clock.env(),
               check=False).returncode != 0:
            return False
        # mtools must be able to write it (it takes the FAT type from the cluster count, as the volume's
        # readers do); the probe is wiped by making the volume again.
        probe = os.path.join(self.tmp, "probe")
        with open(probe, "wb") as f:
            f.write(b"probe")
        if run(["mcopy", "-i", vol, probe, "::/probe with a long name.bin"], env=self.clock.env(),
               check=False).returncode != 0:
            return False
        run(["mkfs.fat", "-a", "-I", "-i", "5A1F0D1F"] + opts + [vol], env=self.clock.env())
        self.desc = "mkfs.fat " + " ".join(opts)
        return True

    def img(self):
        return "-i", self.vol

    def mkdir(self, path):
        run(["mmd", "-D", "s", "-i", self.vol, "::/" + path], env=self.clock.env())

    def write(self, path, data):
        local = os.path.join(self.tmp, "w")
        with open(local, "wb") as f:
            f.write(data)
        run(["mcopy", "-D", "o", "-i", self.vol, local, "::/" + path], env=self.clock.env())

    def chain(self, path):
        return self.chains([path])[0]

    def chains(self, paths):
        """The cluster chain of each file, in one call ([] where mtools finds none)."""
        r = run(["mshowfat", "-i", self.vol] + ["::/" + p for p in paths], check=False)
        lines = r.stdout.decode(errors="replace").splitlines()
        out = []
        for path in paths:
            head = "::/" + path + " "
            text = next((line[len(head):] for line in lines if line.startswith(head)
                         and line[len(head):].startswith(("<", "Root directory"))), "")
            clusters = []
            for part in text.split("<")[1:]:
                span = part.split(">")[0]
                if "-" in span:
                    a, b = span.split("-")
                    clusters += list(range(int(a), int(b) + 1))
                elif span.strip().isdigit():
                    clusters.append(int(span))
            out.append(clusters)
        return out

    def delete(self, path):
        run(["mdel", "-i", self.vol, "::/" + path], env=self.clock.env())

    def rmtree(self, path):
        run(["mdeltree", "-i", self.vol, "::/" + path], env=self.clock.env())

    def rename(self, path, new_path):
        run(["mmove", "-D", "o", "-i", self.vol, "::/" + path, "::/" + new_path], env=self.clock.env())

    def close(self):
        pass


class Ext2Writer:
    def __init__(self, rng, vol, size, tmp, clock):
        self.vol, self.tmp, self.clock = vol, tmp, clock
        self.kind = rng.choice(["ext2", "ext3"])
        block = rng.choice([1024, 2048, 4096])
        opts = ["-t", self.kind, "-b", str(block), "-I", str(rng.choice([128, 256])), "-L", "DIFF"]
        if rng.random() < 0.3:
            opts += ["-g", str(block * 8 // rng.choice([2, 4]))]
        if self.kind == "ext3":
            opts += ["-J", "size=1"] if block == 1024 else []
        opts += ["-O", "^dir_index" if rng.random() < 0.5 else "dir_index"]
        self.opts = opts
        self.cluster = block
        run(["mke2fs", "-q", "-F", "-U", "5a1f0d1f-0000-4000-8000-000000000077",
             "-E", "lazy_itable_init=0,nodiscard,hash_seed=5a1f0d1f-0000-4000-8000-000000000078"] + opts + [vol],
            env=dict(clock.env(), E2FSPROGS_FAKE_TIME=str(clock.now)))
        self.desc = "mke2fs " + " ".join(opts)
        self.batch = []

    # The history's commands run in one debugfs session when the writer closes: debugfs tells no command's failure
    # in its exit status, so nothing the history draws waits on one, and each command carries the clock's time.
    def _flush(self):
        if not self.batch:
            return
        script = os.path.join(self.tmp, "debugfs.cmd")
        with open(script, "w") as f:
            f.write("\n".join(self.batch) + "\n")
        self.batch = []
        run(["debugfs", "-w", "-f", script, self.vol], env=self.clock.env())

    def q(self, p):
        return '"/%s"' % p

    def _at(self):
        # debugfs stamps inodes with its own current time: the clock's, whichever session runs the command
        self.batch.append("set_current_time @%d" % self.clock.now)

    def mkdir(self, path):
        self._at()
        self.batch.append("mkdir " + self.q(path))

    def write(self, path, data):
        local = os.path.join(self.tmp, "w%d" % len(self.batch))
        with open(local, "wb") as f:
            f.write(data)
        self._at()
        self.batch.append("write %s %s" % (local, self.q(path)))

    def chain(self, path):
        return None

    def delete(self, path):
        self._at()
        self.batch.append("rm " + self.q(path))

    def rmtree(self, path, files=(), dirs=()):
        self._at()
        for f in files:
            self.batch.append("rm " + self.q(f))
        for d in sorted(dirs, key=len, reverse=True):
            self.batch.append("rmdir " + self.q(d))
        self.batch.append("rmdir " + self.q(path))

    def rename(self, path, new_path):
        # debugfs has no rename: a new link and the old one removed.
        self._at()
        self.batch.append("ln %s %s" % (self.q(path), self.q(new_path)))
        self.batch.append("unlink " + self.q(path))

    def close(self):
        self._flush()


class NtfsWriter:
    def __init__(self, rng, vol, size, tmp, clock):
        if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            raise Skip("an ntfs-3g mount needs root and /dev/fuse")
        self.vol, self.tmp, self.rng, self.clock = vol, tmp, rng, clock
        self.kind = "ntfs"
        sector = rng.choice([512, 512, 1024, 2048, 4096])
        cluster = rng.choice([512, 1024, 4096, 4096, 8192])
        cluster = max(cluster, sector)
        opts = ["-s", str(sector), "-c", str(cluster), "-L", "DIFF"]
        if rng.random() < 0.7:
            opts.append("-Q")
        self.opts = opts
        self.cluster = cluster
        self.compress = cluster <= 4096 and rng.random() < 0.3
        run(["mkntfs", "-q", "-F"] + opts + [vol], env=self.clock.env())
        self.desc = "mkntfs " + " ".join(opts) + (" (compressed files)" if self.compress else "")
        self.mnt = os.path.join(tmp, "mnt")
        os.makedirs(self.mnt, exist_ok=True)
        run(["ntfs-3g", "-o", "noatime,streams_interface=xattr", vol, self.mnt], env=self.clock.follow_env())

    def p(self, path):
        return os.path.join(self.mnt, path)

    def mkdir(self, path):
        os.mkdir(self.p(path))

    def write(self, path, data):
        with open(self.p(path), "wb") as f:
            if self.compress and self.rng.random() < 0.5:
                try:  # the compressed attribute, set before the first byte is written
                    os.setxattr(self.p(path), "system.ntfs_attrib_be", struct.pack(">I", 0x800))
                except OSError:
                    pass
            f.write(data)
        if self.rng.random() < 0.1:
            try:
                os.setxattr(self.p(path), "user.stream", b"an alternate stream")
            except OSError:
                pass

    def chain(self, path):
        return None

    def delete(self, path):
        os.unlink(self.p(path))

    def rmtree(self, path):
        shutil.rmtree(self.p(path))

    def rename(self, path, new_path):
        os.rename(self.p(path), self.p(new_path))

    def close(self):
        run(["umount", self.mnt])
        self.clock.unfollow()


WRITERS = {"fat": FatWriter, "ext": Ext2Writer, "ntfs": NtfsWriter}


# ----------------------------------------------------------------------------------------------------------
# The history
# ----------------------------------------------------------------------------------------------------------

class History:
    def __init__(self, rng, writer, budget, generation):
        self.rng, self.w, self.budget, self.gen = rng, writer, budget, generation
        self.files = {}  # path -> entry, live only
        self.dirs = [""]
        self.taken = {"": set()}
        self.all = []
        self.used = 0

    def _folder(self):
        return self.rng.choice(self.dirs)

    def _join(self, folder, name):
        return folder + "/" + name if folder else name

    def mkdir(self):
        parent = self._folder()
        if parent.count("/") >= 3:
            parent = ""
        name = make_name(self.rng, self.w.kind, self.taken.setdefault(parent, set()))
        name = name.replace(".", "_")
        path = self._join(parent, name)
        self.w.clock.tick()
        try:
            self.w.mkdir(path)
        except (RuntimeError, OSError):
            return  # the folder is full (a FAT root) or the volume is
        self.dirs.append(path)
        self.taken[path] = set()

    def write(self, folder=None, size=None):
        folder = self._folder() if folder is None else folder
        size = pick_size(self.rng, self.w.cluster) if size is None else size
        if self.used + size > self.budget:
            return None
        kind = "random"
        if self.w.kind == "ntfs" and getattr(self.w, "compress", False) and self.rng.random() < 0.5:
            kind = "text"
        elif self.w.kind == "ntfs" and size > 65536 and self.rng.random() < 0.2:
            kind = "sparse"
        data = make_content(self.rng, size, kind)
        name = make_name(self.rng, self.w.kind, self.taken.setdefault(folder, set()))
        path = self._join(folder, name)
        self.w.clock.tick()
        try:
            self.w.write(path, data)
        except (RuntimeError, OSError):
            # the folder or the volume is full: what the tool left of it is removed and it is not a file of the truth
            try:
                self.w.delete(path)
            except (RuntimeError, OSError):
                pass
            return None
        self.used += size
        entry = {"path": path, "size": size, "sha256": hashlib.sha256(data).hexdigest(), "state": "live",
                 "generation": self.gen, "content": kind, "contiguous": None}
        self.files[path] = entry
        self.all.append(entry)
        entry["_data"] = data
        return entry

    def _note_chain(self, entry, chain=None):
        chain = self.w.chain(entry["path"]) if chain is None else chain
        if chain:
            entry["contiguous"] = all(b == a + 1 for a, b in zip(chain, chain[1:]))
            entry["clusters"] = chain
            # where its first cluster lies on the volume, for the judge's reading of the run from there
            g = fat_geometry(self.w.vol, 0)
            entry["first_cluster"] = chain[0]
            entry["cluster_bytes"] = g["spc"] * g["bps"]
            entry["run_at"] = cluster_at(g, chain[0])
        elif chain is not None and entry["size"] == 0:
            entry["contiguous"] = True

    def note_chains(self, entries):
        """_note_chain of each entry, the chains read in one call where the writer can (mshowfat takes many)."""
        entries = list(entries)
        if entries and hasattr(self.w, "chains"):
            for entry, chain in zip(entries, self.w.chains([e["path"] for e in entries])):
                self._note_chain(entry, chain)
        else:
            for entry in entries:
                self._note_chain(entry)

    def note_live_chains(self):
        """Before a format: the chains of the files live then (the format takes their table)."""
        self.note_chains(e for e in self.all if e["state"] == "live" and e["size"] > 0)

    def delete(self):
        if not self.files:
            return
        path = self.rng.choice(sorted(self.files))
        entry = self.files.pop(path)
        self._note_chain(entry)
        self.w.clock.tick()
        self.w.delete(path)
        entry["state"] = "deleted"
        self.used -= entry["size"]

    def rmtree(self):
        candidates = [d for d in self.dirs if d]
        if not candidates:
            return
        top = self.rng.choice(candidates)
        inside = [p for p in self.files if p.startswith(top + "/")]
        subdirs = [d for d in self.dirs if d.startswith(top + "/")]
        self.note_chains(self.files[p] for p in inside)
        self.w.clock.tick()
        if isinstance(self.w, Ext2Writer):
            self.w.rmtree(top, inside, subdirs)
        else:
            self.w.rmtree(top)
        for p in inside:
            entry = self.files.pop(p)
            entry["state"] = "deleted"
            self.used -= entry["size"]
        self.dirs = [d for d in self.dirs if d != top and not d.startswith(top + "/")]

    def rename(self):
        if not self.files:
            return
        path = self.rng.choice(sorted(self.files))
        folder = path.rsplit("/", 1)[0] if "/" in path else ""
        name = make_name(self.rng, self.w.kind, self.taken.setdefault(folder, set()))
        new_path = self._join(folder, name)
        self.w.clock.tick()
        try:
            self.w.rename(path, new_path)
        except (RuntimeError, OSError):
            return
        entry = self.files.pop(path)
        entry["renamed_from"] = path
        entry["path"] = new_path
        self.files[new_path] = entry

    def interleaved(self):
        # Files that grow side by side come out fragmented: written as pieces, alternately, into one folder.
        # mtools and debugfs write a file at once, so the pieces are made by writing, deleting a neighbour
        # and writing a larger file into the hole.
        folder = self._folder()
        small = [self.write(folder, self.rng.randint(1, 3) * self.w.cluster) for _ in range(4)]
        for entry in small[::2]:
            if entry and entry["path"] in self.files:
                self.files.pop(entry["path"])
                self._note_chain(entry)
                self.w.clock.tick()
                self.w.delete(entry["path"])
                entry["state"] = "deleted"
                self.used -= entry["size"]
        self.write(folder, self.w.cluster * self.rng.randint(5, 9))

    def step(self):
        r = self.rng.random()
        if r < 0.12:
            self.mkdir()
        elif r < 0.55:
            self.write()
        elif r < 0.7:
            self.delete()
        elif r < 0.76:
            self.rmtree()
        elif r < 0.82:
            self.rename()
        elif r < 0.9:
            self.interleaved()
        else:
            # a folder grown over many clusters
            folder = self._folder()
            for _ in range(self.rng.randint(10, 40)):
                self.write(folder, self.rng.randint(0, 2000))

    def finish_chains(self):
        for entry in self.files.values():
            self._note_chain(entry)


# ----------------------------------------------------------------------------------------------------------
# Volume, layout, damage
# ----------------------------------------------------------------------------------------------------------

def make_volume(rng, vol, size, tmp, family, clock, over_old=False):
    """A volume of size bytes in the file vol; over_old keeps what vol holds (a stretch of an older volume)."""
    with open(vol, "r+b" if over_old else "wb") as f:
        f.truncate(size)
    clock.tick()
    return WRITERS[family](rng, vol, size, tmp, clock)


def fat_geometry(image, offset):
    with open(image, "rb") as f:
        f.seek(offset)
        bs = f.read(512)
    bps, spc, reserved, nfats, root, total16, _media, fatsz16 = struct.unpack_from("<HBHBHHBH", bs, 11)
    total32 = struct.unpack_from("<I", bs, 32)[0]
    fatsz = fatsz16 or struct.unpack_from("<I", bs, 36)[0]
    total = total16 or total32
    root_sectors = (root * 32 + bps - 1) // bps
    data = reserved + nfats * fatsz + root_sectors
    clusters = (total - data) // spc
    bits = 12 if clusters < 4085 else 16 if clusters < 65525 else 32
    return {"bps": bps, "spc": spc, "reserved": reserved, "nfats": nfats, "fatsz": fatsz, "data": data,
            "clusters": clusters, "bits": bits, "root": root}


def cluster_at(g, cluster):
    """The byte offset on the volume of a cluster's bytes as mtools (which writes every file of these images) put
    them: where the root of a FAT12/16 ends inside a sector, mtools lays the data area where the root is rounded
    down, a sector before where mkfs.fat, fsck.fat and the kernel put it."""
    data = g["data"] - (1 if (g["root"] * 32) % g["bps"] else 0)
    return (data + (cluster - 2) * g["spc"]) * g["bps"]


def fat_entry(table, bits, n):
    if bits == 12:
        v = struct.unpack_from("<H", table, n * 3 // 2)[0]
        return v >> 4 if n & 1 else v & 0xFFF
    if bits == 16:
        return struct.unpack_from("<H", table, n * 2)[0]
    return struct.unpack_from("<I", table, n * 4)[0] & 0x0FFFFFFF


def set_fat_entry(table, bits, n, value):
    if bits == 12:
        at = n * 3 // 2
        v = struct.unpack_from("<H", table, at)[0]
        v = (v & 0x000F) | (value << 4) if n & 1 else (v & 0xF000) | value
        struct.pack_into("<H", table, at, v)
    elif bits == 16:
        struct.pack_into("<H", table, n * 2, value)
    else:
        struct.pack_into("<I", table, n * 4, value)


def stray_fat_link(rng, image, offset):
    """A free FAT entry set to point at a used cluster, in every copy (as a crashed driver leaves it)."""
    g = fat_geometry(image, offset)
    with open(image, "r+b") as f:
        f.seek(offset + g["reserved"] * g["bps"])
        table = bytearray(f.read(g["fatsz"] * g["bps"]))
        count = g["clusters"] + 2
        free = [n for n in range(2, count) if fat_entry(table, g["bits"], n) == 0]
        used = [n for n in range(3, count) if fat_entry(table, g["bits"], n) not in (0,)]
        if not free or not used:
            return None
        n = rng.choice(free[len(free) // 2:])
        target = rng.choice(used)
        set_fat_entry(table, g["bits"], n, target)
        for copy in range(g["nfats"]):
            f.seek(offset + (g["reserved"] + copy * g["fatsz"]) * g["bps"])
            f.write(table)
    return "FAT entry %d set to %d" % (n, target)


def stray_chain_link(rng, image, offset, every_copy):
    """A link inside a live file's chain pointed elsewhere: at another file's cluster (a cross-link) or at a free
    one, in the first table copy only (the second still right) or in every copy (as a crashed driver leaves it)."""
    g = fat_geometry(image, offset)
    count = g["clusters"] + 2
    with open(image, "r+b") as f:
        f.seek(offset + g["reserved"] * g["bps"])
        table = bytearray(f.read(g["fatsz"] * g["bps"]))
        inner = [n for n in range(2, count) if 2 <= fat_entry(table, g["bits"], n) < count]
        if not inner:
            return None
        n = rng.choice(inner)
        was = fat_entry(table, g["bits"], n)
        used = [c for c in range(2, count) if fat_entry(table, g["bits"], c) != 0 and c not in (n, was)]
        free = [c for c in range(2, count) if fat_entry(table, g["bits"], c) == 0]
        pool = used if used and (not free or rng.random() < 0.7) else free
        if not pool:
            return None
        target = rng.choice(pool)
        set_fat_entry(table, g["bits"], n, target)
        copies = range(g["nfats"]) if every_copy else range(1)
        for copy in copies:
            f.seek(offset + (g["reserved"] + copy * g["fatsz"]) * g["bps"])
            f.write(table)
    return "FAT entry %d (a live chain's link to %d) set to %d (%s), in %s" % (
        n, was, target, "used" if pool is used else "free",
        "every copy" if every_copy or g["nfats"] == 1 else "the first copy only")


def descriptor_sectors(rng, image, offset):
    """Sectors of an ext2/ext3 volume's group descriptors: of the first copy, and sometimes of the backup in
    group 1 as well."""
    with open(image, "rb") as f:
        f.seek(offset + 1024)
        sb = f.read(1024)
    blocks, first_data = struct.unpack_from("<I", sb, 4)[0], struct.unpack_from("<I", sb, 20)[0]
    block = 1024 << struct.unpack_from("<I", sb, 24)[0]
    per_group = struct.unpack_from("<I", sb, 32)[0]
    groups = (blocks - first_data + per_group - 1) // per_group
    sectors = max(1, groups * 32 // 512)
    pick = rng.randrange(0, sectors)
    count = rng.choice([1, 2])
    base = offset // 512
    bad = [(base + (first_data + 1) * block // 512 + pick, count)]
    if groups > 1 and rng.random() < 0.4:
        bad.append((base + (first_data + per_group + 1) * block // 512 + pick, count))
    return bad


def mft_system_sectors(rng, image, offset, which):
    """Sectors of an NTFS volume's first sixteen $MFT records (which="mft"), of its $MFTMirr ("mirr"), or of one
    of the first four records in both ("both")."""
    with open(image, "rb") as f:
        f.seek(offset)
        boot = f.read(512)
    bps, spc = struct.unpack_from("<H", boot, 0x0B)[0], boot[0x0D]
    spc = 1 << (256 - spc) if spc > 0x80 else spc
    cluster = bps * spc
    mft, mirr = struct.unpack_from("<QQ", boot, 0x30)
    per = struct.unpack("b", boot[0x40:0x41])[0]
    record = per * cluster if per > 0 else 1 << -per
    base, rs = offset // 512, record // 512
    r = rng.randrange(0, 16 if which == "mft" else 4)
    count = rng.choice([1, rs])
    bad = []
    if which in ("mft", "both"):
        bad.append((base + mft * cluster // 512 + r * rs, count))
    if which == "mirr":
        bad.append((base + mirr * cluster // 512, rng.choice([count, 4 * rs])))
    if which == "both":
        bad.append((base + mirr * cluster // 512 + r * rs, count))
    return bad


# Damage that seeds from EXTRA_FROM on may draw, by the volume's family (the wiped first MiB is the disk's)
EXTRA_DAMAGE = {
    "fat": ["stray-live-first-copy", "stray-live-every-copy", "zero-data", "wiped-first-mib"],
    "ext": ["bad-descriptors", "zero-data", "wiped-first-mib"],
    "ntfs": ["bad-mft-system", "bad-mftmirr", "bad-mft-and-mirr", "zero-data", "wiped-first-mib"],
}


def apply_extra_damage(rng, image, offset, family, vol_sectors, kind):
    """(detail, failing sectors) of one of EXTRA_DAMAGE; None where the volume gives it nothing to hit."""
    base = offset // 512
    if kind.startswith("stray-live"):
        detail = stray_chain_link(rng, image, offset, kind == "stray-live-every-copy")
        return (detail, []) if detail else None
    if kind == "bad-descriptors":
        bad = descriptor_sectors(rng, image, offset)
        return "group descriptors " + ",".join("%d+%d" % b for b in bad), bad
    if kind.startswith("bad-mft"):
        bad = mft_system_sectors(rng, image, offset,
                                 {"bad-mft-system": "mft", "bad-mftmirr": "mirr", "bad-mft-and-mirr": "both"}[kind])
        return kind[4:] + " " + ",".join("%d+%d" % b for b in bad), bad
    if kind == "zero-data":
        length = rng.choice([1, 8, 64, 256])
        first = base + rng.randrange(vol_sectors // 8, vol_sectors - length)
    else:  # the first MiB of the disk: its partition table, and a volume that starts there
        first = 0
        length = min(2048, os.path.getsize(image) // 512)
    with open(image, "r+b") as f:
        f.seek(first * 512)
        f.write(bytes(length * 512))
    return "%d sectors zeroed from %d" % (length, first), []


def directory_blocks(image, offset_sectors, family):
    """(first 512-byte sector on the image, count) of the blocks of a subfolder, from The Sleuth Kit."""
    out = run(["fls", "-r", "-D", "-p", "-o", str(offset_sectors), image], check=False).stdout.decode(errors="replace")
    dirs = []
    for line in out.splitlines():
        parts = line.split("\t", 1)
        if len(parts) != 2 or "*" in parts[0]:
            continue
        inode = parts[0].split()[-1].rstrip(":").split("-")[0]
        name = parts[1]
        if name.startswith("$") or name in (".", "..") or "/$" in name:
            continue
        dirs.append(inode)
    blocks = []
    for inode in dirs:
        text = run(["istat", "-o", str(offset_sectors), image, inode], check=False).stdout.decode(errors="replace")
        fsstat = None
        if family != "fat":
            fsstat = run(["fsstat", "-o", str(offset_sectors), image], check=False).stdout.decode(errors="replace")
        size = 512
        if fsstat:
            for line in fsstat.splitlines():
                if line.startswith("Block Size:") or line.startswith("Cluster Size:"):
                    size = int(line.split(":")[1])
        numbers = []
        tail = text.split("Sectors:")[-1] if family == "fat" else text.split("Direct Blocks:")[-1] \
            if "Direct Blocks:" in text else text.split("$INDEX_ALLOCATION")[-1] if "$INDEX_ALLOCATION" in text else ""
        if family == "ntfs" and "$INDEX_ALLOCATION" not in text:
            continue
        if family == "ntfs":
            tail = tail.split("\n", 1)[-1].split("Type:")[0]
        for tok in tail.split():
            if tok.isdigit():
                numbers.append(int(tok))
        if family == "fat":
            # FAT: sectors in the volume's own sector size
            bps = 512
            if fsstat is None:
                st = run(["fsstat", "-o", str(offset_sectors), image], check=False).stdout.decode(errors="replace")
                for line in st.splitlines():
                    if line.startswith("Sector Size:"):
                        bps = int(line.split(":")[1])
            blocks += [(offset_sectors + n * bps // 512, bps // 512) for n in numbers if n]
        else:
            blocks += [(offset_sectors + n * size // 512, size // 512) for n in numbers if n]
    return blocks


def metadata_sectors(rng, image, offset, family, vol_sectors):
    """Sectors of the file system's tables, on the image."""
    base = offset // 512
    if family == "fat":
        g = fat_geometry(image, offset)
        r = g["bps"] // 512
        choice = rng.choice(["table1", "table2", "root", "boot"])
        if choice == "table2" and g["nfats"] > 1:
            first = base + (g["reserved"] + g["fatsz"]) * r
            return choice, [(first + rng.randrange(0, g["fatsz"] * r), 1)]
        if choice == "root":
            first = base + (g["reserved"] + g["nfats"] * g["fatsz"]) * r
            return choice, [(first, r)]
        if choice == "boot":
            return choice, [(base, 1)]
        first = base + g["reserved"] * r
        return "table1", [(first + rng.randrange(0, max(1, min(g["fatsz"] * r, 16))), 1)]
    if family == "ntfs":
        st = run(["fsstat", "-o", str(base), image], check=False).stdout.decode(errors="replace")
        cluster, mft = 4096, None
        for line in st.splitlines():
            if line.startswith("Cluster Size:"):
                cluster = int(line.split(":")[1])
            if line.startswith("First Cluster of MFT:"):
                mft = int(line.split(":")[1])
        if mft is None:
            return "mft", []
        first = base + mft * cluster // 512
        return "mft", [(first + 2 * rng.randrange(16, 64), rng.choice([1, 2, 8]))]
    st = run(["fsstat", "-o", str(base), image], check=False).stdout.decode(errors="replace")
    block, itable = 1024, None
    for line in st.splitlines():
        if line.startswith("Block Size:"):
            block = int(line.split(":")[1])
        if line.strip().startswith("Inode Table:") and itable is None:
            itable = int(line.split(":")[1].split("-")[0])
    if itable is None:
        return "inodes", []
    return "inodes", [(base + itable * block // 512 + rng.randrange(0, 8), rng.choice([1, 2]))]


def apply_damage(rng, image, offset, family, vol_sectors, truth, extra=None):
    kind = rng.choice(["none", "none", "bad-scattered", "bad-stretch", "bad-metadata", "stray-link", "zero-dir"])
    if family != "fat" and kind == "stray-link":
        kind = "zero-dir"
    base = offset // 512
    bad = []
    detail = ""
    made = None
    if extra is not None and extra.random() < 0.5:
        kind = extra.choice(EXTRA_DAMAGE[family])
        made = apply_extra_damage(extra, image, offset, family, vol_sectors, kind)
        if made is None:
            kind = "none"
        else:
            detail, bad = made
    if made is not None:
        pass
    elif kind == "bad-scattered":
        step = rng.choice([37, 100, 300, 1000])
        start = base + rng.randrange(0, vol_sectors // 4)
        bad = [(s, 1) for s in range(start, base + vol_sectors, step)]
        detail = "every %dth sector from %d" % (step, start)
    elif kind == "bad-stretch":
        length = rng.choice([1, 8, 64, 700])
        start = base + rng.randrange(vol_sectors // 8, vol_sectors - length)
        bad = [(start, length)]
        detail = "%d sectors from %d" % (length, start)
    elif kind == "bad-metadata":
        where, bad = metadata_sectors(rng, image, offset, family, vol_sectors)
        detail = where + " " + ",".join("%d+%d" % b for b in bad)
    elif kind == "stray-link":
        detail = stray_fat_link(rng, image, offset) or ""
        if not detail:
            kind = "none"
    elif kind == "zero-dir":
        blocks = directory_blocks(image, base, family)
        if blocks:
            first, count = rng.choice(blocks)
            with open(image, "r+b") as f:
                f.seek(first * 512)
                f.write(bytes(count * 512))
            detail = "%d sectors zeroed from %d" % (count, first)
        else:
            kind = "none"
    truth["damage"] = kind
    truth["damage_detail"] = detail
    truth["bad_sectors"] = ",".join(("%d" % s) if n == 1 else "%d-%d" % (s, s + n - 1) for s, n in bad)


# The identifiers sfdisk would draw at random, fixed: the disk's (an MBR's signature, a GPT's GUID) and each GPT
# partition's GUID (by its number from 1).
DISK_ID = {"dos": "0x5a1f0d1f", "mbr": "0x5a1f0d1f", "gpt": "5A1F0D1F-0000-4000-8000-00000000D15C"}


def partition_guid(number):
    return "5A1F0D1F-0000-4000-8000-0000000000%02X" % number


def partition_disk(rng, disk, vol_size, vol_type):
    """A partition table around one volume: (layout, first sector)."""
    layout = rng.choice(["bare", "bare", "mbr", "gpt", "extended"])
    if layout == "bare":
        return layout, 0
    start = rng.choice([63, 128, 2048, 2048]) if layout != "gpt" else rng.choice([128, 2048, 4096])
    ext_start = 2048
    if layout == "extended":
        start = ext_start + rng.choice([63, 2048])
    sectors = vol_size // 512
    total = start + sectors + 2048 + (4096 if layout == "extended" else 0)
    with open(disk, "wb") as f:
        f.truncate(total * 512)
    mbr_type = {"fat12": "1", "fat16": "6", "fat32": "c", "ntfs": "7", "ext2": "83", "ext3": "83"}[vol_type]
    if layout == "mbr":
        script = "label: dos\nlabel-id: %s\nstart=%d, size=%d, type=%s\n" % (DISK_ID["dos"], start, sectors, mbr_type)
    elif layout == "gpt":
        gtype = {"ntfs": "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "ext2": "0FC63DAF-8483-4772-8E79-3D69D8477DE4",
                 "ext3": "0FC63DAF-8483-4772-8E79-3D69D8477DE4"}.get(vol_type, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7")
        script = "label: gpt\nlabel-id: %s\nfirst-lba: 34\nstart=%d, size=%d, type=%s, uuid=%s\n" % (
            DISK_ID["gpt"], start, sectors, gtype, partition_guid(1))
    else:
        script = ("label: dos\nlabel-id: %s\nstart=%d, size=%d, type=5\nstart=%d, size=%d, type=%s\n"
                  % (DISK_ID["dos"], ext_start, sectors + (start - ext_start) + 2048, start, sectors, mbr_type))
    run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", disk], stdin=script.encode())
    # the logical partition's start as sfdisk laid it
    out = run(["sfdisk", "-J", disk]).stdout
    parts = json.loads(out)["partitiontable"]["partitions"]
    real = [p for p in parts if p.get("type") not in ("5", "f", "85")]
    return layout, int(real[-1]["start"])


def image_block_index(image):
    index = set()
    with open(image, "rb") as f:
        while True:
            chunk = f.read(1 << 20)
            if not chunk:
                break
            for at in range(0, len(chunk), 512):
                index.add(hashlib.blake2b(chunk[at:at + 512], digest_size=12).digest())
    return index


def bytes_on_image(data, index, whole):
    """Whether every 512-byte piece of data lies somewhere on the image (its block index and its bytes)."""
    full = len(data) // 512 * 512
    ok = all(hashlib.blake2b(data[at:at + 512], digest_size=12).digest() in index for at in range(0, full, 512))
    if ok and full < len(data):
        ok = whole.find(data[full:] if full else data) >= 0
    return ok


def note_intact(truth_files, image):
    """Whether each file's bytes still lie on the image (every 512-byte piece somewhere). Text and sparse content
    may lie there compressed, so its intact is not known (None); whether it lies there as written is kept, with
    each file's bytes, for note_zeroed."""
    index = image_block_index(image)
    with open(image, "rb") as f:
        whole = f.read()
    for e in truth_files:
        e["_on_image"] = bytes_on_image(e.get("_data", b""), index, whole)
        e["intact"] = e["_on_image"] if e["content"] == "random" or e["size"] == 0 else None


def note_zeroed(truth_files, image, zeroed):
    """After damage that zeroed sectors in place: a file whose bytes were on the image as written (of any content)
    and are no longer is marked zeroed_by_damage (the sectors The Sleuth Kit named as a folder's held file data).
    Nothing can tell its zeros from its data."""
    if zeroed:
        index = image_block_index(image)
        with open(image, "rb") as f:
            whole = f.read()
    for e in truth_files:
        data = e.pop("_data", b"")
        on_image = e.pop("_on_image", False)
        if zeroed and on_image and data and not bytes_on_image(data, index, whole):
            e["intact"] = False
            e["zeroed_by_damage"] = True


def note_live_clusters(files, vol):
    """For deleted FAT files: whether any of the clusters they had is allocated to a file now."""
    g = fat_geometry(vol, 0)
    with open(vol, "rb") as f:
        f.seek(g["reserved"] * g["bps"])
        table = f.read(g["fatsz"] * g["bps"])
    for e in files:
        clusters = e.pop("clusters", None)
        if e["state"] == "deleted" and clusters:
            e["clusters_now_live"] = any(2 <= c < g["clusters"] + 2 and fat_entry(table, g["bits"], c) != 0
                                         for c in clusters)


def note_state_at_format(files, vol):
    """Before a FAT volume is formatted again: whether each file's bytes still lie on it, and for a deleted one,
    whether a file of that volume holds any of its clusters. A deleted file whose bytes were gone then, to files
    deleted since, is as stale after the format as it was before it."""
    g = fat_geometry(vol, 0)
    with open(vol, "rb") as f:
        whole = f.read()
    table = whole[g["reserved"] * g["bps"]:(g["reserved"] + g["fatsz"]) * g["bps"]]
    index = image_block_index(vol)
    for e in files:
        data = e.get("_data", b"")
        if e["content"] == "random" and e["size"] and data:
            e["intact_at_format"] = bytes_on_image(data, index, whole)
        clusters = e.get("clusters")
        if e["state"] == "deleted" and clusters:
            e["clusters_live_at_format"] = any(2 <= c < g["clusters"] + 2 and fat_entry(table, g["bits"], c) != 0
                                               for c in clusters)


# Seeds from here on also draw the histories added after the fixed seeds were chosen (a second volume, a
# partition over part of an older one, the damage of EXTRA_DAMAGE), from a stream of their own: every seed below
# makes the image it always made.
EXTRA_FROM = 500000


def extra_stream(seed):
    return random.Random("salvix-diff-extra-%d" % seed) if seed >= EXTRA_FROM else None


def mib_aligned(sectors):
    return (sectors + 2047) // 2048 * 2048


def own_volume(rng, tmp, sizes, steps, format_after, clock):
    """A volume with a history of its own, made with rng: (writer, its file, its size, its files). format_after:
    its files are those of a volume formatted over since (their chains and state noted first, as for a re-format)."""
    family = rng.choice(["fat", "fat", "ntfs", "ext"])
    size = rng.choice(sizes) << 20
    sub = tempfile.mkdtemp(dir=tmp, prefix="vol")
    vol = os.path.join(sub, "vol.img")
    writer = make_volume(rng, vol, size, sub, family, clock)
    history = History(rng, writer, int(size * 0.6), 0)
    try:
        for _ in range(rng.randint(*steps)):
            history.step()
    finally:
        writer.close()
    if format_after:
        if family == "fat":
            history.note_live_chains()
            note_state_at_format(history.all, vol)
        for e in history.all:
            e["generation_state"] = e["state"]
            e["state"] = "formatted"
    elif family == "fat":
        note_live_clusters(history.all, vol)
    return writer, vol, size, history.all


def write_table(disk, label, parts):
    """A partition table (label dos or gpt) of parts [(first sector, sectors, file system)] on disk."""
    lines = ["label: %s" % label, "label-id: %s" % DISK_ID[label]] + (["first-lba: 34"] if label == "gpt" else [])
    for number, (start, sectors, fs) in enumerate(parts, 1):
        if label == "gpt":
            kind = "0FC63DAF-8483-4772-8E79-3D69D8477DE4" if fs.startswith("ext") else \
                "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"
        else:
            kind = {"fat12": "1", "fat16": "6", "fat32": "c", "ntfs": "7", "ext2": "83", "ext3": "83"}[fs]
        lines.append("start=%d, size=%d, type=%s" % (start, sectors, kind)
                     + (", uuid=%s" % partition_guid(number) if label == "gpt" else ""))
    run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", disk], stdin=("\n".join(lines) + "\n").encode())


def lay(disk, vol, start):
    with open(vol, "rb") as src, open(disk, "r+b") as dst:
        dst.seek(start * 512)
        shutil.copyfileobj(src, dst, 1 << 20)


def place_runs(files, start):
    """The image offset of each FAT file's first cluster, its volume laid from sector start."""
    for e in files:
        if "run_at" in e:
            e["disk_at"] = e.pop("run_at") + start * 512


def generate(seed, workdir, force=None):
    rng = random.Random(seed)
    extra = extra_stream(seed)
    os.makedirs(workdir, exist_ok=True)
    tmp = tempfile.mkdtemp(dir=workdir, prefix="tmp")
    clock = Clock(seed, tmp)
    family = rng.choice(["fat", "fat", "fat", "ntfs", "ext"])
    if force:
        family = force.get("family", family)
    vol = os.path.join(tmp, "vol.img")
    vol_size = rng.choice([16, 24, 40, 64, 64, 96]) << 20
    truth = {"seed": seed, "family": family}
    story = extra.choice(["one", "one", "one", "two-volumes", "over-older"]) if extra else "one"
    if force:
        story = force.get("story", story)
    disk = os.path.join(workdir, "disk.img")
    older = None
    if story == "over-older":
        # an older volume with its files, then a newer partition made over part of it: over its tail (the newer
        # one starts inside it) or over its head (the newer one ends inside it)
        older = own_volume(extra, tmp, [16, 24, 40, 64], (6, 25), True, clock)
        old_sectors, sectors = older[2] // 512, vol_size // 512
        overlap = mib_aligned(int(min(old_sectors, sectors) * extra.uniform(0.25, 0.75)))
        if extra.random() < 0.5:
            old_start, start = 2048, 2048 + old_sectors - overlap
        else:
            start, old_start = 2048, 2048 + sectors - overlap
        with open(disk, "wb") as f:
            f.truncate((max(old_start + old_sectors, start + sectors) + 2048) * 512)
        lay(disk, older[1], old_start)
        with open(disk, "rb") as src, open(vol, "wb") as dst:
            src.seek(start * 512)
            dst.write(src.read(vol_size))
    writer = make_volume(rng, vol, vol_size, tmp, family, clock, over_old=older is not None)
    first_gen = 1 if older else 0
    # FAT32 needs 65,525 clusters at 512-byte sectors, or mkfs.fat makes it smaller than asked: fine either way.
    truth["fs"] = writer.kind
    truth["mkfs"] = ([older[0].desc] if older else []) + [writer.desc]
    all_files = []
    history = History(rng, writer, int(vol_size * 0.6), first_gen)
    try:
        for _ in range(rng.randint(8, 40)):
            history.step()
        pass
    finally:
        writer.close()
    all_files += history.all
    truth["reformat"] = None
    if rng.random() < 0.25:
        # a quick re-format: same or another file system, another cluster size, then more writes
        family2 = rng.choice([family, family, "fat", "ntfs", "ext"])
        if family == "fat":
            # the chains of the files live then: the format takes their table, so a fragmented one is as lost as
            # a fragmented deleted file
            history.note_live_chains()
            note_state_at_format(history.all, vol)
        for e in history.all:
            e["generation_state"] = e["state"]
            e["state"] = "formatted"
        clock.tick()
        writer2 = WRITERS[family2](rng, vol, vol_size, tmp, clock)
        truth["reformat"] = writer2.kind
        truth["mkfs"].append(writer2.desc)
        history2 = History(rng, writer2, int(vol_size * 0.3), first_gen + 1)
        try:
            for _ in range(rng.randint(2, 12)):
                history2.step()
            pass
        finally:
            writer2.close()
        all_files += history2.all
        truth["fs"] = writer2.kind
        family = family2
    note_intact(all_files, vol)
    if family == "fat":
        note_live_clusters(history2.all if truth["reformat"] else history.all, vol)
    if older:
        layout = extra.choice(["mbr", "gpt"])
        write_table(disk, layout, [(start, vol_size // 512, truth["fs"])])
        lay(disk, vol, start)
        place_runs(older[3], old_start)
        all_files = older[3] + all_files
        note_intact(all_files, disk)
        layout += "-over-older(%s@%d)" % (older[0].kind, old_start)
    elif story == "two-volumes":
        side = own_volume(extra, tmp, [16, 24, 40], (6, 25), False, clock)
        layout = extra.choice(["mbr", "gpt"])
        start = 2048
        side_start = mib_aligned(start + vol_size // 512 + extra.choice([0, 2048, 8192]))
        with open(disk, "wb") as f:
            f.truncate((side_start + side[2] // 512 + 2048) * 512)
        write_table(disk, layout, [(start, vol_size // 512, truth["fs"]), (side_start, side[2] // 512, side[0].kind)])
        lay(disk, vol, start)
        lay(disk, side[1], side_start)
        for e in side[3]:
            e["volume"] = 1
        place_runs(side[3], side_start)
        truth["volumes"] = [{"start": side_start, "fs": side[0].kind, "mkfs": [side[0].desc],
                             "volume_bytes": side[2]}]
        all_files += side[3]
        note_intact(all_files, disk)
        layout += "-two-volumes(%s@%d)" % (side[0].kind, side_start)
    else:
        layout, start = partition_disk(rng, disk, vol_size, truth["fs"])
        if layout == "bare":
            shutil.move(vol, disk)
        else:
            lay(disk, vol, start)
    place_runs(all_files, start)
    truth["layout"] = layout
    truth["start"] = start
    truth["volume_bytes"] = vol_size
    apply_damage(rng, disk, start * 512, family, vol_size // 512, truth, extra)
    note_zeroed(all_files, disk, truth["damage"] in ("zero-dir", "zero-data", "wiped-first-mib"))
    for e in all_files:
        e.pop("clusters", None)
    truth["files"] = all_files
    with open(os.path.join(workdir, "truth.json"), "w") as f:
        json.dump(truth, f, indent=1, ensure_ascii=False)
    shutil.rmtree(tmp, ignore_errors=True)
    return truth


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: gen.py SEED WORKDIR", file=sys.stderr)
        sys.exit(2)
    try:
        t = generate(int(sys.argv[1]), sys.argv[2])
    except Skip as e:
        print("skip: %s" % e)
        sys.exit(77)
    print("%s %s %s damage=%s files=%d" % (t["fs"], t["layout"], " / ".join(t["mkfs"]), t["damage"],
                                           len(t["files"])))
