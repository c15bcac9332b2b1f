// A file being written below an open folder: created only where nothing exists (O_EXCL, no symlink ever
// followed), or created without a name and linked in once whole; written in order with runs of zeros left as
// holes, and replaced only by renaming inside the same folder.
#pragma once

#include "storage/saving/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct stat;

class CTargetFile {
public:
    CTargetFile() = default;
    // Takes over an open descriptor of the entry name in the folder (the folder descriptor is not owned).
    CTargetFile(int folderFd, std::string name, UniqueFd fd);
    CTargetFile(CTargetFile&&) = default;
    CTargetFile& operator=(CTargetFile&&) = default;

    // Creates name in the folder for reading and writing; fails (errno set) when anything of that name
    // exists, a symlink included.
    static CTargetFile CreateNew(int folderFd, const std::string& name);
    // Creates a new file of a name of its own in the folder, beginning with prefix.
    static CTargetFile CreateTemporary(int folderFd, const std::string& prefix);

    // Creates a file without a name in the folder (O_TMPFILE): it has no entry until LinkAs gives it one, and
    // vanishes with its descriptor when it never gets one. Fails (errno set) where the file system refuses
    // such files (EOPNOTSUPP, or EISDIR and EINVAL from older kernels).
    static CTargetFile CreateUnnamed(int folderFd);
    // Whether files without a name can be made in the folder and linked in by this process: one is made and
    // let go again, and its descriptor is found under /proc (so a link is always possible, by the one or the
    // other way of LinkAs).
    static bool UnnamedFilesWork(int folderFd);
    // How LinkAs names a file without a name: by its descriptor (needs the right to search by descriptor,
    // which root has), else by its path under /proc/self/fd.
    enum class LinkWay { kDescriptor, kProcPath };

    // Whether closing a file of the folder's file system can report a write that failed late (network and
    // user-space file systems write on close); true when unknown. On the local disk file systems listed
    // closing has no write to fail.
    static bool CloseCanFail(int folderFd);
    // The creator knows that closing cannot fail on the folder's file system: CloseOrDiscard then keeps no
    // identity of the file for removing it again (one fstat per file fewer).
    void SetCloseCannotFail() { m_closeCanFail = false; }

    bool IsOpen() const { return bool(m_fd); }
    bool IsUnnamed() const { return m_unnamed; }
    int Fd() const { return m_fd.Get(); }
    int FolderFd() const { return m_folderFd; }
    const std::string& Name() const { return m_name; }
    // Bytes written or skipped so far.
    uint64_t Size() const { return m_position + m_pendingZeros; }

    // Appends; false (errno set) when not all bytes could be written.
    bool Write(const void* data, size_t count);
    // Appends count bytes that copy places in the file itself, given the descriptor and the byte where they go
    // (a copy inside the kernel); true when it placed all of them. On false nothing is appended: the same
    // bytes are then written with Write, over whatever part copy placed.
    bool CopyIn(uint64_t count, const std::function<bool(int fd, uint64_t at)>& copy);
    // Appends count zero bytes without writing them (they become a hole, or are written by the file system).
    void Zeros(uint64_t count) { m_pendingZeros += count; }
    // Cuts the file back to size bytes (at most its size so far); writing goes on from there.
    bool TruncateTo(uint64_t size);
    // Gives zeros still pending their place in the file (the end of a file that ends in a hole).
    bool Flush();
    // Flushes and closes; false when either failed (a delayed write error included).
    bool Close();
    // Closes; when the last writes fail (flush or a delayed error of close) the entry is removed instead, as
    // by Discard. False then (errno of the failure kept); after SetCloseCannotFail a close that failed all the
    // same leaves the entry, which can no longer be told to be this file. A file without a name is only
    // flushed and stays open for LinkAs (closing it would lose it); when the flush fails it is let go.
    bool CloseOrDiscard();
    // Gives a file without a name the entry name in its folder, never replacing one (false with EEXIST when
    // the name is taken, or with the error of the link); way starts as the caller last left it and is set to
    // the way that works. The file stays open.
    bool LinkAs(const std::string& name, LinkWay& way);
    // Removes the entry (when it is still this file's name) and closes; a file without a name just goes.
    void Discard();
    // Moves this file over the entry target of the same folder, replacing that entry (never what a symlink
    // there points to); the file keeps its descriptor and takes the new name.
    bool RenameOver(const std::string& target);

private:
    void UnlinkIfSame(const struct stat& mine);

    int m_folderFd = -1;
    std::string m_name;
    UniqueFd m_fd;
    uint64_t m_position = 0;
    uint64_t m_pendingZeros = 0;
    bool m_closeCanFail = true;
    bool m_unnamed = false;
};
