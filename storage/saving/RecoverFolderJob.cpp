// The folder job of saving.
#include "storage/saving/RecoverFolderJob.h"

#include "core/devices/IStorageDevice.h"
#include "filesystems/partitions/FileSystemRegistry.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "platform/Errors.h"
#include "platform/Log.h"
#include "storage/saving/CFileSaver.h"
#include "storage/saving/CTargetFile.h"
#include "storage/saving/IFileRecoverCallback.h"
#include "storage/saving/TargetNames.h"
#include "storage/saving/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

bool IsChecked(const CFileNode* node)
{
    const IFileProperties* p = node->GetProperties();
    return p && p->GetCheckState() != kCheckNone;
}

bool IsFolder(const CFileNode* node)
{
    return node->GetProperties()->GetAttributes() & kFileAttrDirectory;
}

// The longest name the folder's file system takes, at most the common 255 bytes.
size_t NameLimit(int folderFd)
{
    const long limit = ::fpathconf(folderFd, _PC_NAME_MAX);
    if (limit <= 0 || size_t(limit) > kMaxTargetNameBytes) return kMaxTargetNameBytes;
    return size_t(limit);
}

uint32_t CreateError(int err)
{
    // The folder itself has gone: the path is what is missing.
    return err == ENOENT ? plat::kErrPathNotFound : plat::ErrorFromErrno(err);
}

// Why a folder or file could not be made, in words: the system's reason when there is one.
std::string CreateReason(uint32_t code, int err)
{
    if (code == plat::kErrFileExists || code == plat::kErrAlreadyExists) return "every numbered name is taken";
    if (err != 0) return std::strerror(err);
    return plat::ErrorText(code);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

IStorageDevice* DeviceForSaving(IStorageDevice* device, CFileNode* node)
{
    if (!device || !node) return device;
    const int kind = node->GetFileSystemKind();
    const FileSystemKindInfo* fs = FindFileSystemKind(kind);
    const bool in512 = kind == kFsKindRaw || (fs && fs->runsIn512ByteSectors);
    return in512 ? device->GetAs512SectorDevice() : device;
}

const char* RecoverFolderJob::OverwrittenReason(const IFileProperties& properties)
{
    return properties.OverwrittenByDeletedFilesOnly() ? kTakenByLaterReason : kOverwrittenReason;
}

std::string RecoverFolderJob::TargetName(int folderFd, const char* foundName, size_t nameLimit, bool strict)
{
    const std::string_view name = foundName ? foundName : "";
    return ShortenName(strict ? CleanNameForStrictTarget(name) : CleanNameComponent(name),
                       nameLimit ? nameLimit : NameLimit(folderFd));
}

uint32_t RecoverFolderJob::MakeFolder(int parentFd, const char* foundName, std::string& made)
{
    uint32_t code = CreateUniqueDirectory(parentFd, TargetName(parentFd, foundName, m_nameLimit), made, m_nameLimit);
    // A target that cannot hold a character of the name (a FAT or NTFS stick) answers EINVAL.
    if (code != 0 && errno == EINVAL)
        code = CreateUniqueDirectory(parentFd, TargetName(parentFd, foundName, m_nameLimit, true), made, m_nameLimit);
    return code;
}

uint32_t RecoverFolderJob::CreateUniqueDirectory(int parentFd, const std::string& name, std::string& made,
                                                 size_t nameLimit)
{
    if (::mkdirat(parentFd, name.c_str(), 0777) == 0) {
        made = name;
        return 0;
    }
    if (errno != EEXIST) return CreateError(errno);
    const size_t limit = nameLimit ? nameLimit : NameLimit(parentFd);
    for (int i = 0; i < kMaxFolderNumbers; ++i) {
        const std::string numbered = NumberedFolderName(name, i, limit);
        if (::mkdirat(parentFd, numbered.c_str(), 0777) == 0) {
            made = numbered;
            return 0;
        }
        if (errno != EEXIST) return CreateError(errno);
    }
    return plat::kErrAlreadyExists;
}

uint32_t RecoverFolderJob::CreateUniqueFile(int folderFd, const std::string& name, CTargetFile& out, size_t nameLimit)
{
    out = CTargetFile::CreateNew(folderFd, name);
    if (out.IsOpen()) return 0;
    if (errno != EEXIST) return CreateError(errno);
    const size_t limit = nameLimit ? nameLimit : NameLimit(folderFd);
    for (int i = 0; i < kMaxFileNumbers; ++i) {
        out = CTargetFile::CreateNew(folderFd, NumberedFileName(name, i, limit));
        if (out.IsOpen()) return 0;
        if (errno != EEXIST) return CreateError(errno);
    }
    return plat::kErrFileExists;
}

std::string RecoverFolderJob::UnfinishedPrefix(const std::string& name, size_t nameLimit)
{
    static constexpr std::string_view kMark = ".unfinished-";
    static constexpr size_t kSuffixBytes = 16 + 4; // the hex digits and ".tmp" CreateTemporary adds
    const size_t room = nameLimit > kMark.size() + kSuffixBytes ? nameLimit - kMark.size() - kSuffixBytes : 0;
    size_t keep = std::min(name.size(), room);
    // Cut on a character boundary: never inside a UTF-8 sequence.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + std::string(kMark);
}

uint32_t RecoverFolderJob::CreateTargetFile(int rootFd, int folderFd, const char* foundName, CTargetFile& out)
{
    if (m_unnamedFiles) {
        out = CTargetFile::CreateUnnamed(folderFd);
        if (out.IsOpen()) {
            out.SetCloseCannotFail();
            return 0;
        }
        // A folder whose file system refuses such files (the root's took them): temporary names from now on.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) m_unnamedFiles = false;
    }
    const auto create = [&](int fd, bool strict) -> uint32_t {
        const size_t limit = m_nameLimit ? m_nameLimit : NameLimit(fd);
        out = CTargetFile::CreateTemporary(fd, UnfinishedPrefix(TargetName(fd, foundName, m_nameLimit, strict), limit));
        return out.IsOpen() ? 0 : CreateError(errno);
    };
    uint32_t code = create(folderFd, false);
    if (code != 0 && errno == EINVAL) code = create(folderFd, true);
    if ((code == plat::kErrPathNotFound || code == plat::kErrFilenameExcedRange) && folderFd != rootFd)
        code = create(rootFd, false);
    if (code == 0 && !m_closeCanFail) out.SetCloseCannotFail();
    return code;
}

bool RecoverFolderJob::MoveWithoutReplacing(int folderFd, const std::string& from, const std::string& to)
{
    if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace move: a second name that cannot replace anything, then the
    // temporary one goes. (EINVAL may also be a name the target refuses: the link says so again.)
    if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) == 0) {
        ::unlinkat(folderFd, from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST || errno == EINVAL || errno == ENAMETOOLONG) return false;
    // Nor hard links (FAT): the move after a look that the name is free.
    struct stat there {};
    if (::fstatat(folderFd, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::renameat(folderFd, from.c_str(), folderFd, to.c_str()) == 0;
}

uint32_t RecoverFolderJob::PublishFile(int folderFd, const char* foundName,
                                       const std::function<bool(const std::string&)>& place, std::string& made)
{
    const auto publish = [&](const std::string& name) -> uint32_t {
        if (place(name)) {
            made = name;
            return 0;
        }
        if (errno != EEXIST) return CreateError(errno);
        const size_t limit = m_nameLimit ? m_nameLimit : NameLimit(folderFd);
        for (int i = 0; i < kMaxFileNumbers; ++i) {
            const std::string numbered = NumberedFileName(name, i, limit);
            if (place(numbered)) {
                made = numbered;
                return 0;
            }
            if (errno != EEXIST) return CreateError(errno);
        }
        return plat::kErrFileExists;
    };
    uint32_t code = publish(TargetName(folderFd, foundName, m_nameLimit));
    if (code != 0 && errno == EINVAL) code = publish(TargetName(folderFd, foundName, m_nameLimit, true));
    return code;
}

void RecoverFolderJob::FailSubtree(CFileNode* folder)
{
    WalkUnchangedFileTreeBreadthFirst(folder, [&](CFileNode* below) {
        if (below != folder && IsChecked(below) && !IsFolder(below)) ++m_counts.filesFailed;
    });
}

int RecoverFolderJob::Run()
{
    m_counts = {};
    m_madeFolder.clear();
    m_savedNames.clear();
    m_sharedKeys.clear();
    result.Reset();

    std::string root = targetFolder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty() || !node) {
        result.Set(kRecoverFailed);
        return 0;
    }
    if (!IsChecked(node)) return 0;
    // A path is kept only for a file another name of which may follow.
    WalkUnchangedFileTreeBreadthFirst(node, [&](CFileNode* below) {
        const IFileProperties* p = below->GetProperties();
        if (p && p->GetLinkKey() != 0 && p->GetFileKind() == FoundFileKind::Regular)
            m_sharedKeys.emplace_back(p->GetPropertiesType(), p->GetLinkKey());
    });
    std::sort(m_sharedKeys.begin(), m_sharedKeys.end());
    {
        auto kept = m_sharedKeys.begin();
        for (auto it = m_sharedKeys.begin(); it != m_sharedKeys.end();) {
            const auto next = std::find_if(it, m_sharedKeys.end(), [&](const auto& key) { return key != *it; });
            if (next - it > 1) *kept++ = *it;
            it = next;
        }
        m_sharedKeys.erase(kept, m_sharedKeys.end());
    }

    std::error_code error;
    std::filesystem::create_directories(root, error);
    UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int err = rootFd ? 0 : errno;
    std::string made;
    uint32_t code = rootFd ? 0 : CreateError(err);
    if (code == 0) {
        m_nameLimit = NameLimit(rootFd.Get());
        m_closeCanFail = CTargetFile::CloseCanFail(rootFd.Get());
        m_unnamedFiles = allowUnnamedFiles && !m_closeCanFail && CTargetFile::UnnamedFilesWork(rootFd.Get());
        code = MakeFolder(rootFd.Get(), node->GetProperties()->GetName(), made);
        err = code ? errno : 0;
    }
    UniqueFd topFd;
    if (code == 0) {
        topFd.Reset(::openat(rootFd.Get(), made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        err = topFd ? 0 : errno;
        if (!topFd) code = CreateError(err);
    }
    if (code != 0) {
        const std::string reason = CreateReason(code, err);
        ReleaseTrace("Error code:%d", int(code));
        LogError("Failed to create a folder in %s: %s", root.c_str(), reason.c_str());
        m_counts.NoteReason(reason);
        ++m_counts.foldersFailed;
        if (!IsFolder(node))
            ++m_counts.filesFailed;
        else
            FailSubtree(node);
        result.Set(kRecoverFailed);
        return 1;
    }
    m_madeFolder = JoinPath(root, made);

    CFileSaver saver(callback, DeviceForSaving(device, node));
    const int walk = SaveFolderTree(saver, rootFd.Get(), node, topFd.Get(), made, 0);
    // A folder that holds nothing in the end (no file of it could be saved, or it had none) is not left behind.
    topFd.Reset();
    if (::unlinkat(rootFd.Get(), made.c_str(), AT_REMOVEDIR) == 0) m_madeFolder.clear();
    if (walk == kRecoverCancelled)
        result.Set(kRecoverCancelled);
    else if (m_counts.filesFailed == 0 && m_counts.filesPartial == 0 && m_counts.filesOverwritten == 0 &&
             m_counts.filesMayBeOverwritten == 0)
        result.Set(kRecoverSaved);
    else if (m_counts.filesSaved == 0)
        result.Set(kRecoverFailed);
    else
        result.Set(kRecoverPartial);
    return 1;
}

int RecoverFolderJob::SaveFolderTree(CFileSaver& saver, int rootFd, CFileNode* folder, int folderFd,
                                     const std::string& folderPath, int depth)
{
    for (CFileNode* child = folder->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (!IsChecked(child)) continue;
        const char* name = child->GetProperties()->GetName();
        if (IsFolder(child)) {
            std::string made;
            uint32_t code =
                depth + 1 >= kMaxFolderDepth ? plat::kErrFilenameExcedRange : MakeFolder(folderFd, name, made);
            int err = code ? errno : 0;
            UniqueFd subFd;
            if (code == 0) {
                subFd.Reset(::openat(folderFd, made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                err = subFd ? 0 : errno;
                if (!subFd) code = CreateError(err);
            }
            if (code != 0) {
                // Nothing of this subtree is saved elsewhere: its files count as failed.
                const std::string reason =
                    depth + 1 >= kMaxFolderDepth ? "the folders are nested too deeply" : CreateReason(code, err);
                ReleaseTrace("Error code:%d", int(code));
                LogInfo("Failed to create folder: %s: %s", name, reason.c_str());
                m_counts.NoteReason(reason);
                ++m_counts.foldersFailed;
                FailSubtree(child);
                continue;
            }
            const int walk = SaveFolderTree(saver, rootFd, child, subFd.Get(), folderPath + "/" + made, depth + 1);
            subFd.Reset();
            // Left empty (no file below it was saved): removed again; rmdir takes only an empty folder.
            ::unlinkat(folderFd, made.c_str(), AT_REMOVEDIR);
            if (walk == kRecoverCancelled) return kRecoverCancelled;
            continue;
        }

        const IFileProperties* properties = child->GetProperties();
        const FoundFileKind kind = properties->GetFileKind();
        if (kind != FoundFileKind::Regular) {
            if (SaveEntryWithoutData(child, folderFd) == kRecoverCancelled) return kRecoverCancelled;
            continue;
        }
        // One more name of a file saved already: a hard link to it where the target allows, else a copy.
        const auto linkKey = std::make_pair(properties->GetPropertiesType(), properties->GetLinkKey());
        if (linkKey.second != 0) {
            const auto saved = m_savedNames.find(linkKey);
            if (saved != m_savedNames.end()) {
                const int linked = LinkSavedFile(rootFd, saved->second, folderFd, name);
                if (linked == kRecoverCancelled) return kRecoverCancelled;
                if (linked == kRecoverSaved) continue;
            }
        }

        // A deleted file whose every cluster a live file uses now holds nothing of its own: listed, not saved
        // (told before the test for files of no data, which its taken clusters would pass as holes).
        const uint64_t overwritten = properties->GetOverwrittenBytes();
        if (overwritten != 0 && overwritten >= properties->GetSize()) {
            LogInfo("Not recovered: %s: %s", name, OverwrittenReason(*properties));
            m_counts.NoteReason(OverwrittenReason(*properties));
            ++m_counts.filesFailed;
            continue;
        }
        if (CFileSaver::HoldsNoData(properties)) {
            // Its size is all holes: saved, it would be a file of zeros on a stick that has no holes, or fill it.
            ++m_counts.filesNoData;
            LogInfo("%s: none of its %llu bytes lies on the disk; listed, not saved", name,
                    static_cast<unsigned long long>(properties->GetSize()));
            if (callback && callback->AddFilesDone(1) == IFileRecoverCallback::kCancelled) return kRecoverCancelled;
            continue;
        }

        CTargetFile target;
        const uint32_t code = CreateTargetFile(rootFd, folderFd, name, target);
        if (code != 0) {
            const std::string reason = CreateReason(code, errno);
            ReleaseTrace("Error code:%d", int(code));
            LogInfo("Failed to recover file: %s: %s", name, reason.c_str());
            m_counts.NoteReason(reason);
            ++m_counts.filesFailed;
            continue;
        }
        const int writtenInFd = target.FolderFd();
        const std::string temporary = target.Name();
        const int saved = saver.SaveFile(child, std::move(target));
        if (saved == kRecoverCancelled) {
            if (!temporary.empty()) ::unlinkat(writtenInFd, temporary.c_str(), 0); // a file cut short keeps no name
            return kRecoverCancelled;
        }
        if (saved != kRecoverSaved) {
            const std::string& reason = saver.GetFailReason();
            LogInfo("Failed to recover file: %s: %s", name, reason.c_str());
            m_counts.NoteReason(reason.empty() ? std::string(CFileSaver::kUnreadableReason) : reason);
            ++m_counts.filesFailed;
            continue;
        }
        // Complete: the file takes its real name now, a link to the file without a name, else by a move of
        // the temporary one.
        std::string published;
        CTargetFile written = saver.TakeTarget();
        const bool unnamed = written.IsUnnamed() && written.IsOpen();
        const auto place = [&](const std::string& to) {
            return unnamed ? written.LinkAs(to, m_linkWay) : MoveWithoutReplacing(writtenInFd, temporary, to);
        };
        const uint32_t moved = PublishFile(writtenInFd, name, place, published);
        const int publishError = errno;
        // Closing cannot fail on this target (files without a name are made only there).
        if (unnamed) written.Close();
        if (moved != 0) {
            const std::string reason = CreateReason(moved, publishError);
            if (!unnamed) ::unlinkat(writtenInFd, temporary.c_str(), 0);
            LogInfo("Failed to recover file: %s: %s", name, reason.c_str());
            m_counts.NoteReason(reason);
            ++m_counts.filesFailed;
            continue;
        }
        ++m_counts.filesSaved;
        // A file whose map of clusters was damaged (cut where it left the volume or mapped clusters twice) is
        // saved as far as it is real: the rest is told as unreadable.
        const uint64_t damaged = properties->GetDamagedBytes();
        const bool told = overwritten != 0 || (properties->GetState() & kFileStateCrossLinked) != 0;
        if (overwritten != 0) {
            ++m_counts.filesOverwritten;
            LogInfo("%s: %llu of its bytes lay in clusters live files use now; saved as zeros", name,
                    static_cast<unsigned long long>(overwritten));
        } else if (told) {
            // What held it may be another file's now (given to it since, or its chain only guessed): not vouched for.
            ++m_counts.filesMayBeOverwritten;
            LogInfo("%s: saved as found, it may be overwritten: its clusters may be another file's now", name);
        }
        // Unreadable parts are counted whatever else is told of the file: the summary counts every file the log
        // names as partly unreadable.
        if (saver.WasPartial() || damaged != 0) {
            ++m_counts.filesPartial;
            if (told) ++m_counts.filesPartialAndTold;
        }
        m_counts.unreadableBytes += saver.GetUnreadableBytes() + saver.GetMissingBytes() + damaged;
        if (damaged != 0)
            LogInfo("%s: its runs are damaged; %llu bytes it claims could not be saved", name,
                    static_cast<unsigned long long>(damaged));
        if (linkKey.second != 0 && !saver.WasPartial() &&
            std::binary_search(m_sharedKeys.begin(), m_sharedKeys.end(), linkKey))
            m_savedNames.emplace(linkKey, writtenInFd == rootFd ? published : folderPath + "/" + published);
    }
    return kRecoverSaved;
}

int RecoverFolderJob::LinkSavedFile(int rootFd, const std::string& savedPath, int folderFd, const char* foundName)
{
    const std::string name = TargetName(folderFd, foundName, m_nameLimit);
    // linkat never replaces an entry and does not follow a symlink at either end.
    bool linked = ::linkat(rootFd, savedPath.c_str(), folderFd, name.c_str(), 0) == 0;
    for (int i = 0; !linked && errno == EEXIST && i < kMaxFileNumbers; ++i)
        linked = ::linkat(rootFd, savedPath.c_str(), folderFd, NumberedFileName(name, i, m_nameLimit).c_str(), 0) == 0;
    if (!linked) {
        // The target takes no hard links (a FAT stick, another device): the caller writes a copy.
        LogInfo("%s: no hard link to %s (%s); saved as a copy", foundName, savedPath.c_str(), std::strerror(errno));
        return kRecoverFailed;
    }
    ++m_counts.filesSaved;
    if (callback && callback->AddFilesDone(1) == IFileRecoverCallback::kCancelled) return kRecoverCancelled;
    return kRecoverSaved;
}

int RecoverFolderJob::SaveEntryWithoutData(CFileNode* child, int folderFd)
{
    const IFileProperties* properties = child->GetProperties();
    const char* foundName = properties->GetName();
    if (callback && callback->SetCurrentFile(foundName) == IFileRecoverCallback::kCancelled) return kRecoverCancelled;
    if (properties->GetFileKind() != FoundFileKind::SymbolicLink) {
        // A device file, FIFO or socket holds nothing to save: it is listed in the tree and told in the summary.
        ++m_counts.filesListedOnly;
        LogInfo("%s: a device file, FIFO or socket, listed but not saved", foundName);
    } else {
        // The link is made as a link with its target as stored: never followed, never replacing an entry.
        const std::string target = properties->GetLinkTarget();
        const std::string name = TargetName(folderFd, foundName, m_nameLimit);
        bool made = !target.empty() && ::symlinkat(target.c_str(), folderFd, name.c_str()) == 0;
        for (int i = 0; !made && !target.empty() && errno == EEXIST && i < kMaxFileNumbers; ++i)
            made = ::symlinkat(target.c_str(), folderFd, NumberedFileName(name, i, m_nameLimit).c_str()) == 0;
        if (made) {
            ++m_counts.filesSaved;
        } else {
            const std::string reason = target.empty() ? std::string("the symbolic link's target could not be read")
                                                      : "symbolic link: " + std::string(std::strerror(errno));
            LogInfo("Failed to recover file: %s: %s", foundName, reason.c_str());
            m_counts.NoteReason(reason);
            ++m_counts.filesFailed;
            return kRecoverFailed;
        }
    }
    if (callback && callback->AddFilesDone(1) == IFileRecoverCallback::kCancelled) return kRecoverCancelled;
    return kRecoverSaved;
}

int RecoverFolder(RecoverFolderJob& job, IFileRecoverCallback* callback, IStorageDevice* device, CFileNode* node,
                  const char* targetFolder, std::string* madeFolder, const RecoverMessagePump& pump)
{
    job.callback = callback;
    job.device = device;
    job.node = node;
    job.targetFolder = targetFolder ? targetFolder : "";
    job.result.Reset();
    const std::optional<int> value = RunRecoverJobOnWorker([&job] { return job.Run(); }, pump);
    if (!value) return 0;
    if (madeFolder) *madeFolder = job.GetMadeFolder();
    return *value;
}
