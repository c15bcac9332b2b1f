// The find dialog through its real widgets offscreen: stepping through matches in a folder tree and in a
// list of search results, the "no more" and "no files" answers, and screenshots in each language.
#include "views/search/CFindFileDlg.h"

#include "controls/CButtonPlus.h"
#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "controls/MessageBox.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/tests/TreeTestUtil.h"
#include "views/files/CFileListCtrl.h"
#include "views/files/CFileTreeCtrl.h"
#include "views/files/CListCtrlPlus.h"
#include "views/files/CTreeCtrlPlus.h"
#include "views/files/FileListColumns.h"
#include "views/files/FoundFilePictures.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace treetest;

namespace {

// Root / Volume / {Docs/{report.doc, notes.txt, Old/{REPORT, old report.txt}}, Photos/{a.jpg, report folder/}}
struct FindFixture : ::testing::Test {
    static void SetUpTestSuite()
    {
        InstallFontSubstitutes();
        InstallFoundFilePictures();
    }

    FindFixture()
    {
        root = CreateRootNode();
        root->SetProperties(Folder("Root"));
        CFileNode* volume = AddFsFolder(root, "Volume");
        CFileNode* photos = AddFolder(volume, "Photos");
        AddFolder(photos, "report folder");
        AddFile(photos, "a.jpg", 10);
        CFileNode* docs = AddFolder(volume, "Docs");
        CFileNode* old = AddFolder(docs, "Old");
        AddFile(old, "old report.txt", 10);
        AddFile(old, "REPORT", 10);
        AddFile(docs, "notes.txt", 10);
        AddFile(docs, "report.doc", 10);
        root->RecomputeStatistics();
    }
    ~FindFixture() override
    {
        list.ClearItems();
        tree.SetRootNode(nullptr);
        DeleteFoundTree(root);
    }

    void ShowTree()
    {
        tree.SetImages(kFoundCheckBoxBitmap, kFolderImagesBitmap);
        list.SetCheckImageList(kFoundCheckBoxBitmap);
        tree.SetFileListCtrl(&list);
        list.SetFileTreeCtrl(&tree);
        tree.SetRootNode(root);
        tree.Tree()->expandAll();
        tree.Tree()->setCurrentItem(tree.Tree()->findItems("Docs", Qt::MatchStartsWith | Qt::MatchRecursive).first());
    }

    std::string Selected() const
    {
        const int i = list.GetSelectedItem();
        return i < 0 ? std::string() : NameOf(list.GetItemNode(i));
    }

    // Presses Find Next; returns the message shown, "" when none.
    std::string FindNext(CFindFileDlg& dlg)
    {
        std::string message;
        CScopedMessageBoxResponder answer([&](const MessageBoxRequest& r) {
            message = r.text.toStdString();
            return IDOK;
        });
        QTest::mouseClick(dlg.FindNextButton(), Qt::LeftButton);
        return message;
    }

    CFileSystemNode* root = nullptr;
    CFileTreeCtrl tree;
    CFileListCtrl list;
};

} // namespace

TEST_F(FindFixture, StepsThroughFoldersAndComesRound)
{
    ShowTree();
    CFindFileDlg dlg(root, &list, &tree, nullptr);
    dlg.ShowModeless();
    dlg.NameEdit()->setText("report");
    // Docs lists newest first: report.doc, notes.txt; then Old: REPORT, old report.txt; then the folder
    // "report folder" by its own name (no file of it selected), report.doc, and round to REPORT, the first
    // match.
    std::vector<std::string> seen;
    std::string message;
    for (int i = 0; i < 6 && message.empty(); ++i) {
        message = FindNext(dlg);
        const QString folder = tree.GetSelectedItem()->text(0);
        if (message.empty()) seen.push_back(folder.left(folder.indexOf(" (")).toStdString() + "/" + Selected());
    }
    EXPECT_EQ(message, "No more files found.");
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Old/REPORT", "Old/old report.txt", "report folder/", "Docs/report.doc"}));
    EXPECT_EQ(Selected(), "REPORT");
}

// A folder is found by its own name: the tree selects it and its list shows its files with none taken for the
// match; the next Find Next goes on from its first file, and comes round to say there are no more.
TEST_F(FindFixture, FindsAFolderByItsName)
{
    ShowTree();
    CFindFileDlg dlg(root, &list, &tree, nullptr);
    dlg.ShowModeless();
    dlg.NameEdit()->setText("Photos");
    EXPECT_EQ(FindNext(dlg), "");
    ASSERT_TRUE(tree.GetSelectedItem());
    EXPECT_TRUE(tree.GetSelectedItem()->text(0).startsWith("Photos"));
    EXPECT_EQ(NameOf(list.Items().front()), "a.jpg");
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(FindNext(dlg), "No more files found.");
    EXPECT_TRUE(tree.GetSelectedItem()->text(0).startsWith("Photos"));

    // Folders and files in tree order ("report folder" holds "old" too), each folder before its files, round
    // to the folder where this find began.
    dlg.NameEdit()->setText("Old");
    std::vector<std::string> steps;
    for (int i = 0; i < 4; ++i) {
        const std::string message = FindNext(dlg);
        const QString folder = tree.GetSelectedItem()->text(0);
        steps.push_back(message + "|" + folder.left(folder.indexOf(" (")).toStdString() + "|" + Selected());
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"|report folder|", "|Old|", "|Old|old report.txt",
                                               "No more files found.|report folder|"}));
}

TEST_F(FindFixture, WholeWordCaseAndRefusedText)
{
    ShowTree();
    CFindFileDlg dlg(root, &list, &tree, nullptr);
    dlg.ShowModeless();
    dlg.NameEdit()->setText("report");
    dlg.WholeWordCheck()->setChecked(true);
    EXPECT_EQ(FindNext(dlg), "");
    EXPECT_EQ(Selected(), "REPORT");
    // No name is "report" in that case; after a first find the answer is that there are no more.
    dlg.MatchCaseCheck()->setChecked(true);
    EXPECT_EQ(FindNext(dlg), "No more files found.");

    dlg.NameEdit()->setText("a:b");
    EXPECT_EQ(FindNext(dlg), "No files found");
}

TEST_F(FindFixture, SearchResultsWrapWithinTheList)
{
    CFileNode* docs = root->GetFirstChild()->GetFirstChild();
    ASSERT_EQ(NameOf(docs), "Docs");
    const std::vector<CFileNode*> results{docs->GetFirstChild(), docs->GetFirstChild()->GetNextSibling()};
    list.SetCheckImageList(kFoundCheckBoxBitmap);
    list.SetItems(root, results);
    CFindFileDlg dlg(root, &list, nullptr, nullptr);
    dlg.ShowModeless();
    // Empty text: every file matches, one by one, until the find comes round to where it began.
    std::vector<std::string> steps;
    for (int i = 0; i < 4; ++i) steps.push_back(FindNext(dlg) + "|" + Selected());
    const std::string first = NameOf(results[0]), second = NameOf(results[1]);
    // Nothing selected at first: the find begins at the first row.
    EXPECT_EQ(steps[0], "|" + first);
    EXPECT_EQ(steps[1], "|" + second);
    EXPECT_EQ(steps[2], "No more files found.|" + first);
}

// Enter typed in the name box finds, as Find Next does, and leaves the dialog open with its text; Escape
// closes it.
TEST_F(FindFixture, EnterFindsAndKeepsTheDialogOpen)
{
    ShowTree();
    CFindFileDlg dlg(root, &list, &tree, nullptr);
    dlg.ShowModeless();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    dlg.NameEdit()->setFocus();
    QTest::keyClicks(dlg.NameEdit(), "report");
    std::string message = "none";
    CScopedMessageBoxResponder answer([&](const MessageBoxRequest& r) {
        message = r.text.toStdString();
        return IDOK;
    });
    QTest::keyClick(dlg.NameEdit(), Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(message, "none");
    EXPECT_EQ(Selected(), "REPORT");
    EXPECT_EQ(dlg.NameEdit()->text(), "report");
    QTest::keyClick(dlg.NameEdit(), Qt::Key_Enter);
    EXPECT_EQ(Selected(), "old report.txt");
    QTest::keyClick(dlg.NameEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
}

// Search results come from many folders: their list says where each lies; a folder's own list does not.
TEST_F(FindFixture, SearchResultsShowTheirFolder)
{
    ShowTree();
    QTreeView* report = list.ReportList();
    EXPECT_TRUE(report->isColumnHidden(kColumnFolder));
    const auto child = [](CFileNode* folder, const std::string& name) {
        CFileNode* c = folder->GetFirstChild();
        while (c && NameOf(c) != name) c = c->GetNextSibling();
        return c;
    };
    CFileNode* docs = child(root->GetFirstChild(), "Docs");
    ASSERT_TRUE(docs);
    CFileNode* old = child(docs, "Old");
    ASSERT_TRUE(old && old->GetFirstChild());
    list.SetItems(root, {old->GetFirstChild(), child(docs, "report.doc")});
    ASSERT_FALSE(report->isColumnHidden(kColumnFolder));
    EXPECT_EQ(report->model()->headerData(kColumnFolder, Qt::Horizontal).toString(), "In Folder");
    EXPECT_EQ(report->model()->index(0, kColumnFolder).data().toString(), "Volume/Docs/Old");
    EXPECT_EQ(report->model()->index(1, kColumnFolder).data().toString(), "Volume/Docs");
    list.ClearItems();
    EXPECT_TRUE(report->isColumnHidden(kColumnFolder));
}

TEST_F(FindFixture, Screenshots)
{
    auto& lib = CResourceLibrary::Instance();
    const QString folder = QDir::cleanPath(QStringLiteral(SALVIX_BUILD_DATA_DIR "/../screenshots"));
    QDir().mkpath(folder);
    // The button that ends the dialog says Close, never Cancel: nothing the dialog did is undone.
    const std::map<QString, QString> close = {{QStringLiteral("English"), QStringLiteral("Close")},
                                              {QStringLiteral("Deutsch"), QString::fromUtf8("Schließen")},
                                              {QStringLiteral("Japanese"), QString::fromUtf8("閉じる")}};
    for (const auto& [language, closeText] : close) {
        ASSERT_TRUE(lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") + language + ".rcc"));
        CFindFileDlg dlg(root, &list, nullptr, nullptr);
        dlg.ShowModeless();
        EXPECT_EQ(dlg.CloseButton()->text(), closeText);
        dlg.NameEdit()->setText("report");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        EXPECT_TRUE(dlg.grab().save(folder + QStringLiteral("/find-dialog-%1.png").arg(language)));
    }
    lib.LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/English.rcc"));
}
