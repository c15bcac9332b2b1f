// The search walk over a small found-file tree, and the file-type name map's order, grouping and names.
#include "views/search/CFileTypeNameMap.h"
#include "views/search/CFoundFileList.h"
#include "views/search/FoundFileSearch.h"

#include "filesystems/tree/CSearchFileFilter.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/tests/TreeTestUtil.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cstring>

using namespace treetest;

namespace {

// Collects the names in the list's own order, so the tests check the walk's order as well as which
// files it found.
std::vector<std::string> Names(const CFoundFileList& list)
{
    std::vector<std::string> out;
    for (const CFileNode* n : list.GetNodes()) out.push_back(NameOf(n));
    return out;
}

// Sets only the name pattern; std::strcpy copies the pattern into the fixed szName buffer, so a
// pattern has to fit in it.
SEARCH_FILE_CRITERIA Named(const char* name)
{
    SEARCH_FILE_CRITERIA c;
    std::strcpy(c.szName, name);
    return c;
}

// Root / Volume / {docs/{report.doc, old/report2.doc}, report folder/{x.txt}, notes.txt}; children are
// listed newest first, so the child order is the reverse of the building order.
struct SearchTree : ::testing::Test {
    // RecomputeStatistics runs once, after the last node is added, so its statistics cover the
    // whole tree.
    SearchTree()
    {
        root = CreateRootNode();
        root->SetProperties(Folder("Root"));
        volume = AddFsFolder(root, "Volume");
        CFileNode* docs = AddFolder(volume, "docs");
        AddFile(docs, "report.doc", 10);
        CFileNode* old = AddFolder(docs, "old");
        AddFile(old, "report2.doc", 20);
        CFileNode* reportFolder = AddFolder(volume, "report folder");
        AddFile(reportFolder, "x.txt", 30);
        AddFile(volume, "notes.txt", 40);
        root->RecomputeStatistics();
    }
    // The whole tree is freed from its root through DeleteFoundTree.
    ~SearchTree() override { DeleteFoundTree(root); }
    CFileSystemNode* root = nullptr;
    CFileNode* volume = nullptr;
};

} // namespace

TEST_F(SearchTree, FindsFilesDepthFirstButNeverFolders)
{
    CFoundFileList found;
    // "*report*" also matches the folder "report folder", but only files are returned, so the
    // count is 2. Under docs, "old" was added after report.doc and is listed first, so report2.doc
    // comes before report.doc.
    EXPECT_EQ(SearchFoundFiles(root, root, CSearchFileFilter(Named("*report*")), false, found), 2);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"report2.doc", "report.doc"}));
    EXPECT_EQ(found.GetCount(), 2);

    CFoundFileList all;
    // Starting at Volume, its children come newest first: notes.txt, then "report folder" (x.txt),
    // then docs, whose own order gives report2.doc before report.doc.
    SearchFoundFiles(root, volume, CSearchFileFilter(Named("*")), false, all);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"notes.txt", "x.txt", "report2.doc", "report.doc"}));
    // With auto-select off, every found file is left unchecked.
    for (const CFileNode* n : all.GetNodes()) EXPECT_EQ(StateOf(n), kCheckNone);

    CFoundFileList none;
    // A null start node finds nothing and returns 0, even with auto-select on.
    EXPECT_EQ(SearchFoundFiles(root, nullptr, CSearchFileFilter(Named("*")), true, none), 0);
}

TEST_F(SearchTree, AutoSelectChecksOnlyWhatIsNotChecked)
{
    CFoundFileList first;
    // With auto-select on, both .doc files are checked by this first search.
    SearchFoundFiles(root, root, CSearchFileFilter(Named("*.doc")), true, first);
    ASSERT_EQ(first.GetCount(), 2);
    for (const CFileNode* n : first.GetNodes()) EXPECT_EQ(StateOf(n), kCheckAll);
    // A second search finds them again already checked: they stay checked, not toggled off.
    CFoundFileList again;
    SearchFoundFiles(root, root, CSearchFileFilter(Named("*report*")), true, again);
    for (const CFileNode* n : again.GetNodes()) EXPECT_EQ(StateOf(n), kCheckAll);
}

TEST(FileTypeNameMap, OrderGroupingAndNames)
{
    CFileTypeNameMap map;
    // The ".Folder" entry, the empty name of ".none" and the undotted "noDot" give no keys. The
    // two JPEG extensions share one key, and "plain text document" comes back with a capital first
    // letter. An empty third argument still yields the ".01File" entry.
    map.Build({{".jpg", "JPEG image"},
               {".Folder", "Folder"},
               {".jpeg", "JPEG image"},
               {".txt", "plain text document"},
               {".none", ""},
               {"noDot", "Odd"}},
              "(All Files)", "");
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.GetEntries()) keys.push_back(key);
    // The ".00" and ".01" prefixes sort the two catch-all entries ahead of every type name.
    EXPECT_EQ(keys, (std::vector<std::string>{".00(All Files)", ".01File", "JPEG image", "Plain text document"}));
    // The extensions of one name are joined with ';' in sorted order: ".jpeg" comes first although
    // ".jpg" was given first.
    EXPECT_EQ(map.Lookup("JPEG image"), ".jpeg;.jpg");
    EXPECT_EQ(map.Lookup(".00(All Files)"), "*");
    EXPECT_EQ(map.Lookup(".01File"), "*");
    EXPECT_EQ(map.Lookup("Folder"), "");
}

// The type names come in the interface's language where the database has them in it.
TEST(FileTypeNameMap, TypeNamesInTheInterfaceLanguage)
{
    // The default locale is saved so the end of the test can show that building in another
    // language leaves it alone.
    const QLocale before;
    const struct {
        const char* locale;
        const char* jpeg;
    } cases[] = {{"en", "JPEG image"}, {"de", "JPEG-Bild"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        CFileTypeNameMap map;
        // The third argument picks the language of the names; the second becomes the ".01Datei"
        // entry.
        map.BuildFromMimeDatabase("(All Files)", "Datei", c.locale);
        // Fewer than three entries means only the two fixed entries were built, so there is no
        // type database to test against.
        if (map.GetEntries().size() < 3) GTEST_SKIP() << "no shared MIME database on this machine (shared-mime-info)";
        EXPECT_NE(map.Lookup(c.jpeg).find(".jpg"), std::string::npos);
        EXPECT_EQ(map.Lookup(".01Datei"), "*");
    }
    EXPECT_EQ(QLocale(), before) << "the default locale is left as it was";
}

TEST(FileTypeNameMap, DesktopDatabase)
{
    CFileTypeNameMap map;
    // With no language given, the default locale's names are used.
    map.BuildFromMimeDatabase("(All Files)", "File");
    if (map.GetEntries().size() < 3) GTEST_SKIP() << "no shared MIME database on this machine (shared-mime-info)";
    EXPECT_EQ(map.GetEntries().begin()->first, ".00(All Files)");
    // Every value is a list of dotted extensions that a type list accepts.
    for (const auto& [key, value] : map.GetEntries()) {
        // The two fixed entries hold "*" rather than extensions, so they are skipped.
        if (key.starts_with(".0")) continue;
        EXPECT_EQ(value[0], '.') << key;
    }
}
