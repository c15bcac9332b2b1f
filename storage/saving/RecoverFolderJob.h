// The folder job: every checked file and folder below one node of the found-file tree is saved into a new
// folder named after that node, inside a target folder. Names are cleaned for Linux, shortened to the
// target's limit and numbered when taken; nothing that exists is overwritten and no symlink in the target is
// followed. Each file is written without a name in its folder (where the file system allows it) and linked
// in under its real name, never replacing an entry, only once it is complete; elsewhere under a temporary
// name that says it is unfinished ("<name>.unfinished-<hex>.tmp"), renamed when complete. A run killed midway
// leaves no cut file under a real name. RecoverFolder runs it on a worker.
#pragma once

#include "storage/saving/CTargetFile.h"
#include "storage/saving/RecoverResult.h"
#include "storage/saving/RecoverWorker.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CFileNode;
class CFileSaver;
class IFileRecoverCallback;
class IFileProperties;
class IStorageDevice;

class RecoverFolderJob {
public:
    // Folders deeper than this below the new top folder are not made (each level holds a descriptor open);
    // their files count as failed.
    static constexpr int kMaxFolderDepth = 256;
    // Why a deleted file none of whose clusters is its own any more is not saved.
    static constexpr const char* kOverwrittenReason = "its clusters belong to live files now";
    // The same where only deleted files written after it took them.
    static constexpr const char* kTakenByLaterReason = "its clusters belong to a later file now";
    // Which of the two a file's overwritten clusters give.
    static const char* OverwrittenReason(const IFileProperties& properties);
    // Numbered names tried for a file ("%s_%03d%s" from 0) and for a folder ("%s_%03d" from 0).
    static constexpr int kMaxFileNumbers = 1000;
    static constexpr int kMaxFolderNumbers = 1000000;

    // kRecoverSaved, kRecoverPartial (some files failed or have unreadable bytes), kRecoverFailed (no file
    // could be saved, or the top folder could not be made) or kRecoverCancelled.
    RecoverResult result;
    // None of these is owned; the callback may be null.
    IFileRecoverCallback* callback = nullptr;
    IStorageDevice* device = nullptr;
    CFileNode* node = nullptr;
    std::string targetFolder;
    // Whether files may be written without a name where the target allows it; false writes every file under a
    // temporary name, as on targets that make no such files.
    bool allowUnnamedFiles = true;

    // 1 when the job ran (the node is checked), 0 otherwise (nothing made).
    int Run();

    const RecoverCounts& GetCounts() const { return m_counts; }
    // The folder made for the node (empty until then).
    const std::string& GetMadeFolder() const { return m_madeFolder; }

    // nameLimit in the following: the longest name the folder's file system takes; 0 asks the folder.
    // Makes name in the folder, or "%s_%03d" of it from 0 on while the name is taken; made receives the name
    // used. 0 or the error number.
    static uint32_t CreateUniqueDirectory(int parentFd, const std::string& name, std::string& made,
                                          size_t nameLimit = 0);
    // Creates name in the folder, or "%s_%03d%s" of it (0 to 999) while the name is taken. 0, 80 when all are
    // taken, or another error number.
    static uint32_t CreateUniqueFile(int folderFd, const std::string& name, CTargetFile& out, size_t nameLimit = 0);
    // The cleaned and shortened name of a found file or folder for the folder: only what no Linux name holds
    // is cleaned, or with strict also what a FAT or NTFS target refuses.
    static std::string TargetName(int folderFd, const char* foundName, size_t nameLimit = 0, bool strict = false);
    // Moves the entry from to the free name to in the same folder; false with EEXIST when to is taken (nothing
    // is ever replaced), or with the error of the move.
    static bool MoveWithoutReplacing(int folderFd, const std::string& from, const std::string& to);
    // The name under which a file to be saved as name is written until it is complete: name, cut to leave room,
    // then ".unfinished-"; CTargetFile::CreateTemporary adds "<16 hex digits>.tmp".
    static std::string UnfinishedPrefix(const std::string& name, size_t nameLimit);

private:
    // folderPath: the folder's path below the root folder.
    int SaveFolderTree(CFileSaver& saver, int rootFd, CFileNode* folder, int folderFd, const std::string& folderPath,
                       int depth);
    // CreateUniqueDirectory of the found name, cleaned strictly when the target refuses it as it stands.
    uint32_t MakeFolder(int parentFd, const char* foundName, std::string& made);
    // A hard link in the folder to a file this job saved (its path below the root folder). kRecoverSaved,
    // kRecoverFailed when the target takes no link (nothing counted: the caller saves a copy) or cancelled.
    int LinkSavedFile(int rootFd, const std::string& savedPath, int folderFd, const char* foundName);
    // A symbolic link made as a link; a device file, FIFO or socket counted as listed only.
    int SaveEntryWithoutData(CFileNode* child, int folderFd);
    // The file a found file is written to until complete, in the current folder, else (its path gone or the
    // name too long there) in the root folder: one without a name where the target allows, else a temporary.
    uint32_t CreateTargetFile(int rootFd, int folderFd, const char* foundName, CTargetFile& out);
    // Gives the finished file of the folder the found file's name there, or the first free numbered one, by
    // place (which never replaces an entry, and says EEXIST when the name is taken). 0 or the error number;
    // made receives the name.
    uint32_t PublishFile(int folderFd, const char* foundName, const std::function<bool(const std::string&)>& place,
                         std::string& made);
    void FailSubtree(CFileNode* folder);

    RecoverCounts m_counts;
    std::string m_madeFolder;
    // The link keys (properties kind and key) that more than one file below the job's node has, in order: only
    // a file of one of them can meet a name saved before.
    std::vector<std::pair<int, uint64_t>> m_sharedKeys;
    // Files of a shared link key saved whole by this job: their path below the root folder.
    std::map<std::pair<int, uint64_t>, std::string> m_savedNames;
    // Of the target folder, asked once: every folder below it is one this job made, on the same file system.
    size_t m_nameLimit = 0;
    // Of the target folder's file system, asked once as well.
    bool m_closeCanFail = true;
    // Whether files are written without a name and linked in when whole (the target makes such files, and
    // closing cannot fail there, so that the link can come before the close), and how they are linked.
    bool m_unnamedFiles = false;
    CTargetFile::LinkWay m_linkWay = CTargetFile::LinkWay::kDescriptor;
};

// Fills the job and runs it on a worker while the caller waits and pumps. The job's return value (0 also when
// no worker could be started); the result is read from job.result afterwards and, when madeFolder is given,
// the made folder's path is stored there.
int RecoverFolder(RecoverFolderJob& job, IFileRecoverCallback* callback, IStorageDevice* device, CFileNode* node,
                  const char* targetFolder, std::string* madeFolder = nullptr, const RecoverMessagePump& pump = {});

// The device a saver reads a node's file system from: the 512-byte view for signature-found files and the
// kinds whose registry row says their runs count 512-byte units (ext2, ext3), also in the "Raw Files" folder
// of a partition on larger sectors.
IStorageDevice* DeviceForSaving(IStorageDevice* device, CFileNode* node);
