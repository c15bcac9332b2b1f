// Sizes and dates of the file dialog in the interface language.
#include "controls/CFileDialogLocaleProxy.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QEvent>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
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

// The columns of the folder view as wide as what they show, their headings included, with the last one (the
// date, which stretches over what the others leave) never narrower than it needs: once a folder is listed
// the size, type and date columns are widened to their texts, and the name gives up the room, down to a third
// of the view; the dialog widens for the rest. Whenever the view is made narrower later (a small screen, or by
// hand) the name gives up room again, down to its heading and a few characters.
class ColumnFit : public QObject {
public:
    ColumnFit(QFileDialog* dialog, QTreeView* view, QFileSystemModel* files) : QObject(view), m_view(view)
    {
        view->viewport()->installEventFilter(this);
        // Measured once what the view shows has settled: a folder listed (it may have been listed before, by
        // the completer while its path was typed), another folder entered, or rows added to the one shown.
        m_measure.setSingleShot(true);
        m_measure.setInterval(0);
        QObject::connect(&m_measure, &QTimer::timeout, this, [this] { Measure(); });
        const auto later = [this] { m_measure.start(); };
        QObject::connect(files, &QFileSystemModel::directoryLoaded, this, later);
        QObject::connect(dialog, &QFileDialog::directoryEntered, this, later);
        QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, this,
                         [this, later](const QModelIndex& parent) {
                             if (parent == m_view->rootIndex()) later();
                         });
        QObject::connect(view->model(), &QAbstractItemModel::layoutChanged, this, later);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_view->viewport() && e->type() == QEvent::Resize && m_measured) Fit(false);
        return false;
    }

private:
    // The least width of a column: its heading as the header draws it (text, margins, the sort arrow any
    // column may carry), and once measured what its cells show.
    int Least(int column) const
    {
        const int heading = m_view->header()->isHidden() ? 0 : m_view->header()->sectionSizeHint(column);
        return std::max(heading, column == CFileDialogLocaleProxy::kDateColumn ? m_dateWidth : 0);
    }

    void Measure()
    {
        for (const int column : {CFileDialogLocaleProxy::kSizeColumn, CFileDialogLocaleProxy::kTypeColumn,
                                 CFileDialogLocaleProxy::kDateColumn}) {
            const int before = m_view->columnWidth(column);
            m_view->resizeColumnToContents(column);
            // The contents' width leaves no room for the cell's margins in some styles: one character more.
            const int wanted =
                std::max(m_view->columnWidth(column) + m_view->fontMetrics().averageCharWidth(), Least(column));
            if (column == CFileDialogLocaleProxy::kDateColumn) m_dateWidth = wanted;
            m_view->setColumnWidth(column, std::max(before, wanted));
        }
        m_measured = true;
        Fit(true);
    }

    // Gives the last column the room it needs from the name; with grow the dialog also widens for what the
    // name cannot give up.
    void Fit(bool grow)
    {
        const int others = m_view->columnWidth(CFileDialogLocaleProxy::kSizeColumn) +
                           m_view->columnWidth(CFileDialogLocaleProxy::kTypeColumn) +
                           (grow ? m_view->columnWidth(CFileDialogLocaleProxy::kDateColumn)
                                 : Least(CFileDialogLocaleProxy::kDateColumn));
        const int room = m_view->viewport()->width() - others;
        const int name = m_view->columnWidth(CFileDialogLocaleProxy::kNameColumn);
        if (room >= name) return;
        // Listing a folder, the name keeps a third of the view (the dialog grows instead); made narrower, it
        // keeps its heading and some ten characters.
        const int floor =
            grow ? m_view->viewport()->width() / 3
                 : std::max(Least(CFileDialogLocaleProxy::kNameColumn), 10 * m_view->fontMetrics().averageCharWidth());
        const int least = std::max(room, floor);
        if (least < name) m_view->setColumnWidth(CFileDialogLocaleProxy::kNameColumn, least);
        if (!grow) return;
        // What the name cannot give up the dialog gains, as far as the screen allows, so that the date
        // is not pushed out of sight.
        QWidget* dialog = m_view->window();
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
    }

    QTreeView* m_view;
    QTimer m_measure;
    bool m_measured = false;
    int m_dateWidth = 0;
};

} // namespace

void UseInterfaceLocale(QFileDialog& dialog)
{
    auto* proxy = new CFileDialogLocaleProxy(&dialog);
    dialog.setProxyModel(proxy);
    new SidebarFit(&dialog);
    // The sizes, types and dates of another language are often longer than Qt's default columns, and so are
    // some headings ("Änderungsdatum"): no date is cut to "2021/0...", no type to "Rohes Disk-Ab..." and no
    // heading to "Änderungsdatu".
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (files && view) new ColumnFit(&dialog, view, files);
}
