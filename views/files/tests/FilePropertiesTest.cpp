// The file properties dialog through its widgets: what a person reads first (name, folder, size, times,
// state, where the data lies) for a node of any file system, in the interface language, before the
// details of the file system's record.
#include "views/files/CPropertiesDlg.h"

#include "controls/CResourceLibrary.h"
#include "controls/ControlFont.h"
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/tests/TreeTestUtil.h"

#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace treetest;

namespace {

struct FileProperties : ::testing::Test {
    static void SetUpTestSuite() { InstallFontSubstitutes(); }
    FileProperties()
    {
        root = CreateRootNode();
        root->SetProperties(Folder("Root"));
        CFileNode* volume = AddFsFolder(root, "sdb1 (DATA - EXT2 1)");
        docs = AddFolder(volume, "Docs");
        deleted = AddFile(docs, "report.txt", 70000, 0x20, kFileStateDeleted);
        auto* p = static_cast<TestProperties*>(deleted->GetProperties());
        p->m_runs = {{1200, 10}, {kSparseCluster, 3}, {4000, 7}};
        present = AddFile(docs, "notes.txt", 700);
        static_cast<TestProperties*>(present->GetProperties())->m_resident = true;
        lost = AddFile(volume, "Inode_12", 5, 0x20, kFileStateLost);
        root->RecomputeStatistics();
    }
    ~FileProperties() override
    {
        DeleteFoundTree(root);
        CResourceLibrary::Instance().UnloadLanguageBundle();
    }

    // The rows the dialog shows for node: label -> value.
    static std::map<QString, QString> Shown(CFileNode* node)
    {
        CPropertiesDlg dlg;
        dlg.SetFileNode(node);
        dlg.ShowModeless();
        std::map<QString, QString> rows;
        for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i)
            rows.emplace(dlg.List()->topLevelItem(i)->text(0), dlg.List()->topLevelItem(i)->text(1));
        dlg.close();
        return rows;
    }

    CFileSystemNode* root = nullptr;
    CFileNode* docs = nullptr;
    CFileNode* deleted = nullptr;
    CFileNode* present = nullptr;
    CFileNode* lost = nullptr;
};

} // namespace

TEST_F(FileProperties, APersonReadsNameFolderSizeStateAndWhereTheDataLies)
{
    auto rows = Shown(deleted);
    EXPECT_EQ(rows["Name"], "report.txt");
    EXPECT_EQ(rows["Folder"], "sdb1 (DATA - EXT2 1)/Docs");
    EXPECT_TRUE(rows["Size"].contains("70000")) << rows["Size"].toStdString();
    EXPECT_EQ(rows["State"], "Deleted");
    EXPECT_EQ(rows["Data"], "From cluster 1200, in 2 piece(s)");
    rows = Shown(present);
    EXPECT_EQ(rows["State"], "Present (not deleted)");
    EXPECT_EQ(rows["Data"], "Inside its file record");
    rows = Shown(lost);
    EXPECT_EQ(rows["State"], "Lost");
    EXPECT_EQ(rows["Folder"], "sdb1 (DATA - EXT2 1)");
    // The user's rows come first, whatever the file system adds after them.
    CPropertiesDlg dlg;
    dlg.SetFileNode(deleted);
    dlg.ShowModeless();
    ASSERT_GE(dlg.List()->topLevelItemCount(), 4);
    EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), "Name");
    EXPECT_EQ(dlg.List()->topLevelItem(1)->text(0), "Folder");
    dlg.close();
}

TEST_F(FileProperties, RowsAreInTheInterfaceLanguage)
{
    ASSERT_TRUE(CResourceLibrary::Instance().LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/Deutsch.rcc")));
    auto rows = Shown(deleted);
    EXPECT_EQ(rows["Ordner"], "sdb1 (DATA - EXT2 1)/Docs");
    EXPECT_EQ(rows["Zustand"], QString::fromUtf8("Gelöscht"));
    EXPECT_EQ(rows["Daten"], "Ab Cluster 1200, in 2 Teil(en)");
    for (const auto& [label, value] : rows) {
        EXPECT_NE(label, "Folder");
        EXPECT_NE(label, "State");
    }
}

// Below the summary come the record's rows, translated: where each piece of the data lies ("Lay out"; FAT
// numbers clusters from 2), the parent's entry, Resident, and the state flags one by one; the size once.
TEST_F(FileProperties, TheRecordsRowsFollowTheSummaryWithEachPieceOfTheData)
{
    CFileSystemNode* fat = AddFsFolder(root, "sdb2 (FAT32)");
    fat->SetFileSystemKind(kFsKindFat32);
    fat->SetClusterGeometry(1000, 8);
    CFileNode* cut = AddFile(fat, "PHOTO.JPG", 16384, 0x20, kFileStateDeleted | kFileStateCrossLinked);
    static_cast<TestProperties*>(cut->GetProperties())->m_runs = {{5, 3}, {20, 1}};
    CFileSystemNode* ntfs = AddFsFolder(root, "sdb3 (NTFS)");
    ntfs->SetFileSystemKind(kFsKindNtfs);
    CFileNode* small = AddFile(ntfs, "small.txt", 700);
    static_cast<TestProperties*>(small->GetProperties())->m_resident = true;
    root->RecomputeStatistics();

    const struct {
        const char* bundle; // none: English
        CFileNode* node;
        std::vector<std::pair<const char*, const char*>> rows;
        std::vector<const char*> absent;
    } cases[] = {
        {nullptr,
         cut,
         {{"Lay out", "7: 3 - 22: 1."},
          {"Parent", "0"},
          {"Deleted", "Yes"},
          {"Lost", "No"},
          {"Cross Link", "Yes"},
          {"Data", "From cluster 7, in 2 piece(s)"}},
         {"Resident"}},
        {nullptr, small, {{"Resident", "Yes"}, {"Deleted", "No"}}, {"Lay out"}},
        {"Deutsch", cut, {{"Gelöscht", "Ja"}, {"Querverweis", "Ja"}}, {"Lay out", "Deleted", "Cross Link"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle ? c.bundle : "English");
        if (c.bundle) {
            ASSERT_TRUE(CResourceLibrary::Instance().LoadLanguageBundle(QStringLiteral(SALVIX_BUILD_DATA_DIR "/") +
                                                                        c.bundle + ".rcc"));
        }
        CPropertiesDlg dlg;
        dlg.SetFileNode(c.node);
        dlg.ShowModeless();
        std::map<QString, QString> shown;
        std::map<QString, int> times;
        for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i) {
            shown.emplace(dlg.List()->topLevelItem(i)->text(0), dlg.List()->topLevelItem(i)->text(1));
            ++times[dlg.List()->topLevelItem(i)->text(0)];
        }
        dlg.close();
        for (const auto& [label, value] : c.rows)
            EXPECT_EQ(shown[QString::fromUtf8(label)], QString::fromUtf8(value)) << label;
        for (const char* label : c.absent) EXPECT_EQ(shown.count(QString::fromUtf8(label)), 0u) << label;
        for (const auto& [label, n] : times) EXPECT_EQ(n, 1) << label.toStdString() << " shown twice";
    }
}

// A file found by its signature tells in its state whether it is whole as far as is known: a ZIP whose entries are
// checked only when it is saved is not yet vouched for, and one cut, broken off or failing its check is not whole.
TEST_F(FileProperties, AFileFoundByItsSignatureTellsWhatIsKnownOfItsWholeness)
{
    CFileNode* rawFolder = AddFolder(root, "Raw Files");
    const struct {
        const char* name;
        bool putOff, damaged, cut;
        const char* state;
    } cases[] = {
        {"FILE001.ZIP", false, false, false, "Present (not deleted)"},
        {"FILE002.ZIP", true, false, false,
         "Present (not deleted), not yet checked: its own check runs when it is saved"},
        {"FILE003.TAR", false, true, false, "Present (not deleted), not whole: its data breaks off before its end"},
        {"FILE004.WAV", false, false, true, "Present (not deleted), not whole: cut at the size limit set in Options"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFileNode* node = NewFileNode();
        auto* p = CreateRAWFileProperties();
        p->SetRawFileName(c.name);
        p->SetSize(4096);
        p->SetAttributes(0x20);
        if (c.putOff) p->PutOffChecks(nullptr);
        p->SetDamaged(c.damaged);
        p->SetCutAtLimit(c.cut);
        node->SetProperties(p);
        rawFolder->AddChild(node);
        EXPECT_EQ(Shown(node)["State"].toStdString(), c.state);
    }
}
