// The help window over the HTML help book.
#include "controls/CHelpWindow.h"

#include "controls/CResourceLibrary.h"
#include "core/HelpTopic.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Looks the key up in the resource library and uses the built-in English text only when the
// library gives an empty string, so every label and notice has some text even without a
// translation.
QString Text(const char* key, const char* fallback)
{
    const QString text = CResourceLibrary::Instance().LoadText(QString::fromLatin1(key));
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// Goes through the path's narrow string; the result is used both as the browser's search path and
// as the base of the file URLs built below.
QString PathText(const std::filesystem::path& p)
{
    return QString::fromStdString(p.string());
}

} // namespace

// Builds the button bar, the contents list and the browser, fills the list once from the book's
// page list, then connects the signals. No page is shown until ShowTopic or ShowPage is called.
// Passing kFlags to QWidget keeps it a top-level window even when it has a parent.
CHelpWindow::CHelpWindow(std::filesystem::path bookFolder, QWidget* parent)
    : QWidget(parent, kFlags), m_book(std::move(bookFolder))
{
    setObjectName(QStringLiteral("HelpWindow"));
    // Help left open does not keep the program running once its main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(Text("help.title", "Salvix Help"));
    resize(820, 580);

    // Each button is parented to the window at once and takes its icon from the style, so nothing
    // is loaded from the book for the bar.
    auto makeButton = [this](const char* key, const char* fallback, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setText(Text(key, fallback));
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        return b;
    };
    m_back = makeButton("help.back", "Back", QStyle::SP_ArrowBack);
    m_forward = makeButton("help.forward", "Forward", QStyle::SP_ArrowForward);
    m_start = makeButton("help.start", "Start page", QStyle::SP_DirHomeIcon);
    m_back->setShortcut(QKeySequence::Back);
    m_forward->setShortcut(QKeySequence::Forward);
    // Both history buttons start disabled; the browser's backwardAvailable and forwardAvailable
    // signals, connected below, enable them once there is history.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 0);
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addWidget(m_start);
    bar->addStretch(1);

    m_contents = new QTreeWidget;
    m_contents->setObjectName(QStringLiteral("HelpContents"));
    m_contents->setColumnCount(1);
    m_contents->setHeaderLabel(Text("help.contents", "Contents"));
    m_contents->setRootIsDecorated(false);
    m_contents->header()->setSectionsClickable(false);

    m_browser = new QTextBrowser;
    // Escape closes the help, as it does a dialog, wherever the focus is in it (the contents list would take
    // the key for its type-ahead search).
    m_browser->installEventFilter(this);
    m_contents->installEventFilter(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    // The browser never follows a link by itself: each click reaches FollowLink through
    // anchorClicked, which chooses between the book, the desktop and a notice.
    m_browser->setOpenLinks(false);
    // Relative references inside a page, such as images, are looked up in the book folder.
    m_browser->setSearchPaths({PathText(m_book)});

    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(m_contents);
    split->addWidget(m_browser);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({270, 550});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    FillContents();

    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_start, &QToolButton::clicked, this, [this] { ShowPage(QString::fromLatin1(kHelpStartPage)); });
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &CHelpWindow::FollowLink);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &CHelpWindow::OnSourceChanged);
    // Both activation and a single click open the page; the item's UserRole data holds the file
    // name that FillContents stored.
    connect(m_contents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (item) ShowPage(item->data(0, Qt::UserRole).toString());
    });
    connect(m_contents, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item) ShowPage(item->data(0, Qt::UserRole).toString());
    });
}

CHelpWindow::~CHelpWindow() = default;

// Reads the file as UTF-8 and trims the title. A title of only spaces counts as none, so an
// unreadable page, or one without a title, is listed as its file name, e.g. "files.html".
QString CHelpWindow::PageTitle(const QString& fileName) const
{
    QFile file(PathText(m_book / fileName.toStdString()));
    if (file.open(QIODevice::ReadOnly)) {
        // The head of a page is small; the title is looked for in its first 4 KiB only.
        const QString head = QString::fromUtf8(file.read(4096));
        // Static, so the pattern is compiled once for all pages of the list.
        static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = title.match(head);
        if (m.hasMatch() && !m.captured(1).trimmed().isEmpty()) return m.captured(1).trimmed();
    }
    return fileName;
}

// Adds one top-level item per page, in the order HelpBookPages gives. The tooltip repeats the
// title for names the narrow column cuts off, and the page whose contextId is 0 is shown in bold.
void CHelpWindow::FillContents()
{
    for (const HelpTopicPage& page : HelpBookPages()) {
        const QString name = QString::fromLatin1(page.fileName);
        auto* item = new QTreeWidgetItem(m_contents, {PageTitle(name)});
        item->setToolTip(0, item->text(0));
        item->setData(0, Qt::UserRole, name);
        if (page.contextId == 0) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
        }
    }
}

void CHelpWindow::ShowTopic(int contextId)
{
    ShowPage(QString::fromStdString(HelpPageForTopic(contextId)));
}

void CHelpWindow::ShowPage(const QString& page)
{
    Navigate(QUrl::fromLocalFile(PathText(m_book) + QLatin1Char('/')).resolved(QUrl(page)));
}

void CHelpWindow::FollowLink(const QUrl& link)
{
    const QString scheme = link.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        QDesktopServices::openUrl(link);
        return;
    }
    // A relative link resolves against the page shown; while a notice is shown, m_current is
    // invalid and the book folder is used instead.
    const QUrl base = m_current.isValid() ? m_current : QUrl::fromLocalFile(PathText(m_book) + QLatin1Char('/'));
    Navigate(base.resolved(link));
}

void CHelpWindow::Navigate(const QUrl& target)
{
    // Only files of the book itself are shown; the browser would warn about anything it cannot load.
    const QFileInfo file(target.toLocalFile());
    const QFileInfo book(PathText(m_book));
    // Comparing canonical paths admits only files directly in the book folder, so paths through
    // ".." or symbolic links that lead elsewhere, and subfolders, are refused. toLocalFile drops
    // the anchor, so "page.html#part" is checked as page.html.
    const bool inBook = target.isLocalFile() && file.isFile() && file.canonicalPath() == book.canonicalFilePath() &&
                        file.suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
    if (!inBook) {
        // The notice names the file, or the whole URL when it has no file part, escaped for HTML.
        // A translated text needs its %1.
        const QString name = target.fileName().isEmpty() ? target.toString() : target.fileName();
        m_browser->setHtml(
            QStringLiteral("<p>%1</p>")
                .arg(Text("help.missing", "The help page %1 could not be found.").arg(name.toHtmlEscaped())));
        // Called directly to clear m_current, reset the title and drop the list selection, since
        // no page of the book is shown.
        OnSourceChanged(QUrl());
        return;
    }
    // The browser keeps its history and emits sourceChanged, which brings OnSourceChanged and the
    // Back and Forward states up to date.
    m_browser->setSource(target, QTextDocument::HtmlResource);
}

QString CHelpWindow::CurrentPage() const
{
    return m_current.isValid() ? m_current.fileName() : QString();
}

void CHelpWindow::OnSourceChanged(const QUrl& source)
{
    // m_current is stored first, because CurrentPage and FollowLink read it.
    m_current = source;
    const QString page = CurrentPage();
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? Text("help.title", "Salvix Help")
                                   : QStringLiteral("%1 - %2").arg(title, Text("help.title", "Salvix Help")));
    // With the list's signals blocked, selecting the item here sends nothing back to the window. A
    // page missing from the list leaves no item selected.
    const QSignalBlocker block(m_contents);
    m_contents->clearSelection();
    for (int i = 0; i < m_contents->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_contents->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() == page) {
            m_contents->setCurrentItem(item);
            break;
        }
    }
}

// Installed on the browser and the contents list. A plain Escape closes the window and is eaten,
// so the list's type-ahead never sees it; Escape with a modifier passes on.
bool CHelpWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// Covers Escape when the focus is on a child without the filter, such as a button, and the key
// reaches the window.
void CHelpWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
