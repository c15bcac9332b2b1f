// The partition-list and found-file tree sections: round trips, stored layout and damaged sections.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/devices/CBasicPartitionDevice.h"
#include "filesystems/ext2/CExt2FileProperties.h"
#include "filesystems/fat/CFATFileProperties.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/common/IDIRBuildCallback.h"
#include "filesystems/tree/CMyFileProperties.h"
#include "filesystems/tree/CRAWFileProperties.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "filesystems/tree/DataRunLists.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/partitions/CLargeSectorPartitionDevice.h"
#include "filesystems/partitions/CStandInSectorsDevice.h"
#include "storage/recoverystate/CRSDataEx.h"
#include "storage/recoverystate/RSFileTree.h"
#include "storage/recoverystate/RSPartitionList.h"
#include "storage/recoverystate/tests/RSStreamFixture.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/MemoryRSData.h"
#include "tests/support/TempDir.h"

using namespace rstest;

namespace {

// A state file written through one stream kind; payloadAt is where the first section's payload starts.
struct StateFile {
    // The directory is declared before path, so it already exists when path's default initializer
    // joins the file name onto it; swapping the two members would build path from an uninitialized
    // directory.
    testsupport::TempDir dir;
    std::string path = (dir / "s.rdf").string();
    // The stored-length tests write a section's length at 132 + 32, the four bytes that end
    // exactly where payloadAt begins.
    static constexpr size_t payloadAt = 132 + 36;

    // The stream kind defaults to the plain CRSData, and callers pass CRSDataEx for the other
    // format. Because ASSERT_TRUE inside a helper returns only from the helper, a failed Open
    // skips the body but lets the calling test go on.
    template <class Stream = CRSData>
    void Write(const std::function<void(IRSData*)>& body)
    {
        Stream w(CRSData::kModeWrite);
        ASSERT_TRUE(w.Open(path.c_str(), true));
        w.SetKind(1);
        body(&w);
        // Closing here ends the write before Payload reads the file or a reader opens the same
        // path.
        w.Close();
    }

    // The first section's payload, as stored (the plain stream keeps it as written).
    std::vector<uint8_t> Payload() const
    {
        // Everything from payloadAt to the end of the file is returned. The byte-exact comparisons
        // therefore rely on nothing being stored after the single section.
        const auto all = ReadAll(path);
        return std::vector<uint8_t>(all.begin() + payloadAt, all.end());
    }
};

// Runs f and returns the code of the IRSException it throws, or 0 when it returns normally. Any
// other exception escapes and fails the test. The tests use 2 for a value out of range, 5 for a
// section that ends too early and 7 for a missing section.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const IRSException& e) {
        return e.GetCode();
    }
    return 0;
}

// Appends x little-endian in the given number of bytes, low byte first; for example, Put(v,
// 0x0102, 4) appends 02 01 00 00.
void Put(std::vector<uint8_t>& v, uint64_t x, int bytes)
{
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// ---- partition list ----

CLostPartitionRecord* MakeRecord(testsupport::MemoryDevice& disk, uint64_t start, uint64_t count, int kind,
                                 const char* label)
{
    // Each record gets a plain window over disk that covers the same sectors the record names.
    // That lets the save test compare the stored window layout with the record's own start and
    // count.
    auto* r = new CLostPartitionRecord;
    r->u64StartSector = start;
    r->u64SectorCount = count;
    r->nFileSystemKind = kind;
    // strncpy stops one byte short of the buffer, so an overlong label is cut to the buffer size
    // minus one.
    std::strncpy(r->szLabel, label, sizeof r->szLabel - 1);
    r->pDevice = new CBasicPartitionDevice(&disk, start, count);
    return r;
}

TEST(RSPartitionList, RoundTripWithTheSecondChosenAndItsLayout)
{
    testsupport::MemoryDevice disk(100000);
    std::vector<CLostPartitionRecord*> list = {
        MakeRecord(disk, 63, 1000, 3, "SYSTEM"),
        MakeRecord(disk, 2048, 50000, 2, "a label that is longer than forty bytes, cut"),
        MakeRecord(disk, 60000, 30000, 4, ""),
    };
    StateFile file;
    file.Write([&](IRSData* w) { EXPECT_TRUE(SavePartitionList(list, list[1], w)); });

    // Each record is 76 bytes: start (8), count (8), label (40, zero padded), file-system kind
    // (4), then start and count again (8 + 8). The damaged-section test relies on this size.
    std::vector<uint8_t> expected;
    Put(expected, 3, 4);
    for (const CLostPartitionRecord* r : list) {
        Put(expected, r->u64StartSector, 8);
        Put(expected, r->u64SectorCount, 8);
        std::vector<uint8_t> label(40, 0);
        // Only the first 40 label bytes are stored, so the 44-byte label is kept as its first 40
        // characters and shorter labels are padded with zeros.
        std::memcpy(label.data(), r->szLabel, std::min<size_t>(40, std::strlen(r->szLabel)));
        expected.insert(expected.end(), label.begin(), label.end());
        Put(expected, uint32_t(r->nFileSystemKind), 4);
        Put(expected, r->u64StartSector, 8);
        Put(expected, r->u64SectorCount, 8);
    }
    // The chosen record is stored as its index in the list, here 1 for list[1].
    Put(expected, 1, 4);
    // Then how each window reads: all three plain, without copies.
    Put(expected, 1, 4);
    // Each plain window adds 32 zero bytes, so three windows add 96.
    for (size_t i = 0; i < list.size(); ++i) expected.insert(expected.end(), 4 + 8 + 8 + 8 + 4, 0);
    // The plain stream stores the payload unchanged, so the file bytes can be compared directly
    // with the hand-built layout.
    EXPECT_EQ(file.Payload(), expected);

    testsupport::MemoryDevice otherDisk(100000);
    // The list starts with an unrelated record to show that loading replaces the contents: the
    // size check below expects exactly the three saved records.
    std::vector<CLostPartitionRecord*> loaded = {MakeRecord(otherDisk, 1, 2, 0, "replaced")};
    CLostPartitionRecord* selected = nullptr;
    CRSData r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(file.path.c_str(), false));
    // The device passed here becomes the parent of every rebuilt window; the loop checks this
    // against otherDisk rather than the disk the windows were saved from.
    ASSERT_TRUE(LoadPartitionList(loaded, selected, &otherDisk, &r));
    ASSERT_EQ(loaded.size(), 3u);
    // The choice comes back as a pointer into the new list, at the saved index 1.
    EXPECT_EQ(selected, loaded[1]);
    // The label returns as exactly the 40 stored bytes, ending at the comma.
    EXPECT_EQ(std::string(loaded[1]->szLabel), "a label that is longer than forty bytes,");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded[i]->u64StartSector, list[i]->u64StartSector);
        EXPECT_EQ(loaded[i]->u64SectorCount, list[i]->u64SectorCount);
        EXPECT_EQ(loaded[i]->nFileSystemKind, list[i]->nFileSystemKind);
        auto* window = dynamic_cast<CBasicPartitionDevice*>(loaded[i]->pDevice);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetParent(), &otherDisk);
        EXPECT_EQ(window->GetStartSector(), list[i]->u64StartSector);
        EXPECT_EQ(window->GetSectorCount(), list[i]->u64SectorCount);
    }
    // The two lists hold separate records and windows, so each is freed on its own.
    DeletePartitionList(list);
    DeletePartitionList(loaded);
}

// Windows of larger sectors and windows with a copy standing in for their first sectors (a volume found by its
// backup boot sector or superblock) come back as they were saved; a section written before windows had kinds
// reads as plain windows.
TEST(RSPartitionList, WindowsOfEveryKindComeBackAsSaved)
{
    testsupport::MemoryDevice disk(100000);
    const std::vector<uint8_t> copy(1024, 0xAB);
    // Unlike MakeRecord, this takes a ready-made window, so each record can carry a different
    // window type.
    auto record = [&](uint64_t start, uint64_t count, IStorageDevice* window) {
        auto* r = new CLostPartitionRecord;
        r->u64StartSector = start;
        r->u64SectorCount = count;
        r->nFileSystemKind = 3;
        r->pDevice = window;
        return r;
    };
    std::vector<CLostPartitionRecord*> list = {
        record(2048, 800, new CLargeSectorPartitionDevice(&disk, 2048, 100, 4096)),
        record(5000, 300,
               new CStandInSectorsDevice(std::make_unique<CBasicPartitionDevice>(&disk, 5000, 300), 2, copy)),
        record(
            9000, 1600,
            new CStandInSectorsDevice(std::make_unique<CLargeSectorPartitionDevice>(&disk, 9000, 400, 2048), 0, copy)),
    };
    StateFile file;
    // The richer stream writes the list here, and the last record is chosen so the saved index is
    // 2.
    file.Write<CRSDataEx>([&](IRSData* w) { EXPECT_TRUE(SavePartitionList(list, list[2], w)); });

    std::vector<CLostPartitionRecord*> loaded;
    CLostPartitionRecord* selected = nullptr;
    CRSDataEx r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(file.path.c_str(), false));
    ASSERT_TRUE(LoadPartitionList(loaded, selected, &disk, &r));
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(selected, loaded[2]);

    auto* large = dynamic_cast<CLargeSectorPartitionDevice*>(loaded[0]->pDevice);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->GetStartSector(), 2048u);
    EXPECT_EQ(large->GetSectorCount(), 100u);
    EXPECT_EQ(large->GetSectorSize(), 4096);

    auto* standIn = dynamic_cast<CStandInSectorsDevice*>(loaded[1]->pDevice);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->GetFirstStandInSector(), 2u);
    EXPECT_EQ(standIn->GetStandInBytes(), copy);
    auto* plainUnder = dynamic_cast<CBasicPartitionDevice*>(standIn->GetVolume());
    ASSERT_NE(plainUnder, nullptr);
    EXPECT_EQ(plainUnder->GetStartSector(), 5000u);
    EXPECT_EQ(plainUnder->GetSectorCount(), 300u);
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(loaded[1]->pDevice->ReadSectors(sector.data(), 3, 1));
    EXPECT_EQ(sector, std::vector<uint8_t>(512, 0xAB));

    auto* both = dynamic_cast<CStandInSectorsDevice*>(loaded[2]->pDevice);
    ASSERT_NE(both, nullptr);
    auto* largeUnder = dynamic_cast<CLargeSectorPartitionDevice*>(both->GetVolume());
    ASSERT_NE(largeUnder, nullptr);
    EXPECT_EQ(largeUnder->GetStartSector(), 9000u);
    EXPECT_EQ(largeUnder->GetSectorCount(), 400u);
    EXPECT_EQ(both->GetSectorSize(), 2048);

    // The same records as an older file stores them: the records and the choice, nothing after.
    StateFile older;
    // This is one 76-byte record (start 2048, count 800, empty label, kind 3, start and count
    // again) followed by chosen index 0. No window data follows, so the loader must fall back to a
    // plain window.
    std::vector<uint8_t> payload;
    Put(payload, 1, 4);
    Put(payload, 2048, 8);
    Put(payload, 800, 8);
    payload.insert(payload.end(), 40, 0);
    Put(payload, 3, 4);
    Put(payload, 2048, 8);
    Put(payload, 800, 8);
    Put(payload, 0, 4);
    // The payload is written straight into a partition-list section, bypassing SavePartitionList,
    // so the bytes are exactly those built above.
    older.Write([&](IRSData* w) {
        w->BeginSection(kRSPartitionListGuid);
        w->Write(payload.data(), unsigned(payload.size()));
        w->EndSection();
    });
    std::vector<CLostPartitionRecord*> old;
    CRSData o(CRSData::kModeRead);
    ASSERT_TRUE(o.Open(older.path.c_str(), false));
    // selected still points into loaded from the earlier load; a successful load repoints it to
    // the new record.
    ASSERT_TRUE(LoadPartitionList(old, selected, &disk, &o));
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(selected, old[0]);
    auto* plain = dynamic_cast<CBasicPartitionDevice*>(old[0]->pDevice);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetSectorCount(), 800u);
    DeletePartitionList(list);
    DeletePartitionList(loaded);
    DeletePartitionList(old);
}

TEST(RSPartitionList, NoChoiceAndLabelsCutOnACharacterBoundary)
{
    testsupport::MemoryDevice disk(1000);
    // 39 ASCII bytes and a two-byte character that would straddle the 40-byte limit.
    const std::string label = std::string(39, 'x') + "\xC3\xA9";
    std::vector<CLostPartitionRecord*> list = {MakeRecord(disk, 0, 10, 1, label.c_str())};
    StateFile file;
    // A null choice is saved; the return value is not checked because only the load side is tested
    // here.
    file.Write<CRSDataEx>([&](IRSData* w) { SavePartitionList(list, nullptr, w); });
    std::vector<CLostPartitionRecord*> loaded;
    // The choice starts non-null so the test can show that loading clears it to nullptr when no
    // record was chosen.
    CLostPartitionRecord* selected = list[0];
    CRSDataEx r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(file.path.c_str(), false));
    // A null parent is passed, so there is no device to build windows on.
    ASSERT_TRUE(LoadPartitionList(loaded, selected, nullptr, &r));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(selected, nullptr);
    EXPECT_EQ(std::string(loaded[0]->szLabel), std::string(39, 'x'));
    EXPECT_EQ(loaded[0]->pDevice, nullptr); // no parent, no window
    DeletePartitionList(list);
    DeletePartitionList(loaded);
}

TEST(RSPartitionList, DamagedSectionsLeaveAnEmptyList)
{
    // Builds a section of a stated count, then `records` 76-byte records each filled with its own
    // index byte, then a 4-byte chosen index. The stated count and the actual number of records
    // can differ on purpose.
    auto section = [](uint32_t count, int records, int32_t index) {
        std::vector<uint8_t> p;
        Put(p, count, 4);
        for (int i = 0; i < records; ++i) p.insert(p.end(), 76, uint8_t(i));
        Put(p, uint32_t(index), 4);
        return p;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> payload;
        int code;
    } rows[] = {
        {"index equal to the count", section(2, 2, 2), 2},
        {"index below -1", section(2, 2, -2), 2},
        {"huge count", section(0xFFFFFFFF, 3, 0), 5},
        {"index missing",
         [&] {
             auto p = section(1, 1, 0);
             p.resize(p.size() - 4);
             return p;
         }(),
         5},
        {"a record cut short",
         [&] {
             auto p = section(1, 1, 0);
             // 50 bytes keeps the 4-byte count and only 46 of the record's 76 bytes.
             p.resize(50);
             return p;
         }(),
         5},
    };
    testsupport::MemoryDevice disk(1000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StateFile file;
        file.Write([&](IRSData* w) {
            w->BeginSection(kRSPartitionListGuid);
            w->Write(row.payload.data(), unsigned(row.payload.size()));
            w->EndSection();
        });
        // The list and the choice start non-empty, so the checks below show that every failure
        // empties the list and clears the choice.
        std::vector<CLostPartitionRecord*> loaded = {MakeRecord(disk, 1, 2, 0, "old")};
        CLostPartitionRecord* selected = loaded[0];
        CRSData r(CRSData::kModeRead);
        ASSERT_TRUE(r.Open(file.path.c_str(), false));
        // The function's return value is ignored here; only the code of the exception it throws is
        // compared.
        EXPECT_EQ(CodeOf([&] { LoadPartitionList(loaded, selected, &disk, &r); }), row.code);
        EXPECT_TRUE(loaded.empty());
        EXPECT_EQ(selected, nullptr);
    }
    StateFile empty;
    // The body writes nothing, so the file has no partition-list section and loading reports code
    // 7.
    empty.Write([](IRSData*) {});
    std::vector<CLostPartitionRecord*> loaded;
    CLostPartitionRecord* selected = nullptr;
    CRSData r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(empty.path.c_str(), false));
    EXPECT_EQ(CodeOf([&] { LoadPartitionList(loaded, selected, &disk, &r); }), 7);
}

// ---- found-file tree ----

CFATFileProperties* Fat(const char* name, uint16_t attributes, uint64_t size, uint8_t state, int64_t cluster)
{
    // The first cluster is set even for -1, which the uint32_t cast turns into 0xFFFFFFFF. Runs
    // are attached only for cluster 0 or above: three clusters at cluster, then one at cluster +
    // 10.
    auto* p = NewFATFileProperties();
    p->SetName(name);
    p->SetAttributes(attributes);
    p->SetSize(size);
    p->SetState(state);
    p->SetModificationTime(0x5A21, 0x6000);
    p->SetFirstCluster(uint32_t(cluster));
    if (cluster >= 0) {
        CFATDataRunList runs;
        runs.AppendRun(cluster, 3);
        runs.AppendRun(cluster + 10, 1);
        p->SetRunList(&runs);
    }
    return p;
}

CRAWFileProperties* Raw(const char* name, uint16_t attributes, uint64_t start, uint64_t size)
{
    auto* p = CreateRAWFileProperties();
    p->SetRawFileName(name);
    p->SetAttributes(attributes);
    p->SetState(0x10);
    // A size of 0 (the folders) leaves the properties without a raw hit or extra text. Only real
    // hits get a start sector, size and description.
    if (size) {
        CRawFileInfo hit;
        hit.SetStartSector(start);
        hit.SetSize(size);
        p->SetFromRawHit(&hit);
        p->SetExtraText("1024x768");
    }
    return p;
}

CNTFSFileProperties* Ntfs(const char* name, uint16_t attributes, uint64_t size, uint8_t state, int64_t cluster)
{
    auto* p = NewNTFSFileProperties();
    p->SetBuiltName(name);
    p->SetAttributes(attributes);
    p->SetSize(size);
    p->SetState(state);
    p->SetTimes(130000000000000000ull, 130000000000000001ull, 130000000000000002ull);
    // The record sector is derived from the cluster so each node stores a distinct value. For
    // cluster 40 that is 87, and its extension record is at 89.
    p->SetRecordSector(uint64_t(cluster) * 2 + 7);
    if (cluster >= 0) {
        // The runs are 16 clusters, a sparse run of 8, then 4 clusters at cluster + 1000. They are
        // stored packed, so the round trip also exercises PackDataRunList and its reader.
        CNoneResidentNTFSDataRunList runs;
        runs.AppendRun(cluster, 16);
        runs.AppendRun(kSparseCluster, 8);
        runs.AppendRun(cluster + 1000, 4);
        p->SetPackedRuns(PackDataRunList(&runs));
        p->SetExtensionRecords({{int64_t(cluster) * 2 + 9, 0x0001000000000123ull}});
    }
    return p;
}

CExt2FileProperties* Ext2(const char* name, uint16_t attributes, uint64_t size, uint8_t state, int64_t block)
{
    auto* p = NewExt2FileProperties();
    p->SetName(name);
    p->SetAttributes(attributes);
    p->SetSize(size);
    p->SetState(state);
    p->SetTimes(120000000000000000ull, 120000000000000005ull, 120000000000000009ull);
    if (block >= 0) {
        // These are 12 blocks, a sparse run of 3, then one block at block + 40, giving ext2 nodes
        // a sparse run as well.
        CExt2DataRunList runs;
        runs.AppendRun(block, 12);
        runs.AppendRun(kSparseCluster, 3);
        runs.AppendRun(block + 40, 1);
        p->SetRunList(&runs);
    }
    return p;
}

// Properties are attached before linking. The node returned by AddChild is what callers keep and
// add children to.
CFileNode* Add(CFileNode* parent, CFileNode* child, IFileProperties* properties)
{
    child->SetProperties(properties);
    return parent->AddChild(child);
}

// Root (plain) > volume "FAT32 (1)" with FAT files and folders two levels deep, an NTFS volume with a
// deleted folder, sparse runs and an extension record, an ext2 volume, a "Raw Files" folder of RAW hits, and a node whose
// properties lack the folder bit (its children are not stored).
CFileSystemNode* BuildTree()
{
    CFileSystemNode* root = CreateRootNode();
    // Volume nodes are file-system nodes that carry folder properties. They are cast back to set
    // their name, kind and geometry.
    auto* volume = static_cast<CFileSystemNode*>(Add(root, NewFileSystemNode(), Fat("FAT32 (1)", 0x10, 0, 0, -1)));
    volume->SetName("FAT32 (1)");
    volume->SetFileSystemKind(2);
    volume->SetClusterGeometry(2048, 8);
    Add(volume, NewFileNode(), Fat("a.txt", 0x20, 1234, 0, 100));
    CFileNode* docs = Add(volume, NewFileNode(), Fat("docs", 0x10, 0, 1, 200));
    Add(docs, NewFileNode(), Fat("deleted.doc", 0x20, 99999, 1, 300));
    CFileNode* deep = Add(docs, NewFileNode(), Fat("deep", 0x10, 0, 0, 400));
    Add(deep, NewFileNode(), Fat("x.bin", 0x01, 7, 2, 500));
    Add(docs, NewFileNode(), Fat("b.txt", 0x20, 1, 0, 600));
    // The attributes 0x20 lack the 0x10 folder bit, so the child added below is not saved and the
    // round-trip test detaches it before comparing.
    CFileNode* notFolder = Add(volume, NewFileNode(), Fat("not a folder", 0x20, 5, 0, 700));
    Add(notFolder, NewFileNode(), Fat("hidden child", 0x20, 5, 0, 800));
    auto* ntfs = static_cast<CFileSystemNode*>(Add(root, NewFileSystemNode(), Ntfs("NTFS (2)", 0x10, 0, 0, 5)));
    ntfs->SetName("NTFS (2)");
    ntfs->SetFileSystemKind(3);
    ntfs->SetClusterGeometry(63, 8);
    CFileNode* gone = Add(ntfs, NewFileNode(), Ntfs("gone", 0x10, 0, 1, 40));
    // What the build learnt of the data beyond the runs: valid data length, bytes overwritten, damaged bytes.
    CNTFSFileProperties* taken = Ntfs("sparse.vhd", 0x220, 1 << 20, 1 | 4, 50);
    taken->SetValidDataLength(70000);
    taken->SetOverwrittenBytes(8192);
    Add(gone, NewFileNode(), taken);
    CNTFSFileProperties* damaged = Ntfs("encrypted.doc", 0x60, 300, 0, 60);
    damaged->SetDamagedBytes(44);
    Add(ntfs, NewFileNode(), damaged);
    // Statistics are recomputed after each volume's children are in place; Describe compares them,
    // so a recompute done too early would store smaller counts.
    ntfs->RecomputeStatistics();
    auto* ext2 = static_cast<CFileSystemNode*>(Add(root, NewFileSystemNode(), Ext2("EXT3 (3)", 0x10, 0, 0, -1)));
    ext2->SetName("EXT3 (3)");
    ext2->SetFileSystemKind(5);
    ext2->SetClusterGeometry(4096, 2);
    CFileNode* home = Add(ext2, NewFileNode(), Ext2("home", 0x10, 0, 0, 80));
    Add(home, NewFileNode(), Ext2(".bashrc", 0x20, 3771, 1, 90));
    ext2->RecomputeStatistics();
    auto* raw = static_cast<CFileSystemNode*>(Add(root, NewFileSystemNode(), Raw("Raw Files", 0x10, 0, 0)));
    raw->SetName("Raw Files");
    raw->SetFileSystemKind(6);
    CFileNode* jpg = Add(raw, NewFileNode(), Raw("JPEG", 0x10, 0, 0));
    Add(jpg, NewFileNode(), Raw("00001.jpg", 0x20, 4096, 70000));
    Add(jpg, NewFileNode(), Raw("00002.jpg", 0x20, 9000, 513));
    // The FAT volume is recomputed last, after every node of the tree has been added.
    volume->RecomputeStatistics();
    return root;
}

// Walks the tree breadth first and writes one line per node: the volume fields for file-system
// nodes, then the properties, the runs and the children's names in sibling order. Two trees match
// only if structure, order and all these values match.
std::string Describe(CFileNode* root)
{
    std::string out;
    WalkFileTreeBreadthFirst(root, [&](CFileNode* n) {
        out += n->IsFileSystemNode() ? "FS " : "F ";
        if (n->IsFileSystemNode()) {
            auto* fs = static_cast<CFileSystemNode*>(n);
            uint64_t first = 0;
            int32_t spc = 0;
            fs->GetClusterGeometry(first, spc);
            FileTreeStatistics st;
            fs->GetStatistics(st);
            out += std::string(fs->GetName() ? fs->GetName() : "-") + " k" + std::to_string(fs->GetFileSystemKind()) +
                   " g" + std::to_string(first) + "/" + std::to_string(spc) + " n" + std::to_string(st.files) + "/" +
                   std::to_string(st.bytes) + " ";
        }
        IFileProperties* p = n->GetProperties();
        out += "t" + std::to_string(p->GetPropertiesType()) + " '" + p->GetName() + "' a" +
               std::to_string(p->GetAttributes()) + " s" + std::to_string(p->GetSize()) + " st" +
               std::to_string(p->GetState()) + " m" + std::to_string(p->GetModificationTime()) + " d'" +
               p->GetDescription() + "' v" + std::to_string(p->GetValidDataLength()) + " o" +
               std::to_string(p->GetOverwrittenBytes()) + " x" + std::to_string(p->GetDamagedBytes()) + " runs";
        // The run list is held in a unique_ptr so it is deleted after printing; nodes without runs
        // give null and print nothing after "runs".
        std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
        if (runs)
            for (const DataRun* r = runs->First(); r; r = runs->Next())
                out += " " + std::to_string(r->firstCluster) + ":" + std::to_string(r->length);
        out += " children:";
        for (CFileNode* c = n->GetFirstChild(); c; c = c->GetNextSibling())
            out += " '" + std::string(c->GetProperties()->GetName()) + "'";
        out += "\n";
    });
    return out;
}

// Records every position passed to SetPos and counts CheckCancel calls. Every method returns 0, so
// neither saving nor loading is ever cancelled.
struct RecordingProgress : IDIRBuildCallback {
    std::vector<int> positions;
    int cancelChecks = 0;
    int Begin(const char*, int) override { return 0; }
    int Step(int) override { return 0; }
    int SetPos(int pos) override
    {
        positions.push_back(pos);
        return 0;
    }
    int Finish() override { return 0; }
    int CheckCancel() override
    {
        ++cancelChecks;
        return 0;
    }
};

TEST(RSFileTree, RoundTripKeepsStructureOrderNamesStatesAndRuns)
{
    CFileSystemNode* tree = BuildTree();
    StateFile file;
    RecordingProgress saving;
    // The richer stream is used, and progress is recorded during both the save and the load.
    file.Write<CRSDataEx>([&](IRSData* w) { EXPECT_TRUE(SaveFileTree(tree, w, &saving)); });

    CRSDataEx r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(file.path.c_str(), false));
    RecordingProgress loading;
    CFileSystemNode* back = LoadFileTree(&r, &loading);
    ASSERT_NE(back, nullptr);

    // Everything comes back except the child of the node without the folder bit.
    CFileNode* notFolder = tree->GetFirstChild()->GetNextSibling()->GetNextSibling()->GetNextSibling()->GetFirstChild();
    ASSERT_STREQ(notFolder->GetProperties()->GetName(), "not a folder");
    CFileNode* hidden = notFolder->GetFirstChild();
    // The child that is not saved is unlinked from the original so the two descriptions can match.
    // Once unlinked it is no longer freed with the tree, hence the separate delete.
    notFolder->RemoveChild(hidden);
    EXPECT_EQ(Describe(back), Describe(tree));
    DeleteFoundTree(hidden);

    // Ten folders: 41..45 for the first five, then the share rule with 4, 4, 3, 2 and 1 queued (the
    // writer's share is kept within the phase's 40..90); one cancel check per child.
    EXPECT_EQ(saving.positions, (std::vector<int>{41, 42, 43, 44, 45, 77, 83, 90}));
    EXPECT_EQ(loading.positions, (std::vector<int>{41, 42, 43, 44, 45, 70, 71, 76, 80, 85}));
    // Nineteen is the number of saved child nodes: 4 under the root, 3 each under the FAT volume
    // and docs, 1 under deep, 2 under NTFS, 1 under gone, 1 each under ext2 and home, 1 under Raw
    // Files and 2 under JPEG. The hidden child is not counted.
    EXPECT_EQ(saving.cancelChecks, 19);
    EXPECT_EQ(loading.cancelChecks, 19);
    DeleteFoundTree(tree);
    DeleteFoundTree(back);
}

// The stored layout of the smallest tree: the root, its empty plain properties and one end mark.
TEST(RSFileTree, OneRootWithoutChildren)
{
    CFileSystemNode* root = CreateRootNode();
    root->SetName("R");
    StateFile file;
    file.Write([&](IRSData* w) { SaveFileTree(root, w, nullptr); });
    std::vector<uint8_t> expected;
    Put(expected, 1, 4);
    // With the 4-byte kind, these 52 bytes and the 4-byte kind field, a node's data is 60 bytes
    // before its name. The damaged-tree test relies on this when it names no root.
    expected.insert(expected.end(), 52, 0); // statistics and geometry
    Put(expected, 7, 4);                    // kind: none
    Put(expected, 1, 4);
    expected.push_back('R');
    Put(expected, 4, 4); // plain properties, nothing after them
    Put(expected, 0xFFFFFFFF, 4);
    EXPECT_EQ(file.Payload(), expected);

    CRSData r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(file.path.c_str(), false));
    CFileSystemNode* back = LoadFileTree(&r, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Describe(back), Describe(root));
    EXPECT_EQ(back->GetFirstChild(), nullptr);
    DeleteFoundTree(root);
    DeleteFoundTree(back);
    // A null root is refused with false; the stream passed is a reader, so nothing could be
    // written to it.
    EXPECT_FALSE(SaveFileTree(nullptr, &r, nullptr));
}

// Plain properties store nothing, so a plain node is kept as a folder on both sides: the nodes after it
// still come back in step.
TEST(RSFileTree, PlainPropertiesBelowTheRootKeepTheStreamInStep)
{
    CFileSystemNode* root = CreateRootNode();
    // These properties have no folder bit, yet their child is still saved and loaded.
    auto* plain = new CMyFileProperties(); // no folder bit
    CFileNode* synthetic = Add(root, NewFileNode(), plain);
    Add(synthetic, NewFileNode(), Fat("under plain.txt", 0x20, 3, 0, 1));
    Add(root, NewFileNode(), Fat("after.txt", 0x20, 4, 0, 2));
    StateFile file;
    file.Write<CRSDataEx>([&](IRSData* w) { SaveFileTree(root, w, nullptr); });
    CRSDataEx r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(file.path.c_str(), false));
    CFileSystemNode* back = LoadFileTree(&r, nullptr);
    ASSERT_NE(back, nullptr);
    CFileNode* first = back->GetFirstChild();
    ASSERT_NE(first, nullptr);
    // The node added last is first among the children, and loading keeps that order.
    EXPECT_STREQ(first->GetProperties()->GetName(), "after.txt");
    CFileNode* second = first->GetNextSibling();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetProperties()->GetPropertiesType(), kPropertiesPlain);
    ASSERT_NE(second->GetFirstChild(), nullptr);
    // The child found under the plain node shows that its data was read at the right place and not
    // taken as the next sibling.
    EXPECT_STREQ(second->GetFirstChild()->GetProperties()->GetName(), "under plain.txt");
    DeleteFoundTree(root);
    DeleteFoundTree(back);
}

TEST(RSFileTree, PropertiesRecordsOfEachKnownKind)
{
    std::unique_ptr<IFileProperties> fat(Fat("name.txt", 0x21, 77, 1, 9));
    std::unique_ptr<IFileProperties> raw(Raw("r.jpg", 0x20, 5, 600));
    StateFile file;
    // Two properties records are written in one section, without a tree around them, to check that
    // each is read back as its own kind.
    file.Write([&](IRSData* w) {
        w->BeginSection(kGuidA);
        WriteFileProperties(fat.get(), w);
        WriteFileProperties(raw.get(), w);
        w->EndSection();
    });
    const auto payload = file.Payload();
    // Only the first stored byte is checked; for this record it equals the FAT properties kind.
    EXPECT_EQ(payload[0], kPropertiesFAT);
    CRSData r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(file.path.c_str(), false));
    r.BeginSection(kGuidA);
    std::unique_ptr<IFileProperties> fatBack(ReadFileProperties(&r));
    std::unique_ptr<IFileProperties> rawBack(ReadFileProperties(&r));
    ASSERT_EQ(fatBack->GetPropertiesType(), kPropertiesFAT);
    ASSERT_EQ(rawBack->GetPropertiesType(), kPropertiesRAW);
    EXPECT_STREQ(fatBack->GetName(), "name.txt");
    EXPECT_EQ(rawBack->GetSize(), 600u);
    // After both records are read, the section length equals the whole payload, so the two records
    // fill the section with nothing stored after them.
    EXPECT_EQ(r.GetSectionLength(), payload.size());
}

// Stream positions of a saved tree that are changed on purpose: node kind, properties kind, cut short.
TEST(RSFileTree, UnknownKindsAndShortSectionsThrowAndFreeTheHalfBuiltTree)
{
    CFileSystemNode* tree = BuildTree();
    StateFile file;
    file.Write([&](IRSData* w) { SaveFileTree(tree, w, nullptr); });
    // Only the saved bytes are needed from here on, so the tree is freed at once.
    DeleteFoundTree(tree);
    const auto payload = file.Payload();

    // The root: its kind (4), node data without a name (60), plain properties (4); its group follows.
    const size_t rootEnd = 4 + 60 + 4;
    struct Row {
        const char* name;
        size_t at;
        uint32_t value;
        int code;
    } rows[] = {
        {"node kind 2", rootEnd, 2, 2},
        {"node kind 0x10000", rootEnd, 0x10000, 2},
        {"root properties kind 5", rootEnd - 4, 5, 2},
        {"root kind 0", 0, 0, 0}, // no file-system root: no tree, no error
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto bad = payload;
        // The value is patched little-endian over the four bytes at the row's offset.
        for (int i = 0; i < 4; ++i) bad[row.at + i] = uint8_t(row.value >> (8 * i));
        StateFile f;
        f.Write([&](IRSData* w) {
            w->BeginSection(kRSFileTreeGuid);
            w->Write(bad.data(), unsigned(bad.size()));
            w->EndSection();
        });
        CRSData r(CRSData::kModeRead);
        ASSERT_TRUE(r.Open(f.path.c_str(), false));
        CFileSystemNode* back = nullptr;
        EXPECT_EQ(CodeOf([&] { back = LoadFileTree(&r, nullptr); }), row.code);
        EXPECT_EQ(back, nullptr);
    }

    // Cut the section's stored length at every byte: an error every time, nothing leaks. Mostly 5; a cut
    // inside packed runs is swallowed by their reader, and the next field read out of step gives 2.
    const int fd = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (uint32_t length = 0; length < payload.size(); ++length) {
        // Every stored length from 0 to one short of the full payload is tried, so the section
        // always ends early. The ASSERT stops at the first bad code and prints the length.
        ASSERT_EQ(::pwrite(fd, &length, 4, 132 + 32), 4);
        CRSData r(CRSData::kModeRead);
        ASSERT_TRUE(r.Open(file.path.c_str(), false));
        const int code = CodeOf([&] { LoadFileTree(&r, nullptr); });
        ASSERT_TRUE(code == 5 || code == 2) << length << " gave " << code;
    }
    // Every byte flipped: a tree or codes 2 or 5, never a crash or a leak.
    const uint32_t full = uint32_t(payload.size());
    // The full length is restored before the flip loop so each load sees the whole section with
    // one changed byte.
    ASSERT_EQ(::pwrite(fd, &full, 4, 132 + 32), 4);
    for (size_t at = 0; at < payload.size(); ++at) {
        const uint8_t flipped = uint8_t(payload[at] ^ 0xFF);
        ASSERT_EQ(::pwrite(fd, &flipped, 1, off_t(StateFile::payloadAt + at)), 1);
        CRSData r(CRSData::kModeRead);
        ASSERT_TRUE(r.Open(file.path.c_str(), false));
        CFileSystemNode* back = nullptr;
        const int code = CodeOf([&] { back = LoadFileTree(&r, nullptr); });
        // The result is freed whatever the outcome, so loads that accept a flipped byte leave
        // nothing behind.
        DeleteFoundTree(back);
        ASSERT_TRUE(code == 0 || code == 2 || code == 5) << at << " gave " << code;
        // The byte is put back so each load differs from the good file in exactly one place.
        ASSERT_EQ(::pwrite(fd, &payload[at], 1, off_t(StateFile::payloadAt + at)), 1);
    }
    ::close(fd);

    // As with the partition list, a file without a tree section gives code 7.
    StateFile empty;
    empty.Write([](IRSData*) {});
    CRSData r(CRSData::kModeRead);
    ASSERT_TRUE(r.Open(empty.path.c_str(), false));
    EXPECT_EQ(CodeOf([&] { LoadFileTree(&r, nullptr); }), 7);
}

// Root > "Ext2 (1)" holding a folder with a file, a short and a long symbolic link, a FIFO, character and
// block devices and a socket, then a FAT volume with one file.
CFileSystemNode* LinkTree()
{
    CFileSystemNode* root = CreateRootNode();
    auto* ext2 = static_cast<CFileSystemNode*>(Add(root, NewFileSystemNode(), Ext2("Ext2 (1)", 0x10, 0, 0, -1)));
    // Only the file-system kind is set on this volume node; its name and geometry are left as they
    // are.
    ext2->SetFileSystemKind(4);
    CFileNode* docs = Add(ext2, NewFileNode(), Ext2("docs", 0x10, 0, 0, -1));
    Add(docs, NewFileNode(), Ext2("report.txt", 0, 3000, 0, 40));
    auto special = [&](CFileNode* parent, const char* name, FoundFileKind kind, const std::string& target) {
        // Each special file gets its link target's length as its size and no runs, because block
        // is -1. The long link's size is therefore 3011.
        CExt2FileProperties* p = Ext2(name, 0, target.size(), 0, -1);
        p->SetFileKind(kind);
        p->SetLinkTarget(target);
        Add(parent, NewFileNode(), p);
    };
    special(ext2, "short", FoundFileKind::SymbolicLink, "docs/report.txt");
    special(docs, "long", FoundFileKind::SymbolicLink, std::string(3000, 'd') + "/target.txt");
    special(ext2, "pipe", FoundFileKind::Fifo, "");
    special(ext2, "tty", FoundFileKind::CharacterDevice, "");
    special(docs, "disk", FoundFileKind::BlockDevice, "");
    special(ext2, "sock", FoundFileKind::Socket, "");
    auto* fat = static_cast<CFileSystemNode*>(Add(root, NewFileSystemNode(), Fat("FAT32 (2)", 0x10, 0, 0, -1)));
    Add(fat, NewFileNode(), Fat("a.txt", 0x20, 1234, 0, 100));
    return root;
}

// Each node's name, kind and link target.
std::string Kinds(CFileNode* root)
{
    std::string out;
    WalkFileTreeBreadthFirst(root, [&](CFileNode* n) {
        const IFileProperties* p = n->GetProperties();
        out +=
            std::string(p->GetName()) + ":" + std::to_string(int(p->GetFileKind())) + ":" + p->GetLinkTarget() + "\n";
    });
    return out;
}

// A tree section with a table of file kinds after it, and where that table starts.
std::vector<uint8_t> LinkTreeSection(size_t* tableAt)
{
    CFileSystemNode* tree = LinkTree();
    testsupport::MemoryRSData memory;
    // The tree is saved into a memory stream and its section bytes are taken, so no file is
    // needed.
    SaveFileTree(tree, &memory, nullptr);
    DeleteFoundTree(tree);
    std::vector<uint8_t> section = memory.SectionBytes(kRSFileTreeGuid);
    *tableAt = std::string(section.begin(), section.end()).rfind(std::string(kTreeFileKindMagic, 4));
    return section;
}

CFileSystemNode* LoadSection(const std::vector<uint8_t>& section)
{
    // The bytes are wrapped as a tree section and the stream is switched to reading before
    // loading, so each damaged variant is loaded exactly as given.
    testsupport::MemoryRSData stream;
    stream.BeginSection(kRSFileTreeGuid);
    stream.Write(section.data(), unsigned(section.size()));
    stream.EndSection();
    stream.StartReading();
    return LoadFileTree(&stream, nullptr);
}

TEST(RSFileTree, LinksAndSpecialFilesComeBackWithTheirKindAndTarget)
{
    CFileSystemNode* tree = LinkTree();
    // Both stream kinds are tested, because the table of file kinds follows the tree in both
    // formats.
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "piece-compressed" : "plain");
        StateFile file;
        if (compressed)
            file.Write<CRSDataEx>([&](IRSData* w) { SaveFileTree(tree, w, nullptr); });
        else
            file.Write([&](IRSData* w) { SaveFileTree(tree, w, nullptr); });
        std::unique_ptr<IRSData> r(compressed ? new CRSDataEx(CRSData::kModeRead) : new CRSData(CRSData::kModeRead));
        ASSERT_TRUE(r->Open(file.path.c_str(), false));
        CFileSystemNode* back = LoadFileTree(r.get(), nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Kinds(back), Kinds(tree));
        EXPECT_EQ(Describe(back), Describe(tree));
        DeleteFoundTree(back);
    }
    // Kinds prints the kind as an integer, so a symbolic link appears as 1 and a socket as 5.
    EXPECT_NE(Kinds(tree).find("short:1:docs/report.txt\n"), std::string::npos);
    EXPECT_NE(Kinds(tree).find("sock:5:\n"), std::string::npos);
    DeleteFoundTree(tree);
}

// A table of file kinds that is damaged, or names a node that cannot be such a file, is refused as the rest
// of a damaged tree is (code 2, or 5 when cut), and nothing of the tree is kept.
TEST(RSFileTree, ADamagedTableOfFileKindsIsRefused)
{
    size_t table = 0;
    const std::vector<uint8_t> good = LinkTreeSection(&table);
    ASSERT_NE(table, std::string::npos);
    {
        // The unchanged section must load first; otherwise a failing row could not be blamed on
        // its own change.
        CFileSystemNode* back = LoadSection(good);
        ASSERT_NE(back, nullptr);
        DeleteFoundTree(back);
    }
    // Entries: place (4), kind (1), target length (4), target. Places in the order written: the root 0, Ext2
    // 1, FAT 2, docs 3, short 4, pipe 5, tty 6, sock 7, a.txt 8, report.txt 9, long 10, disk 11.
    const size_t count = table + 4, first = table + 8, second = first + 9 + std::strlen("docs/report.txt");
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> bad = good;
        // The replacement bytes overwrite the good section at the given offset without changing
        // its length.
        std::copy(bytes.begin(), bytes.end(), bad.begin() + long(at));
        return bad;
    };
    auto u32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    const struct {
        const char* what;
        std::vector<uint8_t> section;
        int code;
    } rows[] = {
        {"another magic", with(table, {'X'}), 2},
        {"no entries", with(count, u32(0)), 2},
        {"more entries than nodes", with(count, u32(1000)), 2},
        {"a place past the last node", with(first, u32(1000)), 2},
        {"the root (a folder)", with(first, u32(0)), 2},
        {"a FAT file", with(first, u32(8)), 2},
        {"a place named twice", with(second, u32(4)), 2},
        {"a target on a FIFO", with(second + 5, u32(1)), 2},
        {"kind 0 (regular)", with(first + 4, {0}), 2},
        {"kind 6", with(first + 4, {6}), 2},
        {"a target longer than a link may be", with(first + 5, u32(kMaxStoredLinkTarget + 1)), 2},
        {"a target longer than the section", with(first + 5, u32(60000)), 5},
        {"cut in an entry", std::vector<uint8_t>(good.begin(), good.end() - 3), 5},
        {"cut in its head", std::vector<uint8_t>(good.begin(), good.begin() + long(table) + 6), 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CFileSystemNode* back = nullptr;
        EXPECT_EQ(CodeOf([&] { back = LoadSection(row.section); }), row.code);
        // Every refused section must leave the result null, so no part of the tree is returned.
        EXPECT_EQ(back, nullptr);
    }
}

// A state file written before the table of file kinds existed, by that program (tests/fixtures): the tree of
// the volume of make_ext2_link_volume.sh reads as it did, every file regular (all it could say).
TEST(RSFileTree, AStateFileWrittenBeforeFileKindsWereKeptStillReads)
{
    CRSDataEx r(CRSData::kModeRead);
    ASSERT_TRUE(
        r.Open((std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/ext2-links-state-before-kinds.rdf").c_str(), false));
    // The fixture is read by the richer stream and has no table of file kinds.
    CFileSystemNode* back = LoadFileTree(&r, nullptr);
    ASSERT_NE(back, nullptr);
    std::string names;
    WalkFileTreeBreadthFirst(back, [&](CFileNode* n) {
        const IFileProperties* p = n->GetProperties();
        names += std::string(p->GetName()) + " " + std::to_string(p->GetSize()) + "\n";
        // With no table in the file, every node reads as a regular file.
        EXPECT_EQ(p->GetFileKind(), FoundFileKind::Regular) << p->GetName();
    });
    // The names are in breadth-first order with their stored sizes, as the file held them.
    EXPECT_EQ(names, "Root 0\nExt2 1 0\nInode_17 900\nInode_16 20000\ndisk 0\ntty 0\npipe 0\nabsolute 11\n"
                     "dangling 14\nlong 160\nshort 15\nnotes.txt 700\nreport-link.txt 3000\ndocs 1024\n"
                     "lost+found 12288\nreport.txt 3000\n");
    DeleteFoundTree(back);
}

} // namespace
