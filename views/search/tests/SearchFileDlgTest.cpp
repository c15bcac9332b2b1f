// The search dialog through its real widgets offscreen: the column of panes, the criteria each pane
// adds, the refused name, the search of a small tree, and screenshots in each language.
#include "views/search/CSearchFileDlg.h"

#include "controls/CButtonPlus.h"
#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "controls/MessageBox.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/tests/TreeTestUtil.h"
#include "views/search/CFileTypeNameMap.h"
#include "views/search/CFoundFileList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// Each test builds its own tree: Root/Volume holds Docs and "big report.doc" of 5 MiB. Docs holds
// the folder "report folder", Report.doc of 4096 bytes and report.txt of 100.
struct SearchDlgFixture : ::testing::Test {
    static void SetUpTestSuite()
    {
        InstallFontSubstitutes();
        // The type map is one instance shared by the whole suite, and it is rebuilt only once
        // here. A test that changes it must build it again before ending.
        CFileTypeNameMap& map = CFileTypeNameMap::GetInstance();
        map.Clear();
        map.Build({{".doc", "Word document"}, {".txt", "Plain text"}}, "(All Files)", "File");
    }

    SearchDlgFixture()
    {
        root = CreateRootNode();
        root->SetProperties(Folder("Root"));
        volume = AddFsFolder(root, "Volume");
        docs = AddFolder(volume, "Docs");
        AddFolder(docs, "report folder");
        AddFile(docs, "Report.doc", 4096);
        AddFile(docs, "report.txt", 100);
        AddFile(volume, "big report.doc", 5 << 20);
        root->RecomputeStatistics();
    }
    ~SearchDlgFixture() override { DeleteFoundTree(root); }

    // Presses Search; returns the message shown, "" when none.
    std::string Search(CSearchFileDlg& dlg)
    {
        std::string message;
        // Records the message box text and answers OK, so a box raised by the click returns at
        // once instead of waiting. The responder is removed when the function returns.
        CScopedMessageBoxResponder answer([&](const MessageBoxRequest& r) {
            message = r.text.toStdString();
            return IDOK;
        });
        QTest::mouseClick(dlg.SearchButton(), Qt::LeftButton);
        return message;
    }

    std::vector<std::string> Found() const
    {
        std::vector<std::string> out;
        // Names come in the order the result list holds them.
        for (const CFileNode* n : results.GetNodes()) out.push_back(NameOf(n));
        return out;
    }

    CFileSystemNode* root = nullptr;
    CFileNode* volume = nullptr;
    CFileNode* docs = nullptr;
    CFoundFileList results;
};

} // namespace

TEST_F(SearchDlgFixture, PanesAndLocations)
{
    CSearchFileDlg dlg(root, docs, &results, nullptr);
    dlg.ShowModeless();
    const int height = dlg.height();
    // Content panes start hidden. Ticking the Size header shows its pane and makes the dialog
    // taller; unticking gives back the exact height, since LayOut sums only the shown panes.
    EXPECT_FALSE(dlg.IsPaneShown(CSearchFileDlg::kSize));
    dlg.Header(CSearchFileDlg::kSizeHeader)->setChecked(true);
    EXPECT_TRUE(dlg.IsPaneShown(CSearchFileDlg::kSize));
    EXPECT_GT(dlg.height(), height);
    dlg.Header(CSearchFileDlg::kSizeHeader)->setChecked(false);
    EXPECT_EQ(dlg.height(), height);

    // Starting at Docs gives the whole tree, then Volume (the level below the top), then Docs by
    // its path with "Root" left out.
    ASSERT_EQ(dlg.LocationCombo()->count(), 3);
    EXPECT_EQ(dlg.LocationCombo()->itemText(0), "(Everywhere)");
    EXPECT_EQ(dlg.LocationCombo()->itemText(1), "Volume");
    EXPECT_EQ(dlg.LocationCombo()->itemText(2), "Volume\\Docs");
}

// Search and Cancel are the skin's bitmap buttons, whole inside the dialog; Cancel closes it.
TEST_F(SearchDlgFixture, SearchAndCancelAreBitmapButtons)
{
    CSearchFileDlg dlg(root, docs, &results, nullptr);
    dlg.ShowModeless();
    // Each button is sized to its bitmap and lies wholly inside the dialog.
    for (CButtonPlus* b : {dlg.SearchButton(), dlg.CancelButton()}) {
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->StateBitmap(CButtonPlus::Face::Normal)->HasImage());
        EXPECT_EQ(b->size(), b->GetBitmapSize());
        const QRect inDialog(b->mapTo(&dlg, QPoint(0, 0)), b->size());
        EXPECT_TRUE(dlg.rect().contains(inDialog)) << inDialog.x() << "," << inDialog.y();
    }
    EXPECT_LT(dlg.SearchButton()->mapTo(&dlg, QPoint(0, 0)).x(), dlg.CancelButton()->mapTo(&dlg, QPoint(0, 0)).x());
    QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(SearchDlgFixture, CriteriaFromThePanes)
{
    CSearchFileDlg dlg(root, docs, &results, nullptr);
    dlg.ShowModeless();
    SEARCH_FILE_CRITERIA c;
    // With nothing set, the name is "*", no flag is set, the location is the tree's top and
    // encrypted files are included.
    ASSERT_TRUE(dlg.BuildCriteria(c));
    EXPECT_STREQ(c.szName, "*");
    EXPECT_EQ(c.dwFlags, 0u);
    EXPECT_EQ(c.pLocation, static_cast<CFileNode*>(root));
    EXPECT_EQ(c.bIncludeEncrypted, 1);

    dlg.NameEdit()->setText("doc");
    dlg.Header(CSearchFileDlg::kTypeHeader)->setChecked(true);
    // Row 0 names no type, so its extension list is "*".
    dlg.TypeCombo()->setCurrentIndex(0);
    dlg.Header(CSearchFileDlg::kSizeHeader)->setChecked(true);
    dlg.SizeKindCombo()->setCurrentIndex(1);
    // Size row 1 with the value 4 means at least 4 × 1024 = 4096 bytes.
    dlg.SizeSpin()->setValue(4);
    ASSERT_TRUE(dlg.BuildCriteria(c));
    EXPECT_STREQ(c.szName, "*doc*");
    EXPECT_EQ(c.dwFlags, uint32_t(kSearchByType | kSearchBySize));
    EXPECT_STREQ(c.szTypeExtensions, "*");
    EXPECT_EQ(dlg.GetNamePattern(), "doc"); // what was typed, not the stars the search adds
    EXPECT_EQ(c.nSizeKind, kSizeAtLeast);
    EXPECT_EQ(c.ullSizeLimit, 4096u);

    // The results' tab is named by what was typed, not by the stars the search wraps it in, and by the type
    // when one is chosen.
    dlg.NameEdit()->setText("frag*");
    ASSERT_TRUE(dlg.BuildCriteria(c));
    // A typed star stays inside the wrapping stars, while the pattern stays as typed.
    EXPECT_STREQ(c.szName, "*frag**");
    EXPECT_EQ(dlg.GetNamePattern(), "frag*");
    const int plainText = dlg.TypeCombo()->findText("Plain text", Qt::MatchContains);
    ASSERT_GE(plainText, 0);
    dlg.TypeCombo()->setCurrentIndex(plainText);
    ASSERT_TRUE(dlg.BuildCriteria(c));
    // A chosen named type is added after a comma.
    EXPECT_EQ(dlg.GetNamePattern(), "frag*, Plain text");
    dlg.Header(CSearchFileDlg::kTypeHeader)->setChecked(false);
    dlg.NameEdit()->clear();
    ASSERT_TRUE(dlg.BuildCriteria(c));
    // With nothing typed and no type chosen, the pattern is "*".
    EXPECT_EQ(dlg.GetNamePattern(), "*");

    std::string message;
    CScopedMessageBoxResponder answer([&](const MessageBoxRequest& r) {
        message = r.text.toStdString();
        return IDOK;
    });
    // "/" is one of the characters the name check refuses, so BuildCriteria fails and shows the
    // message.
    dlg.NameEdit()->setText("a/b");
    EXPECT_FALSE(dlg.BuildCriteria(c));
    EXPECT_EQ(message, "No files match specific criteria.");
}

// A type whose extensions make a longer list than the criteria record holds keeps whole extensions only; with
// no type list the Type box is not offered.
TEST_F(SearchDlgFixture, TypeListsTooLongForTheRecordOrEmpty)
{
    CFileTypeNameMap& map = CFileTypeNameMap::GetInstance();
    // Adds 150 extensions, ".e1000" to ".e1149". The record keeps whole ones up to .e1073: 74
    // extensions and 73 separators, 517 bytes.
    for (int i = 0; i < 150; ++i) map.Add("Many spellings", ".e" + std::to_string(1000 + i)); // 7 bytes with ";"
    CSearchFileDlg dlg(root, docs, &results, nullptr);
    dlg.ShowModeless();
    dlg.Header(CSearchFileDlg::kTypeHeader)->setChecked(true);
    // Row 2 is expected to hold the added type, after the two special rows.
    dlg.TypeCombo()->setCurrentIndex(2);
    SEARCH_FILE_CRITERIA c;
    ASSERT_TRUE(dlg.BuildCriteria(c));
    EXPECT_STREQ(c.szTypeName, "Many spellings");
    const std::string types = c.szTypeExtensions;
    EXPECT_EQ(types.size(), 74u * 7 - 1); // 74 whole extensions and the 73 semicolons between them
    EXPECT_EQ(types.substr(types.size() - 7), ";.e1073");
    // An empty map leaves the Type combo empty, so only the Type header is disabled.
    map.Clear();
    {
        // No type list at all (never gathered): the Type box cannot be ticked to restrict nothing.
        CSearchFileDlg empty(root, docs, &results, nullptr);
        empty.ShowModeless();
        EXPECT_FALSE(empty.Header(CSearchFileDlg::kTypeHeader)->isEnabled());
        EXPECT_TRUE(empty.Header(CSearchFileDlg::kDateHeader)->isEnabled());
    }
    // Rebuilt because later tests share the map and SetUpTestSuite runs only once.
    map.Build({{".doc", "Word document"}, {".txt", "Plain text"}}, "(All Files)", "File");
    CSearchFileDlg full(root, docs, &results, nullptr);
    full.ShowModeless();
    EXPECT_TRUE(full.Header(CSearchFileDlg::kTypeHeader)->isEnabled());
}

TEST_F(SearchDlgFixture, SearchesAndAutoSelects)
{
    CSearchFileDlg dlg(root, docs, &results, nullptr);
    dlg.ShowModeless();
    dlg.NameEdit()->setText("report");
    // Row 2 is Docs, so "big report.doc" under Volume is outside the search.
    dlg.LocationCombo()->setCurrentIndex(2);
    dlg.AutoSelectCheck()->setChecked(true);
    EXPECT_EQ(Search(dlg), "");
    // Only files below Docs; the folder named "report folder" is passed over.
    EXPECT_EQ(Found(), (std::vector<std::string>{"report.txt", "Report.doc"}));
    // Auto-select leaves every found node fully checked.
    for (const CFileNode* n : results.GetNodes()) EXPECT_EQ(StateOf(n), kCheckAll);
    // Something was found, so the dialog ended with IDOK.
    EXPECT_EQ(dlg.result(), IDOK);

    CFoundFileList none;
    CSearchFileDlg again(root, docs, &none, nullptr);
    again.ShowModeless();
    again.NameEdit()->setText("nothing like it");
    // Nothing was found: the message shows and the dialog stays visible.
    EXPECT_EQ(Search(again), "No files match specific criteria.");
    EXPECT_TRUE(again.isVisible());
}

TEST_F(SearchDlgFixture, Screenshots)
{
    auto& lib = CResourceLibrary::Instance();
    const QString folder = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(folder);
    for (const QString& language : {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Japanese")}) {
        // Loads each language bundle in turn; the last line loads English again, so later tests
        // see English texts.
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        CSearchFileDlg dlg(root, docs, &results, nullptr);
        dlg.ShowModeless();
        dlg.NameEdit()->setText("report");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        EXPECT_TRUE(dlg.grab().save(folder + QStringLiteral("/search-dialog-%1.png").arg(language)));
        for (int h : {CSearchFileDlg::kTypeHeader, CSearchFileDlg::kDateHeader, CSearchFileDlg::kSizeHeader,
                      CSearchFileDlg::kOtherHeader})
            dlg.Header(h)->setChecked(true);
        // Lets pending events run, so the new layout is drawn before the grab.
        QTest::qWait(10);
        EXPECT_TRUE(dlg.grab().save(folder + QStringLiteral("/search-dialog-all-%1.png").arg(language)));
    }
    lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/English.rcc"));
}
