// Sizes and dates of the file dialog in the interface language.
#include "controls/CFileDialogLocaleProxy.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QEvent>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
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

namespace {

// The places beside the folder view as wide as their longest name (a Japanese or German one is wider than
// the splitter's default), once the dialog is shown and its splitter laid out.
class SidebarFit : public QObject {
public:
    explicit SidebarFit(QFileDialog* dialog) : QObject(dialog), m_dialog(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_dialog && e->type() == QEvent::Show) Fit();
        return false;
    }

private:
    void Fit()
    {
        auto* sidebar = m_dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = m_dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!sidebar || !splitter || splitter->count() < 2) return;
        const int want = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() +
                         (sidebar->verticalScrollBar()->isVisible() ? sidebar->verticalScrollBar()->width() : 0) +
                         sidebar->fontMetrics().averageCharWidth();
        QList<int> sizes = splitter->sizes();
        const int total = sizes[0] + sizes[1];
        // Never more than half the dialog: the folder's files stay the larger part.
        const int width = std::min(want, total / 2);
        if (sizes[0] >= width) return;
        sizes[1] = total - width;
        sizes[0] = width;
        splitter->setSizes(sizes);
    }

    QFileDialog* m_dialog;
};

} // namespace

void UseInterfaceLocale(QFileDialog& dialog)
{
    auto* proxy = new CFileDialogLocaleProxy(&dialog);
    dialog.setProxyModel(proxy);
    new SidebarFit(&dialog);
    // The sizes, types and dates of another language are often longer than Qt's default columns: once a
    // folder is listed its columns are widened to what they show, so that no date is cut to "2021/0..." and
    // no type to "Rohes Disk-Ab..."; the name gives up the room, down to a third of the view, and the dialog
    // widens for the rest.
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!files || !view) return;
    QObject::connect(
        files, &QFileSystemModel::directoryLoaded, view,
        [view] {
            int others = 0;
            for (const int column : {CFileDialogLocaleProxy::kSizeColumn, CFileDialogLocaleProxy::kTypeColumn,
                                     CFileDialogLocaleProxy::kDateColumn}) {
                const int before = view->columnWidth(column);
                view->resizeColumnToContents(column);
                // The contents' width leaves no room for the cell's margins in some styles: one character more.
                const int wanted = view->columnWidth(column) + view->fontMetrics().averageCharWidth();
                view->setColumnWidth(column, std::max(before, wanted));
                others += view->columnWidth(column);
            }
            const int room = view->viewport()->width() - others;
            const int name = view->columnWidth(CFileDialogLocaleProxy::kNameColumn);
            if (room >= name) return;
            const int least = std::max(room, view->viewport()->width() / 3);
            view->setColumnWidth(CFileDialogLocaleProxy::kNameColumn, least);
            // What the name cannot give up the dialog gains, as far as the screen allows, so that the date
            // is not pushed out of sight.
            QWidget* dialog = view->window();
            const int missing = least - room;
            const QScreen* screen = dialog->screen();
            const QRect avail = screen ? screen->availableGeometry() : QRect();
            const int most = screen ? avail.width() : dialog->width();
            if (missing <= 0 || dialog->width() >= most) return;
            // It keeps its centre (and stays on the screen) rather than growing to the right only.
            const QPoint centre = dialog->frameGeometry().center();
            dialog->resize(std::min(most, dialog->width() + missing), dialog->height());
            if (!dialog->isVisible() || !screen) return;
            QRect frame = dialog->frameGeometry();
            frame.moveCenter(centre);
            frame.moveLeft(
                std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() + 1 - frame.width())));
            frame.moveTop(std::max(frame.top(), avail.top()));
            dialog->move(frame.topLeft());
        },
        Qt::QueuedConnection);
}
