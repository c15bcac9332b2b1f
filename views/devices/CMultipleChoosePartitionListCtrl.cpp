// The found-partition list.
#include "views/devices/CMultipleChoosePartitionListCtrl.h"

#include "controls/CExtendListCtrl.h"
#include "controls/CMaskedBitmap.h"
#include "controls/CResourceLibrary.h"
#include "controls/ControlId.h"
#include "controls/WindowMessages.h"
#include "core/DisplayText.h"
#include "views/devices/CPartitionLayoutView.h"
#include "views/devices/DeviceSelectTypes.h"

#include <QPalette>
#include <QPixmap>
#include <algorithm>

namespace {

QString FromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

// Three tiers: a score above 0.99 gives 429, a score at or above mediumThreshold gives 430,
// anything lower gives 431; for example, with a threshold of 0.5, a score of exactly 0.99 gets
// 430, not 429.
unsigned CMultipleChoosePartitionListCtrl::SuggestionStringId(double score, double mediumThreshold)
{
    if (score > 0.99) return 429;
    if (score >= mediumThreshold) return 430;
    return 431;
}

CMultipleChoosePartitionListCtrl::CMultipleChoosePartitionListCtrl(QWidget* parent)
    : QWidget(parent), m_list(new CExtendListCtrl(this))
{
    // Room for 2000 rows up front; more rows still grow the vector.
    m_items.reserve(2000);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 168));
    setPalette(pal);
    setAutoFillBackground(true);
    SetDlgCtrlID(m_list, kListId);
    const CResourceLibrary& lib = CResourceLibrary::Instance();
    // The column order must match the order of the AddCell calls in AddPartition: name, size,
    // suggestion, options, file match, folder match.
    m_list->InsertColumn(lib.LoadString(322), 160, CExtendListCtrl::AF_LEFT);
    m_list->InsertColumn(lib.LoadString(331), 80, CExtendListCtrl::AF_RIGHT);
    m_list->InsertColumn(lib.LoadString(332), 80, CExtendListCtrl::AF_CENTER);
    m_list->InsertColumn(lib.LoadString(333), 150, CExtendListCtrl::AF_LEFT);
    // The match counts' headings ("Folder Match") are wider than their figures.
    m_list->InsertColumn(lib.LoadString(334), kMatchColumnWidth, CExtendListCtrl::AF_CENTER);
    m_list->InsertColumn(lib.LoadString(335), kMatchColumnWidth, CExtendListCtrl::AF_CENTER);
    // One icon, built once here, is shared by the name cell of every row.
    m_icon =
        QIcon(QPixmap::fromImage(CMaskedBitmap::MaskedImage(lib.LoadBitmap(kDefaultDeviceBitmaps.ids[3]), 0xFF00FF)));
    m_list->show();
}

CMultipleChoosePartitionListCtrl::~CMultipleChoosePartitionListCtrl() = default;

void CMultipleChoosePartitionListCtrl::SetListNotifyWnd(QObject* wnd)
{
    m_list->SetNotifyWnd(wnd);
}

void CMultipleChoosePartitionListCtrl::resizeEvent(QResizeEvent*)
{
    m_list->setGeometry(rect());
}

void CMultipleChoosePartitionListCtrl::AddPartition(const PARTITION_LIST_ITEM* item)
{
    if (!item) return;
    // Only rows of suggestion type 1 start checked, and only while fewer than
    // m_maxInitiallyChecked rows are already checked; the count is taken before this row exists,
    // so with a limit of 2 the third type-1 row starts unchecked.
    const bool check = item->nSuggestionType == 1 && GetCheckedCount() < m_maxInitiallyChecked;
    m_items.push_back(*item);
    // A row with a "where" note is taller by the note's height so the note fits under the name.
    const int row = m_list->AddRow(item->where.empty() ? kRowHeight : kRowHeight + CExtendListCtrl::kNoteHeight);
    // Where the partition starts, under its name.
    if (!item->where.empty()) m_list->SetRowNote(unsigned(row), FromUtf8(item->where), kNoteIndent);
    const CResourceLibrary& lib = CResourceLibrary::Instance();

    CExtendListCell name;
    name.nItemCount = 1;
    name.items[0].bHasCheckBox = true;
    name.items[0].bChecked = check;
    name.items[0].hIcon = m_icon;
    // The name and the mark are put together as text of any length; the list cuts what it shows.
    name.items[0].szText = FromUtf8(item->name) + (check ? lib.LoadString(436) : QString());
    name.items[0].pCheckBoxNotify = this;
    // The text colour follows the suggestion type: one colour for type 1, another for type 2, and
    // 0 for any other type.
    name.crText = item->nSuggestionType == 1 ? 0x00A000 : item->nSuggestionType == 2 ? 0x006DA0 : 0;
    m_list->AddCell(unsigned(row), &name);
    // The item was pushed into m_items first, so the row guard in OnCheckBoxChanged passes. A row
    // that starts checked then reaches the layout view the same way a user's check would.
    if (check) OnCheckBoxChanged(true, unsigned(row), 0, 0);

    CExtendListCell size;
    size.nItemCount = 1;
    // The sector range is inclusive, so start 0 and last 2047 give 2048 sectors.
    size.items[0].szText =
        QString::fromStdString(FormatSectorsAsSize(item->u64LastSector - item->u64StartSector + 1, item->nSectorSize));
    m_list->AddCell(unsigned(row), &size);

    CExtendListCell suggestion;
    suggestion.nItemCount = 1;
    suggestion.items[0].szText = lib.LoadString(SuggestionStringId(item->dScore, m_mediumThreshold));
    m_list->AddCell(unsigned(row), &suggestion);

    CExtendListCell options;
    // A negative option count gives a cell with no items, and options past the fourth are dropped.
    options.nItemCount = std::clamp(item->nOptionCount, 0, 4);
    for (int i = 0; i < options.nItemCount; ++i) {
        options.items[size_t(i)].bHasCheckBox = true;
        options.items[size_t(i)].bChecked = item->options[i].bChecked != 0;
        options.items[size_t(i)].szText = FromUtf8(item->options[i].text);
        options.items[size_t(i)].pCheckBoxNotify = this;
    }
    m_list->AddCell(unsigned(row), &options);

    CExtendListCell files;
    files.nItemCount = 1;
    files.items[0].szText = QString::number(item->nFilesMatch);
    m_list->AddCell(unsigned(row), &files);
    CExtendListCell folders;
    folders.nItemCount = 1;
    folders.items[0].szText = QString::number(item->nFoldersMatch);
    m_list->AddCell(unsigned(row), &folders);
}

void CMultipleChoosePartitionListCtrl::DeleteAllItems()
{
    m_list->DeleteAllRows();
    m_items.clear();
    m_list->viewport()->update();
}

void* CMultipleChoosePartitionListCtrl::GetItemPartition(int i) const
{
    // An index outside the items gives nullptr instead of indexing the vector.
    return i >= 0 && i < GetItemCount() ? m_items[size_t(i)].pItemData : nullptr;
}

int CMultipleChoosePartitionListCtrl::GetCheck(int i) const
{
    const CExtendListRow* row = m_list->GetRow(i);
    // A row the list does not return counts as unchecked.
    return row && row->GetCheck() ? 1 : 0;
}

int CMultipleChoosePartitionListCtrl::GetCheckedCount() const
{
    int n = 0;
    // The count walks every row each time, so each AddPartition rescans the whole list.
    for (int i = 0; i < m_list->GetRowCount(); ++i) n += GetCheck(i);
    return n;
}

int CMultipleChoosePartitionListCtrl::GetSelectedIndex() const
{
    return m_list->GetSelectedRow();
}

void CMultipleChoosePartitionListCtrl::OnCheckBoxChanged(bool bChecked, unsigned nRow, int nCell, int nItem)
{
    // A row with no stored item is ignored.
    if (nRow >= m_items.size()) return;
    const PARTITION_LIST_ITEM& it = m_items[nRow];
    // Cell 0 is the checkbox by the partition name. It adds the partition to the layout view or
    // removes it, built from the row's stored item.
    if (nCell == 0) {
        // With no layout view set, a name check changes only the list itself.
        if (!m_layout) return;
        PARTITION_LAYOUT_ITEM layout;
        layout.name = it.name;
        layout.nFileSystemKind = it.nFileSystemKind;
        layout.u64StartSector = it.u64StartSector;
        layout.u64LastSector = it.u64LastSector;
        layout.nSectorSize = it.nSectorSize;
        layout.dScore = it.dScore;
        if (bChecked)
            m_layout->AddPartition(&layout);
        else
            m_layout->RemovePartition(&layout);
        return;
    }
    // Any other cell is an option checkbox. Its row, cell, item and new state go to the notify
    // window; nothing is sent when no notify window is set.
    if (m_notify) {
        OptionToggle record{int(nRow), nCell, nItem, bChecked ? 1 : 0};
        SendMessageTo(m_notify, UM_SELECTION_CHANGED, WPARAM(&record));
    }
}
