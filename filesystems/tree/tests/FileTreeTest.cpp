// Tree links, walks, statistics, check-state propagation, teardown and the stream form of folder nodes.
#include "filesystems/tree/FileTree.h"

#include "core/CRecoverySettings.h"
#include "filesystems/tree/tests/TreeTestUtil.h"
#include "tests/support/MemoryRSData.h"

#include <gtest/gtest.h>

using namespace treetest;
using testsupport::MemoryRSData;

namespace {

// Gathers node names in the order the breadth-first walk visits them; a null root yields an empty
// list, as checked further down.
std::vector<std::string> BreadthFirstNames(CFileNode* root)
{
    std::vector<std::string> names;
    WalkFileTreeBreadthFirst(root, [&](CFileNode* n) { names.push_back(NameOf(n)); });
    return names;
}

} // namespace

TEST(FileTree, ChildrenListNewestFirstAndWalkIsBreadthFirst)
{
    CFileSystemNode* root = CreateRootNode();
    CFileNode* a = AddFolder(root, "A");
    AddFolder(root, "B");
    AddFile(root, "C", 1);
    AddFile(a, "A1", 1);
    AddFile(a, "A2", 1);
    // Each added child goes to the front of its parent's list, so the three children of Root read
    // in reverse order of adding.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"C", "B", "A"}));
    // The walk gives Root first, then Root's children in list order, then A's children, again
    // newest first (A2 before A1).
    EXPECT_EQ(BreadthFirstNames(root), (std::vector<std::string>{"Root", "C", "B", "A", "A2", "A1"}));

    std::vector<CFileNode*> post;
    // Post-order puts every child subtree before its parent: C and B, then A2 and A1 before A, and
    // Root last.
    CollectNodesPostOrder(root, post);
    std::vector<std::string> postNames;
    for (CFileNode* n : post) postNames.push_back(NameOf(n));
    EXPECT_EQ(postNames, (std::vector<std::string>{"C", "B", "A2", "A1", "A", "Root"}));

    EXPECT_TRUE(BreadthFirstNames(nullptr).empty());
    // DeleteFoundTree frees each properties object in the tree, so the test counter of live
    // properties must drop back to zero.
    DeleteFoundTree(root);
    EXPECT_EQ(g_liveProperties, 0);
}

TEST(FileTree, WalkOfAnUnchangedTreeKeepsTheBreadthFirstOrder)
{
    // Three levels, an empty folder and files beside folders at each: the walk that queues only folders
    // with children visits what the general walk visits, in its order.
    CFileSystemNode* root = CreateRootNode();
    CFileNode* a = AddFolder(root, "A");
    AddFolder(root, "Empty");
    AddFile(root, "F", 1);
    CFileNode* aa = AddFolder(a, "AA");
    AddFile(a, "A1", 1);
    CFileNode* ab = AddFolder(a, "AB");
    AddFile(aa, "AA1", 1);
    AddFolder(aa, "AAempty");
    AddFile(ab, "AB1", 1);
    std::vector<std::string> unchanged;
    WalkUnchangedFileTreeBreadthFirst(root, [&](CFileNode* n) { unchanged.push_back(NameOf(n)); });
    EXPECT_EQ(unchanged, BreadthFirstNames(root));
    // A trace of the queue: Root gives F, Empty and A; A gives AB, A1 and AA; AB then gives AB1,
    // and AA gives AAempty and AA1, with empty folders and files adding nothing.
    EXPECT_EQ(unchanged,
              (std::vector<std::string>{"Root", "F", "Empty", "A", "AB", "A1", "AA", "AB1", "AAempty", "AA1"}));
    unchanged.clear();
    WalkUnchangedFileTreeBreadthFirst(nullptr, [&](CFileNode* n) { unchanged.push_back(NameOf(n)); });
    EXPECT_TRUE(unchanged.empty());
    DeleteFoundTree(root);
}

TEST(FileTree, RemoveChildUnlinksOnlyItsOwnChildren)
{
    CFileSystemNode* root = CreateRootNode();
    CFileNode* a = AddFolder(root, "A");
    CFileNode* b = AddFolder(root, "B");
    CFileNode* a1 = AddFile(a, "A1", 1);
    // RemoveChild looks only at direct children: a1 is a grandchild of root and A is not under B,
    // so both calls return false and change nothing.
    EXPECT_FALSE(root->RemoveChild(a1));
    EXPECT_FALSE(b->RemoveChild(a, nullptr));
    EXPECT_TRUE(root->RemoveChild(a));
    // The removed node loses its parent and sibling links but keeps its own subtree, still headed
    // by a1.
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(a->GetNextSibling(), nullptr);
    EXPECT_EQ(a->GetFirstChild(), a1);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"B"}));
    // A wrong previous sibling falls back to the search.
    CFileNode* c = AddFile(root, "C", 1);
    // The second argument is a hint for the previous sibling; passing b itself is wrong, yet the
    // removal still finds b by searching the list.
    EXPECT_TRUE(root->RemoveChild(b, b));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(root->RemoveChild(c, nullptr));
    DeleteFoundTree(root);
    // Detached subtrees are no longer reachable from root, so each needs its own DeleteFoundTree
    // to bring the live count to zero.
    DeleteFoundTree(a);
    DeleteFoundTree(b);
    DeleteFoundTree(c);
    EXPECT_EQ(g_liveProperties, 0);
}

TEST(FileTree, GeometryAndKindComeFromTheNearestFileSystemAncestor)
{
    CFileSystemNode* root = CreateRootNode();
    CFileSystemNode* volume = AddFsFolder(root, "vol");
    // Only the file-system node stores geometry and kind; the plain folder between it and the file
    // holds none, so the lookup must climb past it.
    volume->SetClusterGeometry(2048, 8);
    volume->SetFileSystemKind(kFsKindNtfs);
    CFileNode* file = AddFile(AddFolder(volume, "plain"), "f", 1);
    // Both outputs start at 1 so the checks show the call overwrites them.
    uint64_t first = 1;
    int32_t spc = 1;
    EXPECT_TRUE(file->GetClusterGeometry(first, spc));
    EXPECT_EQ(first, 2048u);
    EXPECT_EQ(spc, 8);
    EXPECT_EQ(file->GetFileSystemKind(), kFsKindNtfs);
    EXPECT_EQ(root->GetFileSystemKind(), kFsKindNone);

    // A folder made without a parent has no file-system ancestor: the lookup returns false and
    // sets both outputs to zero.
    CFileNode* loose = AddFile(AddFolder(nullptr, "top"), "g", 1);
    EXPECT_FALSE(loose->GetClusterGeometry(first, spc));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(spc, 0);
    EXPECT_EQ(loose->GetFileSystemKind(), kFsKindNone);
    DeleteFoundTree(loose->GetParent());
    DeleteFoundTree(root);
}

// A folder's state comes from its direct children only: no children or all at 0 give 0, all at 2
// give 2, and any child at 1 or any mix gives 1, e.g. {2, 0} gives 1.
TEST(FileTree, FolderStateFromDirectChildren)
{
    struct Case {
        std::vector<uint8_t> children;
        uint8_t expected;
    } cases[] = {
        {{}, 0}, {{0, 0}, 0}, {{1}, 1}, {{1, 0}, 1}, {{2, 0}, 1}, {{2, 1}, 1}, {{2, 2}, 2}, {{2}, 2},
    };
    for (const Case& c : cases) {
        CFileNode* folder = AddFolder(nullptr, "F");
        for (uint8_t s : c.children) AddFile(folder, "x", 1)->GetProperties()->SetCheckState(s);
        EXPECT_EQ(DeriveFolderCheckState(folder), c.expected) << ::testing::PrintToString(c.children);
        DeleteFoundTree(folder);
    }
}

TEST(FileTree, CheckingAndUncheckingAFolderMovesCheckedFiguresUpTheTree)
{
    CFileSystemNode* root = CreateRootNode();
    CFileSystemNode* volume = AddFsFolder(root, "vol");
    CFileSystemNode* folder = AddFsFolder(volume, "F");
    AddFile(folder, "a", 10, 0x20 | 0x800);
    AddFile(folder, "b", 20)->GetProperties()->SetCheckState(kCheckAll);
    AddFile(folder, "c", 30, 0x20 | 0x40);
    AddFile(volume, "other", 5);
    // States are derived first and the figures of both file-system nodes recomputed, so the
    // toggles below start from consistent values.
    root->RefreshCheckStates();
    volume->RecomputeStatistics();
    folder->RecomputeStatistics();
    EXPECT_EQ(StateOf(folder), kCheckPartial);
    EXPECT_EQ(StateOf(volume), kCheckPartial);

    // Toggling a partly checked folder checks all of its files: 3 files of 10, 20 and 30 bytes
    // give 60 checked bytes.
    ASSERT_TRUE(root->ToggleCheckState(folder, false));
    FileTreeStatistics s;
    folder->GetStatistics(s);
    EXPECT_EQ(s, (FileTreeStatistics{3, 3, 60, 60, 1, 1, 1, 1}));
    volume->GetStatistics(s);
    // The volume also counts "other" (5 bytes), so its totals are 4 files and 65 bytes, while its
    // checked figures equal the folder's.
    EXPECT_EQ(s, (FileTreeStatistics{4, 3, 65, 60, 1, 1, 1, 1}));
    root->GetStatistics(s);
    EXPECT_EQ(s.checkedBytes, 60u);
    for (CFileNode* c = folder->GetFirstChild(); c; c = c->GetNextSibling()) EXPECT_EQ(StateOf(c), kCheckAll);
    EXPECT_EQ(StateOf(folder), kCheckAll);
    EXPECT_EQ(StateOf(volume), kCheckPartial);
    EXPECT_EQ(StateOf(root), kCheckPartial);

    // A second toggle of the now fully checked folder unchecks everything, and the checked figures
    // fall to zero on every level.
    ASSERT_TRUE(root->ToggleCheckState(folder, false));
    folder->GetStatistics(s);
    EXPECT_EQ(s, (FileTreeStatistics{3, 0, 60, 0, 1, 0, 1, 0}));
    volume->GetStatistics(s);
    EXPECT_EQ(s, (FileTreeStatistics{4, 0, 65, 0, 1, 0, 1, 0}));
    EXPECT_EQ(StateOf(root), kCheckNone);

    // Checking the root also settles the figures of the file-system nodes inside it.
    root->ToggleCheckState(root, false);
    folder->GetStatistics(s);
    EXPECT_EQ(s.checkedBytes, 60u);
    volume->GetStatistics(s);
    EXPECT_EQ(s.checkedBytes, 65u);
    FileTreeStatistics recount;
    // A fresh count of the volume's subtree must equal the figures the toggle left behind.
    ComputeSubtreeStatistics(volume, recount, false, 0);
    EXPECT_EQ(s, recount);

    // Node only: the target alone, no figures.
    CFileNode* other = volume->GetFirstChild();
    // With the second argument true only the target's state changes: the volume keeps its derived
    // state and its checked bytes stay at 65.
    root->ToggleCheckState(other, true);
    EXPECT_EQ(StateOf(other), kCheckNone);
    EXPECT_EQ(StateOf(volume), kCheckAll);
    volume->GetStatistics(s);
    EXPECT_EQ(s.checkedBytes, 65u);
    DeleteFoundTree(root);
    EXPECT_EQ(g_liveProperties, 0);
}

TEST(FileTree, RefreshDerivesFoldersDeepestFirst)
{
    CFileSystemNode* root = CreateRootNode();
    CFileNode* a = AddFolder(root, "A");
    CFileNode* b = AddFolder(a, "B");
    AddFile(b, "x", 7)->GetProperties()->SetCheckState(kCheckAll);
    AddFile(b, "y", 3);
    CFileNode* c = AddFolder(a, "C");
    AddFile(c, "z", 1)->GetProperties()->SetCheckState(kCheckAll);
    AddFolder(root, "empty")->GetProperties()->SetCheckState(kCheckAll);
    // Folders are derived from the deepest up: B mixes a checked and an unchecked file, C holds
    // only a checked file, and A mixes B's partial with C's full state.
    root->RefreshCheckStates();
    EXPECT_EQ(StateOf(b), kCheckPartial);
    EXPECT_EQ(StateOf(c), kCheckAll);
    EXPECT_EQ(StateOf(a), kCheckPartial);
    // The folder set to checked has no children, so derivation turns it back to none.
    EXPECT_EQ(StateOf(root->GetFirstChild()), kCheckNone);
    EXPECT_EQ(StateOf(root), kCheckPartial);
    FileTreeStatistics s;
    root->GetStatistics(s);
    // Three files of 7, 3 and 1 bytes make 11; the checked ones, x and z, make 8.
    EXPECT_EQ(s, (FileTreeStatistics{3, 2, 11, 8, 0, 0, 0, 0}));
    DeleteFoundTree(root);
}

TEST(FileTree, MillionDeepAndWideTreesNeedNoRecursion)
{
    constexpr int kCount = 1000000;
    // Deep builds a chain of a million folders with one file at its bottom; wide puts a million
    // files straight under the root; every toggle, refresh, walk and teardown must cope with
    // either shape.
    for (bool deep : {true, false}) {
        SCOPED_TRACE(deep ? "deep" : "wide");
        CFileSystemNode* root = NewFileSystemNode();
        root->SetProperties(new LightProperties(0, 0x10));
        CFileNode* parent = root;
        CFileNode* last = nullptr;
        for (int i = 0; i < kCount; ++i) {
            CFileNode* n = NewFileNode();
            n->SetProperties(new LightProperties(deep ? 0 : 1, deep ? 0x10 : 0x20));
            parent->AddChild(n);
            if (deep) parent = n;
            last = n;
        }
        if (deep) {
            last = NewFileNode();
            last->SetProperties(new LightProperties(1, 0x20));
            parent->AddChild(last);
        }
        root->ToggleCheckState(root, false);
        FileTreeStatistics s;
        root->GetStatistics(s);
        // The deep tree holds a single file, so checking the root checks 1 file; the wide one
        // checks all million.
        EXPECT_EQ(s.checkedFiles, deep ? 1u : uint32_t(kCount));
        root->ToggleCheckState(last, false);
        // Unchecking the only file leaves the deep root with nothing checked; in the wide tree one
        // file of a million goes, leaving the root partial.
        EXPECT_EQ(StateOf(root), deep ? kCheckNone : kCheckPartial);
        root->RefreshCheckStates();
        root->GetStatistics(s);
        EXPECT_EQ(s.checkedFiles, deep ? 0u : uint32_t(kCount - 1));
        size_t visited = 0;
        WalkFileTreeBreadthFirst(root, [&](CFileNode*) { ++visited; });
        // The walk counts the root plus every added node, and the deep case adds its extra file:
        // kCount + 2 against kCount + 1.
        EXPECT_EQ(visited, size_t(kCount) + (deep ? 2 : 1));
        DeleteFoundTree(root);
    }
}

TEST(FileTree, SharedPropertiesTreeFreesOnlyItsFirstLevel)
{
    // The scanned tree owns every properties object below the first level of the view tree.
    CFileSystemNode* scanned = CreateRootNode();
    CFileNode* deep = AddFile(AddFolder(scanned, "dir"), "deleted", 5);
    const int before = g_liveProperties;

    CFileSystemNode* view = CreateRootNode();
    FileSystemNodeExtraInfo info;
    info.folderKind = kFolderKindSharedProperties;
    view->SetExtraInfo(info);
    for (const char* name : {"one", "two"}) {
        CFileNode* top = AddFsFolder(view, name);
        CFileNode* shared = top->AddChild(NewFileNode());
        shared->SetProperties(deep->GetProperties());
    }
    // Only the two top folders of the view got new properties; the nodes below borrow the scanned
    // tree's object.
    EXPECT_EQ(g_liveProperties, before + 2);
    DeleteFoundTree(view);
    // Deleting the view frees just its first-level properties, so the borrowed object still gives
    // its name.
    EXPECT_EQ(g_liveProperties, before);
    EXPECT_EQ(NameOf(deep), "deleted");
    DeleteFoundTree(scanned);
    EXPECT_EQ(g_liveProperties, 0);
    // A null tree is accepted and does nothing.
    DeleteFoundTree(nullptr);
}

TEST(FileTree, FileSystemNodeStreamRoundTripWithCutName)
{
    CFileSystemNode node;
    node.SetClusterGeometry(63, 8);
    node.SetFileSystemKind(kFsKindFat32);
    node.SetName(std::string(50, 'n').c_str());
    // A 50-byte name is cut to 40 bytes.
    EXPECT_EQ(node.GetNameLength(), 40);
    AddFile(&node, "f", 100)->GetProperties()->SetCheckState(kCheckAll);
    node.RecomputeStatistics();

    MemoryRSData out = MemoryRSData::Writer();
    EXPECT_EQ(node.Write(&out), 1);
    // The section is 100 bytes: a fixed 60-byte part plus the 40 name bytes, which matches the 60
    // bytes written below for a node with no name.
    EXPECT_EQ(out.SectionBytes().size(), 40u + 8 + 4 + 4 + 4 + 40);
    out.StartReading();
    out.BeginSection(testsupport::kTestSectionGuid);
    CFileSystemNode back;
    back.SetName("old");
    // Reading replaces the name "old"; the checked file's figures come back as totals only, with
    // the checked counts at zero.
    EXPECT_EQ(back.Read(&out), 1);
    EXPECT_EQ(out.Remaining(), 0u);
    FileTreeStatistics s;
    back.GetStatistics(s);
    EXPECT_EQ(s, (FileTreeStatistics{1, 0, 100, 0, 0, 0, 0, 0}));
    uint64_t first;
    int32_t spc;
    back.GetClusterGeometry(first, spc);
    EXPECT_EQ(first, 63u);
    EXPECT_EQ(spc, 8);
    EXPECT_EQ(back.GetFileSystemKind(), kFsKindFat32);
    EXPECT_EQ(std::string(back.GetName()), std::string(40, 'n'));
    // The node lives on the stack, so only its child subtree is freed through DeleteFoundTree.
    DeleteFoundTree(node.GetFirstChild());

    // A multi-byte character is never split by the cut.
    CFileSystemNode utf;
    // 39 ASCII bytes plus a two-byte character make 41; a cut at 40 would split the character, so
    // the name stops at 39 bytes.
    utf.SetName((std::string(39, 'a') + "\xC3\xA9").c_str());
    EXPECT_EQ(utf.GetNameLength(), 39);
    utf.SetName(nullptr);
    EXPECT_EQ(utf.GetName(), nullptr);
    MemoryRSData none = MemoryRSData::Writer();
    utf.Write(&none);
    EXPECT_EQ(none.SectionBytes().size(), 60u);
}

TEST(FileTree, FileSystemNodeRefusesBadStoredNameLength)
{
    // The four bytes at offset 56 of the fixed part hold the stored name length; values below 0 or
    // above 40 must raise RS_ERROR_BAD_LENGTH before any name bytes are read.
    for (int32_t length : {-1, 41, 0x7FFFFFFF}) {
        std::vector<uint8_t> bytes(60, 0);
        std::memcpy(bytes.data() + 56, &length, 4);
        bytes.resize(200, 'x');
        MemoryRSData in = MemoryRSData::Reader(bytes);
        CFileSystemNode node;
        try {
            node.Read(&in);
            ADD_FAILURE() << "length " << length << " was accepted";
        } catch (const CRSException& e) {
            EXPECT_EQ(e.GetCode(), RS_ERROR_BAD_LENGTH);
        }
    }
    // A name whose bytes run past the stream: short read.
    std::vector<uint8_t> bytes(60, 0);
    // A length of 10 with only 5 bytes after the fixed part must fail as a short read.
    bytes[56] = 10;
    bytes.resize(65, 'x');
    MemoryRSData in = MemoryRSData::Reader(bytes);
    CFileSystemNode node;
    try {
        node.Read(&in);
        ADD_FAILURE();
    } catch (const CRSException& e) {
        EXPECT_EQ(e.GetCode(), RS_ERROR_SHORT_READ);
    }
}

TEST(FileTree, RootAndPlainProperties)
{
    CFileSystemNode* root = CreateRootNode();
    IFileProperties* p = root->GetProperties();
    EXPECT_STREQ(p->GetName(), "Root");
    EXPECT_EQ(p->GetAttributes(), 0x10);
    EXPECT_EQ(p->GetPropertiesType(), kPropertiesPlain);
    EXPECT_EQ(p->GetDataRunList(), nullptr);
    // The node's own name is separate from its properties' name and stays null here.
    EXPECT_EQ(root->GetName(), nullptr);
    EXPECT_EQ(root->GetFileSystemKind(), kFsKindNone);
    // SetChildUserFlag returns the value it replaces: 0 before setting 1, then 1 before setting 0;
    // a null child gives 0.
    EXPECT_EQ(root->SetChildUserFlag(root, 1), 0);
    EXPECT_EQ(root->SetChildUserFlag(root, 0), 1);
    EXPECT_EQ(root->SetChildUserFlag(nullptr, 1), 0);

    p->SetName(std::string(300, 'q').c_str());
    // The properties name is capped at 259 bytes, and a null name leaves the stored one in place.
    EXPECT_EQ(std::strlen(p->GetName()), 259u);
    p->SetName(nullptr);
    EXPECT_EQ(std::strlen(p->GetName()), 259u);

    MemoryRSData out = MemoryRSData::Writer();
    // Plain properties write nothing and return 0.
    EXPECT_EQ(p->Write(&out), 0);
    EXPECT_TRUE(out.SectionBytes().empty());
    DeleteFoundTree(root);
}

TEST(FileTree, TheOptionsExt2TreeRootGoesWithTheTreeThatHoldsIt)
{
    CRecoverySettings* options = GetRecoverySettings();
    CFileSystemNode* other = CreateRootNode();
    CFileSystemNode* root = CreateRootNode();
    CFileNode* partition = AddFolder(root, "Ext2 1");
    // The settings point at a node inside one tree; deleting that tree must clear the pointer so
    // it does not outlive the node.
    options->m_ext2TreeRoot = partition;
    DeleteFoundTree(other); // another tree: the option stays
    EXPECT_EQ(options->m_ext2TreeRoot, partition);
    DeleteFoundTree(root); // the tree that holds it, from its top
    EXPECT_EQ(options->m_ext2TreeRoot, nullptr);
    EXPECT_EQ(g_liveProperties, 0);
}
