// The file properties dialog.
#include "views/files/CPropertiesDlg.h"

#include "controls/CResourceLibrary.h"
#include "controls/ControlId.h"
#include "views/files/FilePropertyRows.h"

#include "core/DisplayText.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/IDataRunList.h"
#include "filesystems/tree/IFileProperties.h"
#include "views/files/FileListColumns.h"

#include <QHeaderView>
#include <QStringList>
#include <QTreeWidget>
#include <memory>

namespace {

constexpr unsigned kNameRow = 355; // "Name"
constexpr unsigned kSizeRow = 331; // "Size" (of a resident NTFS file)

QString Text(const char* key)
{
    return CResourceLibrary::Instance().LoadText(QString::fromLatin1(key));
}

QString StateText(uint16_t state)
{
    QString text = Text(state & kFileStateLost      ? "props.state.lost"
                        : state & kFileStateDeleted ? "props.state.deleted"
                                                    : "props.state.present");
    if (state & kFileStateCrossLinked) text += QStringLiteral(", ") + Text("props.state.crosslinked");
    return text;
}

// What is known of whether a file found by its signature is whole: a file whose check waits for its saving is not
// yet vouched for, and one that was cut or broke off, or failed its check, is not whole.
QString RawWholenessText(const IFileProperties* p)
{
    if (p->GetPropertiesType() != kPropertiesRAW || (p->GetAttributes() & kFileAttrDirectory)) return {};
    const auto* raw = static_cast<const CRAWFileProperties*>(p);
    QStringList told;
    if (raw->GetFailedOwnCheck())
        told << Text("props.state.raw-failed-check");
    else if (raw->GetDamaged())
        told << Text("props.state.raw-damaged");
    if (raw->GetCutAtLimit()) told << Text("props.state.raw-cut");
    if (raw->GetChecksPutOff()) told << Text("props.state.raw-unchecked");
    return told.join(QStringLiteral(", "));
}

QString WhereText(const CFileNode* node, const IFileProperties* p)
{
    // FAT numbers its clusters from 2, as the details' layout does.
    const int kind = node->GetFileSystemKind();
    const int64_t firstNumber = kind == kFsKindFat12 || kind == kFsKindFat16 || kind == kFsKindFat32 ? 2 : 0;
    std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
    if (!runs) return {};
    if (runs->IsResident()) return Text("props.where.resident");
    int pieces = 0;
    int64_t first = -1;
    for (const DataRun* r = runs->First(); r; r = runs->Next()) {
        if (r->IsSparse()) continue;
        if (first < 0) first = r->firstCluster + firstNumber;
        ++pieces;
    }
    if (pieces == 0) return Text("props.where.none");
    return Text("props.where.runs").arg(first).arg(pieces);
}

} // namespace

std::vector<std::pair<QString, QString>> CPropertiesDlg::UserRows(const CFileNode* node)
{
    std::vector<std::pair<QString, QString>> rows;
    const IFileProperties* p = node ? node->GetProperties() : nullptr;
    if (!p) return rows;
    const bool folder = p->GetAttributes() & kFileAttrDirectory;
    const int valid = p->GetValidMask();
    rows.emplace_back(Text("props.name"), QString::fromUtf8(p->GetName()));
    rows.emplace_back(Text("props.folder"), QString::fromStdString(FileListCellText(node, kColumnFolder)));
    if (!folder && (valid & kValidSize))
        rows.emplace_back(Text("props.size"), QString::fromStdString(FormatByteSize(p->GetSize())) +
                                                  QStringLiteral(" (%1)").arg(p->GetSize()));
    // A time of 0 is one the file system did not keep.
    const struct {
        const char* key;
        int column;
        FILETIME value;
    } times[] = {{"props.modified", kColumnModified, p->GetModificationTime()},
                 {"props.created", kColumnCreated, p->GetCreationTime()},
                 {"props.accessed", kColumnAccessed, p->GetAccessTime()}};
    for (const auto& t : times)
        if (const std::string text = FileListCellText(node, t.column); t.value != 0 && !text.empty())
            rows.emplace_back(Text(t.key), QString::fromStdString(text));
    QString state = StateText(p->GetState());
    if (const QString wholeness = RawWholenessText(p); !wholeness.isEmpty()) state += QStringLiteral(", ") + wholeness;
    rows.emplace_back(Text("props.state"), state);
    if (!folder)
        if (const QString where = WhereText(node, p); !where.isEmpty()) rows.emplace_back(Text("props.where"), where);
    return rows;
}

CPropertiesDlg::CPropertiesDlg(QWidget* parent) : CSearchSuperDlg(kTemplate, parent), m_list(new QTreeWidget(this))
{
    SetDlgCtrlID(m_list, kListId);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
}

CPropertiesDlg::~CPropertiesDlg() = default;

bool CPropertiesDlg::OnInitDialog()
{
    const CResourceLibrary& lib = CResourceLibrary::Instance();
    setWindowTitle(TemplateText(0));
    SetTemplateSize(333, 301);
    PlaceControl(m_list, 7, 7, 319, 287);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({lib.LoadString(355), lib.LoadString(356)});
    m_list->header()->setStretchLastSection(true);
    m_list->header()->resizeSection(0, 200);
    m_yes = lib.LoadString(366);
    m_no = lib.LoadString(367);
    for (const auto& [label, value] : UserRows(m_node)) {
        auto* item = new QTreeWidgetItem(m_list, {label, value});
        item->setToolTip(1, value);
    }
    // Then the details of the file system's record: where each piece of the data lies, the parent's entry
    // and the state flags one by one, which a person weighs to judge whether a deleted file can come back.
    // Name and size are shown once, in the rows above.
    const IFileProperties* p = m_node ? m_node->GetProperties() : nullptr;
    const bool sizeAbove = p && !(p->GetAttributes() & kFileAttrDirectory) && (p->GetValidMask() & kValidSize);
    for (const FilePropertyRow& row : BuildFilePropertyRows(m_node)) {
        if (row.nameId == kNameRow) continue;
        if (row.nameId == kSizeRow && sizeAbove) continue;
        const QString value = row.yesNo < 0 ? QString::fromStdString(row.value) : row.yesNo ? m_yes : m_no;
        auto* item = new QTreeWidgetItem(m_list, {lib.LoadString(row.nameId), value});
        item->setToolTip(1, value);
    }
    return true;
}
