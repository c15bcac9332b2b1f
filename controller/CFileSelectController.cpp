// The found-file controller.
#include "controller/CFileSelectController.h"

#include <utility>

#include "controller/CSaveFileController.h"
#include "controller/IFileSelectView.h"
#include "controller/IWizardServices.h"
#include "controller/IWizardSheet.h"
#include "controller/WizardStateFiles.h"
#include "controller/MessageBoxTypes.h"
#include "core/CRecoverySettings.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "storage/recoverystate/RSBuildLosses.h"
#include "storage/recoverystate/RSFileTree.h"

namespace {

CFileSelectController::StateSaver& Saver()
{
    static CFileSelectController::StateSaver saver;
    return saver;
}

// Usage events by recovery mode: Home (timed), Recover, Recover (timed).
constexpr unsigned kHomeEvents[3] = {8211, 8232, 8260};
constexpr unsigned kRecoverEvents[3] = {8209, 8230, 8258};
constexpr unsigned kRecoverTimedEvents[3] = {8210, 8231, 8259};

int ModeIndex()
{
    const int mode = GetRecoverySettings()->m_recoveryMode;
    return mode >= 0 && mode <= 2 ? mode : 0;
}

// The options' ext2 tree root: the tree's root when the volume it shows is ext2 or ext3 (the root itself, or
// a partition directly below it), else none.
void NoteExt2TreeRoot(CFileSystemNode* root)
{
    CFileNode* ext2 = nullptr;
    auto isExt2 = [](const CFileNode* n) {
        const int kind = n->GetFileSystemKind();
        return kind == kFsKindExt2 || kind == kFsKindExt3;
    };
    if (root && isExt2(root)) ext2 = root;
    for (CFileNode* child = root ? root->GetFirstChild() : nullptr; child && !ext2; child = child->GetNextSibling())
        if (child->IsFileSystemNode() && isExt2(child)) ext2 = root;
    GetRecoverySettings()->m_ext2TreeRoot = ext2;
}

} // namespace

void CFileSelectController::SetStateSaver(StateSaver saver)
{
    Saver() = std::move(saver);
}

void CFileSelectController::Activate()
{
    m_activatedAt = plat::GetTickCount();
    if (m_root)
        if (IWizardSheet* sheet = GetWizardSheet()) sheet->SetActivePage(WP_FILE_SELECT);
}

void CFileSelectController::Home()
{
    Reset();
    GetWizardServices()->ReportTimedEvent(kHomeEvents[ModeIndex()], plat::GetTickCount() - m_activatedAt);
    if (m_previous) m_previous->Home();
}

void CFileSelectController::Back()
{
    if (m_page && m_page->ShowMessage(kQuitSearching, wizmsg::kYesNo | wizmsg::kIconQuestion) != wizmsg::kAnswerYes)
        return;
    if (m_page) m_page->SetWaitCursor(true);
    Reset();
    if (m_previous) m_previous->Activate();
    if (m_page) m_page->SetWaitCursor(false);
}

bool CFileSelectController::next()
{
    IWizardServices* services = GetWizardServices();
    const int mode = ModeIndex();
    services->ReportEvent(kRecoverEvents[mode]);
    services->ReportTimedEvent(kRecoverTimedEvents[mode], plat::GetTickCount() - m_activatedAt);
    CFileSystemNode* root = m_page ? m_page->GetRoot() : m_root;
    FileTreeStatistics statistics;
    if (!root || !root->GetStatistics(statistics) || statistics.checkedFiles < 1) {
        if (m_page) m_page->ShowMessage(kSelectFiles, wizmsg::kIconInformation);
        return false;
    }
    CSaveFileController* save = GetSaveFileController();
    save->SetSource(root, m_buildLosses);
    save->SetPrevious(this);
    save->Activate();
    return true;
}

int CFileSelectController::GetScanKind()
{
    return m_previous ? m_previous->GetScanKind() : kScanNone;
}

CSelectedDevice* CFileSelectController::GetSelection(CSelectedDevice* selection)
{
    if (m_previous) return m_previous->GetSelection(selection);
    return IWizardPageController::GetSelection(selection);
}

void CFileSelectController::Reset()
{
    NoteExt2TreeRoot(nullptr);
    if (m_page)
        m_page->ClearRoot();
    else
        DeleteFoundTree(m_root);
    m_root = nullptr;
    m_buildLosses = {};
}

IStorageDevice* CFileSelectController::GetSourceDevice()
{
    CSelectedDevice selection;
    GetSelection(&selection);
    return selection.GetDevice();
}

void CFileSelectController::SetRoot(CFileSystemNode* root, const bytes::ParseCounters& buildLosses)
{
    if (!m_page && m_root != root) DeleteFoundTree(m_root);
    m_root = root;
    m_buildLosses = buildLosses;
    if (m_page) m_page->ShowRoot(root);
    NoteExt2TreeRoot(root);
    // The one count of files a search leaves in the log: what the page lists (the scanners' summary counts
    // every entry and hit they met).
    if (FileTreeStatistics statistics; root && root->GetStatistics(statistics))
        LogInfo("TotalFilesFound = %llu", static_cast<unsigned long long>(statistics.files));
    GetWizardServices()->LogRecoveryPhase(6);
    if (GetScanKind() == kScanDeletedFile) return;
    if (Saver())
        Saver()(this);
    else
        SaveRecoveryStateWithProgress(this, 1);
}

int CFileSelectController::SaveState(IRSData* stream, IDIRBuildCallback* progress)
{
    if (!SaveFileTree(m_root, stream, progress)) return 0;
    // What the builds passed over goes with the tree, so that a reopened scan tells it at its save.
    SaveBuildLosses(m_buildLosses, stream);
    return 1;
}

int CFileSelectController::RestoreState(IRSData* stream, IDIRBuildCallback* progress)
{
    CFileSystemNode* root = LoadFileTree(stream, progress);
    // A section without a tree restores nothing: the page is not shown empty as if it were a result.
    if (!root) return 0;
    // What the builds passed over (none in a file written before it was kept); a damaged record of it fails
    // the restore rather than let the save call the reopened scan whole.
    bytes::ParseCounters losses;
    try {
        losses = LoadBuildLosses(stream);
    } catch (...) {
        DeleteFoundTree(root);
        throw;
    }
    {
        // The loaded root gets the plain properties of a fresh "Root" folder.
        IFileProperties* loaded = root->GetProperties();
        CFileSystemNode* fresh = CreateRootNode();
        if (fresh) {
            root->SetProperties(fresh->GetProperties());
            delete loaded;
            DestroyFileSystemNode(fresh);
        }
    }
    if (m_page)
        m_page->ShowRoot(root);
    else
        DeleteFoundTree(m_root);
    m_root = root;
    m_buildLosses = std::move(losses);
    NoteExt2TreeRoot(root);
    return 1;
}

CFileSelectController* GetFileSelectController()
{
    static CFileSelectController controller;
    return &controller;
}
