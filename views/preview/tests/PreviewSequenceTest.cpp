// The preview sequence from a found file to its viewer, over a RAW tree on an in-memory disk: refusals,
// the loading dialog and its Abort, a text file in the preview dialog, rich text (also named .doc), a .doc
// that is no document, office documents handed to a scripted opener, the temporary copy removed every time,
// the rich-text dialog's copy guard, and screenshots of every window in each language.
#include "views/preview/CFilePreViewDlg.h"
#include "views/preview/CPreviewLoadingDlg.h"
#include "views/preview/CRtfPreviewerDlg.h"
#include "views/preview/CTextFilePreViewEdit.h"
#include "views/preview/OfficePreview.h"
#include "views/preview/PreviewFoundFile.h"

#include "controls/CResourceLibrary.h"
#include "controls/MessageBox.h"
#include "core/CTempPathNameSignle.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CMyFileProperties.h"
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "filesystems/tree/FileSystemKind.h"
#include "filesystems/tree/FileTree.h"
#include "raw/tests/CompoundFileBuilder.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Turns the characters of s into raw bytes, for RawDisk::Add and for comparing with what the
// opener received.
std::vector<uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Files laid one after another on a 4 MiB disk, each a RAW node under one tree.
struct RawDisk {
    // 8192 sectors of 512 bytes make the 4 MiB disk; the root gets fresh properties and the RAW
    // kind, so every added file is a RAW node.
    RawDisk() : device(8192)
    {
        root = NewFileSystemNode();
        auto* rootProps = new CMyFileProperties();
        root->SetProperties(rootProps);
        root->SetClusterGeometry(0, 1);
        root->SetFileSystemKind(kFsKindRaw);
    }
    ~RawDisk() { DeleteFoundTree(root); }

    // Returns the node as added under root; the whole tree goes to DeleteFoundTree when the
    // RawDisk is destroyed, so the node must not be used after that.
    CFileNode* Add(const std::string& name, const std::vector<uint8_t>& bytes, uint16_t attributes = 0x20)
    {
        // The bytes go to the in-memory device first, so the preview copy reads exactly these from
        // the node's start sector.
        device.Write(nextSector * 512, bytes.data(), bytes.size());
        CRawFileInfo hit;
        hit.SetStartSector(nextSector);
        hit.SetSize(bytes.size());
        auto* p = CreateRAWFileProperties();
        p->SetFromRawHit(&hit);
        p->SetRawFileName(name.c_str());
        p->SetAttributes(attributes);
        // Each file starts past the previous one with a gap: the first at sector 8 (byte 4096); a
        // 33-byte file advances nextSector by 33/512 + 2 = 2, so the next starts at sector 10.
        nextSector += bytes.size() / 512 + 2;
        CFileNode* n = NewFileNode();
        n->SetProperties(p);
        return root->AddChild(n);
    }

    testsupport::MemoryDevice device;
    CFileSystemNode* root = nullptr;
    // The 3 MiB file of the abort test spans 6144 sectors from sector 8, ending at 6152, inside
    // the 8192.
    uint64_t nextSector = 8;
};

// Records every message box and answers it.
struct Messages {
    // The responder answers every box with IDOK, so no test blocks on a message; seen keeps each
    // request's text and type for the checks.
    Messages()
        : responder([this](const MessageBoxRequest& r) {
              seen.push_back(r);
              return IDOK;
          })
    {
    }
    std::vector<MessageBoxRequest> seen;
    // Declared after seen, so it is destroyed first and the lambda never records into a destroyed
    // vector.
    CScopedMessageBoxResponder responder;
};

// Loads the id in whatever language bundle is loaded, so expected texts match the language the
// code under test uses.
QString Str(unsigned id)
{
    return CResourceLibrary::Instance().LoadString(id);
}

// Runs action on the first modal window of type T that shows up (polled on the event loop).
template <class T>
void WhenModal(std::function<void(T*)> action)
{
    // The timer hangs off the application, so it keeps polling while the sequence runs its own
    // modal loop; WhenModal must be called before the call that opens the window.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        // A modal window of another type, or one not yet visible, is passed over and polled again
        // 10 ms later.
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            // Stopped and released before action runs, so action fires only once even if it spins
            // the event loop again.
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

// Checks every name the temporary-path singleton has handed out, not only the latest, so a copy
// left by any earlier step shows up.
bool TempFilesLeft()
{
    for (const std::string& name : GetTempPathNameSignle()->Names())
        if (fs::exists(name)) return true;
    return false;
}

// Rich text whose plain form is two lines, with the bold run joined in: Quarterly report, then
// Second line.
const char kRtf[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Quarterly {\\b report}\\par Second line\\par}\r\n";

QString ScreenshotFolder()
{
    // Screenshots go to a screenshots folder beside the build data directory, created here when
    // missing.
    const QString dir = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace

TEST(PreviewSequence, RefusalsBySizeFolderAndEncryption)
{
    // Each call builds standalone properties from a record and returns them in a unique_ptr, so
    // every case frees its own.
    auto props = [](uint64_t size, uint32_t attributes, int mask) {
        auto* p = new CMyFileProperties();
        MyFilePropertiesRecord r;
        r.size = size;
        r.attributes = attributes;
        r.validMask = mask;
        p->SetRecord(r);
        return std::unique_ptr<CMyFileProperties>(p);
    };
    struct Case {
        const char* name;
        uint64_t size;
        uint32_t attributes;
        int mask;
        unsigned refusal;
    } cases[] = {
        {"empty", 0, 0x20, 0x7, 268},
        {"exactly 100 MiB", 104857600, 0x20, 0x7, 0},
        {"one byte more", 104857601, 0x20, 0x7, 271},
        {"folder", 10, 0x10, 0x7, 269},
        {"encrypted", 10, 0x40, 0x7, 270},
        {"folder bit without valid attributes", 10, 0x10, 0x3, 0},
        {"too big without valid attributes", 104857601, 0x20, 0x3, 271},
    };
    // Exactly 104857600 passes and 104857601 is refused, as the limit is strict; with mask 0x3 the
    // folder bit is not looked at, yet the size limit still refuses.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewRefusal(props(c.size, c.attributes, c.mask).get()), c.refusal);
    }
    // A null pointer is refused with 268, the same id as an empty file.
    EXPECT_EQ(PreviewRefusal(nullptr), 268u);

    RawDisk disk;
    CFileNode* folder = disk.Add("Folder", Bytes("x"), 0x10);
    Messages box;
    // The count of handed-out temporary names is taken first; equality at the end shows neither
    // refusal made a temporary name.
    const size_t names = GetTempPathNameSignle()->Names().size();
    // A null node and a folder node both stop before any copy, each with one information box: 267,
    // then 269.
    EXPECT_EQ(PreviewFoundFile(nullptr, &disk.device, nullptr, {}), PreviewOutcome::Refused);
    EXPECT_EQ(PreviewFoundFile(nullptr, &disk.device, folder, {}), PreviewOutcome::Refused);
    ASSERT_EQ(box.seen.size(), 2u);
    EXPECT_EQ(box.seen[0].text, Str(267));
    EXPECT_EQ(box.seen[1].text, Str(269));
    EXPECT_EQ(box.seen[1].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(GetTempPathNameSignle()->Names().size(), names); // no temporary file was made
}

TEST(PreviewSequence, ATextFileIsCopiedShownAndRemoved)
{
    RawDisk disk;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the found notes\n";
    CFileNode* node = disk.Add("notes.txt", Bytes(text));
    QWidget page;
    int recovered = 0;
    QString shown, title;
    bool copyExisted = false;
    // Runs inside the preview dialog's modal loop: it captures the text, the title and whether the
    // copy exists while shown, then presses Recover, which closes the dialog.
    WhenModal<CFilePreViewDlg>([&](CFilePreViewDlg* dlg) {
        shown = dlg->TextView()->toPlainText();
        title = dlg->windowTitle();
        copyExisted = TempFilesLeft();
        QTest::mouseClick(dlg->RecoverButton(), Qt::LeftButton);
    });
    EXPECT_EQ(PreviewFoundFile(&page, &disk.device, node, [&] { ++recovered; }), PreviewOutcome::PreviewDialog);
    // Each line feed shows as a trailing space before the break in the view.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("line 0 of the found notes \nline 1 of")));
    EXPECT_EQ(title, QStringLiteral("notes.txt - File Preview"));
    EXPECT_TRUE(copyExisted);
    // The copy existed while the dialog was up and is gone once the call returns.
    EXPECT_FALSE(TempFilesLeft());
    // onRecover runs queued after the dialog has closed, so it is waited for rather than checked
    // at the return.
    QTRY_COMPARE_WITH_TIMEOUT(recovered, 1, 60000);
}

TEST(PreviewSequence, AbortingALongLoadLeavesNothingAndSaysNothing)
{
    RawDisk disk;
    // A file of 3 << 20 = 3145728 bytes, so the copy has to read from the device after the hook is
    // in place.
    CFileNode* node = disk.Add("slow.bin", std::vector<uint8_t>(3 << 20, 'z'));
    // The copy is held at its reads until Abort was pressed, however fast the machine (a minute in all only keeps
    // a fault from hanging the run).
    std::atomic<bool> aborted{false};
    const testsupport::HangGuard hang;
    // Every device read waits until aborted is set, bounded by hang, so the loading dialog is
    // still copying when the timer finds it.
    disk.device.SetReadHook(
        [&aborted, &hang](uint64_t, uint64_t) { testsupport::WaitUntil([&] { return aborted.load(); }, hang); });
    Messages box;
    bool sawLoading = false;
    WhenModal<CPreviewLoadingDlg>([&](CPreviewLoadingDlg* dlg) {
        sawLoading = true;
        // The guard sets aborted only when the lambda ends, by whatever path, so the checks below
        // see the dialog after Abort while its read is still held.
        const auto release = qScopeGuard([&aborted] { aborted.store(true); });
        EXPECT_EQ(dlg->windowTitle(), Str(411));
        EXPECT_EQ(dlg->Value(CPreviewLoadingDlg::kStatusId)->text(), Str(244));
        // After the click, the title changes to 402 and Abort is disabled while the held read is
        // still pending.
        QTest::mouseClick(dlg->AbortButton(), Qt::LeftButton);
        EXPECT_EQ(dlg->windowTitle(), Str(402));
        EXPECT_FALSE(dlg->AbortButton()->isEnabled());
    });
    // An aborted copy returns Cancelled with no message box and leaves no temporary file.
    EXPECT_EQ(PreviewFoundFile(nullptr, &disk.device, node, {}), PreviewOutcome::Cancelled);
    EXPECT_TRUE(sawLoading);
    EXPECT_TRUE(box.seen.empty());
    EXPECT_FALSE(TempFilesLeft());
}

TEST(PreviewSequence, RichTextComesBeforeTheNameAndADocThatIsNoDocumentIsSaidSo)
{
    RawDisk disk;
    // Named .doc but rich text by content: IsRtfFile is checked before the name, so this opens the
    // rich-text dialog, titled with the bare name.
    CFileNode* rtf = disk.Add("a.doc", Bytes(kRtf));
    // Named .doc but neither rich text nor an office document: message 273 with an exclamation
    // icon, then the preview dialog anyway.
    CFileNode* fake = disk.Add("report.doc", Bytes("Just some words, not a document.\n"));
    Messages box;
    QString rtfText;
    WhenModal<CRtfPreviewerDlg>([&](CRtfPreviewerDlg* dlg) {
        rtfText = dlg->Edit()->toPlainText();
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("a.doc"));
        dlg->close();
    });
    EXPECT_EQ(PreviewFoundFile(nullptr, &disk.device, rtf, {}), PreviewOutcome::RichText);
    EXPECT_EQ(rtfText, QStringLiteral("Quarterly report\nSecond line"));

    // Set before the call, as the dialog opens inside it; closing it makes the call return
    // PreviewDialog.
    WhenModal<CFilePreViewDlg>([](CFilePreViewDlg* dlg) { dlg->close(); });
    EXPECT_EQ(PreviewFoundFile(nullptr, &disk.device, fake, {}), PreviewOutcome::PreviewDialog);
    ASSERT_EQ(box.seen.size(), 1u);
    EXPECT_EQ(box.seen[0].text, Str(273));
    EXPECT_EQ(box.seen[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(TempFilesLeft());
}

TEST(PreviewSequence, OfficeDocumentsGoToTheScriptedOpener)
{
    testsupport::TempDir dir;
    // A shell script serves as opener: for each argument it appends the path to opened.txt and
    // copies the file's content to last.
    const fs::path script = dir / "opener.sh";
    const fs::path log = dir / "opened.txt";
    std::ofstream(script) << "#!/bin/sh\nfor f in \"$@\"; do printf '%s\\n' \"$f\" >> '" << log.string()
                          << "'; cat \"$f\" > '" << (dir / "last").string() << "'; done\n";
    // The script must be executable to be started; owner_all grants that to its owner alone.
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("SALVIX_OFFICE_OPENER", script.c_str(), 1);

    // A compound file with a Workbook stream, which IsOfficeDocument recognises by content.
    rawkit::CompoundFileBuilder builder;
    builder.Add(u"Workbook", 900);
    const std::vector<uint8_t> workbook = builder.Build();
    // new.docx is no compound file, so it reaches the opener only through its .docx name, with the
    // content check skipped.
    std::vector<uint8_t> docx = Bytes("PK\x03\x04 not really a zip, the name decides");
    RawDisk disk;
    CFileNode* xls = disk.Add("sheet.xls", workbook);
    CFileNode* x = disk.Add("new.docx", docx);
    Messages box;
    EXPECT_EQ(PreviewFoundFile(nullptr, &disk.device, xls, {}), PreviewOutcome::OfficeDocument);
    auto lastCopy = [&] {
        std::ifstream in(dir / "last", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    // The bytes are read back after the call returns, which works only because the opener has run
    // to completion before the temporary copy is removed.
    EXPECT_EQ(lastCopy(), workbook);
    EXPECT_EQ(PreviewFoundFile(nullptr, &disk.device, x, {}), PreviewOutcome::OfficeDocument);
    EXPECT_EQ(lastCopy(), docx);
    // The log holds one path per line in call order: sheet.xls first, then new.docx.
    std::ifstream opened(log);
    std::string first, second;
    std::getline(opened, first);
    std::getline(opened, second);
    // The opener sees the found file's name, in a private folder, read-only.
    EXPECT_EQ(fs::path(first).filename(), "sheet.xls");
    EXPECT_EQ(fs::path(second).filename(), "new.docx");
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read);
    EXPECT_TRUE(box.seen.empty());
    EXPECT_FALSE(TempFilesLeft());

    // A file that is no compound document is not handed over when the check is asked for.
    const QString plain = QString::fromStdString((dir / "plain.xls").string());
    std::ofstream(plain.toStdString()) << "plain";
    // The opener is still set to the script, so false here comes from the content check on a plain
    // file, not from a missing opener.
    EXPECT_FALSE(OpenWithOfficeViewer(plain, QStringLiteral("plain.xls"), false));
    ::unsetenv("SALVIX_OFFICE_OPENER");
}

// An opener that cannot be started, or that ends with an error (no application for the file, as xdg-open
// tells by its status), is told in the interface language with the file and the opener tried.
TEST(PreviewSequence, AnOfficeDocumentNoProgramCouldOpenIsToldWithTheOpenerTried)
{
    testsupport::TempDir dir;
    const fs::path failing = dir / "no-application.sh";
    // Exits with status 3, which the sequence treats as a failed opening, like an opener that
    // cannot be started.
    std::ofstream(failing) << "#!/bin/sh\nexit 3\n";
    fs::permissions(failing, fs::perms::owner_all);
    rawkit::CompoundFileBuilder builder;
    builder.Add(u"WordDocument", 900);
    RawDisk disk;
    CFileNode* doc = disk.Add("letter.doc", builder.Build());
    CFileNode* docx = disk.Add("new.docx", Bytes("PK\x03\x04 the name decides"));
    // A path with nothing at it, so starting the opener itself fails.
    const std::string missing = (dir / "no-such-viewer").string();
    const struct {
        std::string opener;
        const char* bundle;
        CFileNode* node;
        const char* says;
    } cases[] = {
        {missing, nullptr, doc, "No program could open letter.doc"},
        {failing.string(), nullptr, docx, "No program could open new.docx"},
        {failing.string(), "Deutsch", doc, "Kein Programm konnte letter.doc"},
    };
    // A .doc with a missing opener, a .docx by name with the failing script, and the .doc again
    // with the German bundle; each message must name the file and the opener path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        // The bundle stays loaded for any later case and is unloaded after the loop, before the
        // variable is cleared.
        if (c.bundle) {
            ASSERT_TRUE(CResourceLibrary::Instance().LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") +
                                                                        c.bundle + ".rcc"));
        }
        ::setenv("SALVIX_OFFICE_OPENER", c.opener.c_str(), 1);
        // A fresh Messages per case, so seen holds only that case's single exclamation box.
        Messages box;
        EXPECT_EQ(PreviewFoundFile(nullptr, &disk.device, c.node, {}), PreviewOutcome::OfficeNotOpened);
        ASSERT_EQ(box.seen.size(), 1u);
        EXPECT_TRUE(box.seen[0].text.contains(QString::fromUtf8(c.says))) << box.seen[0].text.toStdString();
        EXPECT_TRUE(box.seen[0].text.contains(QString::fromStdString(c.opener))) << box.seen[0].text.toStdString();
        EXPECT_EQ(box.seen[0].type, MB_OK | MB_ICONEXCLAMATION);
        // The copy is removed even when the opener failed.
        EXPECT_FALSE(TempFilesLeft());
    }
    CResourceLibrary::Instance().UnloadLanguageBundle();
    ::unsetenv("SALVIX_OFFICE_OPENER");
}

TEST(RtfPreview, FileTestsAndACopyGuard)
{
    testsupport::TempDir dir;
    auto write = [&](const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return QString::fromStdString(path);
    };
    // 512 bytes are tested from their own block; 513 from the last 512, which here start inside the text.
    std::string body = "{\\rtf1 " + std::string(504, 'a') + "}";
    // The opening header is 7 bytes, then 504 letters and the closing brace: 512 in all.
    ASSERT_EQ(body.size(), 512u);
    EXPECT_TRUE(IsRtfFile(write("512.rtf", body)));
    // One byte more: a trailing line feed still counts as rich text and a trailing x does not; 4
    // bytes of header and a path that cannot be opened count as not rich text.
    EXPECT_TRUE(IsRtfFile(write("513.rtf", body + "\n")));
    EXPECT_FALSE(IsRtfFile(write("513x.rtf", body + "x")));
    EXPECT_FALSE(IsRtfFile(write("four.rtf", "{\\rt")));
    EXPECT_FALSE(IsRtfFile(QStringLiteral("/nonexistent/a.rtf")));

    // Loaded and shown modeless, so keys and the mouse drive the dialog without a modal loop.
    CRtfPreviewerDlg dlg;
    ASSERT_TRUE(dlg.LoadFile(write("guard.rtf", kRtf), QStringLiteral("guard.rtf")));
    dlg.ShowModeless();
    QApplication::processEvents();
    // The clipboard is seeded so that any copy the guard let through would replace it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    CCopyLimitedRichEditCtrl* edit = dlg.Edit();
    // Select all, extend by one letter, copy, then a mouse drag: none of these may leave a
    // selection or reach the clipboard.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    const QPoint from = edit->cursorRect(edit->textCursor()).center();
    QTest::mousePress(edit->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(edit->viewport(), from + QPoint(80, 20));
    QTest::mouseRelease(edit->viewport(), Qt::LeftButton, {}, from + QPoint(80, 20));
    EXPECT_FALSE(edit->textCursor().hasSelection());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    // The arrows still move through the text.
    const int before = edit->textCursor().position();
    // Cursor movement is kept: one Right arrow advances the position by one.
    QTest::keyClick(edit, Qt::Key_Right);
    EXPECT_EQ(edit->textCursor().position(), before + 1);
    dlg.close();

    // A file that cannot be read is said so, not shown empty.
    Messages box;
    // ShowFile on a path that cannot be read returns false and shows message 268 instead of an
    // empty dialog.
    CRtfPreviewerDlg missing;
    EXPECT_FALSE(missing.ShowFile(QStringLiteral("/nonexistent/x.rtf"), QStringLiteral("x.rtf")));
    ASSERT_EQ(box.seen.size(), 1u);
    EXPECT_EQ(box.seen[0].text, Str(268));
}

// Rich text in a Windows code page of its own shows its own letters in the dialog.
TEST(RtfPreview, CyrillicAndJapaneseDocumentsShowTheirText)
{
    // Fixtures come from the source tree, and the whole plain text must match, lines joined by a
    // line feed.
    const std::string dir = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/";
    const struct {
        const char* file;
        const char* text;
    } cases[] = {{"rtf-cp1251-wordpad.rtf", "Привет, мир!\nЁлка и щука"},
                 {"rtf-cp932-wordpad.rtf", "日本語のテキスト\nソフト表示 ABC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CRtfPreviewerDlg dlg;
        ASSERT_TRUE(dlg.LoadFile(QString::fromStdString(dir + c.file), QString::fromLatin1(c.file)));
        dlg.ShowModeless();
        EXPECT_EQ(dlg.Edit()->toPlainText(), QString::fromUtf8(c.text));
        dlg.close();
    }
}

TEST(PreviewScreens, EveryWindowInEveryLanguage)
{
    // Files are written to a temporary folder: 200 lines of text, a solid 640x360 picture and the
    // rich text, each drawn per language and saved as a PNG named by view and language.
    testsupport::TempDir dir;
    const QString folder = ScreenshotFolder();
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + ": caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\tend\n";
    const QString textPath = QString::fromStdString((dir / "notes.txt").string());
    std::ofstream(textPath.toStdString(), std::ios::binary) << text;
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    const QString picturePath = QString::fromStdString((dir / "photo.png").string());
    ASSERT_TRUE(picture.save(picturePath));
    const QString rtfPath = QString::fromStdString((dir / "letter.rtf").string());
    std::ofstream(rtfPath.toStdString(), std::ios::binary) << kRtf;

    RawDisk disk;
    CFileNode* node = disk.Add("notes.txt", Bytes(text));
    auto& lib = CResourceLibrary::Instance();
    // Each bundle is loaded before the windows of its pass are built and stays until the next
    // load; the last is unloaded after the loop.
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        {
            // DoModal is never called, so no copy runs; the progress is set by hand and the texts
            // refreshed before the grab.
            CPreviewLoadingDlg loading(&disk.device, node, QString::fromStdString((dir / "never").string()), nullptr);
            loading.Progress().Begin(1, 1000);
            loading.Progress().AddBytesDone(420);
            loading.RefreshTexts();
            EXPECT_TRUE(loading.grab().save(folder + QStringLiteral("/preview-loading-%1.png").arg(language)));
        }
        for (int tab : {CFilePreViewDlg::kTabText, CFilePreViewDlg::kTabHex}) {
            CFilePreViewDlg dlg;
            dlg.SetFile(textPath, QStringLiteral("notes.txt"));
            dlg.ShowModeless();
            dlg.SelectTab(tab);
            QApplication::processEvents();
            EXPECT_TRUE(dlg.grab().save(
                folder + QStringLiteral("/preview-%1-%2.png").arg(tab == 0 ? "text" : "hex").arg(language)));
            dlg.close();
        }
        {
            CFilePreViewDlg dlg;
            dlg.SetFile(picturePath, QStringLiteral("photo.png"));
            dlg.ShowModeless();
            QApplication::processEvents();
            EXPECT_TRUE(dlg.grab().save(folder + QStringLiteral("/preview-image-%1.png").arg(language)));
            dlg.close();
            // A text file forced onto the Image tab gives the picture of that tab with no image.
            CFilePreViewDlg none;
            none.SetFile(textPath, QStringLiteral("notes.txt"));
            none.ShowModeless();
            none.SelectTab(CFilePreViewDlg::kTabImage);
            QApplication::processEvents();
            EXPECT_TRUE(none.grab().save(folder + QStringLiteral("/preview-noimage-%1.png").arg(language)));
            none.close();
        }
        {
            CRtfPreviewerDlg rtf;
            ASSERT_TRUE(rtf.LoadFile(rtfPath, QStringLiteral("letter.rtf")));
            rtf.ShowModeless();
            QApplication::processEvents();
            EXPECT_TRUE(rtf.grab().save(folder + QStringLiteral("/preview-rtf-%1.png").arg(language)));
            rtf.close();
        }
    }
    lib.UnloadLanguageBundle();
}

TEST(OfficeFiles, DocumentsMadeByAnOfficeSuiteAreRecognised)
{
    const QString office = QStringLiteral(SALVIX_SOURCE_DIR "/tests/fixtures/raw/office/");
    EXPECT_TRUE(IsOfficeDocument(office + "office.doc"));
    EXPECT_TRUE(IsOfficeDocument(office + "office.xls"));
    // A .docx is no compound file, so it is not recognised by content and reaches the opener only
    // through its name; office.doc is not taken for rich text.
    EXPECT_FALSE(IsOfficeDocument(office + "office.docx")); // a zip: decided by its name
    EXPECT_FALSE(IsCompoundFile(office + "office.docx"));
    EXPECT_FALSE(IsRtfFile(office + "office.doc"));
}
