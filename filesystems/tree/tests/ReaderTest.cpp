// Cluster-use bitmap, reading found files through their runs and from FILE records, and recycle-bin
// pairing with the name recovered from an information file.
#include "filesystems/tree/CClusterUseBitMap.h"
#include "filesystems/tree/CFoundFileReader.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/RecycleBinNames.h"

#include "filesystems/tree/tests/TreeTestUtil.h"
#include "tests/support/MemoryDevice.h"

#include <gtest/gtest.h>

using namespace treetest;
using testsupport::MemoryDevice;

namespace {

// A volume node at sector 100 with 2 sectors (1024 bytes) per cluster, holding one file with these runs.
struct Volume {
    // The device is filled with a pattern, so every byte can be predicted from its sector and
    // offset through PatternByte.
    MemoryDevice device{4096};
    CFileSystemNode* root = CreateRootNode();
    CFileSystemNode* volume = AddFsFolder(root, "vol");

    Volume()
    {
        device.FillWithPattern();
        volume->SetClusterGeometry(100, 2);
    }
    // Frees the whole tree from the root, including the files the tests add.
    ~Volume() { DeleteFoundTree(root); }

    CFileNode* AddFileWithRuns(const std::string& name, uint64_t size, std::vector<DataRun> runs)
    {
        CFileNode* node = AddFile(volume, name, size);
        // AddFile gives test properties, so a test sets the runs directly.
        static_cast<TestProperties*>(node->GetProperties())->m_runs = std::move(runs);
        return node;
    }

    uint8_t ByteOfCluster(uint64_t cluster, uint64_t offset) const
    {
        // Cluster c starts at sector 100 + 2c. Offsets past 1024 run on into the following
        // sectors. For example, cluster 4 at offset 904 is sector 100 + 8 + 1 = 109, byte 392.
        const uint64_t sector = 100 + cluster * 2 + offset / 512;
        return MemoryDevice::PatternByte(sector, offset % 512);
    }
};

std::vector<uint8_t> Utf16(const std::u16string& text)
{
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        // Writes little-endian UTF-16 with the low byte first, with no byte-order mark and no
        // terminator unless the text has one.
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

// The layout of a recycle-bin information file: version, size, deletion time, name length, then the path.
std::vector<uint8_t> InfoFile(const std::u16string& path)
{
    // All 28 header bytes are zero except the version byte, so the size, time and name length
    // fields are left zero.
    std::vector<uint8_t> bytes(28, 0);
    bytes[0] = 2;
    const std::vector<uint8_t> name = Utf16(path + u'\0');
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

} // namespace

TEST(ClusterBitmap, OutsideTheBitmapCountsAsUsed)
{
    const std::vector<bool> bits{true, false, true, false};
    // The arguments are the bits, the first sector (2048), sectors per cluster (8), the bit count
    // (4) and the sector size (512). Sector 2056 is cluster (2056 - 2048) / 8 = 1, which is free.
    // Sector 2079 is cluster 3, free. Sector 2080 is cluster 4, past the 4 bits, so it is used.
    // Sectors before 2048 are used as well.
    CClusterUseBitMap map({&bits, 2048, 8, 4, 512});
    const std::pair<uint64_t, bool> cases[] = {
        {0, true},     {2047, true}, {2048, true},  {2055, true}, {2056, false},
        {2063, false}, {2064, true}, {2079, false}, {2080, true}, {UINT64_MAX / 512, true},
    };
    for (auto [sector, used] : cases)
        EXPECT_EQ(map.IsClusterUsed(DeviceBytePos::OfSector(sector, 512)), used) << sector;

    // The count claims 100 clusters but the vector has 4 entries. Sector 50 is cluster 50, outside
    // the vector, and must count as used.
    CClusterUseBitMap longerThanBits({&bits, 0, 1, 100, 512});
    EXPECT_TRUE(longerThanBits.IsClusterUsed(DeviceBytePos::OfSector(50, 512)));
    // With zero sectors per cluster, or (next) a zero sector size, every position answers used.
    CClusterUseBitMap noGeometry({&bits, 0, 0, 4, 512});
    EXPECT_TRUE(noGeometry.IsClusterUsed(DeviceBytePos::OfSector(1, 512)));
    CClusterUseBitMap noSectorSize({&bits, 0, 1, 4, 0});
    EXPECT_TRUE(noSectorSize.IsClusterUsed(DeviceBytePos::OfSector(1, 512)));
}

TEST(ClusterBitmap, ClustersOfManySectorsKeepTheirSize)
{
    // 2 MiB clusters of 512-byte sectors (4096 sectors) and 128 KiB ones (256): a narrow field would wrap
    // them to 0, making every sector count as used, or to a wrong cluster size.
    const std::vector<bool> bits{true, false, true};
    for (uint32_t spc : {256u, 4096u}) {
        CClusterUseBitMap map({&bits, 100, spc, 3, 512});
        const auto at = [](uint64_t sector) { return DeviceBytePos::OfSector(sector, 512); };
        // With spc = 256, cluster 0 covers sectors 100 to 355 (used). Cluster 1 covers 356 to 611
        // (free). Sector 612 opens cluster 2 (used).
        EXPECT_TRUE(map.IsClusterUsed(at(100 + spc - 1))) << spc;
        EXPECT_FALSE(map.IsClusterUsed(at(100 + spc))) << spc;
        EXPECT_FALSE(map.IsClusterUsed(at(100 + 2 * uint64_t(spc) - 1))) << spc;
        EXPECT_TRUE(map.IsClusterUsed(at(100 + 2 * uint64_t(spc)))) << spc;
    }
}

TEST(ClusterBitmap, AnswersInBytesWhateverSectorsMarkedIt)
{
    // One volume of 4096-byte sectors, clusters of 8 KiB from byte 1 MiB: marked in device sectors (256, 2 per
    // cluster) or in the 512-byte units of its view (2048, 16 per cluster), asked in either.
    const std::vector<bool> bits{false, true, false};
    // Both maps describe the same layout: 256 * 4096 = 2048 * 512 = 1048576 bytes, and 2 * 4096 =
    // 16 * 512 = 8192 bytes per cluster. So byte 1048576 + 8192 falls in cluster 1 (used), + 16384
    // in cluster 2 (free), and + 24576 in cluster 3, past the bits (used).
    const CClusterUseBitMap inDeviceSectors({&bits, 256, 2, 3, 4096});
    const CClusterUseBitMap inViewUnits({&bits, 2048, 16, 3, 512});
    const std::pair<uint64_t, bool> cases[] = {
        {1048576 - 4096, true}, {1048576, false},         {1048576 + 8191, false},
        {1048576 + 8192, true}, {1048576 + 16384, false}, {1048576 + 24576, true},
    };
    for (auto [byte, used] : cases) {
        EXPECT_EQ(inDeviceSectors.IsClusterUsed(DeviceBytePos::OfByte(byte)), used) << byte;
        EXPECT_EQ(inViewUnits.IsClusterUsed(DeviceBytePos::OfByte(byte)), used) << byte;
    }
    // 258 * 4096 = 2064 * 512 = 1056768.
    EXPECT_EQ(DeviceBytePos::OfSector(258, 4096).Byte(), DeviceBytePos::OfSector(2064, 512).Byte());
    // A sector number whose byte does not fit lies past every bitmap instead of wrapping into one.
    const std::vector<bool> free{false};
    const CClusterUseBitMap fromZero({&free, 0, 1, 1, 4096});
    // (UINT64_MAX >> 12) + 1 sectors of 4096 bytes is 2^64 bytes, one past what 64 bits hold.
    EXPECT_TRUE(fromZero.IsClusterUsed(DeviceBytePos::OfSector((UINT64_MAX >> 12) + 1, 4096)));
}

TEST(FoundFileReader, ReadsAlongRunsAndCutsAtTheEnd)
{
    Volume v;
    CFileNode* file = v.AddFileWithRuns("f", 5050, {{0, 5}});
    CFoundFileReader reader;
    ASSERT_TRUE(reader.Open(&v.device, file));
    uint8_t buffer[100];
    uint32_t got = 0;
    // The size of 5050 cuts a 100-byte read at 5000 to 50 bytes. Byte 5000 lies in cluster 4 at
    // offset 5000 - 4096 = 904. A read starting at the size fails.
    ASSERT_TRUE(reader.ReadAt(5000, buffer, 100, got));
    EXPECT_EQ(got, 50u);
    for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(buffer[i], v.ByteOfCluster(4, 5000 - 4096 + i)) << i;
    EXPECT_FALSE(reader.ReadAt(5050, buffer, 1, got));

    // Across two runs: the last cluster of the first and the first cluster of the second; a hole reads
    // as zeros.
    CFileNode* split = v.AddFileWithRuns("g", 5 * 1024, {{10, 2}, {-1, 1}, {50, 2}});
    ASSERT_TRUE(reader.Open(&v.device, split));
    std::vector<uint8_t> all(5 * 1024);
    ASSERT_TRUE(reader.ReadAt(0, all.data(), uint32_t(all.size()), got));
    EXPECT_EQ(got, all.size());
    EXPECT_EQ(all[2047], v.ByteOfCluster(11, 1023));
    EXPECT_EQ(all[2048], 0);
    EXPECT_EQ(all[3071], 0);
    EXPECT_EQ(all[3072], v.ByteOfCluster(50, 0));
    EXPECT_EQ(all[5119], v.ByteOfCluster(51, 1023));
    // The 16 bytes from 2040 cross into the hole: buffer[7] is byte 2047, and buffer[8] is byte
    // 2048.
    ASSERT_TRUE(reader.ReadAt(2040, buffer, 16, got));
    EXPECT_EQ(buffer[7], v.ByteOfCluster(11, 1023));
    EXPECT_EQ(buffer[8], 0);

    // Runs shorter than the size: what they cover is read.
    CFileNode* shortRuns = v.AddFileWithRuns("h", 4096, {{1, 1}});
    ASSERT_TRUE(reader.Open(&v.device, shortRuns));
    ASSERT_TRUE(reader.ReadAt(0, all.data(), 4096, got));
    // The runs cover only one 1024-byte cluster of the 4096-byte size. The read still succeeds,
    // with 1024 bytes.
    EXPECT_EQ(got, 1024u);

    // Sector 200 is the first sector of cluster 50, so a read at byte 3072 must report failure.
    v.device.FailSector(100 + 50 * 2);
    ASSERT_TRUE(reader.Open(&v.device, split));
    EXPECT_FALSE(reader.ReadAt(3072, buffer, 10, got));

    // Past its valid data a file reads as zeros, whatever its clusters hold.
    CFileNode* unwritten = v.AddFileWithRuns("u", 3000, {{20, 3}});
    // With 1030 valid bytes, a read at 1020 takes bytes 1020 to 1029 from disk and zeros after.
    // Byte 1029 is cluster 20, offset 1029, which is sector 142, byte 5: the first sector of
    // cluster 21.
    static_cast<TestProperties*>(unwritten->GetProperties())->m_validData = 1030;
    ASSERT_TRUE(reader.Open(&v.device, unwritten));
    ASSERT_TRUE(reader.ReadAt(1020, buffer, 20, got));
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(buffer[9], v.ByteOfCluster(20, 1020 + 9));
    for (uint32_t i = 10; i < got; ++i) ASSERT_EQ(buffer[i], 0) << i;
    ASSERT_TRUE(reader.ReadAt(2000, buffer, 100, got));
    for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(buffer[i], 0) << i;
}

TEST(FoundFileReader, OpenRefusesWhatItCannotRead)
{
    Volume v;
    CFileNode* good = v.AddFileWithRuns("f", 10, {{0, 1}});
    CFileNode* empty = v.AddFileWithRuns("e", 0, {{0, 1}});
    CFileNode* noRuns = v.AddFileWithRuns("n", 10, {});
    // A file with no parent volume has no cluster geometry to read through. It sits outside the
    // volume's tree, so it is freed on its own at the end.
    CFileNode* loose = AddFile(nullptr, "l", 10);
    static_cast<TestProperties*>(loose->GetProperties())->m_runs = {{0, 1}};
    CFoundFileReader reader;
    EXPECT_FALSE(reader.Open(nullptr, good));
    EXPECT_FALSE(reader.Open(&v.device, nullptr));
    EXPECT_FALSE(reader.Open(&v.device, empty));
    EXPECT_FALSE(reader.Open(&v.device, noRuns));
    EXPECT_FALSE(reader.Open(&v.device, loose));
    v.volume->SetClusterGeometry(100, 0);
    EXPECT_FALSE(reader.Open(&v.device, good));
    v.volume->SetClusterGeometry(100, 0x7FFFFFFF);
    EXPECT_FALSE(reader.Open(&v.device, good));
    uint8_t byte;
    uint32_t got;
    // After a failed Open, ReadAt fails as well.
    EXPECT_FALSE(reader.ReadAt(0, &byte, 1, got));
    DeleteFoundTree(loose);
}

TEST(FoundFileReader, ResidentDataComesFromTheFixedUpRecord)
{
    Volume v;
    // A 1024-byte FILE record at sector 40 whose value (600 bytes at 0x98) crosses the first stride's
    // update-sequence slot.
    std::vector<uint8_t> record(1024, 0);
    std::memcpy(record.data(), "FILE", 4);
    // These are the FILE record header fields of NTFS. The update-sequence array is at 0x30 and
    // has 3 entries: the sequence number plus one slot for each 512-byte stride. Bytes 0x1C and
    // 0x1D hold 1024, little-endian.
    record[4] = 0x30;
    record[6] = 3;
    record[0x1C] = 0x00;
    record[0x1D] = 0x04;
    for (size_t i = 0; i < 600; ++i) record[0x98 + i] = uint8_t(i * 3 + 1);
    // The value is captured before the stride ends are overwritten, so the reader must undo the
    // fixup to match it. The 600 bytes from 0x98 end at 0x2F0, crossing offset 510.
    const std::vector<uint8_t> value(record.begin() + 0x98, record.begin() + 0x98 + 600);
    record[0x30] = 0x07; // sequence number
    // The true last two bytes of each stride go into the array slots at 0x32 and 0x34. The stride
    // ends then get the sequence number 0x0007.
    record[0x32] = record[510];
    record[0x33] = record[511];
    record[0x34] = record[1022];
    record[0x35] = record[1023];
    record[510] = record[1022] = 0x07;
    record[511] = record[1023] = 0x00;
    v.device.Write(40 * 512, record.data(), record.size());

    CFileNode* file = AddFile(v.volume, "res", 600);
    auto* p = static_cast<TestProperties*>(file->GetProperties());
    p->m_resident = true;
    p->m_recordSector = 40;
    p->m_residentOffset = 0x98;
    CFoundFileReader reader;
    ASSERT_TRUE(reader.Open(&v.device, file));
    std::vector<uint8_t> out(1024);
    uint32_t got = 0;
    ASSERT_TRUE(reader.ReadAt(0, out.data(), 1024, got));
    ASSERT_EQ(got, 600u);
    out.resize(got);
    EXPECT_EQ(out, value);
    // 590 + 100 passes the 600-byte size, so 10 bytes come back.
    ASSERT_TRUE(reader.ReadAt(590, out.data(), 100, got));
    EXPECT_EQ(got, 10u);

    // A torn record (a stride that does not end in the sequence number) is not used.
    v.device.Write(40 * 512 + 1022, "\x08", 1);
    EXPECT_FALSE(reader.ReadAt(0, out.data(), 10, got));
}

TEST(RecycleBin, FolderAndInformationFileNames)
{
    const std::pair<const char*, bool> folders[] = {
        {"$Recycle.Bin", true}, {"RECYCLER", true}, {"recycled", true},
        {"$RECYCLE.BI0", true}, {"Recycle", false}, {"$Recycle.Bin2", false},
    };
    for (auto [name, expected] : folders) {
        CFileNode* folder = AddFolder(nullptr, name);
        EXPECT_EQ(IsRecycleBinFolder(folder), expected) << name;
        // A file two levels below a bin folder counts as inside it.
        CFileNode* inner = AddFile(AddFolder(folder, "S-1-5-21"), "$RAB12CD.txt", 1);
        EXPECT_EQ(IsInRecycleBin(inner), expected) << name;
        DeleteFoundTree(folder);
    }
    // A file, not a folder, that carries a bin's name is not a bin folder.
    CFileNode* file = AddFile(nullptr, "$Recycle.Bin", 1);
    EXPECT_FALSE(IsRecycleBinFolder(file));
    DeleteFoundTree(file);

    const std::pair<const char*, bool> infos[] = {
        {"$IAB12CD.txt", true},  {"#I1", true}, {"$I", true},    {"$iAB12CD.txt", false},
        {"$RAB12CD.txt", false}, {"$", false},  {"XIAB", false},
    };
    for (auto [name, expected] : infos) {
        CFileNode* node = AddFile(nullptr, name, 1);
        EXPECT_EQ(IsRecycleInfoFile(node), expected) << name;
        DeleteFoundTree(node);
    }
}

TEST(RecycleBin, PairsInEitherOrderIgnoringCase)
{
    CFileNode* folder = AddFolder(nullptr, "$Recycle.Bin");
    CFileNode* info = AddFile(folder, "$IAB12CD.txt", 1);
    CFileNode* data = AddFile(folder, "$RAB12CD.txt", 1);
    CFileNode* lowerInfo = AddFile(folder, "$Iab12cd.txt", 1);
    CFileNode* upperData = AddFile(folder, "$RAB12CD.TXT", 1);
    CFileNode* other = AddFile(folder, "$RZZZZZZ.txt", 1);
    CFileNode* twin = AddFile(folder, "$RZZZZZZ.txt", 1);

    RecyclePendingList pending;
    // A node with no partner waiting is added to the pending list and null comes back. When a
    // partner is found, it is returned and taken off the list. Here data finds info, which leaves
    // only other pending.
    EXPECT_EQ(FindRecyclePartner(pending, info), nullptr);
    EXPECT_EQ(FindRecyclePartner(pending, other), nullptr);
    EXPECT_EQ(FindRecyclePartner(pending, data), info);
    EXPECT_EQ(pending, RecyclePendingList{other});
    EXPECT_EQ(FindRecyclePartner(pending, upperData), nullptr);
    // The part after "$I" or "$R" is compared ignoring case, so "$Iab12cd.txt" pairs with
    // "$RAB12CD.TXT".
    EXPECT_EQ(FindRecyclePartner(pending, lowerInfo), upperData);
    // Two data files of the same name are not partners.
    EXPECT_EQ(FindRecyclePartner(pending, twin), nullptr);
    // Twin was added rather than paired, so other and twin are both pending.
    EXPECT_EQ(pending.size(), 2u);
    EXPECT_EQ(FindRecyclePartner(pending, nullptr), nullptr);
    DeleteFoundTree(folder);
}

TEST(RecycleBin, NameFromInformationFile)
{
    struct Case {
        const char* what;
        std::u16string path;
        std::string expected;
    } cases[] = {
        {"ordinary", u"C:\\Users\\ann\\Documents\\report.docx", "report.docx"},
        {"non-ASCII", u"D:\\F\u00F6t\u00F6.txt", "F\xC3\xB6t\xC3\xB6.txt"},
        {"lone surrogate",
         u"C:\\a\xD800"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {"network path", u"\\\\server\\share\\a.txt", ""},
        {"dot dot", u"C:\\dir\\..", ""},
        {"dot", u"C:\\dir\\.", ""},
        {"slash", u"C:\\dir\\a/../../b", ""},
        {"control character",
         u"C:\\dir\\a\x0001"
         u"b",
         ""},
        {"empty", u"C:\\dir\\", ""},
        {"no backslash", u"report.docx", ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = InfoFile(c.path);
        // The name is the part after the last backslash, converted to UTF-8. A lone surrogate
        // becomes U+FFFD. Network paths, "." and "..", slashes, control characters, empty names
        // and paths without a backslash all give "".
        EXPECT_EQ(RecycleNameFromInfo(bytes.data(), bytes.size()), c.expected) << c.what;
    }
    // A path that fills the whole buffer ends at its last unit.
    std::vector<uint8_t> full = Utf16(u"C:\\" + std::u16string(600, u'x'));
    EXPECT_EQ(RecycleNameFromInfo(full.data(), full.size()), std::string(508, 'x'));
    // A null buffer gives an empty name.
    EXPECT_EQ(RecycleNameFromInfo(nullptr, 100), "");
}

TEST(RecycleBin, ApplyRenamesTheDataFile)
{
    Volume v;
    const std::vector<uint8_t> info = InfoFile(u"C:\\Users\\ann\\holiday.jpg");
    // The information file is placed in cluster 7, at sector 100 + 7 * 2, where its run points.
    v.device.Write((100 + 7 * 2) * 512, info.data(), info.size());
    CFileNode* infoNode = v.AddFileWithRuns("$IXY.jpg", info.size(), {{7, 1}});
    CFileNode* dataNode = v.AddFileWithRuns("$RXY.jpg", 10, {{8, 1}});
    ApplyRecycleInfo(&v.device, dataNode, infoNode);
    EXPECT_EQ(NameOf(dataNode), "holiday.jpg");

    const std::vector<uint8_t> unsafe = InfoFile(u"C:\\Users\\..");
    v.device.Write((100 + 9 * 2) * 512, unsafe.data(), unsafe.size());
    CFileNode* badInfo = v.AddFileWithRuns("$IZZ", unsafe.size(), {{9, 1}});
    CFileNode* keep = v.AddFileWithRuns("$RZZ", 10, {{8, 1}});
    // A ".." path gives no name, so the data file keeps "$RZZ".
    ApplyRecycleInfo(&v.device, keep, badInfo);
    EXPECT_EQ(NameOf(keep), "$RZZ");
    // With a null device or a null information file, the call must simply return and leave the
    // data file's name as it is.
    ApplyRecycleInfo(nullptr, keep, badInfo);
    ApplyRecycleInfo(&v.device, keep, nullptr);
}
