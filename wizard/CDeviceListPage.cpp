// The device pages with a toolbar.
#include "wizard/CDeviceListPage.h"

#include "controller/IDeviceListCommands.h"
#include "controller/IWizardPageController.h"
#include "controls/CFileDialogLocaleProxy.h"
#include "controls/CResourceLibrary.h"
#include "controls/SystemReason.h"
#include "controls/CXPMenu.h"
#include "controls/ControlId.h"
#include "controls/MessageBox.h"
#include "views/devices/CDeviceSelectCtrl.h"
#include "views/devices/DeviceSelectTypes.h"
#include "views/diskimage/CImageDiskMasterDlg.h"
#include "views/diskimage/COpenDiskImageMasterDlg.h"
#include "wizard/CWizardSheet.h"
#include "wizard/StateArchiveImport.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMetaObject>

#include <unistd.h>

CDeviceListPage::CDeviceListPage(const CommandIds& ids)
    : m_ids(ids), m_refresh(374, 373, 372, 371), m_strip(543, 543, 543, 543)
{
    // A toolbar button that cannot be made is only recorded on this page.
    if (m_refresh.GetInitError() != 0 || m_strip.GetInitError() != 0) m_initError = 513;
}

CDeviceListPage::~CDeviceListPage() = default;

int CDeviceListPage::OnCreate()
{
    // If the base creation fails with -1, the toolbar buttons are never created.
    if (CDeviceSelectPage::OnCreate() == -1) return -1;
    // The refresh button's control id is the page's refresh command id; the strip uses kStripId.
    m_refresh.Create(QString(), WS_CHILD | WS_VISIBLE, RECT{}, this, int(m_ids.refresh));
    m_strip.Create(QString(), WS_CHILD | WS_VISIBLE, RECT{}, this, kStripId);
    m_refresh.setToolTip(CResourceLibrary::Instance().LoadText(QStringLiteral("skin.refresh")));
    // Clicks are routed through OnCommand, so a button click and any other source of the same
    // command are handled alike.
    connect(&m_refresh, &QAbstractButton::clicked, this, [this] { OnCommand(m_ids.refresh); });
    // The strip carries the disk-image menu.
    connect(&m_strip, &QAbstractButton::clicked, this, [this] { OnCommand(m_ids.imageMenu); });
    return 0;
}

void CDeviceListPage::Layout(int cx, int cy)
{
    CDeviceSelectPage::Layout(cx, cy);
    m_refresh.MoveTo(50, 30);
    // The strip starts right after the refresh bitmap and runs to a 50-pixel right margin. With cx
    // 600 and a 40-pixel bitmap, stripX is 90 and the width is 460. std::max keeps a narrow page
    // from giving a negative width.
    const int stripX = 50 + m_refresh.GetBitmapSize().width();
    m_strip.MoveTo(stripX, 30);
    m_strip.resize(std::max(0, cx - 50 - stripX), m_strip.GetBitmapSize().height());
}

bool CDeviceListPage::OnCommand(unsigned id)
{
    // Without list commands (no controller yet), no command is handled, Recover included.
    IDeviceListCommands* commands = ListCommands();
    if (!commands) return false;
    if (id == m_ids.refresh) {
        commands->RefreshDeviceList();
        return true;
    }
    if (id == m_ids.recover) {
        // Recover moves the wizard on through its controller.
        if (IWizardPageController* controller = GetController()) controller->next();
        return true;
    }
    if (id == m_ids.imageMenu) {
        ShowImageMenu();
        return true;
    }
    // The 0 check keeps a command id of 0 from matching the import on pages that have no import.
    if (m_ids.importState != 0 && id == m_ids.importState) {
        // The list commands are fetched again when the callback runs, and the list is refreshed
        // only if there are any then.
        ImportRecoveryStateArchive(this, GetController(), [this] {
            if (IDeviceListCommands* list = ListCommands()) list->RefreshDeviceList();
        });
        return true;
    }
    if (id == kCmdShowOptions) {
        // Through the sheet, which reports the event before the controller shows the dialog.
        if (auto* sheet = dynamic_cast<CWizardSheet*>(parentWidget()))
            sheet->OnCommand(CWizardSheet::kCmdOptions);
        else if (IWizardPageController* controller = GetController())
            controller->ShowAdvanceSetting();
        return true;
    }
    // These ids are fixed in this class and are the same on every derived page.
    switch (id) {
    case kCmdOpenRawImage: commands->OpenRawImageFile(); return true;
    case kCmdDiskImage: commands->CreateDiskImage(); return true;
    case kCmdOpenDiskImage: commands->OpenDiskImage(); return true;
    case kCmdDeleteImage:
        if (IsPreviousRecoverySelected())
            RemovePreviousRecoveryRow();
        else
            commands->RemoveSelectedImage();
        return true;
    default: return false;
    }
}

bool CDeviceListPage::IsPreviousRecoverySelected()
{
    const int row = GetSelectedRow();
    // A row counts as "Previous Recovery..." only on a page that lists such a row, with a
    // selection whose row has no item data.
    return ListsPreviousRecovery() && row >= 0 && !GetRowItem(row);
}

void CDeviceListPage::OnListMessage(unsigned message)
{
    // A double click acts as Recover and a right click opens the row menu; any other message is
    // ignored.
    if (message == UM_DEVICE_LIST_DBLCLICK)
        OnCommand(m_ids.recover);
    else if (message == UM_DEVICE_LIST_RIGHTCLICK)
        ShowRowMenu();
}

void CDeviceListPage::ShowRowMenu()
{
    // The commands may be null; the menu still offers Recover, which OnCommand will then ignore.
    IDeviceListCommands* commands = ListCommands();
    const bool previous = IsPreviousRecoverySelected();
    CResourceLibrary& lib = CResourceLibrary::Instance();
    CXPMenu menu(this);
    menu.AppendItem(m_ids.recover, lib.LoadString(previous ? kContinueString : kRecoverString).trimmed());
    // Remove is only offered on pages that list "Previous Recovery...", and there only for that
    // row or for a selected image.
    if (ListsPreviousRecovery() && (previous || (commands && commands->IsImageSelected())))
        menu.AppendItem(kCmdDeleteImage, lib.LoadString(kRemoveString).trimmed());
    if (const unsigned command = menu.TrackPopupMenu(QCursor::pos())) OnCommand(command);
}

std::array<bool, 3> CDeviceListPage::ImageMenuState()
{
    std::array<bool, 3> enabled{true, true, true};
    IDeviceListCommands* commands = ListCommands();
    // Without a controller, all three entries are disabled.
    if (!commands) return {false, false, false};
    // When UpdateSelection returns 0, only Open Disk Image stays enabled.
    if (commands->UpdateSelection() == 0) return {false, true, false};
    // An image of ours is not imaged again; a raw image file opened with Ctrl+O is, as a disk would be.
    enabled[0] = commands->CanImageSelection() != 0;
    enabled[2] = commands->IsImageSelected() != 0;
    return enabled;
}

void CDeviceListPage::ShowImageMenu()
{
    // Entry i of items is enabled by enabled[i], so the two must keep the same order: Disk Image,
    // Open Disk Image, Delete Image.
    const std::array<bool, 3> enabled = ImageMenuState();
    CXPMenu menu(this);
    const struct {
        unsigned id;
        const char* key;
    } items[] = {{kCmdDiskImage, "wizard.menu.diskimage"},
                 {kCmdOpenDiskImage, "wizard.menu.opendiskimage"},
                 {kCmdDeleteImage, "wizard.menu.deleteimage"}};
    // When AppendItem returns no action, that entry's enabled state is left as it is.
    for (size_t i = 0; i < 3; ++i)
        if (QAction* action =
                menu.AppendItem(items[i].id, CResourceLibrary::Instance().LoadText(QString::fromLatin1(items[i].key))))
            action->setEnabled(enabled[i]);
    menu.AppendItem(kCmdOpenRawImage,
                    CResourceLibrary::Instance().LoadText(QStringLiteral("wizard.menu.openrawimage")));
    if (m_ids.importState != 0)
        menu.AppendItem(m_ids.importState, CResourceLibrary::Instance().LoadText(QString::fromLatin1(kImportMenuKey)));
    menu.AppendItem(kCmdShowOptions, CResourceLibrary::Instance().LoadText(QStringLiteral("wizard.menu.options")));
    // The menu opens at the strip's lower-left corner, turned into screen coordinates.
    const QPoint below = m_strip.mapToGlobal(QPoint(0, m_strip.height()));
    if (const unsigned command = menu.TrackPopupMenu(below)) OnCommand(command);
}

void CDeviceListPage::ClearRows()
{
    if (m_list) m_list->DeleteAllItems();
}

std::string CDeviceListPage::LocalizedResultInfo(const std::string& info)
{
    const CResourceLibrary& lib = CResourceLibrary::Instance();
    // The English prefix from LoadProgramString is swapped for the same string from LoadString,
    // and the rest of the text is kept; the first prefix that matches wins. An empty English
    // string is skipped, since it would match any text.
    for (unsigned id : kResultInfoPrefixes) {
        const std::string english = lib.LoadProgramString(id).toStdString();
        if (english.empty() || info.compare(0, english.size(), english) != 0) continue;
        return lib.LoadString(id).toStdString() + info.substr(english.size());
    }
    return info;
}

void CDeviceListPage::AddRow(const DeviceRow& row)
{
    // A saved search describes itself in the language it was saved in; the English description of the
    // program's own texts is shown in the interface language.
    std::string info = LocalizedResultInfo(row.info);
    // A reason for an unreadable device takes precedence over a count of unreadable metadata
    // sectors. In both cases the described info is kept on a second line.
    if (!row.unreadable.empty()) {
        const std::string saved = info;
        info = CResourceLibrary::Instance()
                   .LoadText(QStringLiteral("wizard.device.unreadable"))
                   .arg(SystemReasonText(row.unreadable)) // the system's words, in the interface language
                   .toStdString();
        if (!saved.empty()) info += "\n" + saved;
    } else if (row.unreadableMetadataSectors != 0) {
        const std::string saved = info;
        info = CResourceLibrary::Instance()
                   .LoadText(QStringLiteral("wizard.device.metadata.unreadable"))
                   .arg(QString::number(row.unreadableMetadataSectors))
                   .toStdString();
        if (!saved.empty()) info += "\n" + saved;
    }
    AddListRow(row, &info);
}

int CDeviceListPage::GetSelectedRow()
{
    // With no list, there is no selection, reported as -1.
    return m_list ? m_list->GetSelectedIndex() : -1;
}

void* CDeviceListPage::GetRowItem(int row)
{
    return m_list ? m_list->GetItemData(row) : nullptr;
}

void CDeviceListPage::DeleteRow(int row)
{
    if (m_list) m_list->DeleteItem(row);
}

void CDeviceListPage::BeginRefresh()
{
    QWidget* main = window();
    if (!m_wait && main) {
        // The wait window is made once, as a child of the top-level window, and then reused. Being
        // held in a QPointer, it reads as null if that window deletes it, and is made again on the
        // next refresh.
        m_wait = new CImageWnd(main);
        m_wait->LoadFrames(kWaitBitmap, 12, 120, 0xFFFFFF, true);
    }
    if (m_wait) {
        CentreWait();
        m_wait->show();
        m_wait->raise();
        m_wait->Start();
    }
    // The whole window stays disabled until EndRefresh enables it again.
    if (main) main->setEnabled(false);
}

void CDeviceListPage::CentreWait()
{
    QWidget* main = window();
    // The window is positioned only while its parent is the page's current top-level window, since
    // the centre is mapped into that window's coordinates.
    if (!m_wait || !main || m_wait->parentWidget() != main) return;
    // Over the middle of the device list (of the page while the list has no size yet).
    const QWidget* over = m_list && !m_list->rect().isEmpty() ? static_cast<const QWidget*>(m_list) : this;
    const QPoint centre = over->mapTo(main, over->rect().center());
    m_wait->MoveTo(centre.x(), centre.y());
}

void CDeviceListPage::resizeEvent(QResizeEvent* e)
{
    CDeviceSelectPage::resizeEvent(e);
    // The wait window is centred again on each resize, so it follows the list.
    CentreWait();
}

void CDeviceListPage::EndRefresh()
{
    if (m_wait) {
        m_wait->Stop();
        m_wait->hide();
    }
    if (QWidget* main = window()) {
        // The window enabled by BeginRefresh's counterpart is also activated again.
        main->setEnabled(true);
        main->activateWindow();
    }
}

void CDeviceListPage::PostToInterfaceThread(std::function<void()> task)
{
    // Queued, so the task runs later, from the event loop of the thread that owns the page, even
    // when it is posted from another thread.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

std::string CDeviceListPage::LoadString(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id).toStdString();
}

int CDeviceListPage::ShowMessage(unsigned stringId, unsigned type)
{
    return ShowMessageBox(this, stringId, type);
}

int CDeviceListPage::ShowMessageWithReason(unsigned stringId, const std::string& reasonKey, const std::string& subject,
                                           unsigned type)
{
    // Without a reason key, this is the plain message box.
    if (reasonKey.empty()) return ShowMessage(stringId, type);
    // The reason text takes the subject as its first argument; it is shown below the message,
    // after a blank line.
    const QString reason =
        CResourceLibrary::Instance().LoadText(QString::fromStdString(reasonKey)).arg(QString::fromStdString(subject));
    return ShowMessageBox(this, CResourceLibrary::Instance().LoadString(stringId) + QStringLiteral("\n\n") + reason,
                          type);
}

void CDeviceListPage::ShowNothingReadable(bool nothingReadable)
{
    if (!m_list) return;
    if (!nothingReadable) {
        m_list->SetNote(QString());
        return;
    }
    // Without root (or the "disk" group) Linux opens no disk: the page says so and names the way round it.
    const bool root = ::geteuid() == 0;
    m_list->SetNote(CResourceLibrary::Instance().LoadText(root ? QStringLiteral("wizard.device.nothing.root")
                                                               : QStringLiteral("wizard.device.nothing.user")));
}

QStringList CDeviceListPage::RawImageFilters()
{
    // The names in the interface language; Qt reads the patterns from the trailing group.
    const CResourceLibrary& lib = CResourceLibrary::Instance();
    const QString raw = lib.LoadText(QStringLiteral("wizard.filter.rawimage"));
    const QString image = lib.LoadText(QStringLiteral("wizard.filter.image"));
    // The first filter is shown first, so the common raw extensions are offered by default; the
    // last accepts any file.
    return {raw + QStringLiteral("(*.img *.dd *.raw *.bin *.iso *.vlv)"), image + QStringLiteral("(*.vlv)"),
            raw + QStringLiteral("(*)")};
}

std::string CDeviceListPage::ChooseRawImageFile()
{
    // Titled with the command, without the menu's shortcut.
    QFileDialog dialog(this, CResourceLibrary::Instance().LoadText(QStringLiteral("wizard.title.openrawimage")));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    UseInterfaceLocale(dialog);
    dialog.setDirectory(QDir::homePath());
    dialog.setNameFilters(RawImageFilters());
    // Cancelling, or any selection other than exactly one file, yields an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().size() != 1) return std::string();
    return dialog.selectedFiles().constFirst().toStdString();
}

std::string CDeviceListPage::ChooseImageToOpen()
{
    // The open-disk-image wizard checks the image's slices (and lets the user repair a moved one) before
    // the controller opens it.
    COpenDiskImageMasterDlg dlg(this);
    dlg.DoModal();
    // Any result other than 1 yields an empty path.
    if (dlg.GetResult() != 1) return std::string();
    return dlg.GetImagePath();
}

CreatedImage CDeviceListPage::RunCreateImage(IStorageDevice* source, const std::string& sourceName, int heads)
{
    CImageDiskMasterDlg dlg(source, sourceName.c_str(), heads, this);
    dlg.DoModal();
    CreatedImage made;
    // The sector count and path are filled in only when the user chose to open the image in the
    // list; otherwise they keep CreatedImage's defaults.
    made.openInList = dlg.GetOpenImageInList() != 0;
    if (made.openInList) {
        made.sectorCount = dlg.GetRegionSectorCount();
        made.path = dlg.GetImageFilePath();
    }
    return made;
}
