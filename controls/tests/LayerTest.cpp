// The layer under the controls: string tables, resources and language bundles, window messages,
// message boxes, dialog units and the tick clock.
#include "controls/CResourceLibrary.h"
#include "controls/CStringTable.h"
#include "controls/ControlFont.h"
#include "controls/DialogUnits.h"
#include "controls/MessageBox.h"
#include "controls/TickClock.h"
#include "controls/WindowMessages.h"
#include "controls/tests/ControlsTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QSet>
#include <gtest/gtest.h>

#include <thread>

namespace {

// English must stay first: the bundle test records English's keys and bitmaps on that pass and
// compares each later language with them.
const QStringList kLanguages{QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")};

// For example "Deutsch" gives SALVIX_BUILD_DATA_DIR followed by "/Deutsch.rcc".
QString BundlePath(const QString& language)
{
    return QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + QStringLiteral(".rcc");
}

// Unloads any bundle when a test ends.
struct BundleGuard {
    // Restores the program's own resources even when a test fails partway through.
    ~BundleGuard() { CResourceLibrary::Instance().UnloadLanguageBundle(); }
};

} // namespace

TEST(StringTable, ParsesKeysTextsAndEscapes)
{
    CStringTable t;
    QString error;
    // The input mixes a comment line, an empty line, a CRLF ending, the escapes \t, \n and \\, and
    // key 7 with empty text.
    ASSERT_TRUE(t.Parse("# comment\n\n346\tSalvix\r\ndialog.446.1139\tDon't show\\tthis\\nagain \\\\ ok\n"
                        "7\t\n",
                        &error))
        << error.toStdString();
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.Find("346"), "Salvix");
    EXPECT_EQ(t.Find("dialog.446.1139"), "Don't show\tthis\nagain \\ ok");
    EXPECT_TRUE(t.Contains("7"));
    // An empty text is found but empty, while an unknown key gives a null string. Callers can tell
    // the two apart.
    EXPECT_TRUE(t.Find("7").isEmpty());
    EXPECT_TRUE(t.Find("8").isNull());

    CStringTable back;
    // Text written by Serialise must parse back to the same entries, escapes included.
    ASSERT_TRUE(back.Parse(t.Serialise()));
    EXPECT_EQ(back.Find("dialog.446.1139"), t.Find("dialog.446.1139"));
    EXPECT_TRUE(t.Serialise().startsWith("7\t\n346\tSalvix\n")); // numeric keys first, in order
}

TEST(StringTable, RejectsBadLinesWithTheirNumber)
{
    const struct {
        const char* name;
        const char* text;
        const char* where;
    } cases[] = {
        {"no tab", "1\tok\n2 missing tab\n", "line 2"}, {"zero id", "0\tx\n", "line 1"},
        {"id too big", "65536\tx\n", "line 1"},         {"leading zero", "012\tx\n", "line 1"},
        {"upper-case name", "Skin.ok\tx\n", "line 1"},  {"bad escape", "1\ta\\qb\n", "line 1"},
        {"trailing backslash", "1\tab\\\n", "line 1"},  {"repeated key", "1\ta\n#\n1\tb\n", "line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStringTable t;
        QString error;
        EXPECT_FALSE(t.Parse(c.text, &error));
        EXPECT_TRUE(error.startsWith(c.where)) << error.toStdString();
        // A failed parse leaves the table empty rather than partly filled.
        EXPECT_EQ(t.Count(), 0);
    }
}

TEST(LanguageBundles, HoldTheSameKeysAndBitmaps)
{
    BundleGuard guard;
    auto& lib = CResourceLibrary::Instance();
    QSet<QString> englishKeys;
    QList<unsigned> englishBitmaps;
    // Each language must load without error. SCOPED_TRACE names the language in any failure.
    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        QString error;
        ASSERT_TRUE(lib.LoadLanguageBundle(BundlePath(language), &error)) << error.toStdString();
        const QStringList keys = lib.BundleKeys();
        const QSet<QString> set(keys.begin(), keys.end());
        const QList<unsigned> bitmaps = lib.BundleBitmapIds();
        if (language == u"English") {
            englishKeys = set;
            englishBitmaps = bitmaps;
            // These bitmap ids must be present in the English bundle.
            for (unsigned id : {434u, 435u, 436u, 437u, 150u, 143u, 492u}) EXPECT_TRUE(bitmaps.contains(id)) << id;
            continue;
        }
        // Both set differences are reported, so every key missing from a language, and every key
        // only it has, shows up as its own failure.
        for (const QString& k : englishKeys - set)
            ADD_FAILURE() << "missing in " << language.toStdString() << ": " << k.toStdString();
        for (const QString& k : set - englishKeys)
            ADD_FAILURE() << "only in " << language.toStdString() << ": " << k.toStdString();
        // QList equality: the same bitmap ids in the same order.
        EXPECT_EQ(bitmaps, englishBitmaps);
        // Each key of each non-English bundle must resolve to non-empty text.
        for (const QString& k : keys) EXPECT_FALSE(lib.LoadText(k).isEmpty()) << k.toStdString();
    }
}

TEST(LanguageBundles, BundleFirstThenProgram)
{
    BundleGuard guard;
    auto& lib = CResourceLibrary::Instance();
    // Unloaded first, so the lookups below reach the program's built-in resources.
    lib.UnloadLanguageBundle();
    // Without a bundle the program's own (English) resources answer.
    EXPECT_EQ(lib.LoadText("dialog.105.2"), "Cancel");
    EXPECT_EQ(lib.LoadString(346), "Salvix");
    EXPECT_FALSE(lib.LoadBitmap(437).isNull());
    // An id known neither to a bundle nor to the program gives a null string and a null image.
    EXPECT_TRUE(lib.LoadString(64999).isNull());
    EXPECT_TRUE(lib.LoadBitmap(64999).isNull());

    ASSERT_TRUE(lib.LoadLanguageBundle(BundlePath("Deutsch")));
    EXPECT_EQ(lib.LoadText("dialog.105.2"), "Abbrechen");
    // Loading a second bundle replaces the first without an unload in between.
    ASSERT_TRUE(lib.LoadLanguageBundle(BundlePath("Japanese")));
    EXPECT_EQ(lib.LoadText("dialog.105.2"), QString::fromUtf8("キャンセル"));
    EXPECT_EQ(lib.LanguageBundlePath(), BundlePath("Japanese"));

    // Bitmaps set in memory come before the bundle's.
    lib.SetOverrideBitmap(437, SolidImage(3, 2, qRgb(1, 2, 3)));
    EXPECT_EQ(lib.LoadBitmap(437).size(), QSize(3, 2));
    lib.ClearOverrideBitmaps();
    EXPECT_EQ(lib.LoadBitmap(437).size(), QSize(89, 31));
}

TEST(LanguageBundles, BadBundlesAreRefusedAndTheCurrentOneStays)
{
    BundleGuard guard;
    auto& lib = CResourceLibrary::Instance();
    ASSERT_TRUE(lib.LoadLanguageBundle(BundlePath("Deutsch")));

    testsupport::TempDir dir;
    const QString damaged = QString::fromStdString((dir / "Damaged.rcc").string());
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Forty bytes that do not form a valid bundle.
        f.write("qres\0\0\0\3 this is not a resource bundle", 40);
    }
    // A bare relative name, a language with no bundle and a damaged file. Each is refused with an
    // error, and the Deutsch bundle stays loaded and in use.
    const QString cases[] = {QStringLiteral("Deutsch.rcc"), BundlePath("Klingon"), damaged};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_FALSE(lib.LoadLanguageBundle(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(lib.LanguageBundlePath(), BundlePath("Deutsch"));
        EXPECT_EQ(lib.LoadText("dialog.105.2"), "Abbrechen");
    }
}

TEST(WindowMessages, SendReturnsTheResultAndPostIsQueued)
{
    MessageRecorder window;
    window.answer = 42;
    // SendMessageTo runs the handler at once and returns its answer; the message is recorded
    // before the call returns.
    EXPECT_EQ(SendMessageTo(&window, UM_CHECK_CLICKED, 1, 2), 42);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].msg, 2724u);
    EXPECT_EQ(window.messages[0].wParam, 1u);
    EXPECT_EQ(window.messages[0].lParam, 2);

    // A post succeeds but is only queued. Nothing is recorded until the posted events are
    // delivered.
    EXPECT_TRUE(PostMessageTo(&window, WM_USER + 201, 7, -1));
    EXPECT_EQ(window.messages.size(), 1u);
    QCoreApplication::sendPostedEvents(&window);
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages[1].msg, WM_USER + 201);
    EXPECT_EQ(window.messages[1].lParam, -1);

    EXPECT_FALSE(PostMessageTo(&window, 15 /* not a private message */));
    // A null target is refused too.
    EXPECT_FALSE(PostMessageTo(nullptr, WM_USER));
}

TEST(WindowMessages, WorkersPostAndSendThroughAPortThatClosesWithItsWindow)
{
    auto window = std::make_unique<MessageRecorder>();
    window->answer = 5;
    // The port is made for the window on the main thread. The worker only ever touches the port,
    // never the window.
    auto port = CMessagePort::Create(window.get());

    std::atomic<LRESULT> sent{-1};
    std::thread worker([&] {
        // A hundred posts and then one send. The main thread pumps events until the send has its
        // answer and all 101 messages have arrived.
        for (int i = 0; i < 100; ++i) port->Post(WM_USER + 300, WPARAM(i));
        sent = port->Send(WM_USER + 301, 9); // waits until the window's thread has handled it
    });
    while (sent == -1 || window->messages.size() < 101) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(sent, 5);
    ASSERT_EQ(window->messages.size(), 101u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(window->messages[size_t(i)].wParam, WPARAM(i)); // in order
    EXPECT_EQ(window->messages[100].msg, WM_USER + 301);

    // Destroying the window closes its port. After that, Post reports false and Send returns 0 at
    // once from any thread.
    window.reset();
    EXPECT_FALSE(port->IsOpen());
    std::thread late([&] {
        EXPECT_FALSE(port->Post(WM_USER + 300));
        EXPECT_EQ(port->Send(WM_USER + 301), 0);
    });
    late.join();
}

TEST(WindowMessages, ASendPendingWhenTheWindowGoesAwayReturnsZero)
{
    auto window = std::make_unique<MessageRecorder>();
    window->answer = 5;
    auto port = CMessagePort::Create(window.get());
    std::atomic<bool> started{false};
    std::atomic<LRESULT> sent{-1};
    std::thread worker([&] {
        started = true;
        sent = port->Send(WM_USER + 301);
    });
    while (!started) std::this_thread::yield();
    // Let the message get queued, then destroy the window without handling it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The window dies with the send still queued. Send must then give 0, and the join shows the
    // worker was not left waiting.
    window.reset();
    worker.join();
    EXPECT_EQ(sent, 0);
}

TEST(MessageBoxes, CaptionIsTheProductNameAndTheResponderAnswers)
{
    std::vector<MessageBoxRequest> seen;
    {
        // The low four bits of the type select the button set: a MB_YESNO box is answered IDNO,
        // anything else IDOK.
        CScopedMessageBoxResponder responder([&](const MessageBoxRequest& r) {
            seen.push_back(r);
            return (r.type & 0xF) == MB_YESNO ? IDNO : IDOK;
        });
        EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("Exit now?"), MB_YESNO | MB_ICONQUESTION), IDNO);
        // The overload taking a number loads its text from the string table; 349 gives "Salvix",
        // as the check on seen[1].text shows.
        EXPECT_EQ(ShowMessageBox(nullptr, 349u), IDOK);
        EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("x"), QString(), MB_OK), IDOK);
        {
            // The inner responder answers while it is in scope. When it ends, the outer one takes
            // over again.
            CScopedMessageBoxResponder inner([](const MessageBoxRequest&) { return IDCANCEL; });
            EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("y")), IDCANCEL);
        }
        EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("z")), IDOK); // the outer responder is back
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].caption, "Salvix");
    EXPECT_EQ(seen[0].text, "Exit now?");
    EXPECT_EQ(seen[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(seen[1].text, "Salvix");
    EXPECT_EQ(seen[2].caption, "Salvix"); // a box given no caption is not titled after the program file
}

TEST(DialogUnits, MapsTemplateRectanglesByTheirEdges)
{
    const CDialogUnits du;
    // The expected values imply factors of 1.5 across (210 to 315) and 1.625 down (88 to 143).
    EXPECT_EQ(du.MapDialogSize(210, 88), QSize(315, 143));
    // The edges are mapped, not the sizes. Left 136 × 1.5 = 204 and right 195 × 1.5 = 292.5, which
    // rounds to 293, so the width is 89. Top 66 × 1.625 = 107.25 rounds to 107 and bottom 85 ×
    // 1.625 = 138.125 rounds to 138, so the height is 31.
    EXPECT_EQ(du.MapDialogRect(136, 66, 59, 19), QRect(204, 107, 89, 31));
    // Edges are rounded, not sizes: two 1-unit controls side by side never overlap or leave a gap.
    EXPECT_EQ(du.MapDialogRect(1, 1, 1, 1).right() + 1, du.MapDialogRect(2, 1, 1, 1).left());
    // 3 × 6 / 4 = 4.5 rounds away from zero to 5, and -4.5 rounds to -5.
    EXPECT_EQ(MulDiv(3, 6, 4), 5); // 4.5 rounds away from zero
    EXPECT_EQ(MulDiv(-3, 6, 4), -5);
    // Division by zero yields 0.
    EXPECT_EQ(MulDiv(1, 2, 0), 0);
}

TEST(TickClock, CanBeReplacedAndRestored)
{
    // The clock starts 16 ticks before the 32-bit wrap.
    CManualTickClock manual(0xFFFFFFF0u);
    SetTickClock(&manual);
    EXPECT_EQ(GetTickClock().GetTickCount(), 0xFFFFFFF0u);
    manual.Advance(0x20);
    // 0xFFFFFFF0 + 0x20 = 0x100000010, cut to 32 bits: 0x10.
    EXPECT_EQ(GetTickClock().GetTickCount(), 0x10u); // wraps as a 32-bit tick count does
    SetTickClock(nullptr);
    const uint32_t a = GetTickClock().GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // After SetTickClock(nullptr) the real clock answers. The difference is taken in uint32_t, so
    // it stays correct across a wrap.
    EXPECT_GE(uint32_t(GetTickClock().GetTickCount() - a), 4u);
}

TEST(Fonts, InterfaceFacesMapToInstalledFontsOfTheSameMetrics)
{
    const QFont control = CreateControlFont();
    // The control font resolves to the installed substitute face, at a size whose line height is
    // 12 to 14 pixels.
    EXPECT_EQ(QFontInfo(control).family(), "Liberation Sans");
    EXPECT_LE(QFontMetrics(control).height(), 14);
    EXPECT_GE(QFontMetrics(control).height(), 12); // the largest size whose cell fits
    // MakeCellHeightFont maps the named face to an installed substitute for a 14-pixel cell.
    EXPECT_EQ(QFontInfo(MakeCellHeightFont(QStringLiteral("Meiryo UI"), 14, 400)).family(), "Noto Sans CJK JP");
    EXPECT_EQ(CreateDialogFont().pixelSize(), 11);
}
