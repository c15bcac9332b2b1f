// Sizes and dates of the file dialog in the interface language.
#include "controls/CFileDialogLocaleProxy.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QTreeView>

#include <algorithm>

QVariant CFileDialogLocaleProxy::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || (index.column() != kSizeColumn && index.column() != kDateColumn))
        return QIdentityProxyModel::data(index, role);
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    const QModelIndex source = mapToSource(index);
    if (!files || !source.isValid()) return QIdentityProxyModel::data(index, role);
    const QLocale locale; // the default, set with the interface language
    if (index.column() == kDateColumn) {
        const QDateTime modified = files->lastModified(source);
        return modified.isValid() ? locale.toString(modified, QLocale::ShortFormat) : QString();
    }
    // A folder shows no size, as the model leaves it.
    if (files->isDir(source)) return QIdentityProxyModel::data(index, role);
    return locale.formattedDataSize(files->size(source));
}

void UseInterfaceLocale(QFileDialog& dialog)
{
    auto* proxy = new CFileDialogLocaleProxy(&dialog);
    dialog.setProxyModel(proxy);
    // The sizes and dates of another language are often longer than Qt's default columns: once a folder is
    // listed its columns are widened to what they show, so that no date is cut to "2021/0...".
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!files || !view) return;
    QObject::connect(
        files, &QFileSystemModel::directoryLoaded, view,
        [view] {
            // The type (a long description in some languages) keeps its width, so that the date stays in sight.
            for (const int column : {CFileDialogLocaleProxy::kSizeColumn, CFileDialogLocaleProxy::kDateColumn}) {
                const int before = view->columnWidth(column);
                view->resizeColumnToContents(column);
                // The contents' width leaves no room for the cell's margins in some styles: one character more.
                const int wanted = view->columnWidth(column) + view->fontMetrics().averageCharWidth();
                view->setColumnWidth(column, std::max(before, wanted));
            }
        },
        Qt::QueuedConnection);
}
