// NTFS file properties: how they are built from a record group, their stream form, and the two readers
// that fetch data from a found file's record.
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"
#include "filesystems/ntfs/NtfsFoundFileReaders.h"

#include "core/CRecoverySettings.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CMyFileProperties.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/ScopedExtensionFilter.h"
#include "tests/support/MemoryRSData.h"
#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testsupport;

namespace {

// Sector at which every test record is taken to lie. Built properties report it as their record
// sector, and FoundFile writes the record there on its device, so the readers find it at this
// sector.
constexpr uint64_t kSector = 200;

// Wraps one record in a record group at kSector and passes it to the builder. parent receives the
// chosen parent reference, and a device and extension list let the group reach extension records.
// Clusters default to 4096 bytes. A null result means the record yields no file, which several
// tests check.
std::unique_ptr<CNTFSFileProperties> Build(const Bytes& record, int64_t* parent = nullptr,
                                           uint32_t bytesPerCluster = 4096, IStorageDevice* device = nullptr,
                                           const std::vector<CNTFSExtensionEntry>* extensions = nullptr)
{
    CNTFSFileRecordGroup group(record, kSector, device, extensions);
    return BuildNTFSFileProperties(group, kSector, bytesPerCluster, parent);
}

// Gives each of the four times a distinct value, so a getter's result shows which field it read.
// For example, Times(100) sets creation 101, modification 102, MFT change 103 and access 104; no
// getter here is expected to return the 103.
NtfsTimes Times(uint64_t base)
{
    NtfsTimes t;
    t.creation = base + 1;
    t.modification = base + 2;
    t.mftChange = base + 3;
    t.access = base + 4;
    return t;
}

// GetDataRunList hands back an object the caller owns, held here in a unique_ptr, or null. Null
// becomes an empty vector, so a file without runs compares equal to "no runs".
std::vector<DataRun> Runs(const CNTFSFileProperties& p)
{
    std::unique_ptr<IDataRunList> list(p.GetDataRunList());
    if (!list) return {};
    return {list->GetRuns().begin(), list->GetRuns().end()};
}

using ScopedFilter = ScopedExtensionFilter;

} // namespace

// Traced from the cases below. A second name in namespace 1 replaces a namespace-2 first name, but
// a namespace-3 second name does not. Parent 3 loses to 40 in either order. With parents 2 and 4,
// the chosen name's own parent (4) is kept. Only the low 48 bits of a reference count:
// 0x0007000000000030 gives 0x30.
TEST(NtfsFileProperties, NameChoiceAndParent)
{
    struct Case {
        const char* name;
        uint64_t parent0;
        uint8_t ns0;
        uint64_t parent1;
        // The 0xFF marker means the second AddFileName is skipped, so the record holds one name.
        uint8_t ns1; // 0xFF: no second name
        const char* expectedName;
        int64_t expectedParent;
    };
    const Case cases[] = {
        {"Win32 second name wins", 40, 2, 40, 1, "Long File Name.txt", 40},
        {"a second name in namespace 3 leaves the first", 40, 1, 40, 3, "SHORT~1.TXT", 40},
        {"only one name", 41, 3, 0, 0xFF, "SHORT~1.TXT", 41},
        {"parents 3 and 40 go under 40", 3, 2, 40, 1, "Long File Name.txt", 40},
        {"parents 40 and 3 go under 40", 40, 2, 3, 1, "Long File Name.txt", 40},
        {"parents 2 and 4 keep the chosen name's", 2, 2, 4, 1, "Long File Name.txt", 4},
        {"the record number part only", 0x0005000000000030ull, 2, 0x0007000000000030ull, 1, "Long File Name.txt", 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NtfsRecordBuilder b;
        b.AddStandardInformation(0x20).AddFileName(c.parent0, u"SHORT~1.TXT", c.ns0);
        if (c.ns1 != 0xFF) b.AddFileName(c.parent1, u"Long File Name.txt", c.ns1);
        // Starts at -7 so the check below shows the builder wrote the parent rather than leaving
        // it as it was.
        int64_t parent = -7;
        auto p = Build(b.Build(), &parent);
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->GetName(), c.expectedName);
        // A built name's length equals strlen and so excludes the terminator, unlike SetName
        // further down, which counts it.
        EXPECT_EQ(p->GetNameLength(), int(std::strlen(c.expectedName)));
        EXPECT_EQ(parent, c.expectedParent);
    }
}

TEST(NtfsFileProperties, TimesAttributesAndState)
{
    // Without $STANDARD_INFORMATION the three times come from the name, each from its own field.
    auto noSi = Build(NtfsRecordBuilder().AddFileName(5, u"a.txt", 1, 0, 10, Times(100)).Build());
    ASSERT_TRUE(noSi);
    EXPECT_EQ(noSi->GetCreationTime(), 101u);
    EXPECT_EQ(noSi->GetModificationTime(), 102u);
    EXPECT_EQ(noSi->GetAccessTime(), 104u);
    // With no Flags call, the builder's default record flags make the state 0, not deleted.
    EXPECT_EQ(noSi->GetState(), 0);
    EXPECT_EQ(noSi->GetRecordSector(), kSector);
    EXPECT_EQ(noSi->GetValidMask(), 0xFF);
    EXPECT_EQ(noSi->GetPropertiesType(), kPropertiesNTFS);
    EXPECT_EQ(noSi->GetDescription(), "");

    // $STANDARD_INFORMATION replaces them and adds read-only, hidden, system and archive only.
    auto withSi = Build(NtfsRecordBuilder()
                            .Flags(0) // not in use: deleted
                            .AddStandardInformation(0x0827, Times(200))
                            .AddFileName(5, u"b.txt", 1, 0, 10, Times(100))
                            .Build());
    ASSERT_TRUE(withSi);
    EXPECT_EQ(withSi->GetCreationTime(), 201u);
    EXPECT_EQ(withSi->GetModificationTime(), 202u);
    EXPECT_EQ(withSi->GetAccessTime(), 204u);
    // Attributes of 0x0827 in $STANDARD_INFORMATION come back as 0x27: the 0x800 bit is not among
    // the four kept.
    EXPECT_EQ(withSi->GetAttributes(), 0x27);
    // Flags(0) clears the in-use bit, which the properties report as deleted.
    EXPECT_EQ(withSi->GetState(), kFileStateDeleted);

    // Record flags 3 with name attributes 0x10000000 make a folder. It reports attribute 0x10,
    // size 0 and no run list.
    auto folder = Build(NtfsRecordBuilder().Flags(3).AddFileName(5, u"Docs", 1, 0x10000000).Build());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->GetAttributes(), 0x10);
    EXPECT_EQ(folder->GetSize(), 0u);
    EXPECT_EQ(folder->GetDataRunList(), nullptr);

    // Compressed and encrypted at once reports encrypted only; compressed alone stays.
    auto both = Build(NtfsRecordBuilder()
                          .AddFileName(5, u"c.bin")
                          .AddNonResident(0x80, NtfsPackRuns({{10, 1}}), 0, 0, 4096, 100, 100, u"", 0x4001)
                          .Build());
    // The $DATA attribute flag word 0x4001 has both the compressed (0x0001) and encrypted (0x4000)
    // bits set; only encrypted, 0x40, is reported.
    EXPECT_EQ(both->GetAttributes(), 0x40);
    auto compressed = Build(NtfsRecordBuilder()
                                .AddFileName(5, u"c.bin")
                                .AddNonResident(0x80, NtfsPackRuns({{10, 1}}), 0, 0, 4096, 100, 100, u"", 0x0001)
                                .Build());
    EXPECT_EQ(compressed->GetAttributes(), 0x800);
}

TEST(NtfsFileProperties, RecordsThatYieldNoFile)
{
    // A record with $STANDARD_INFORMATION but no $FILE_NAME yields no file, and neither does a 1
    // KiB zero buffer that is not a record.
    EXPECT_FALSE(Build(NtfsRecordBuilder().AddStandardInformation(0).Build())); // no name
    Bytes notARecord(1024, 0);
    EXPECT_FALSE(Build(notARecord));
}

// Names are converted to UTF-8 with no character replaced except where a name cannot be held. An
// empty name shows as "#", and an embedded NUL becomes "#" so the C string is not cut short.
TEST(NtfsFileProperties, NamesAreKeptAsTheyStand)
{
    // POSIX names as Linux writes them; an empty name (a damaged record) and a NUL are what no name can hold.
    const struct {
        std::u16string name;
        const char* shown;
    } cases[] = {
        {u"meeting 10:30.txt", "meeting 10:30.txt"},
        {u"a\"b*c<d>e\\f|g?.txt", "a\"b*c<d>e\\f|g?.txt"},
        {u"", "#"},
        {std::u16string(u"ab\0c", 4), "ab#c"},
    };
    for (const auto& c : cases) {
        const auto p = Build(NtfsRecordBuilder().AddFileName(5, c.name).Build());
        ASSERT_TRUE(p) << c.shown;
        EXPECT_STREQ(p->GetName(), c.shown);
    }
}

// The runs below span 2 real clusters plus 1 sparse cluster, that is 3 × 4096 = 12288 bytes. An
// extent size above that is clamped to 12288, and 0/0 also gives 12288. The larger of the name and
// extent sizes wins otherwise: 5000 over 100, 9000 over 5000. With a 1000-byte cluster, not a
// multiple of 512, the 20000 is left unclamped.
TEST(NtfsFileProperties, SizeFromRunsNameAndFirstExtent)
{
    struct Case {
        const char* name;
        uint64_t nameSize;
        uint64_t extentSize;
        uint32_t bytesPerCluster;
        uint64_t expected;
    };
    const Case cases[] = {
        {"extent claims more than the clusters hold", 0, 20000, 4096, 12288},
        {"name and extent claim nothing", 0, 0, 4096, 12288},
        {"extent size wins over a smaller name size", 100, 5000, 4096, 5000},
        {"name size larger than the extent's stays", 9000, 5000, 4096, 9000},
        {"a cluster size that is not a multiple of 512 leaves the size alone", 0, 20000, 1000, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p =
            Build(NtfsRecordBuilder()
                      .AddFileName(5, u"d.bin", 1, 0, c.nameSize)
                      .AddNonResident(0x80, NtfsPackRuns({{50, 2}, {-1, 1}}), 0, 2, 12288, c.extentSize, c.extentSize)
                      .Build(),
                  nullptr, c.bytesPerCluster);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetSize(), c.expected);
    }
    auto p = Build(NtfsRecordBuilder()
                       .AddFileName(5, u"d.bin")
                       .AddNonResident(0x80, NtfsPackRuns({{50, 2}, {-1, 1}}), 0, 2, 12288, 100, 100)
                       .Build());
    // The -1 sparse marker comes back as kSparseCluster.
    EXPECT_EQ(Runs(*p), (std::vector<DataRun>{{50, 2}, {kSparseCluster, 1}}));
}

TEST(NtfsFileProperties, ValidDataLengthIsTheFirstExtentsInitializedSizeBelowTheSize)
{
    // Past it the file reads as zeros; a copy for another name keeps it.
    struct Case {
        const char* name;
        uint64_t dataSize, initialized;
        uint64_t expected;
    };
    // The initialized size is reported only when it is below the data size. When it equals or
    // exceeds the size, kAllDataValid is reported, so damaged values never claim valid data past
    // the end.
    const Case cases[] = {
        {"initialized below the size", 10000, 6, 6},
        {"nothing initialized", 10000, 0, 0},
        {"initialized to the size", 10000, 10000, IFileProperties::kAllDataValid},
        {"initialized beyond the size (damaged)", 10000, 50000, IFileProperties::kAllDataValid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Build(NtfsRecordBuilder()
                           .AddFileName(5, u"v.bin")
                           .AddNonResident(0x80, NtfsPackRuns({{50, 3}}), 0, 2, 12288, c.dataSize, c.initialized)
                           .Build());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetSize(), c.dataSize);
        EXPECT_EQ(p->GetValidDataLength(), c.expected);
        // CopyForName carries the valid data length over to the copy.
        EXPECT_EQ(p->CopyForName("w.bin")->GetValidDataLength(), c.expected);
    }
    // Resident data has no separate initialized size and counts as all valid.
    auto resident = Build(NtfsRecordBuilder().AddFileName(5, u"r.txt").AddResident(0x80, Bytes(300, 7)).Build());
    ASSERT_TRUE(resident);
    EXPECT_EQ(resident->GetValidDataLength(), IFileProperties::kAllDataValid);
}

TEST(NtfsFileProperties, ExtentsAcrossExtensionRecordsAreMergedInVcnOrder)
{
    // The extension record is written at sector 300 (300 × 512 bytes), the sector paired with
    // record 41 in the extension list below.
    MemoryDevice device(512, 512);
    // The extension record refers back to base record 40 and holds VCNs 2–5 at LCN 900. Its named
    // "ads" stream is not part of the unnamed data and must not join the runs.
    const Bytes ext = NtfsRecordBuilder()
                          .BaseReference(40)
                          .AddNonResident(0x80, NtfsPackRuns({{900, 4}}), 2, 5, 0, 0, 0)
                          .AddNonResident(0x80, NtfsPackRuns({{7, 1}}), 0, 0, 0, 0, 0, u"ads")
                          .Build();
    device.Write(300 * 512, ext.data(), ext.size());
    const Bytes base = NtfsRecordBuilder()
                           .RecordNumber(40)
                           .AddFileName(5, u"frag.bin", 1, 0, 0)
                           .AddNonResident(0x80, NtfsPackRuns({{100, 2}}), 0, 1, 6 * 4096, 6 * 4096 - 10, 6 * 4096 - 10)
                           .Build();
    // Each entry pairs the sector where an extension record lies with its record number, here
    // sector 300 and record 41.
    const std::vector<CNTFSExtensionEntry> extensions = {{300, 41}};
    auto p = Build(base, nullptr, 4096, &device, &extensions);
    ASSERT_TRUE(p);
    // The base extent (VCN 0–1) and the extension extent (VCN 2–5) are joined in VCN order. The
    // size, 6 × 4096 - 10, comes from the base record's first extent.
    EXPECT_EQ(Runs(*p), (std::vector<DataRun>{{100, 2}, {900, 4}}));
    EXPECT_EQ(p->GetSize(), 6u * 4096 - 10);
}

// A deleted file whose data spreads over extension records through its attribute list: the extents of a record a
// later file took are missing, and the runs past them are not read in their place. What the file claims past the
// runs kept from the start is told damaged.
TEST(NtfsFileProperties, ExtentsOfAnExtensionRecordALaterFileTookAreMissing)
{
    struct Case {
        const char* name;
        // A taken record has the in-use flag and no base reference, so it no longer belongs to
        // record 40.
        bool middleTaken; // record 41, holding VCNs 2-3, is a later file's base record
        bool lastTaken;   // record 42, holding VCNs 4-5
        std::vector<DataRun> runs;
        uint64_t damaged;
    };
    // kSize is 24566. With the last record taken, runs keep 4 clusters (16384 bytes), so 24566 -
    // 16384 = 8182 bytes are damaged. With the middle taken, only 2 clusters (8192 bytes) survive,
    // so 16374 bytes are damaged.
    constexpr uint64_t kSize = 6 * 4096 - 10;
    const Case cases[] = {
        {"every extension record its own", false, false, {{100, 2}, {200, 2}, {300, 2}}, 0},
        {"the last taken", false, true, {{100, 2}, {200, 2}}, kSize - 4 * 4096},
        {"the middle taken", true, false, {{100, 2}}, kSize - 2 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDevice device(512, 512);
        // Writes one extension record at the given sector. If it is not taken, it is a deleted
        // record whose base reference is 40 with sequence 1 in the top 16 bits, holding VCN
        // vcn..vcn+1 at LCN lcn. If it is taken, it is an in-use file with its own name and
        // resident data.
        auto extent = [&](uint64_t sector, bool taken, int64_t lcn, uint64_t vcn) {
            NtfsRecordBuilder b;
            b.Flags(taken ? 1 : 0).BaseReference(taken ? 0 : 40 | uint64_t(1) << 48);
            if (taken)
                b.AddFileName(5, u"late.bin").AddResident(0x80, Bytes(300, 'L'));
            else
                b.AddNonResident(0x80, NtfsPackRuns({{lcn, 2}}), vcn, vcn + 1, 0, 0, 0);
            Bytes r = b.Build();
            // Sets the record header's sequence number, at offset 0x10, to 2. It then differs from
            // the sequence 1 that the attribute list's references carry.
            PutLe(r, 0x10, 2, 2);
            device.Write(sector * 512, r.data(), r.size());
        };
        extent(300, c.middleTaken, 200, 2);
        extent(302, c.lastTaken, 300, 4);
        Bytes list;
        // The attribute list names $STANDARD_INFORMATION, $FILE_NAME and the first $DATA extent in
        // record 40, the VCN-2 extent in record 41 and the VCN-4 extent in record 42. Each
        // reference carries sequence 1.
        for (const Bytes& entry :
             {NtfsAttributeListEntry(0x10, 40), NtfsAttributeListEntry(0x30, 40), NtfsAttributeListEntry(0x80, 40),
              NtfsAttributeListEntry(0x80, 41 | uint64_t(1) << 48, 2),
              NtfsAttributeListEntry(0x80, 42 | uint64_t(1) << 48, 4)})
            list.insert(list.end(), entry.begin(), entry.end());
        Bytes base = NtfsRecordBuilder()
                         .Flags(0)
                         .RecordNumber(40)
                         .AddStandardInformation(0x20)
                         .AddResident(0x20, list)
                         .AddFileName(5, u"frag.bin", 1, 0, 0)
                         .AddNonResident(0x80, NtfsPackRuns({{100, 2}}), 0, 1, 6 * 4096, kSize, kSize)
                         .Build();
        // The base record gets the same sequence number 2 as its extension records.
        PutLe(base, 0x10, 2, 2);
        const std::vector<CNTFSExtensionEntry> extensions = {{300, 41, 1}, {302, 42, 1}};
        auto p = Build(base, nullptr, 4096, &device, &extensions);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetName(), std::string("frag.bin"));
        // When the middle record is taken, record 42's extent is not used even though it is still
        // the file's own. The runs stop at the first gap rather than placing later VCNs in the
        // gap.
        EXPECT_EQ(Runs(*p), c.runs);
        EXPECT_EQ(p->GetDamagedBytes(), c.damaged);
        EXPECT_TRUE(p->GetState() & kFileStateDeleted);
    }
}

TEST(NtfsFileProperties, ResidentDataRun)
{
    NtfsRecordBuilder b;
    b.AddStandardInformation(0).AddFileName(5, u"small.txt").AddResident(0x80, Bytes(300, 'x'));
    const Bytes r = b.Build();
    auto p = Build(r);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSize(), 300u);
    std::unique_ptr<IDataRunList> list(p->GetDataRunList());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->IsResident());
    // A resident list points at the record itself. Its offset is the third attribute's ($DATA,
    // index 2) start plus 0x18, where this test expects the value to begin. Its single run is the
    // record's sector with length 1.
    EXPECT_EQ(list->GetResidentOffset(), int(b.AttributeOffset(2) + 0x18));
    EXPECT_EQ(Runs(*p), (std::vector<DataRun>{{int64_t(kSector), 1}}));
}

TEST(NtfsFileProperties, ExtensionFilterAndPhotoMode)
{
    // Files and folders are built the same way as in the tests above, folder flags included, so
    // only the name and the kind differ.
    auto file = [](const std::u16string& name) { return NtfsRecordBuilder().AddFileName(5, name).Build(); };
    auto folder = [](const std::u16string& name) {
        return NtfsRecordBuilder().Flags(3).AddFileName(5, name, 1, 0x10000000).Build();
    };
    {
        // While the filter is in scope, a file must end in one of its extensions. Matching ignores
        // case (.JPG), uses the last dot (a.b.doc), and rejects a name with no extension. Folders
        // pass whatever their name.
        ScopedFilter filter({".jpg", ".doc"});
        EXPECT_TRUE(Build(file(u"photo.JPG")));
        EXPECT_TRUE(Build(file(u"a.b.doc")));
        EXPECT_FALSE(Build(file(u"notes.txt")));
        EXPECT_FALSE(Build(file(u"README")));
        EXPECT_TRUE(Build(folder(u"README")));
    }
    // Once the filter's scope ends, every file passes again.
    EXPECT_TRUE(Build(file(u"README")));

    // Photo mode lets .jpg through, refuses .txt and still admits folders. The setting is global,
    // so it is reset to 0 afterwards to keep later tests unaffected.
    GetRecoverySettings()->m_photoMode = 1;
    EXPECT_TRUE(Build(file(u"photo.jpg")));
    EXPECT_FALSE(Build(file(u"notes.txt")));
    EXPECT_TRUE(Build(folder(u"Docs")));
    GetRecoverySettings()->m_photoMode = 0;
}

TEST(NtfsFileProperties, StreamFormRoundTrip)
{
    auto p = Build(NtfsRecordBuilder()
                       .AddStandardInformation(0x21, Times(500))
                       .AddFileName(5, u"R\u00E9sum\u00E9.doc")
                       .AddNonResident(0x80, NtfsPackRuns({{77, 3}, {-1, 2}, {60, 1}}), 0, 5, 6 * 4096, 20000, 20000)
                       .Build());
    ASSERT_TRUE(p);
    // The extension records are stored and come back. The check state and user flag are not: they
    // read back as 0.
    p->SetExtensionRecords({{4000, 41}, {4002, 42}});
    p->SetCheckState(2);
    p->SetUserFlag(1);

    MemoryRSData out = MemoryRSData::Writer();
    // Write emits one section, whose bytes the check below pins exactly.
    p->Write(&out);
    // Saved states are read back by later versions: these bytes stay exactly as they are.
    EXPECT_EQ(HexOf(out.SectionBytes()),
              "0c0052c3a973756dc3a92e646f63204e0000000000002100f501000000000000f601000000000000f8010000"
              "0000000000c800000000000000010000000900000011034d01021101ef0000000200000000000000a00f0000"
              "000000002900000000000000a20f0000000000002a00000000000000");
    MemoryRSData in = MemoryRSData::Reader(out.SectionBytes());
    std::unique_ptr<CNTFSFileProperties> q(NewNTFSFileProperties());
    // A freshly made object has an empty name and no run list until Read fills it.
    EXPECT_EQ(q->GetName(), std::string());
    EXPECT_EQ(q->GetDataRunList(), nullptr);
    q->Read(&in);
    // Read must consume the section to its last byte, with nothing left over.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_STREQ(q->GetName(), "R\xC3\xA9sum\xC3\xA9.doc");
    EXPECT_EQ(q->GetNameLength(), p->GetNameLength());
    EXPECT_EQ(q->GetSize(), 20000u);
    EXPECT_EQ(q->GetAttributes(), 0x21);
    EXPECT_EQ(q->GetCreationTime(), 501u);
    EXPECT_EQ(q->GetModificationTime(), 502u);
    EXPECT_EQ(q->GetAccessTime(), 504u);
    EXPECT_EQ(q->GetRecordSector(), kSector);
    EXPECT_EQ(Runs(*q), Runs(*p));
    EXPECT_EQ(q->GetExtensionRecords(), p->GetExtensionRecords());
    EXPECT_EQ(q->GetCheckState(), 0);
    EXPECT_EQ(q->GetUserFlag(), 0);

    // SetName counts the terminator, which the stored form then carries.
    CNTFSFileProperties named;
    // "LostFiles1" has 10 characters; the length of 11 includes the terminator, which Write
    // stores.
    named.SetName("LostFiles1");
    EXPECT_EQ(named.GetNameLength(), 11);
    // SetUserFlag returns the flag's previous value: 0 before, then 1.
    EXPECT_EQ(named.SetUserFlag(1), 0);
    EXPECT_EQ(named.SetUserFlag(0), 1);
    MemoryRSData out2 = MemoryRSData::Writer();
    named.Write(&out2);
    const Bytes bytes = out2.SectionBytes();
    // The stored form opens with a 2-byte little-endian name length, here 11.
    EXPECT_EQ(GetLe(bytes, 0, 2), 11u);
    // 2-byte length, 11 name bytes, then fixed fields totalling 55 bytes. The last 8 bytes are the
    // extension record count, which the damaged case below overwrites.
    EXPECT_EQ(bytes.size(), 2u + 11 + 8 + 2 + 24 + 1 + 8 + 4 + 8);
    MemoryRSData in2 = MemoryRSData::Reader(bytes);
    CNTFSFileProperties back;
    back.Read(&in2);
    EXPECT_STREQ(back.GetName(), "LostFiles1");
    EXPECT_TRUE(back.GetExtensionRecords().empty());

    Bytes damaged = bytes;
    // An extension count of 2^40 is refused with RS_ERROR_BAD_LENGTH before anything that large is
    // read.
    PutLe(damaged, bytes.size() - 8, 1ull << 40, 8);
    MemoryRSData in3 = MemoryRSData::Reader(damaged);
    CNTFSFileProperties bad;
    try {
        bad.Read(&in3);
        ADD_FAILURE() << "a damaged extension count was accepted";
    } catch (const CRSException& e) {
        EXPECT_EQ(e.GetCode(), RS_ERROR_BAD_LENGTH);
    }
}

// What a build learnt of a file's data beyond its runs (valid data length, damaged and overwritten bytes) comes
// back from the stored form; a form without them (as written before they were kept) reads them as none.
TEST(NtfsFileProperties, StreamFormKeepsTheFactsOfTheData)
{
    struct Case {
        uint64_t valid, damaged, overwritten;
        bool byDeletedFilesOnly = false;
    };
    // The cases cover a valid length with no other facts, damaged bytes alone, overwritten bytes
    // alone, all three together, and overwritten bytes with the deleted-files-only flag. Each must
    // come back unchanged, extension records included.
    for (const Case c :
         {Case{6, 0, 0}, Case{IFileProperties::kAllDataValid, 4096, 0}, Case{IFileProperties::kAllDataValid, 0, 8192},
          Case{100, 1, 2}, Case{IFileProperties::kAllDataValid, 0, 8192, true}}) {
        CNTFSFileProperties p;
        p.SetName("taken.bin");
        p.SetExtensionRecords({{4000, 41}});
        p.SetValidDataLength(c.valid);
        p.SetDamagedBytes(c.damaged);
        p.SetOverwrittenBytes(c.overwritten);
        p.SetOverwrittenByDeletedFilesOnly(c.byDeletedFilesOnly);
        MemoryRSData out = MemoryRSData::Writer();
        p.Write(&out);
        MemoryRSData in = MemoryRSData::Reader(out.SectionBytes());
        CNTFSFileProperties q;
        q.Read(&in);
        // Even with the extra facts stored, Read consumes exactly what Write produced.
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(q.GetValidDataLength(), c.valid);
        EXPECT_EQ(q.GetDamagedBytes(), c.damaged);
        EXPECT_EQ(q.GetOverwrittenBytes(), c.overwritten);
        EXPECT_EQ(q.OverwrittenByDeletedFilesOnly(), c.byDeletedFilesOnly);
        EXPECT_EQ(q.GetExtensionRecords(), p.GetExtensionRecords());
    }
    // A file without such facts keeps the older form, which older readers know.
    CNTFSFileProperties plain;
    plain.SetName("x");
    MemoryRSData out = MemoryRSData::Writer();
    plain.Write(&out);
    const Bytes bytes = out.SectionBytes();
    // With no facts and no extension records, the final 8-byte count field is plain 0, with no
    // facts flag set in it.
    EXPECT_EQ(GetLe(bytes, bytes.size() - 8, 8), 0u);
    // A damaged count stays refused with the flag set.
    Bytes damaged = bytes;
    // kStoredFactsFlag shares the 8-byte count field with the count. With the flag set, an absurd
    // count of 2^40 is still rejected.
    PutLe(damaged, bytes.size() - 8, CNTFSFileProperties::kStoredFactsFlag | (1ull << 40), 8);
    MemoryRSData in = MemoryRSData::Reader(damaged);
    CNTFSFileProperties bad;
    EXPECT_THROW(bad.Read(&in), CRSException);
}

namespace {

// A volume node (first sector 1000, 2 sectors per cluster) with one file whose record lies at kSector.
struct FoundFile {
    // The record is written at kSector first so the builder can read from the device. The volume
    // starts at sector 1000 with 2 sectors per cluster, matching the 1024-byte clusters used in
    // MakeProperties.
    explicit FoundFile(const Bytes& record, uint16_t attributes = 0) : device(4096, 512)
    {
        device.Write(kSector * 512, record.data(), record.size());
        volume.SetClusterGeometry(1000, 2);
        volume.AddChild(&node);
        MakeProperties(record, attributes);
        // The node keeps a raw pointer; the properties are owned by this struct and outlive the
        // node's use of them.
        node.SetProperties(properties.get());
    }
    // If the build yields no file, an empty properties object is put in its place. The record
    // sector is set again and extra attributes are ORed in (0x10 makes a folder), so the readers
    // are tested on what the node reports.
    void MakeProperties(const Bytes& record, uint16_t attributes)
    {
        CNTFSFileRecordGroup group(record, kSector, &device, nullptr);
        properties = BuildNTFSFileProperties(group, kSector, 1024);
        if (!properties) properties = std::make_unique<CNTFSFileProperties>();
        properties->SetRecordSector(kSector);
        properties->SetAttributes(properties->GetAttributes() | attributes);
    }
    // The node is detached before members are destroyed, since the volume holds a pointer to a
    // member node.
    ~FoundFile() { volume.RemoveChild(&node); }

    MemoryDevice device;
    CFileSystemNode volume;
    CFileNode node;
    std::unique_ptr<CNTFSFileProperties> properties;
};

// The first 8 bytes hold the stream's whole length, little-endian; the rest is a byte pattern (i ×
// 3 truncated) that shows any misplaced copy. The readers compare that length with the attribute's
// size.
Bytes EfsStream(size_t length)
{
    Bytes b(length, 0);
    for (size_t i = 8; i < length; ++i) b[i] = uint8_t(i * 3);
    PutLe(b, 0, length, 8);
    return b;
}

} // namespace

TEST(NtfsFoundFileReaders, ResidentData)
{
    FoundFile f(NtfsRecordBuilder()
                    .AddFileName(5, u"small.txt")
                    .AddResident(0x80, Bytes(7, 'q'), u"ads")
                    .AddResident(0x80, Bytes(300, 'x'))
                    .Build());
    Bytes buffer(4096, 0);
    uint64_t length = 0;
    // The named "ads" stream is skipped and only the unnamed 300-byte $DATA is read.
    ASSERT_TRUE(NtfsReadResidentFileData(&f.node, &f.device, &length, buffer.data(), buffer.size()));
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(buffer[299], 'x');
    // A buffer of exactly 300 bytes suffices, and 299 is refused rather than truncated.
    EXPECT_TRUE(NtfsReadResidentFileData(&f.node, &f.device, &length, buffer.data(), 300));
    EXPECT_FALSE(NtfsReadResidentFileData(&f.node, &f.device, &length, buffer.data(), 299));
    // The volume node has no NTFS properties, so it is refused, as is a null device.
    EXPECT_FALSE(NtfsReadResidentFileData(&f.volume, &f.device, &length, buffer.data(), buffer.size()));
    EXPECT_FALSE(NtfsReadResidentFileData(&f.node, nullptr, &length, buffer.data(), buffer.size()));

    FoundFile nonResident(NtfsRecordBuilder()
                              .AddFileName(5, u"big.bin")
                              .AddNonResident(0x80, NtfsPackRuns({{5, 1}}), 0, 0, 1024, 700, 700)
                              .Build());
    // Non-resident data, a folder, and a node whose properties are not NTFS ones all fail.
    EXPECT_FALSE(
        NtfsReadResidentFileData(&nonResident.node, &nonResident.device, &length, buffer.data(), buffer.size()));
    FoundFile folder(NtfsRecordBuilder().AddFileName(5, u"dir").AddResident(0x80, Bytes(3, 1)).Build(), 0x10);
    EXPECT_FALSE(NtfsReadResidentFileData(&folder.node, &folder.device, &length, buffer.data(), buffer.size()));

    CFileNode plain;
    CMyFileProperties other;
    plain.SetProperties(&other);
    EXPECT_FALSE(NtfsReadResidentFileData(&plain, &f.device, &length, buffer.data(), buffer.size()));
}

// A record one of whose units did not check (its sector unread and taken as zeros, or torn in a write): the
// units that check are fixed up and their resident data read byte-exact; data in a unit that does not is
// refused, never given with the sequence number in place of its bytes.
TEST(NtfsFoundFileReaders, ResidentDataOfATornRecord)
{
    // 900 bytes of patterned data in a 4096-byte record of eight 512-byte units. Zeroing unit 2 or
    // 3 makes the read refuse; zeroing unit 6 or 8 still gives the exact bytes.
    Bytes data(900, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    const Bytes record = NtfsRecordBuilder(4096).AddFileName(5, u"torn.bin").AddResident(0x80, data).Build();
    struct Case {
        size_t tornUnit; // from 1; 0: none
        bool readable;
    };
    for (const Case c : {Case{0, true}, Case{6, true}, Case{8, true}, Case{2, false}, Case{3, false}}) {
        Bytes r = record;
        // Zeroes the torn unit in a copy. For example, unit 6 covers bytes 2560–3071.
        if (c.tornUnit) std::fill_n(r.begin() + std::ptrdiff_t((c.tornUnit - 1) * 512), 512, uint8_t(0));
        FoundFile f(r);
        Bytes buffer(4096, 0);
        uint64_t length = 0;
        const bool read = NtfsReadResidentFileData(&f.node, &f.device, &length, buffer.data(), buffer.size());
        EXPECT_EQ(read, c.readable) << "torn unit " << c.tornUnit;
        if (read) {
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 900), data) << "torn unit " << c.tornUnit;
        }
    }
}

TEST(NtfsFoundFileReaders, EfsStreamResidentAndNonResident)
{
    const Bytes efs = EfsStream(600);
    // A one-byte $DATA and a resident $EFS attribute (type 0x100, named $EFS). The reader takes
    // the $EFS stream, not the data.
    FoundFile resident(NtfsRecordBuilder()
                           .AddFileName(5, u"secret.doc")
                           .AddResident(0x80, Bytes(1, 0))
                           .AddResident(0x100, efs, u"$EFS")
                           .Build());
    Bytes buffer(65536, 0xEE);
    uint64_t length = 0;
    ASSERT_TRUE(NtfsReadEfsAttribute(&resident.node, &resident.device, &length, buffer.data(), buffer.size()));
    EXPECT_EQ(length, 600u);
    EXPECT_TRUE(std::equal(efs.begin(), efs.end(), buffer.begin()));

    // Clusters 10 and 12 of the volume with a one-cluster hole between them (clusters of 1024 bytes).
    const Bytes stream = EfsStream(2500);
    // With 1024-byte clusters and the volume at sector 1000, cluster 10 is sector 1020 and cluster
    // 12 is sector 1024. Stream bytes 0–1023 go to the first and bytes 2048–2499 (452 bytes) to
    // the second.
    FoundFile outside(
        NtfsRecordBuilder()
            .AddFileName(5, u"secret2.doc")
            .AddNonResident(0x100, NtfsPackRuns({{10, 1}, {-1, 1}, {12, 1}}), 0, 2, 3072, 2500, 2500, u"$EFS")
            .Build());
    outside.device.Write((1000 + 20) * 512, stream.data(), 1024);
    outside.device.Write((1000 + 24) * 512, stream.data() + 2048, 452);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ASSERT_TRUE(NtfsReadEfsAttribute(&outside.node, &outside.device, &length, buffer.data(), buffer.size()));
    EXPECT_EQ(length, 2500u);
    EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + 1024, buffer.begin()));
    // The sparse middle cluster reads back as zeros over the 0xEE fill.
    EXPECT_TRUE(std::all_of(buffer.begin() + 1024, buffer.begin() + 2048, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(stream.begin() + 2048, stream.end(), buffer.begin() + 2048));
    // Every device read is the record at kSector or lies inside the volume, none before its first
    // sector.
    for (const MemoryDevice::Read& r : outside.device.Reads()) EXPECT_TRUE(r.first == kSector || r.first >= 1000);

    // A buffer of two clusters stops before the third; the length is cut to the buffer.
    ASSERT_TRUE(NtfsReadEfsAttribute(&outside.node, &outside.device, &length, buffer.data(), 2048));
    EXPECT_EQ(length, 2048u);

    // The stream's own length must match the attribute's size.
    Bytes wrong = EfsStream(600);
    PutLe(wrong, 0, 601, 8);
    FoundFile mismatch(NtfsRecordBuilder().AddFileName(5, u"x.doc").AddResident(0x100, wrong, u"$EFS").Build());
    // A stream header saying 601 against an attribute size of 600 is refused, as is a record with
    // no $EFS attribute.
    EXPECT_FALSE(NtfsReadEfsAttribute(&mismatch.node, &mismatch.device, &length, buffer.data(), buffer.size()));
    FoundFile none(NtfsRecordBuilder().AddFileName(5, u"plain.doc").Build());
    EXPECT_FALSE(NtfsReadEfsAttribute(&none.node, &none.device, &length, buffer.data(), buffer.size()));
    // For the resident stream a 7-byte buffer is refused, not cut as in the non-resident case.
    EXPECT_FALSE(NtfsReadEfsAttribute(&resident.node, &resident.device, &length, buffer.data(), 7));
}

TEST(NtfsFileProperties, EachNameComesWithTheParentOfItsOwnFileName)
{
    // Written as sub/zz.txt (folder record 64), then linked as aa.txt in the root, plus its DOS short name.
    const Bytes record = NtfsRecordBuilder()
                             .AddFileName(64, u"zz.txt", 0)
                             .AddFileName(5, u"aa.txt", 0)
                             .AddFileName(5, u"AA~1.TXT", 2)
                             .Build();
    // CNTFSFileRecordGroup is built directly here so the same group can also be passed to
    // OtherNtfsNames.
    int64_t parent = -1;
    CNTFSFileRecordGroup group(record, kSector, nullptr, nullptr);
    int chosen = -1;
    // chosen receives which $FILE_NAME was picked, so OtherNtfsNames can leave it out.
    const auto p = BuildNTFSFileProperties(group, kSector, 4096, &parent, nullptr, 0, &chosen);
    ASSERT_TRUE(p);
    // Both long names are in namespace 0, and the first, zz.txt, is chosen together with its own
    // parent 64.
    EXPECT_STREQ(p->GetName(), "zz.txt");
    EXPECT_EQ(parent, 64) << "the name and its folder come from one $FILE_NAME";
    // The remaining hard link aa.txt comes with its own parent 5. The namespace-2 short name
    // AA~1.TXT is not listed.
    const std::vector<NtfsLinkName> others = OtherNtfsNames(group, chosen, parent);
    ASSERT_EQ(others.size(), 1u) << "the DOS name is no name of its own";
    EXPECT_EQ(others[0].name, "aa.txt");
    EXPECT_EQ(others[0].parent, 5);
}

TEST(NtfsFileProperties, RunsPastTheVolumeOrOverTheirOwnClustersAreCut)
{
    const struct {
        const char* what;
        // Each run is {LCN, starting VCN, cluster count}, with -1 marking a sparse run.
        // CutDamagedRuns is given a volume of 1000 clusters.
        std::vector<CNTFSRun> runs;
        size_t kept;
    } cases[] = {
        {"every run real", {{10, 0, 5}, {-1, 5, 100}, {20, 105, 5}}, 3},
        {"a run maps clusters an earlier one maps", {{10, 0, 16}, {12, 16, 16}, {40, 32, 1}}, 1},
        {"the same run twenty times", {{10, 0, 16}, {10, 16, 16}, {10, 32, 16}}, 1},
        {"a run past the volume's end", {{10, 0, 5}, {990, 5, 20}}, 1},
        {"a run starting past the end", {{5000, 0, 1}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CNTFSRunList runs;
        for (const CNTFSRun& r : c.runs) runs.Append(r);
        // The result is nonzero exactly when some run was dropped. A run overlapping earlier
        // clusters or reaching past cluster 1000 is dropped together with all after it, while a
        // sparse run of 100 is kept.
        const uint64_t cut = CutDamagedRuns(runs, 1000);
        EXPECT_EQ(runs.size(), c.kept);
        EXPECT_EQ(cut != 0, c.kept != c.runs.size());
    }
}

TEST(NtfsFileProperties, AHostileRunListIsCutToWhatIsRealAndTheRestIsTold)
{
    // Twenty runs of 16,000 clusters over the same clusters of a 64 MiB volume: 1.3 GB claimed, 65.5 MB real.
    Bytes pairs;
    for (int i = 0; i < 20; ++i) {
        // Each pair uses header 0x12 (a 1-byte offset and a 2-byte length), length 0x3E80 = 16000,
        // and an LCN delta of +10 first, then +1 and -1 alternately. The runs therefore sit at LCN
        // 10, 11, 10, 11 and so on, overlapping each other.
        const uint8_t delta = i == 0 ? 10 : i % 2 ? 0x01 : 0xFF;
        for (uint8_t b : {uint8_t(0x12), uint8_t(0x80), uint8_t(0x3E), delta}) pairs.push_back(b);
    }
    pairs.push_back(0);
    // 20 × 16000 × 4096 = 1,310,720,000 bytes claimed.
    const uint64_t claimed = 20ull * 16000 * 4096;
    const Bytes record = NtfsRecordBuilder()
                             .AddFileName(5, u"big.bin", 1, 0, claimed)
                             .AddNonResident(0x80, pairs, 0, 20 * 16000 - 1, claimed, claimed, claimed)
                             .Build();
    CNTFSFileRecordGroup group(record, kSector, nullptr, nullptr);
    // 16384 clusters of 4096 bytes give a 64 MiB volume. Only the first run fits without overlap,
    // so 16000 clusters are kept and the rest is reported as damaged bytes.
    const auto p = BuildNTFSFileProperties(group, kSector, 4096, nullptr, nullptr, 16384);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetSize(), 16000ull * 4096);
    EXPECT_EQ(p->GetDamagedBytes(), claimed - 16000ull * 4096);
    std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->GetRunCount(), 1u);

    // Without the volume's size nothing is judged, as before.
    const auto unjudged = BuildNTFSFileProperties(group, kSector, 4096);
    ASSERT_TRUE(unjudged);
    EXPECT_EQ(unjudged->GetSize(), claimed);
    EXPECT_EQ(unjudged->GetDamagedBytes(), 0u);
}

TEST(NtfsFileProperties, RunsInAnotherVolumesClusterSizeAreToldWhenEveryExtentIsHere)
{
    // A 622-byte file in one cluster of 4096 bytes (allocated 4096), its record read by a volume of 1024-byte
    // clusters: that cluster number there holds other bytes. Where its attribute list names only what the
    // record holds, nothing is missing and the runs are judged as those of a record without a list.
    const Bytes self = NtfsAttributeListEntry(0x80, 74);
    // Offset 6 of an attribute list entry is its name length. Setting it to 6 makes the entry a
    // named stream's rather than an unnamed $DATA extent.
    Bytes named = NtfsAttributeListEntry(0x80, 74, 0, 5);
    named[6] = 6; // a named stream's entry ("stream"), not an extent of the data
    // Names a $DATA extent from VCN 1 in record 75, which the group does not hold.
    const Bytes elsewhere = NtfsAttributeListEntry(0x80, 75, 1);
    const auto list = [](std::initializer_list<Bytes> entries) {
        Bytes out;
        for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
        return out;
    };
    struct Case {
        const char* name;
        // When the list is empty, no $ATTRIBUTE_LIST is added to the record.
        Bytes list; // empty: no attribute list
        uint32_t bytesPerCluster;
        bool told;
    };
    const Case cases[] = {
        {"no list, another cluster size", {}, 1024, true},
        {"a list naming only the record itself", list({NtfsAttributeListEntry(0x10, 74), self, named}), 1024, true},
        {"a list naming an extent that is not here", list({self, elsewhere}), 1024, false},
        {"a list naming only the record itself, read with its own size", list({self, named}), 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NtfsRecordBuilder builder;
        builder.RecordNumber(74).AddStandardInformation(0x20).AddFileName(5, u"song.jpg", 1, 0, 0);
        if (!c.list.empty()) builder.AddResident(0x20, c.list);
        builder.AddNonResident(0x80, NtfsPackRuns({{8706, 1}}), 0, 0, 4096, 622, 622);
        // With 1024-byte clusters, the single cluster at LCN 8706 cannot hold the 4096 bytes the
        // extent says are allocated. When every listed extent is present, the build drops the runs
        // and reports damaged bytes; when an extent is missing, or the cluster size matches, it
        // does not.
        const auto p = Build(builder.Build(), nullptr, c.bytesPerCluster);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetDamagedBytes() != 0, c.told);
        EXPECT_EQ(Runs(*p).empty(), c.told);
    }
}
