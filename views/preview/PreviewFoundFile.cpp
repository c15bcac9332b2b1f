// The preview sequence.
#include "views/preview/PreviewFoundFile.h"

#include "controls/CResourceLibrary.h"
#include "controls/MessageBox.h"
#include "core/CTempPathNameSignle.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/IFileProperties.h"
#include "storage/saving/RecoverResult.h"
#include "views/preview/CFilePreViewDlg.h"
#include "views/preview/CPreviewLoadingDlg.h"
#include "views/preview/CRtfPreviewerDlg.h"
#include "views/preview/OfficePreview.h"

#include <QFile>

namespace {

constexpr uint16_t kAttributeDirectory = 0x10;
constexpr uint16_t kAttributeEncrypted = 0x40;

// Shows string resource id in an OK box titled with the product name; the icon is information
// unless the caller passes another, as the .doc/.xls warning does with MB_ICONEXCLAMATION.
void Say(QWidget* owner, unsigned id, unsigned icon = MB_ICONINFORMATION)
{
    ShowMessageBox(owner, CResourceLibrary::Instance().LoadString(id), ProductName(), MB_OK | icon);
}

// Removes the temporary copy however the sequence ends.
struct TempFilesRemover {
    // The destructor is where the copy is removed, so the remover must outlive every viewer that
    // reads the file.
    ~TempFilesRemover() { GetTempPathNameSignle()->RemoveTempFiles(); }
};

} // namespace

// The checks run in order and the first match wins: an empty folder with valid attributes gets
// 268, not 269, and a 104857601-byte encrypted file gets 270, since encryption is tested before
// size.
unsigned PreviewRefusal(const IFileProperties* p)
{
    // A null pointer is refused like an empty file, so every later line may dereference p.
    if (!p || p->GetSize() == 0) return 268;
    if (p->GetValidMask() & kValidAttributes) {
        if (p->GetAttributes() & kAttributeDirectory) return 269;
        if (p->GetAttributes() & kAttributeEncrypted) return 270;
    }
    // Whatever the attributes say, this is the size the copy would write.
    if (p->GetSize() > kMaxPreviewSize) return 271;
    return 0;
}

PreviewOutcome PreviewFoundFile(QWidget* page, IStorageDevice* device, CFileNode* node, std::function<void()> onRecover)
{
    if (!node) {
        Say(page, 267);
        return PreviewOutcome::Refused;
    }
    const IFileProperties* props = node->GetProperties();
    // Zero means the file may be previewed, so the refusal value is also the message shown.
    if (const unsigned refusal = PreviewRefusal(props)) {
        Say(page, refusal);
        return PreviewOutcome::Refused;
    }

    // A blank name means no temporary file can be written; it gets message 268 and CopyFailed
    // before any remover exists, since nothing was made.
    const std::string temp = GetTempPathNameSignle()->MakeTempPath();
    if (temp.empty()) {
        Say(page, 268);
        return PreviewOutcome::CopyFailed;
    }
    // From here on, every return runs RemoveTempFiles: Cancelled, CopyFailed and each viewer
    // branch alike.
    const TempFilesRemover remover;
    const QString tempPath = QString::fromStdString(temp);
    {
        // The inner scope closes the loading dialog before any viewer opens the copy.
        CPreviewLoadingDlg loading(device, node, tempPath, page);
        // Anything but IDOK ends here; only kRecoverCancelled counts as the user's Abort, and any
        // other result code counts as a failed copy.
        if (loading.DoModal() != IDOK)
            return loading.GetResultCode() == kRecoverCancelled ? PreviewOutcome::Cancelled
                                                                : PreviewOutcome::CopyFailed;
    }
    // The copy is ours alone: readable and writable by this user only, whatever the found file's mode was.
    QFile::setPermissions(tempPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A node without a name gives an empty display name instead of a null dereference.
    const QString name = props->GetName() ? QString::fromUtf8(props->GetName()) : QString();

    // Content decides before the name: a rich-text body named .doc opens here and never reaches
    // the extension checks.
    if (IsRtfFile(tempPath)) {
        CRtfPreviewerDlg rtf(page);
        rtf.ShowFile(tempPath, name);
        return PreviewOutcome::RichText;
    }
    // A document no program could open is told, with the opener tried, rather than left unanswered.
    auto office = [&](bool skipCheck) {
        // skipCheck false lets the opener refuse a file whose content is no office document; true
        // hands it over on its name alone.
        if (OpenWithOfficeViewer(tempPath, name, skipCheck)) return PreviewOutcome::OfficeDocument;
        // The two placeholders take the file's name and then the opener program tried.
        const QString text = CResourceLibrary::Instance()
                                 .LoadText(QStringLiteral("preview.office.failed"))
                                 .arg(name, OfficeOpenerProgram());
        ShowMessageBox(page, text, ProductName(), MB_OK | MB_ICONEXCLAMATION);
        return PreviewOutcome::OfficeNotOpened;
    };
    if (IsOfficeDocument(tempPath)) return office(false);
    // Compared upper-cased, so Report.Doc matches as REPORT.DOC does.
    const QString upper = name.toUpper();
    if (upper.endsWith(QLatin1String(".XLS")) || upper.endsWith(QLatin1String(".DOC"))) {
        // A .doc or .xls whose content was not recognised gets a warning and then falls through to
        // the preview dialog; .xlsx and .docx go to the opener on their name with the content
        // check skipped.
        Say(page, 273, MB_ICONEXCLAMATION);
    } else if (upper.endsWith(QLatin1String(".XLSX")) || upper.endsWith(QLatin1String(".DOCX"))) {
        return office(true);
    }

    // Everything else ends here, including the warned .doc and .xls; onRecover moves into the
    // dialog, which calls it on page.
    CFilePreViewDlg dlg(nullptr);
    dlg.SetNotifyWnd(page, std::move(onRecover));
    dlg.SetFile(tempPath, name);
    dlg.DoModal();
    return PreviewOutcome::PreviewDialog;
}
