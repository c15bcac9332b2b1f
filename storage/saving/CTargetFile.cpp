// Target files written below an open folder.
#include "storage/saving/CTargetFile.h"

#include "platform/FdIo.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace {
// O_CREAT with O_EXCL fails with EEXIST on any existing entry of the name, a dangling symlink
// included, and O_NOFOLLOW refuses a symlink as the last component, so every file opened here is
// newly made in the folder itself.
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// CreateTemporary tries this many random names when they are already taken; any other failure ends
// it at once.
constexpr int kTemporaryAttempts = 100;
} // namespace

CTargetFile::CTargetFile(int folderFd, std::string name, UniqueFd fd)
    : m_folderFd(folderFd), m_name(std::move(name)), m_fd(std::move(fd))
{
}

CTargetFile CTargetFile::CreateNew(int folderFd, const std::string& name)
{
    const int fd = ::openat(folderFd, name.c_str(), kCreateFlags, 0666);
    if (fd < 0) return {};
    return CTargetFile(folderFd, name, UniqueFd(fd));
}

CTargetFile CTargetFile::CreateTemporary(int folderFd, const std::string& prefix)
{
    // One generator per thread, seeded once, so threads making temporaries at the same time share
    // no state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        char suffix[32];
        // Sixteen hex digits of a 64-bit number plus ".tmp" (20 characters and the terminator fit
        // the 32-byte buffer); prefix "p" gives names like "p0123456789abcdef.tmp".
        std::snprintf(suffix, sizeof suffix, "%016llx.tmp", static_cast<unsigned long long>(random()));
        CTargetFile file = CreateNew(folderFd, prefix + suffix);
        // Only a name clash is retried; success, or any other errno such as EACCES or ENOSPC,
        // returns the result as it is.
        if (file.IsOpen() || errno != EEXIST) return file;
    }
    return {};
}

CTargetFile CTargetFile::CreateUnnamed(int folderFd)
{
    // Opening the folder itself with O_TMPFILE makes an unnamed regular file on its file system;
    // leaving out O_EXCL keeps it linkable later.
    const int fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return {};
    CTargetFile file(folderFd, std::string(), UniqueFd(fd));
    file.m_unnamed = true;
    return file;
}

bool CTargetFile::UnnamedFilesWork(int folderFd)
{
    // The probe is closed at scope end, and having no link it disappears then.
    const CTargetFile probe = CreateUnnamed(folderFd);
    if (!probe.IsOpen()) return false;
    struct stat mine {
    }, there{};
    // The /proc path must reach the very same inode (device and inode equal); otherwise the
    // kProcPath way of LinkAs could not work, for instance with /proc not mounted.
    const std::string path = "/proc/self/fd/" + std::to_string(probe.Fd());
    return ::fstat(probe.Fd(), &mine) == 0 && ::stat(path.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
           mine.st_ino == there.st_ino;
}

bool CTargetFile::LinkAs(const std::string& name, LinkWay& way)
{
    if (!m_fd || !m_unnamed) {
        errno = EBADF;
        return false;
    }
    // linkat never replaces an entry, and the name is made in the folder itself (no symlink followed there).
    if (way == LinkWay::kDescriptor) {
        // An empty path with AT_EMPTY_PATH links the file that the descriptor itself refers to.
        if (::linkat(m_fd.Get(), "", m_folderFd, name.c_str(), AT_EMPTY_PATH) == 0) {
            m_name = name;
            m_unnamed = false;
            return true;
        }
        // Without the right to link by descriptor the kernel answers ENOENT (or EPERM): the path under /proc
        // does it for anyone who may write the folder.
        if (errno != ENOENT && errno != EPERM) return false;
        // way is the caller's, so later files go straight to the /proc path without repeating the
        // refused attempt.
        way = LinkWay::kProcPath;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(m_fd.Get());
    // AT_SYMLINK_FOLLOW links the open file that the /proc entry resolves to, not the entry
    // itself.
    if (::linkat(AT_FDCWD, path.c_str(), m_folderFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    m_name = name;
    m_unnamed = false;
    return true;
}

bool CTargetFile::CloseCanFail(int folderFd)
{
    struct statfs fs {};
    // A file system whose type cannot be learned is treated as one where close can fail.
    if (::fstatfs(folderFd, &fs) != 0) return true;
    // Their files have no flush on close: written data waits for writeback, whose errors close never tells.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC: return false;
    default: return true;
    }
}

bool CTargetFile::Flush()
{
    if (!m_fd) return false;
    if (m_pendingZeros == 0) return true;
    // Trailing zeros are made by extending the size, which leaves a hole; position 4096 with 8192
    // pending gives size and offset 12288.
    const uint64_t end = m_position + m_pendingZeros;
    // off_t is signed, so a larger end cannot be represented.
    if (end > uint64_t(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    if (::ftruncate(m_fd.Get(), off_t(end)) != 0 || ::lseek(m_fd.Get(), off_t(end), SEEK_SET) < 0) return false;
    m_position = end;
    m_pendingZeros = 0;
    return true;
}

bool CTargetFile::TruncateTo(uint64_t size)
{
    // Size() counts pending zeros, so the file can only be kept or shortened.
    if (!m_fd || size > Size()) return false;
    // Cut within written bytes: truncate and drop pending zeros.
    if (size <= m_position) {
        if (::ftruncate(m_fd.Get(), off_t(size)) != 0 || ::lseek(m_fd.Get(), off_t(size), SEEK_SET) < 0) return false;
        m_position = size;
        m_pendingZeros = 0;
    } else {
        // Cut inside the pending zeros: position 100, pending 50, size 120 leaves 20 pending.
        m_pendingZeros = size - m_position;
    }
    return true;
}

bool CTargetFile::Write(const void* data, size_t count)
{
    if (!m_fd) {
        errno = EBADF;
        return false;
    }
    if (m_pendingZeros) {
        // Past the end of the file: the skipped range reads as zeros.
        const uint64_t at = m_position + m_pendingZeros;
        // Seeking past the end makes the skipped range a hole once the write lands beyond it.
        if (at > uint64_t(INT64_MAX) || ::lseek(m_fd.Get(), off_t(at), SEEK_SET) < 0) return false;
        m_position = at;
        m_pendingZeros = 0;
    }
    const plat::FdTransfer wrote = plat::WriteFull(m_fd.Get(), data, count);
    // Position follows what was really written even on failure, so Size stays the file's real
    // length.
    m_position += wrote.done;
    if (wrote.done == count) return true;
    errno = wrote.error ? wrote.error : ENOSPC; // a write that moved nothing: no room
    return false;
}

bool CTargetFile::CopyIn(uint64_t count, const std::function<bool(int fd, uint64_t at)>& copy)
{
    if (!m_fd) return false;
    const uint64_t at = m_position + m_pendingZeros;
    // Checks that at + count fits off_t before copy runs, so nothing is placed on overflow.
    if (at > uint64_t(INT64_MAX) - count || !copy(m_fd.Get(), at)) return false;
    // The copy wrote at its own offset: the file's position follows it, past any zeros skipped before.
    if (::lseek(m_fd.Get(), off_t(at + count), SEEK_SET) < 0) return false;
    m_position = at + count;
    m_pendingZeros = 0;
    return true;
}

bool CTargetFile::Close()
{
    if (!m_fd) return false;
    // Close is attempted even when the flush failed, so the descriptor is always released.
    const bool flushed = Flush();
    const bool closed = m_fd.Reset();
    return flushed && closed;
}

bool CTargetFile::CloseOrDiscard()
{
    if (!m_fd) return false;
    if (!Flush()) {
        // Discard's unlink and close may change errno; the flush error is the one reported.
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    if (m_unnamed) return true;
    struct stat mine {};
    // The identity must be taken while the descriptor is still open; after a failed close it
    // decides whether the entry is removed.
    const bool known = m_closeCanFail && ::fstat(m_fd.Get(), &mine) == 0;
    if (m_fd.Reset()) return true;
    const int error = errno;
    if (known) UnlinkIfSame(mine);
    errno = error;
    return false;
}

void CTargetFile::UnlinkIfSame(const struct stat& mine)
{
    // Only unlink when the name still denotes this file.
    struct stat there {};
    // Compares the entry itself, not what a symlink points to; a name now holding another file is
    // left alone.
    if (::fstatat(m_folderFd, m_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_dev == there.st_dev &&
        mine.st_ino == there.st_ino)
        ::unlinkat(m_folderFd, m_name.c_str(), 0);
}

void CTargetFile::Discard()
{
    if (!m_fd) return;
    struct stat mine {};
    // An unnamed file has no entry; closing it frees it.
    if (!m_unnamed && ::fstat(m_fd.Get(), &mine) == 0) UnlinkIfSame(mine);
    m_fd.Reset();
}

bool CTargetFile::RenameOver(const std::string& target)
{
    if (!m_fd || m_unnamed) return false;
    // Both names are relative to the same folder, and the rename replaces target in one step.
    if (::renameat(m_folderFd, m_name.c_str(), m_folderFd, target.c_str()) != 0) return false;
    m_name = target;
    return true;
}
