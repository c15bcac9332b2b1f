// The folder tree of save destinations.
#include "controls/CShellTreeCtrl.h"

#include "controls/CResourceLibrary.h"
#include "platform/DriveLetters.h"
#include "platform/Log.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <algorithm>

namespace {

// These roles hold per-item data in column 0: the path, the kind (kDesktop, kComputer or kPath),
// and whether the children were already filled.
constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;
constexpr int kFolderRole = Qt::UserRole + 3; // a plain folder: its picture opens while selected

// Only a null lookup takes the fallback. An empty but non-null text is shown as it is.
QString TableText(const char* key, const char* fallback)
{
    const QString s = CResourceLibrary::Instance().LoadText(QString::fromLatin1(key));
    return s.isNull() ? QString::fromUtf8(fallback) : s;
}

// The wait cursor for the life of a handler, whichever way it ends.
class WaitCursor {
public:
    // Override cursors stack in QApplication, so nested WaitCursors restore in pairs.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

bool IsRemovableDisk(const std::string& diskPath)
{
    // Reads /sys/block/<name>/removable for the device's last path part, so /dev/sdb gives
    // /sys/block/sdb/removable. A file that won't open, or whose first byte is not 1, means not
    // removable.
    const QString name = QFileInfo(QString::fromStdString(diskPath)).fileName();
    QFile f(QStringLiteral("/sys/block/%1/removable").arg(name));
    return f.open(QIODevice::ReadOnly) && f.read(1) == "1";
}

bool IsInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty()) return false;
    const QString f = QDir::cleanPath(folder);
    const QString p = QDir::cleanPath(path);
    // Comparing against folder + '/' keeps a sibling with the same prefix out: /run/gvfs2 is not
    // inside /run/gvfs.
    return p == f || p.startsWith(f + QLatin1Char('/'));
}

} // namespace

ShellNamespace ShellNamespace::Live()
{
    ShellNamespace ns;
    ns.home = QDir::homePath();
    ns.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (ns.desktop.isEmpty() || !QFileInfo(ns.desktop).isDir()) ns.desktop = ns.home;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // These stay empty when the location or variable is unknown. An empty trash hides nothing, and
    // an empty network folder matches nothing in IsInside.
    ns.trash = data.isEmpty() ? QString() : data + QStringLiteral("/Trash");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ns.networkPlaces = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/gvfs");
    // This is a function rather than a list, so the drives are enumerated again each time Computer
    // is filled and later mounts appear. Unmounted entries are dropped, and sr* devices count as
    // CD drives.
    ns.drives = [] {
        std::vector<ShellDrive> out;
        for (const plat::DriveEntry& d : plat::ListDrives()) {
            if (d.mountPoint.empty()) continue;
            ShellDrive s;
            s.letter = d.letter;
            s.mountPoint = QString::fromStdString(d.mountPoint);
            s.removable = d.floppy || IsRemovableDisk(d.diskPath);
            s.cdrom = QFileInfo(QString::fromStdString(d.diskPath)).fileName().startsWith(QLatin1String("sr"));
            out.push_back(s);
        }
        return out;
    };
    return ns;
}

bool CShellTreeCtrl::ShouldShowItem(const QString& path, bool isFolder, const ShellNamespace& ns)
{
    if (!isFolder) {
        const QString name = QFileInfo(path).fileName();
        // A dot at index 0 does not count, so .bashrc has no extension while report.txt has one.
        const bool hasExtension = name.lastIndexOf(QLatin1Char('.')) > 0;
        // Asked without opening the file: opening a pipe or a device could block the window.
        const QFileInfo info(path);
        // Readable regular files with an extension are hidden. Other non-folders, such as README,
        // show whenever the path is not empty.
        if (!path.isEmpty() && hasExtension && info.isFile() && info.isReadable()) return false;
        return !path.isEmpty();
    }
    // Every folder is shown except the trash folder itself, compared after cleanPath.
    return !(ns.trash.size() && QDir::cleanPath(path) == QDir::cleanPath(ns.trash));
}

QString CShellTreeCtrl::ResolveShortcut(const QString& path)
{
    const QFileInfo info(path);
    // A symbolic link gives its target. Apart from that, only .desktop files are read, and
    // anything else gives an empty string.
    if (info.isSymLink()) return info.symLinkTarget();
    if (!info.isFile() || !path.endsWith(QLatin1String(".desktop"))) return QString();
    QSettings entry(path, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    const QString type = entry.value(QStringLiteral("Type")).toString();
    // A Link entry gives its URL. For an Application entry the Exec command is split, its
    // two-character %-codes are dropped and the rest is rejoined, so "app --open %u" gives "app
    // --open".
    if (type == QLatin1String("Link")) return entry.value(QStringLiteral("URL")).toString();
    if (type != QLatin1String("Application")) return QString();
    // Exec may be read as a list when it holds commas; join it back.
    const QVariant exec = entry.value(QStringLiteral("Exec"));
    const QString command =
        exec.typeId() == QMetaType::QStringList ? exec.toStringList().join(QLatin1Char(',')) : exec.toString();
    QStringList parts = QProcess::splitCommand(command);
    parts.removeIf([](const QString& p) { return p.size() == 2 && p[0] == QLatin1Char('%'); }); // %f, %u...
    if (parts.isEmpty()) return QString();
    const QString target = parts.takeFirst();
    return parts.isEmpty() ? target : target + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
}

CShellTreeCtrl::CShellTreeCtrl(QWidget* parent) : QTreeWidget(parent), m_ns(ShellNamespace::Live())
{
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    // Long names scroll sideways, as in a tree control, instead of being cut.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Children are filled lazily, on an item's first expansion.
    connect(this, &QTreeWidget::itemExpanded, this, &CShellTreeCtrl::OnItemExpanding);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        // Folders show the open-folder picture while selected.
        for (QTreeWidgetItem* item : {before, now})
            if (item && item->data(0, kFolderRole).toBool())
                item->setIcon(0, style()->standardIcon(item == now ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon));
        if (now) OnSelChanged(now);
    });
}

CShellTreeCtrl::~CShellTreeCtrl() = default;

void CShellTreeCtrl::SetSelChangedCallback(LPFUNTREESELCHANGED lpFunSelChanged, QObject* pWndClient)
{
    if (lpFunSelChanged && pWndClient)
        LogInfo("------------------------ParmInfo: LPFUNTREESELCHANGED lpFunSelChanged=%llx, CWnd *pWndClient=%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&lpFunSelChanged)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pWndClient)));
    // OnSelChanged reports only when both the callback and the client are set.
    m_callback = std::move(lpFunSelChanged);
    m_client = pWndClient;
}

QString CShellTreeCtrl::ItemPath(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kPathRole).toString() : QString();
}

int CShellTreeCtrl::ItemKindOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kKindRole).toInt() : -1;
}

void CShellTreeCtrl::Populate(bool bFoldersOnly)
{
    clear();
    // Files join the listings only when bFoldersOnly is false.
    m_enumFlags = bFoldersOnly ? 0 : SHCONTF_NONFOLDERS;
    auto* root = new QTreeWidgetItem(QStringList(TableText("shelltree.desktop", "Desktop")));
    root->setData(0, kPathRole, m_ns.desktop);
    root->setData(0, kKindRole, kDesktop);
    root->setIcon(0, style()->standardIcon(QStyle::SP_DesktopIcon));
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    addTopLevelItem(root);
    // Expanding after addTopLevelItem emits itemExpanded, which fills the root at once.
    root->setExpanded(true);
}

void CShellTreeCtrl::ExpandMyComputer()
{
    QTreeWidgetItem* root = topLevelItem(0);
    if (!root || root->childCount() == 0) return;
    // Falls back to the root's last child when no Computer item exists. Expanding it fills it
    // through OnItemExpanding.
    QTreeWidgetItem* target = root->child(root->childCount() - 1);
    for (int i = 0; i < root->childCount(); ++i)
        if (ItemKindOf(root->child(i)) == kComputer) {
            target = root->child(i);
            break;
        }
    target->setExpanded(true);
}

QTreeWidgetItem* CShellTreeCtrl::AddPathItem(QTreeWidgetItem* parent, const QString& path, const QString& text,
                                             bool isFolder)
{
    auto* item = new QTreeWidgetItem(parent, QStringList(text));
    item->setData(0, kPathRole, path);
    item->setData(0, kKindRole, kPath);
    // kFolderRole turns on the open/closed folder picture. Drive, File System and Home items clear
    // it to keep their own icon.
    item->setData(0, kFolderRole, isFolder);
    item->setIcon(0, style()->standardIcon(isFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    // A folder announces children until its first expansion finds out.
    item->setChildIndicatorPolicy(isFolder ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
    return item;
}

void CShellTreeCtrl::FillChildren(QTreeWidgetItem* item)
{
    const int kind = ItemKindOf(item);
    if (kind == kComputer) {
        // With no drive source set, only the File System item can appear.
        std::vector<ShellDrive> drives = m_ns.drives ? m_ns.drives() : std::vector<ShellDrive>{};
        const bool rootHasLetter = std::any_of(drives.begin(), drives.end(),
                                               [](const ShellDrive& d) { return d.mountPoint == QLatin1String("/"); });
        // A File System item for / is added only when no listed drive is mounted there.
        if (!rootHasLetter) {
            QTreeWidgetItem* fs =
                AddPathItem(item, QStringLiteral("/"), TableText("shelltree.filesystem", "File System"), true);
            fs->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
            fs->setData(0, kFolderRole, false);
        }
        for (const ShellDrive& d : drives) {
            // CD drives and mount points that are no longer folders are skipped.
            if (d.cdrom || !QFileInfo(d.mountPoint).isDir()) continue;
            // Named by where they are mounted, as a Linux user knows them (the letters stay internal).
            QString text;
            // A removable drive shows its mount point, and the root shows File System (/). Others
            // show the last folder name with the mount point, so /mnt/data gives "data
            // (/mnt/data)".
            if (d.removable)
                text = TableText("shelltree.removable", "Removable (%1)").arg(d.mountPoint);
            else if (d.mountPoint == QLatin1String("/"))
                text = QStringLiteral("%1 (/)").arg(TableText("shelltree.filesystem", "File System"));
            else
                text = QStringLiteral("%1 (%2)").arg(QFileInfo(d.mountPoint).fileName(), d.mountPoint);
            QTreeWidgetItem* drive = AddPathItem(item, d.mountPoint, text, true);
            drive->setIcon(0, style()->standardIcon(d.removable ? QStyle::SP_DriveFDIcon : QStyle::SP_DriveHDIcon));
            drive->setData(0, kFolderRole, false);
        }
        return;
    }
    if (kind == kDesktop) {
        auto* computer = new QTreeWidgetItem(item, QStringList(TableText("shelltree.computer", "Computer")));
        // Computer has no path, so FindPath never returns it and OnSelChanged passes its label
        // instead.
        computer->setData(0, kKindRole, kComputer);
        computer->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
        computer->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // Home is added only when it is an existing folder other than the desktop, which it would
        // duplicate.
        if (!m_ns.home.isEmpty() && QFileInfo(m_ns.home).isDir() &&
            QDir::cleanPath(m_ns.home) != QDir::cleanPath(m_ns.desktop)) {
            QTreeWidgetItem* home = AddPathItem(item, m_ns.home, TableText("shelltree.home", "Home"), true);
            home->setIcon(0, style()->standardIcon(QStyle::SP_DirHomeIcon));
            home->setData(0, kFolderRole, false);
        }
    }
    // The folder's own entries. A folder that cannot be listed shows no children.
    const QString path = ItemPath(item);
    // The Desktop falls through to here, so its folder's entries follow Computer and Home.
    if (path.isEmpty()) return;
    QDir dir(path);
    // Hidden entries (dot-names) stay out of sight as in a file manager; a path typed by the user is still taken.
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot | QDir::System;
    if (m_enumFlags & SHCONTF_NONFOLDERS) filters |= QDir::Files;
    QFileInfoList entries = dir.entryInfoList(filters, QDir::NoSort);
    // Folders come before files, then names sort case-insensitively. A case-sensitive tie-break
    // keeps the order fixed: "B" sorts before "b".
    std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        if (a.isDir() != b.isDir()) return a.isDir();
        const int c = QString::compare(a.fileName(), b.fileName(), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.fileName() < b.fileName();
    });
    for (const QFileInfo& e : entries) {
        const QString childPath = e.absoluteFilePath();
        // ShouldShowItem still filters each entry, so readable files with an extension stay out
        // even when files are listed.
        if (ShouldShowItem(childPath, e.isDir(), m_ns)) AddPathItem(item, childPath, e.fileName(), e.isDir());
    }
}

void CShellTreeCtrl::OnItemExpanding(QTreeWidgetItem* item)
{
    // The flag is set before filling, so expanding again never adds children twice, even when the
    // first fill found none.
    if (!item || item->data(0, kFilledRole).toBool()) return;
    WaitCursor wait;
    item->setData(0, kFilledRole, true);
    FillChildren(item);
    // An item that turned out empty loses its expand indicator.
    if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void CShellTreeCtrl::OnSelChanged(QTreeWidgetItem* item)
{
    if (!item) return;
    WaitCursor wait;
    QString path = ItemPath(item);
    if (path.isEmpty()) path = item->text(0); // a place without a folder passes its name
    if (!m_callback || !m_client) return;
    // Only paths under the network places folder are resolved as shortcuts. A failed resolution
    // keeps the original path.
    if (IsInside(path, m_ns.networkPlaces)) {
        const QString target = ResolveShortcut(path);
        if (!target.isEmpty()) path = target;
    }
    m_callback(path);
}

QTreeWidgetItem* CShellTreeCtrl::FindPath(const QString& path) const
{
    // Searches breadth-first over the items created so far and never expands anything, so paths
    // under unopened folders are not found. Only kPath items can match.
    const QString want = QDir::cleanPath(path);
    QList<QTreeWidgetItem*> todo;
    for (int i = 0; i < topLevelItemCount(); ++i) todo << topLevelItem(i);
    while (!todo.isEmpty()) {
        QTreeWidgetItem* item = todo.takeFirst();
        if (ItemKindOf(item) == kPath && QDir::cleanPath(ItemPath(item)) == want) return item;
        for (int i = 0; i < item->childCount(); ++i) todo << item->child(i);
    }
    return nullptr;
}
