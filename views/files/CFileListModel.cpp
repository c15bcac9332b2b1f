// Cell texts, colours and header of the found-file lists.
#include "views/files/CFileListModel.h"

#include "controls/CResourceLibrary.h"
#include "controls/TreeStateImages.h"
#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/IFileProperties.h"
#include "views/files/FileListColumns.h"
#include "views/files/FoundFileNameColour.h"
#include "views/files/FoundFilePictures.h"

#include <QBrush>
#include <QColor>

CFileListModel::CFileListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // The sort arrow images are loaded once, here, and headerData picks one by index.
    m_arrows = SplitImageStrip(CResourceLibrary::Instance().LoadBitmap(kSortArrowBitmap), 12, RGB(255, 0, 255));
}

CFileListModel::~CFileListModel() = default;

void CFileListModel::SetItems(const std::vector<CFileNode*>* items)
{
    beginResetModel();
    // Only the pointer is stored. The owner's vector must stay alive while it is set, and changes
    // to it must be followed by a reset or RowsChanged.
    m_items = items;
    endResetModel();
}

CFileNode* CFileListModel::NodeAt(int row) const
{
    // With no list set, or a row out of range, the result is null, and data then gives an empty
    // value.
    return m_items && row >= 0 && size_t(row) < m_items->size() ? (*m_items)[size_t(row)] : nullptr;
}

void CFileListModel::RowsChanged()
{
    // The whole table is reported changed; an empty table sends nothing, since index(-1, 0) would
    // not be valid.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kFileListColumnCount - 1));
}

void CFileListModel::RowChanged(int row)
{
    if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, kFileListColumnCount - 1));
}

void CFileListModel::SetSortArrow(int column, int image)
{
    m_sortColumn = column;
    m_sortImage = image;
    // Every section is refreshed, so the arrow disappears from the column that had it before.
    emit headerDataChanged(Qt::Horizontal, 0, kFileListColumnCount - 1);
}

int CFileListModel::rowCount(const QModelIndex& parent) const
{
    // The model is a flat table: child indexes have no rows.
    return parent.isValid() || !m_items ? 0 : int(m_items->size());
}

int CFileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kFileListColumnCount;
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const
{
    const CFileNode* node = NodeAt(index.row());
    if (!node) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(FileListCellText(node, index.column()));
    // Only the name column is coloured; an invalid colour leaves the view's default foreground.
    if (role == Qt::ForegroundRole && index.column() == kColumnName)
        if (const QColor colour = FoundFileNameColour(node->GetProperties(), QColor()); colour.isValid())
            return QBrush(colour);
    return {};
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kFileListColumnCount) return {};
    if (role == Qt::DisplayRole)
        return section == kColumnFolder
                   ? CResourceLibrary::Instance().LoadText(QString::fromLatin1(kFolderColumnTitleKey))
                   : CResourceLibrary::Instance().LoadString(FileListColumnTitle(section));
    // An image index of 0 or one past the loaded arrows shows no arrow, so SetSortArrow(-1, 0)
    // clears it.
    if (role == Qt::DecorationRole && section == m_sortColumn && m_sortImage > 0 && m_sortImage < m_arrows.size())
        return m_arrows[m_sortImage];
    return {};
}
