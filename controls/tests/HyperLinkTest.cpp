// The hyperlink: text and target, colours while hovering, opening through a scripted desktop (the
// browser as a second try, the target always one argument of its own), error texts and select-files mode.
#include "controls/CHyperLink.h"
#include "controls/CResourceLibrary.h"
#include "controls/MessageBox.h"
#include "controls/SysColors.h"
#include "controls/tests/ControlsTestSupport.h"

#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A desktop that records what it is asked and answers as told.
struct ScriptedDesktop {
    // What openUrl reports back; set false, the link treats the desktop as having failed and tries
    // the browser command instead.
    bool openAnswer = true;
    bool startAnswer = true;
    QString browser;
    std::vector<QUrl> opened;
    std::vector<QStringList> started; // program first, then the arguments
    // False by default, so in select-files mode no file manager takes the request and each folder
    // is opened through openUrl instead.
    bool showAnswer = false;
    std::vector<QStringList> shown;
    // The table of callbacks handed to CHyperLink. Each lambda captures this, so a ScriptedDesktop
    // must stay where it was built for as long as it is installed.
    LinkDesktop desk;
    ScriptedDesktop()
    {
        desk.openUrl = [this](const QUrl& u) {
            opened.push_back(u);
            return openAnswer;
        };
        desk.startDetached = [this](const QString& program, const QStringList& args) {
            started.push_back(QStringList{program} + args);
            return startAnswer;
        };
        desk.browserCommand = [this] { return browser; };
        desk.showItems = [this](const QStringList& urls) {
            shown.push_back(urls);
            return showAnswer;
        };
        // Installed for every CHyperLink at once. The destructor puts nullptr back, so no later
        // test reaches a destroyed desktop.
        CHyperLink::SetDesktop(&desk);
    }
    ~ScriptedDesktop() { CHyperLink::SetDesktop(nullptr); }
};

// Collects each message box request while it lives and answers IDOK, so no real box blocks a test.
// The test reads shown to check the text, the type and the caption.
struct Boxes {
    std::vector<MessageBoxRequest> shown;
    CScopedMessageBoxResponder responder{[this](const MessageBoxRequest& r) {
        shown.push_back(r);
        return IDOK;
    }};
};

// Press and release at (2,2), sent with sendEvent. The link handles the click before Click
// returns, so no event loop and no shown window are needed.
void Click(CHyperLink& link)
{
    const QPoint pt(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, pt, link.mapToGlobal(pt), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, pt, link.mapToGlobal(pt), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&link, &press);
    QApplication::sendEvent(&link, &release);
}

} // namespace

TEST(HyperLinkText, TextAndTargetCompleteEachOther)
{
    QWidget parent;
    CHyperLink a;
    // The URL is set before Create and the text is left empty: Create fills the text from the URL,
    // and the tooltip shows the URL.
    a.SetURL(QStringLiteral("https://example.org/help"));
    a.Create(QString(), WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 40}, &parent, 1);
    EXPECT_EQ(a.text(), QStringLiteral("https://example.org/help"));
    EXPECT_EQ(a.toolTip(), a.GetURL());
    EXPECT_EQ(a.cursor().shape(), Qt::PointingHandCursor);

    // The reverse case: text is given and no URL, so the URL is taken from the text.
    CHyperLink b;
    b.Create(QStringLiteral("https://example.org/"), WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 40}, &parent, 2);
    EXPECT_EQ(b.GetURL(), QStringLiteral("https://example.org/"));

    // Auto-size: shrinks to the text; SS_RIGHT keeps the right edge, SS_CENTER the middle.
    EXPECT_GE(b.height(), QFontMetrics(b.font()).height());
    // Auto-size leaves the height within 3 pixels of the font's line height.
    EXPECT_LE(b.height(), QFontMetrics(b.font()).height() + 3);
    const QRect w(100, 50, 200, 40);
    // With no alignment flag the size is placed at the top-left of the rectangle: (100,50).
    EXPECT_EQ(CHyperLink::PositionRect(w, QSize(60, 16), 0), QRect(100, 50, 60, 16));
    // Right-aligned: x = 100 + 200 - 60 = 240, so the right edge stays at 300.
    EXPECT_EQ(CHyperLink::PositionRect(w, QSize(60, 16), SS_RIGHT), QRect(240, 50, 60, 16));
    // Centred both ways: x = 100 + (200-60)/2 = 170 and y = 50 + (40-16)/2 = 62.
    EXPECT_EQ(CHyperLink::PositionRect(w, QSize(60, 16), SS_CENTER | SS_CENTERIMAGE), QRect(170, 62, 60, 16));
}

TEST(HyperLinkLook, HoverShowsTheHoverColourAndUnderline)
{
    QWidget parent;
    CHyperLink link;
    link.Create(QStringLiteral("Home Page"), WS_CHILD | WS_VISIBLE, RECT{10, 10, 200, 30}, &parent, 1);
    parent.show();
    EXPECT_EQ(link.CurrentColour(), CHyperLink::kLinkColour);
    EXPECT_FALSE(link.CurrentUnderlined());
    // The local, window and screen positions are all (2,2), inside the link.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.IsOver());
    EXPECT_EQ(link.CurrentColour(), CHyperLink::kHoverColour);
    EXPECT_TRUE(link.CurrentUnderlined());
    EXPECT_TRUE(link.font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.IsOver());
    EXPECT_FALSE(link.font().underline());

    // The hover timer notices a mouse that left without a message.
    QApplication::sendEvent(&link, &enter);
    // The cursor is moved far outside the 200x30 link and no Leave event is sent. The loop waits
    // up to 6000 × 10 ms for the timer to clear IsOver.
    QCursor::setPos(link.mapToGlobal(QPoint(500, 500)));
    for (int i = 0; i < 6000 && link.IsOver(); ++i) QTest::qWait(10);
    EXPECT_FALSE(link.IsOver());

    // A visited link takes the visited colour once the hover has ended. SetUnderline(1) forces the
    // underline even without hovering.
    link.SetVisited(true);
    EXPECT_EQ(link.CurrentColour(), CHyperLink::kVisitedColour);
    link.SetUnderline(1);
    EXPECT_TRUE(link.CurrentUnderlined());
    const QImage img = link.grab().toImage();
    bool visitedInk = false;
    // Looks for any pixel in the visited colour. The alpha is forced opaque by the OR, so only RGB
    // is compared.
    for (int y = 0; y < img.height() && !visitedInk; ++y)
        for (int x = 0; x < img.width() && !visitedInk; ++x)
            visitedInk = (img.pixel(x, y) | 0xFF000000u) == ToQColor(CHyperLink::kVisitedColour).rgb();
    EXPECT_TRUE(visitedInk);
    // The top-right corner has no text in it, so it must show the button-face background the link
    // paints.
    EXPECT_EQ(img.pixel(img.width() - 1, 0) | 0xFF000000u, ToQColor(GetSysColor(COLOR_BTNFACE)).rgb());
}

TEST(HyperLinkOpen, TheDesktopOpensTheTargetAndTheBrowserIsTheSecondTry)
{
    QWidget parent;
    ScriptedDesktop desk;
    Boxes boxes;
    // A target full of spaces and shell metacharacters. It must reach the opener and the browser
    // untouched, as a single value.
    const QString url = QStringLiteral("https://example.org/a b;$(rm -rf ~)&x=`id`");
    CHyperLink link;
    link.SetURL(url);
    link.Create(QStringLiteral("Support"), WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, &parent, 1);
    // Saved so the test can check that following a link leaves the current folder unchanged.
    const QString cwd = QDir::currentPath();

    Click(link);
    ASSERT_EQ(desk.opened.size(), 1u);
    EXPECT_EQ(desk.opened[0], QUrl(url));
    EXPECT_TRUE(link.GetVisited());
    EXPECT_TRUE(boxes.shown.empty());

    // The opener fails: the browser's command line is cut before its placeholder and the target follows
    // as one argument, whatever it holds.
    CHyperLink second;
    second.SetURL(url);
    second.Create(QStringLiteral("Support"), WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, &parent, 2);
    desk.openAnswer = false;
    // Trace: the command is split at spaces into "/usr/bin/my-browser", "--new-window", "%s" and
    // "--ignored". Everything from the placeholder on is dropped, and the URL is appended as its
    // own argument.
    desk.browser = QStringLiteral("/usr/bin/my-browser --new-window %s --ignored");
    Click(second);
    ASSERT_EQ(desk.started.size(), 1u);
    EXPECT_EQ(desk.started[0], (QStringList{"/usr/bin/my-browser", "--new-window", url}));
    EXPECT_TRUE(second.GetVisited());
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(HyperLinkOpen, FailuresBeepAndNameTheReason)
{
    QWidget parent;
    ScriptedDesktop desk;
    Boxes boxes;
    desk.openAnswer = false;
    CHyperLink link;
    link.SetURL(QStringLiteral("https://example.org/"));
    link.Create(QStringLiteral("Support"), WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, &parent, 1);
    Click(link); // no browser known
    // A link that could not be opened is not marked visited.
    EXPECT_FALSE(link.GetVisited());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename "
                             "extension."));
    EXPECT_EQ(boxes.shown[0].type, MB_ICONEXCLAMATION);
    // The error box is titled with the product name and carries the exclamation icon.
    EXPECT_EQ(boxes.shown[0].caption, ProductName());

    // A file that is not there is reported as such, without asking the desktop.
    testsupport::TempDir dir;
    desk.opened.clear();
    // Return codes: 2 when the file is missing from a folder that exists, 3 when the folder itself
    // is missing. In both cases openUrl is never called.
    EXPECT_EQ(link.GotoURL(QString::fromStdString((dir / "missing.html").string())), 2);
    EXPECT_EQ(link.GotoURL(QString::fromStdString((dir / "no/such/file").string())), 3);
    EXPECT_TRUE(desk.opened.empty());
    // A file that is there is opened as a file URL.
    desk.openAnswer = true;
    // Creates an empty file, so the path exists and is handed to the desktop as a file URL.
    QFile(QString::fromStdString((dir / "page.html").string())).open(QIODevice::WriteOnly);
    EXPECT_EQ(link.GotoURL(QString::fromStdString((dir / "page.html").string())), CHyperLink::kShellSuccess);
    EXPECT_EQ(desk.opened.back(), QUrl::fromLocalFile(QString::fromStdString((dir / "page.html").string())));

    // ErrorText maps known codes to fixed texts. An unknown code such as 4 gets a generic text
    // naming the number.
    EXPECT_EQ(CHyperLink::ErrorText(26), QStringLiteral("A sharing violation occurred."));
    EXPECT_EQ(CHyperLink::ErrorText(3), QStringLiteral("The specific path is not found."));
    EXPECT_EQ(CHyperLink::ErrorText(4), QStringLiteral("Unknown Error (4) occurred."));
}

TEST(HyperLinkSelectFiles, AMissingFolderIsReportedAndTheCurrentFolderStays)
{
    QWidget parent;
    ScriptedDesktop desk;
    Boxes boxes;
    testsupport::TempDir dir;
    const QString cwd = QDir::currentPath();

    // true selects select-files mode. The URL is a folder that does not exist.
    CHyperLink missing(true);
    missing.SetURL(QString::fromStdString((dir / "gone").string()));
    missing.Create(QStringLiteral("Open folder"), WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, &parent, 1);
    Click(missing);
    ASSERT_EQ(boxes.shown.size(), 1u);
    // A missing folder gives a single plain MB_OK box, not the hyperlink error text.
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Path Invalid!"));
    EXPECT_EQ(boxes.shown[0].type, MB_OK);
    EXPECT_EQ(QDir::currentPath(), cwd);

    CHyperLink folder(true);
    const QString saved = QString::fromStdString(dir.path().string());
    folder.SetURL(saved);
    folder.Create(QStringLiteral("Open folder"), WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, &parent, 2);
    Click(folder); // no files: nothing opens
    EXPECT_TRUE(desk.opened.empty());
    // Files() hands back the list itself. Three files lie in two folders: two in saved and one in
    // saved/sub.
    folder.Files() << saved + QStringLiteral("/a.jpg") << saved + QStringLiteral("/b.jpg")
                   << saved + QStringLiteral("/sub/c.jpg");
    Click(folder);
    // One file-manager window per folder, with its files selected.
    ASSERT_EQ(desk.shown.size(), 2u);
    // Files are grouped by folder in first-seen order, and each is passed as a fully encoded file
    // URL.
    EXPECT_EQ(desk.shown[0], (QStringList{QUrl::fromLocalFile(saved + "/a.jpg").toString(QUrl::FullyEncoded),
                                          QUrl::fromLocalFile(saved + "/b.jpg").toString(QUrl::FullyEncoded)}));
    EXPECT_EQ(desk.shown[1], QStringList{QUrl::fromLocalFile(saved + "/sub/c.jpg").toString(QUrl::FullyEncoded)});
    // Without a file manager that takes the request, each folder is opened.
    ASSERT_EQ(desk.opened.size(), 2u);
    EXPECT_EQ(desk.opened[0], QUrl::fromLocalFile(saved));
    EXPECT_EQ(desk.opened[1], QUrl::fromLocalFile(saved + QStringLiteral("/sub")));
    // Once the file manager accepts, a click adds two more show requests (2 to 4). No folder is
    // opened and no box appears.
    desk.showAnswer = true;
    Click(folder);
    EXPECT_EQ(desk.shown.size(), 4u);
    EXPECT_EQ(desk.opened.size(), 2u);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(QDir::currentPath(), cwd);
}
