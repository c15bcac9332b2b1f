// The save-path controller.
#include "controller/CSaveFileController.h"

#include "controller/CSaveResultController.h"
#include "controller/ISaveFileView.h"
#include "controller/IWizardServices.h"
#include "controller/IWizardSheet.h"
#include "controller/MessageBoxTypes.h"
#include "controller/ModeDeviceControllers.h"
#include "core/CRecoverySettings.h"
#include "core/PathHelpers.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/partitions/VolumesReport.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CRAWFileProperties.h"
#include "platform/DriveLetters.h"
#include "storage/saving/BuildLossTally.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool IsLetterForm(const std::string& path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// The nearest folder at or above path that exists; empty when none does (a relative path).
std::string ExistingFolderAtOrAbove(std::string path)
{
    while (!path.empty()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? path : std::string();
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return std::string();
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    return std::string();
}

// A file can be made in the folder: made under a name no one else has, then removed. A file of the user's
// is never touched (mkstemp makes a new name).
bool CanMakeFileIn(const std::string& folder)
{
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    name += CSaveFileController::kTestFilePrefix;
    name += ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) return false;
    ::close(fd);
    return ::unlink(buffer.data()) == 0;
}

} // namespace

std::string CSaveFileController::GetSavedPath(int index)
{
    return index >= 0 && size_t(index) < m_savedPaths.size() ? m_savedPaths[size_t(index)] : std::string();
}

void CSaveFileController::Activate()
{
    if (IWizardSheet* sheet = GetWizardSheet()) sheet->SetActivePage(WP_SAVE_FILE);
}

void CSaveFileController::Home()
{
    Reset();
    if (m_previous) m_previous->Home();
}

void CSaveFileController::Back()
{
    Reset();
    if (m_previous) m_previous->Back();
}

void CSaveFileController::SetSource(CFileSystemNode* root, const bytes::ParseCounters& buildLosses)
{
    m_root = root;
    m_buildLosses = buildLosses;
    FileTreeStatistics statistics;
    if (root) root->GetStatistics(statistics);
    if (m_page) {
        m_page->SetStatistics(statistics.checkedBytes, int(statistics.checkedFiles));
        m_page->ResetPath();
    }
}

int CSaveFileController::CheckPath(const std::string& path)
{
    // The length limit is tested before emptiness, so an over-long path reports kTooLong first. A
    // path starting with '/' goes straight to the local check; anything else is handled as a drive
    // path.
    if (path.size() > kMaxPathChars) return kTooLong;
    if (path.empty()) return kEmpty;
    if (path[0] == '/') return CheckLocalPath(path);
    if (path.size() < 2) return kInvalidPath;
    // A trailing backslash is added so that a bare drive such as "E:" becomes "E:\" before the
    // checks that follow. For example, "ab" becomes "ab\", is neither a letter form nor a "\\\\"
    // share, and ends as kRelativePath.
    std::string copy = path;
    if (copy.back() != '\\') copy += '\\';
    // Any component that starts with a dot (".", "..", ".hidden") is refused in drive and share
    // forms.
    if (copy.find("\\.") != std::string::npos) return kInvalidPath;
    if (IsLetterForm(copy)) return CheckDrivePath(copy);
    if (copy.compare(0, 2, "\\\\") == 0)
        return kInvalidPath; // network shares are reached through their mount point on this system
    return kRelativePath;
}

int CSaveFileController::CheckDrivePath(const std::string& path)
{
    // The forbidden characters are checked from index 2 onwards, so the "E:" prefix itself passes.
    // Backslash stays allowed as the separator.
    if (path.size() > 258) return kTooLong;
    for (size_t i = 2; i < path.size(); ++i)
        if (std::strchr("/*?:\"<>|", path[i])) return kInvalidSymbol;
    plat::DriveEntry drive;
    // A drive that is known but has no mount point is told apart: a floppy reports kNoDisk (no
    // medium), and anything else reports kNotReady.
    if (!plat::FindDrive(path[0], &drive)) return kNoDrive;
    if (drive.mountPoint.empty()) return drive.floppy ? kNoDisk : kNotReady;
    // Once the drive is mounted, the rules for a drive path are those of the Linux folder below
    // its mount point.
    return CheckLocalPath(ResolveTargetPath(path));
}

int CSaveFileController::CheckLocalPath(const std::string& path)
{
    // The path is split at '/' and each component is checked. The leading slash and a trailing
    // slash give empty parts, which pass. "/a/./b" fails on ".".
    if (path.empty() || path[0] != '/') return kInvalidPath;
    size_t start = 0;
    while (start < path.size()) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "." || part == "..") return kInvalidPath;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    struct stat st {};
    // A path that already exists as a file is refused. A missing path is accepted when its nearest
    // existing ancestor folder is writable, since the save creates the missing folders.
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return kInvalidPath;
    const std::string folder = ExistingFolderAtOrAbove(path);
    if (folder.empty()) return kInvalidPath;
    return CanMakeFileIn(folder) ? kPathOk : kNotWritable;
}

bool CSaveFileController::PathErrorMessage(int code, unsigned* stringId, unsigned* type)
{
    struct Row {
        int code;
        unsigned id;
        unsigned type;
    };
    static constexpr Row kRows[] = {
        {1, 148, wizmsg::kIconInformation},  {2, 149, wizmsg::kIconInformation},  {3, 150, wizmsg::kIconInformation},
        {4, 151, wizmsg::kIconExclamation},  {5, 152, wizmsg::kIconInformation},  {6, 153, wizmsg::kIconInformation},
        {7, 154, wizmsg::kIconInformation},  {8, 155, wizmsg::kIconExclamation},  {9, 156, wizmsg::kIconExclamation},
        {10, 157, wizmsg::kIconExclamation}, {11, 158, wizmsg::kIconInformation}, {12, 159, wizmsg::kIconInformation},
    };
    // Code 0 (kPathOk) has no message. An unlisted non-zero code still returns true, with string
    // 160 and an exclamation icon as the fallback.
    if (code == 0) return false;
    *stringId = 160;
    *type = wizmsg::kIconExclamation;
    for (const Row& row : kRows)
        if (row.code == code) {
            *stringId = row.id;
            *type = row.type;
        }
    return true;
}

std::string CSaveFileController::ResolveTargetPath(const std::string& path)
{
    // A path that is not in letter form, such as a Linux path, is returned unchanged.
    if (!IsLetterForm(path)) return path;
    plat::DriveEntry drive;
    // An empty result means the drive letter is unknown or not mounted. Callers treat that as no
    // folder.
    if (!plat::FindDrive(path[0], &drive) || drive.mountPoint.empty()) return std::string();
    std::string out = drive.mountPoint;
    std::string rest = path.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    while (!out.empty() && out.back() == '/') out.pop_back();
    // Example: mount "/media/e/" and path "E:\Rec\" give rest "/Rec/" and out "/media/e/Rec/",
    // which is trimmed to "/media/e/Rec". "E:" gives "/media/e".
    if (rest.empty() || rest[0] != '/') out += '/';
    out += rest;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

TargetSpace CSaveFileController::QueryTargetSpace(const std::string& path)
{
    TargetSpace space;
    const std::string folder = ExistingFolderAtOrAbove(ResolveTargetPath(path));
    struct statvfs vfs {};
    // On any failure every figure stays 0. CheckFreeSpace then refuses any non-empty selection.
    if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0) return space;
    // Some file systems report f_frsize as 0, so f_bsize is used as the block unit instead. For
    // example, f_bavail 1000 with unit 4096 gives 4096000 available bytes.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    space.availableBytes = uint64_t(vfs.f_bavail) * unit;
    space.totalBytes = uint64_t(vfs.f_blocks) * unit;
    space.freeBytes = uint64_t(vfs.f_bfree) * unit;
    return space;
}

bool CSaveFileController::CheckEncryptedTarget()
{
    if (!m_root || !m_page) return false;
    FileTreeStatistics statistics;
    if (!m_root->GetStatistics(statistics)) return false;
    // The check only applies when encrypted files are checked for saving. If the target's root
    // cannot be found, the check passes rather than blocking the save.
    if (statistics.checkedEncryptedFiles == 0) return true;
    const std::string path = ResolveTargetPath(m_page->GetPathText());
    std::string root;
    if (!GetPathRoot(path.c_str(), &root) || root.empty() || IsNtfsVolume(root.c_str())) return true;
    m_page->ShowMessage(kEncryptedNeedsNtfs, wizmsg::kIconInformation);
    return false;
}

bool CSaveFileController::CheckFreeSpace()
{
    if (!m_page) return false;
    FileTreeStatistics statistics;
    // When there is no source tree, checkedBytes stays 0 and any target has enough space.
    if (m_root) m_root->GetStatistics(statistics);
    // Only the space an unprivileged user may fill counts: the blocks reserved for root are not ours.
    if (QueryTargetSpace(m_page->GetPathText()).availableBytes >= statistics.checkedBytes) return true;
    m_page->ShowMessage(kNotEnoughSpace, wizmsg::kIconExclamation);
    return false;
}

bool CSaveFileController::CheckSavePath()
{
    if (!m_page) return false;
    const std::string path = m_page->GetPathText();
    // The checks run from cheapest to costliest, and the first failure ends them. The order is:
    // path syntax and access, then the same-source question, then NTFS for encrypted files, then
    // free space.
    const int code = CheckPath(path);
    unsigned id = 0, type = 0;
    if (PathErrorMessage(code, &id, &type)) {
        m_page->ShowMessage(id, type);
        return false;
    }
    // Saving onto the source being recovered is only asked about, not forbidden. The dialog
    // defaults to the second button, so pressing Enter refuses.
    if (IsPathOnRecoverySource(ResolveTargetPath(path).c_str()) &&
        m_page->ShowMessage(kSameDrive, wizmsg::kYesNo | wizmsg::kIconWarning | wizmsg::kDefaultButton2) !=
            wizmsg::kAnswerYes)
        return false;
    if (!CheckEncryptedTarget()) return false;
    return CheckFreeSpace();
}

bool CSaveFileController::next()
{
    IWizardServices* services = GetWizardServices();
    // The phase is logged before the guard, so it is recorded even when the save cannot start.
    services->LogRecoveryPhase(7);
    if (!m_page || !m_root) return false;
    const std::string folder = ResolveTargetPath(m_page->GetPathText());
    CSelectedDevice selection;
    // The device being recovered is taken from the controller that handed this selection over. It
    // is used both for reading and for the short-source check.
    if (m_previous) m_previous->GetSelection(&selection);
    const SaveRunResult result = m_page->RunSave(m_root, selection.GetDevice(), folder);
    m_toRecover = result.toRecover;
    m_recovered = result.recovered;
    m_partial = result.counts.filesPartial;
    m_failed = result.counts.filesFailed;
    m_sourceShort = IsShorterThanItsFileSystem(selection.GetDevice());
    services->LogRecoverResult(m_toRecover, m_recovered, folder.c_str());
    // The results are stored before the result controller is activated, because it reads them back
    // through this controller, which it gets as its previous.
    m_savedPaths = result.madeFolders;
    CSaveResultController* results = GetSaveResultController();
    results->SetTally(MakeTally(result, m_sourceShort, m_root, m_buildLosses));
    results->SetPrevious(this);
    results->Activate();
    return true;
}

namespace {

// Counts the checked files found by their signature below node whose walk was cut at the size limit, whose data
// breaks off before their end, or whose contents failed their own check.
void CountUnwholeRawFiles(const CFileNode* node, SaveTally& tally)
{
    // The walk is depth-first: a child with its own children is counted first, then the child
    // itself is judged.
    for (const CFileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (child->GetFirstChild()) CountUnwholeRawFiles(child, tally);
        const IFileProperties* p = child->GetProperties();
        // Only signature-found (RAW) files checked in full are counted. Unchecked or other kinds
        // of files are skipped.
        if (!p || p->GetPropertiesType() != kPropertiesRAW || p->GetCheckState() != kCheckAll) continue;
        const auto* raw = static_cast<const CRAWFileProperties*>(p);
        // A file that failed its own check is counted only under that heading, not also as
        // damaged. Being cut at the limit is counted independently of both.
        if (raw->GetFailedOwnCheck())
            ++tally.filesFailedOwnCheck;
        else if (raw->GetDamaged())
            ++tally.filesDamaged;
        if (raw->GetCutAtLimit()) {
            ++tally.filesCut;
            // The limit in force now is recorded, because the verdict states the size at which
            // files were cut.
            tally.cutLimitBytes = GetRecoverySettings()->m_maxRawFileSize;
        }
    }
}

} // namespace

SaveTally CSaveFileController::MakeTally(const SaveRunResult& result, bool sourceShort, const CFileNode* root,
                                         const bytes::ParseCounters& buildLosses)
{
    SaveTally tally;
    // The source counts as usable only when at least one file was selected for recovery.
    tally.sourceUsable = result.toRecover > 0;
    tally.filesFound = result.toRecover;
    tally.counts = result.counts;
    // The saved count comes from the run's recovered total and overrides whatever the copied
    // counts held.
    tally.counts.filesSaved = result.recovered;
    tally.sourceShort = sourceShort;
    if (root) CountUnwholeRawFiles(root, tally);
    AddBuildLosses(tally, buildLosses);
    return tally;
}

bool CSaveFileController::IsShorterThanItsFileSystem(IStorageDevice* volume)
{
    // A null volume is never short. Otherwise, for example, a file system claiming 2000000 sectors
    // on a 1500000-sector volume counts as short.
    return volume && IdentifyVolumeFileSystem(volume).totalSectors > volume->GetSectorCount();
}

CSaveFileController* GetSaveFileController()
{
    // A function-local static is built on the first call and shared by every later call.
    static CSaveFileController controller;
    return &controller;
}
