// The NTFS readers on a volume made by mkntfs and ntfs-3g (tests/fixtures/make_ntfs_image.sh): boot sector,
// $MFT and system files, every file of the manifest with its content, the attribute list of a file with 121
// names, a named stream, a folder's INDX records and the volume label.
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/CNTFSFileRecordGroup.h"
#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsFoundFileReaders.h"
#include "filesystems/ntfs/NtfsIndexRecords.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsOverwrittenFiles.h"
#include "filesystems/ntfs/NtfsScanFindings.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/ntfs/NtfsText.h"
#include "filesystems/ntfs/NtfsVolumeLabel.h"

#include "filesystems/tree/CFileSystemNode.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/NtfsFixtureImage.h"

#include <gtest/gtest.h>

#include <map>

using namespace testsupport;

namespace {

// The suite reads the image once and shares the device, boot sector and $MFT candidate as static
// members across all tests. TearDownTestSuite frees them.
class NtfsFixture : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_image = &NtfsFixtureImage::Small();
        // An empty image stops setup here, and SetUp then skips each test.
        if (s_image->bytes.empty()) return;
        s_device = new MemoryDevice(s_image->bytes, 512);
        // The boot sector is the first 512 bytes of the image.
        s_dbr.Attach(std::span<const uint8_t>(s_image->bytes).first(512));
        std::vector<uint8_t> mft;
        // The $MFT cluster times sectors per cluster gives the sector where record 0 starts.
        ReadFileRecordAt(s_device, s_dbr.GetMftCluster() * s_dbr.GetSectorsPerCluster(), mft);
        const CNTFSFileRecord view{std::span<const uint8_t>(mft)};
        // release() hands ownership to s_mft, which TearDownTestSuite deletes.
        s_mft = NewMftCandidate(view, s_dbr.GetMftCluster() * s_dbr.GetSectorsPerCluster(), s_dbr.GetBytesPerSector())
                    .release();
    }
    static void TearDownTestSuite()
    {
        delete s_device;
        delete s_mft;
        s_device = nullptr;
        s_mft = nullptr;
    }
    void SetUp() override
    {
        if (s_image->bytes.empty()) GTEST_SKIP() << "the NTFS fixture image could not be decompressed";
        ASSERT_TRUE(s_mft);
    }

    static uint32_t Spc() { return s_dbr.GetSectorsPerCluster(); }
    // The record number is mapped to a sector through the $MFT run list.
    static int64_t SectorOf(uint64_t record) { return MftRecordToSector(record, Spc(), 0, s_mft->GetRunList(), 2); }
    static std::vector<uint8_t> Record(uint64_t record)
    {
        std::vector<uint8_t> buffer;
        const int64_t sector = SectorOf(record);
        // A negative sector means the record is not mapped, and the buffer is then left empty.
        if (sector >= 0) ReadFileRecordAt(s_device, uint64_t(sector), buffer);
        return buffer;
    }
    static std::vector<CNTFSExtensionEntry> Extensions(const std::vector<uint8_t>& record, uint64_t sector)
    {
        // This returns the extension records that the base record's attribute list names.
        return GetExtensionRecordSectors(record, sector, Spc(), 0, s_device, s_mft->GetRunList(), 2);
    }
    // Properties of a record with its extension records, and the parent its names give.
    static std::unique_ptr<CNTFSFileProperties> Properties(uint64_t record, int64_t* parent = nullptr)
    {
        const std::vector<uint8_t> bytes = Record(record);
        const uint64_t sector = uint64_t(SectorOf(record));
        const auto extensions = Extensions(bytes, sector);
        CNTFSFileRecordGroup group(bytes, sector, s_device, &extensions);
        auto p = BuildNTFSFileProperties(group, sector, s_image->bytesPerCluster, parent);
        // The extensions are stored with the properties after they are built from the group.
        if (p) p->SetExtensionRecords(extensions);
        return p;
    }
    // The path of a record through the parents its names give, up to the root folder.
    static std::string PathOf(uint64_t record)
    {
        std::string path;
        // The depth bound of 16 stops a cycle of parent references from looping for ever.
        for (int depth = 0; depth < 16 && record != ntfs::kRootFolderRecord; ++depth) {
            int64_t parent = -1;
            auto p = Properties(record, &parent);
            // A name or parent that cannot be read gives a path starting with "?".
            if (!p || parent < 0) return "?" + path;
            // Names are prepended, so a file in Docs yields "/a.txt" first, then "/Docs/a.txt".
            path = "/" + std::string(p->GetName()) + path;
            record = uint64_t(parent);
        }
        return path;
    }

    static const NtfsFixtureImage* s_image;
    static MemoryDevice* s_device;
    static CNTFSDBR s_dbr;
    static CNTFSMftCandidate* s_mft;
};

const NtfsFixtureImage* NtfsFixture::s_image = nullptr;
MemoryDevice* NtfsFixture::s_device = nullptr;
CNTFSDBR NtfsFixture::s_dbr;
CNTFSMftCandidate* NtfsFixture::s_mft = nullptr;

} // namespace

TEST_F(NtfsFixture, BootSectorMftAndSystemFiles)
{
    EXPECT_EQ(s_dbr.GetBytesPerSector(), s_image->bytesPerSector);
    EXPECT_EQ(s_dbr.GetSectorsPerCluster() * s_dbr.GetBytesPerSector(), s_image->bytesPerCluster);
    EXPECT_EQ(s_dbr.GetBytesPerFileRecord(), s_image->bytesPerRecord);
    // The boot sector counts one sector fewer than the image holds.
    EXPECT_EQ(s_dbr.GetTotalSectors(), s_image->bytes.size() / 512 - 1);
    EXPECT_EQ(s_mft->GetSectorsPerCluster(), 8);
    EXPECT_EQ(uint64_t(s_mft->GetFirstCluster()), s_dbr.GetMftCluster());

    const auto mirrRecord = Record(1);
    const CNTFSFileRecord mirrView{std::span<const uint8_t>(mirrRecord)};
    EXPECT_TRUE(IsMftMirrRecord(mirrView));
    auto mirr = NewMftMirrCandidate(mirrView, uint64_t(SectorOf(1)), s_dbr.GetBytesPerSector());
    ASSERT_TRUE(mirr);
    EXPECT_EQ(uint64_t(mirr->GetFirstCluster()), s_dbr.GetMftMirrCluster());

    const auto bitmapRecord = Record(6);
    CNTFSBitmapCandidate bitmap;
    ASSERT_TRUE(bitmap.Fill(CNTFSFileRecord(std::span<const uint8_t>(bitmapRecord)), uint64_t(SectorOf(6))));
    // $Bitmap has one bit per cluster, so its bits must cover total sectors / sectors per cluster.
    EXPECT_GE(bitmap.GetDataSize() * 8, s_dbr.GetTotalSectors() / s_dbr.GetSectorsPerCluster());

    // Every system file up to $Extend is recognised by its name and flags.
    for (int n = 0; n <= 11; ++n) {
        SCOPED_TRACE(n);
        const auto r = Record(uint64_t(n));
        const CNTFSFileRecord view{std::span<const uint8_t>(r)};
        ASSERT_TRUE(view.IsValid());
        EXPECT_EQ(GetSystemFileNumber(view), n);
        EXPECT_TRUE(IsSystemMetafile(view));
        EXPECT_EQ(view.GetRecordNumber(), uint32_t(n));
    }
}

TEST_F(NtfsFixture, VolumeLabel)
{
    std::string label;
    EXPECT_TRUE(ReadVolumeLabelNearMft(s_mft->GetRecordSector(), s_device, label, s_dbr.GetBytesPerFileRecord()));
    EXPECT_EQ(label, s_image->label);
    label.clear();
    CNtfsVolumeLabelReader reader(s_device);
    EXPECT_TRUE(reader.ReadLabel(0, s_dbr, label));
    EXPECT_EQ(label, s_image->label);
}

TEST_F(NtfsFixture, FilesMatchTheManifest)
{
    CFileSystemNode volume;
    // Cluster geometry is set so that the temporary file nodes below can be read through this
    // volume node.
    volume.SetClusterGeometry(0, int32_t(Spc()));
    for (const NtfsFixtureFile& f : s_image->files) {
        SCOPED_TRACE(f.path);
        int64_t parent = -1;
        auto p = Properties(f.record, &parent);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetSize(), f.size);
        EXPECT_EQ(p->GetState(), f.deleted ? kFileStateDeleted : 0);
        // A file with several names shows whichever its record lists first; the folder is the same for all.
        const bool linked = std::any_of(s_image->names.begin(), s_image->names.end(),
                                        [&](const NtfsFixtureNames& n) { return n.path == f.path && n.count > 1; });
        const std::string path = PathOf(f.record);
        if (linked) {
            EXPECT_EQ(path.substr(0, path.rfind('/')), f.path.substr(0, f.path.rfind('/')));
        } else {
            EXPECT_EQ(p->GetName(), f.Name());
            EXPECT_EQ(path, f.path);
        }

        std::unique_ptr<IDataRunList> runs(p->GetDataRunList());
        ASSERT_TRUE(runs);
        std::vector<uint8_t> content;
        if (runs->IsResident()) {
            CFileNode node;
            // A stack node is attached to the volume only for the resident read, and removed again
            // before it goes out of scope.
            node.SetProperties(p.get());
            volume.AddChild(&node);
            // The buffer is sized to 4096 for the read, then cut to the length the read reports.
            content.resize(4096);
            uint64_t length = 0;
            EXPECT_TRUE(NtfsReadResidentFileData(&node, s_device, &length, content.data(), content.size()));
            content.resize(length);
            volume.RemoveChild(&node);
        } else {
            for (const DataRun* r = runs->First(); r; r = runs->Next()) {
                // Each run covers length clusters of bytes. A sparse run contributes zeros, the
                // rest come straight from the image.
                const uint64_t bytes = r->length * s_image->bytesPerCluster;
                if (r->IsSparse()) {
                    content.insert(content.end(), bytes, 0);
                } else {
                    const uint64_t at = uint64_t(r->firstCluster) * s_image->bytesPerCluster;
                    ASSERT_LE(at + bytes, s_image->bytes.size());
                    content.insert(content.end(), s_image->bytes.begin() + long(at),
                                   s_image->bytes.begin() + long(at + bytes));
                }
            }
        }
        // The runs can cover more than the file size because clusters are whole, so only the first
        // f.size bytes are compared.
        ASSERT_GE(content.size(), f.size);
        for (uint64_t i = 0; i < f.size; ++i) ASSERT_EQ(content[i], f.ByteAt(i)) << "byte " << i;
    }
    // The sparse file keeps its hole as a sparse run and the fragmented one its sixteen pieces.
    const auto sparse = Properties(s_image->File("/Docs/sparse.bin")->record);
    std::unique_ptr<IDataRunList> sparseRuns(sparse->GetDataRunList());
    EXPECT_TRUE(std::any_of(sparseRuns->GetRuns().begin(), sparseRuns->GetRuns().end(),
                            [](const DataRun& r) { return r.IsSparse(); }));
    const auto frag = Properties(s_image->File("/Docs/frag.bin")->record);
    std::unique_ptr<IDataRunList> fragRuns(frag->GetDataRunList());
    EXPECT_EQ(fragRuns->GetRunCount(), 16u);
}

TEST_F(NtfsFixture, NamesSpreadOverExtensionRecordsThroughTheAttributeList)
{
    for (const NtfsFixtureNames& n : s_image->names) {
        SCOPED_TRACE(n.path);
        const NtfsFixtureFile* f = s_image->File(n.path);
        ASSERT_TRUE(f);
        const auto base = Record(f->record);
        const uint64_t sector = uint64_t(SectorOf(f->record));
        // The base record alone holds fewer names than the file has, so the rest must come from
        // extension records.
        EXPECT_LT(CountAttributes(CNTFSFileRecord(std::span<const uint8_t>(base)).Record(), ntfs::kAttrFileName),
                  n.count);
        const auto listed = ReadAttributeList(base, 0, Spc(), s_device);
        ASSERT_GT(listed.size(), 1u);
        // The first list entry refers back to the base record itself.
        EXPECT_EQ(listed.front().reference, f->record);
        const auto extensions = Extensions(base, sector);
        ASSERT_FALSE(extensions.empty());
        for (const CNTFSExtensionEntry& e : extensions) {
            const auto ext = Record(e.reference);
            const CNTFSFileRecord view{std::span<const uint8_t>(ext)};
            EXPECT_TRUE(view.IsExtension());
            // Each extension record must name this file's record as its base.
            EXPECT_EQ(view.GetBaseReference(), f->record);
        }

        CNTFSFileRecordGroup group(base, sector, s_device, &extensions);
        int count = 0;
        int64_t parent = -1;
        // Names are taken from the group in order until none is left, so count ends as the total
        // across all records.
        for (;; ++count) {
            const auto fn = group.FindAttribute(ntfs::kAttrFileName, count);
            if (!fn) break;
            const std::string name = NtfsNameToText(fn.attribute.GetFNName());
            // Every name is either the file's own or a 12-character one beginning "link_".
            EXPECT_TRUE(name == f->Name() || (name.rfind("link_", 0) == 0 && name.size() == 12)) << name;
            // The first name's parent is kept, and every later name must give the same one.
            if (parent == -1) parent = int64_t(fn.attribute.GetFNParentReference());
            EXPECT_EQ(int64_t(fn.attribute.GetFNParentReference()), parent);
        }
        EXPECT_EQ(count, n.count);
    }
}

TEST_F(NtfsFixture, NamedStreamIsNotTheFileData)
{
    for (const NtfsFixtureStream& s : s_image->streams) {
        SCOPED_TRACE(s.path);
        const NtfsFixtureFile* f = s_image->File(s.path);
        ASSERT_TRUE(f);
        const auto r = Record(f->record);
        const CNTFSFileRecord view{std::span<const uint8_t>(r)};
        CNTFSAttributeHeader stream;
        for (int i = 0; i < view.CountAttributes(ntfs::kAttrData); ++i) {
            const auto a = view.FindAttribute(ntfs::kAttrData, i);
            // The $DATA whose name matches the stream is kept, and the others are passed over.
            if (NtfsNameToText(a.GetName()) == s.name) stream = a;
        }
        ASSERT_TRUE(stream);
        const auto value = stream.GetValue();
        ASSERT_EQ(value.size(), s.size);
        for (size_t i = 0; i < value.size(); ++i) ASSERT_EQ(value[i], NtfsFixturePattern(s.seed, i));
        // The file size must still be the unnamed data's size, not the stream's.
        EXPECT_EQ(Properties(f->record)->GetSize(), f->size);
    }
}

TEST_F(NtfsFixture, FolderIndexRecords)
{
    int64_t many = -1;
    // The parent of a file under /Many is that folder's record. Above 5, it is not the root.
    Properties(s_image->File("/Many/file_with_a_longer_name_00.txt")->record, &many);
    ASSERT_GT(many, 5);
    const auto r = Record(uint64_t(many));
    CNTFSFolderCandidate folder;
    ASSERT_TRUE(folder.Fill(r, uint64_t(SectorOf(uint64_t(many))), s_dbr.GetBytesPerSector()));
    EXPECT_EQ(folder.GetFolderRecordNumber(), many);
    EXPECT_EQ(folder.GetSectorsPerCluster(), Spc());

    // VCN 0 of the folder's index maps to its first cluster, and a negative value would mean no
    // mapping.
    const int64_t lcn = folder.VcnToLcn(0);
    ASSERT_GE(lcn, 0);
    std::vector<uint8_t> indx(s_image->bytes.begin() + long(lcn * s_image->bytesPerCluster),
                              s_image->bytes.begin() + long(lcn * s_image->bytesPerCluster + 4096));
    const auto original = indx;
    EXPECT_TRUE(NtfsIsIndxMagic(indx));
    // The check succeeds, and the bytes compared afterwards are still those read from the image.
    EXPECT_TRUE(NtfsCheckAndFixIndxRecord(indx));
    EXPECT_EQ(indx, original);
    EXPECT_EQ(NtfsIndxGetFirstParentRef(indx), many);
    EXPECT_EQ(NtfsIndxGetVcn(indx), 0u);

    // The root folder is never a candidate of its own.
    CNTFSFolderCandidate root;
    // Record 5 (".") is refused.
    EXPECT_FALSE(root.Fill(Record(5), uint64_t(SectorOf(5)), s_dbr.GetBytesPerSector()));
}

TEST_F(NtfsFixture, EveryUsedRecordOfTheTableValidates)
{
    // The records in the table are the run list's clusters times the cluster size, divided by the
    // record size.
    const uint64_t records =
        s_mft->GetRunList().GetRunListLength() * s_image->bytesPerCluster / s_image->bytesPerRecord;
    int inUse = 0;
    int extensions = 0;
    for (uint64_t n = 0; n < records; ++n) {
        auto r = Record(n);
        // Unmapped records and slots without a FILE header are skipped.
        if (r.empty() || !IsFileRecordHeader(r)) continue;
        SCOPED_TRACE(n);
        EXPECT_TRUE(CheckFixups(r));
        EXPECT_TRUE(ValidateFileRecord(r));
        const CNTFSFileRecord view{std::span<const uint8_t>(r)};
        if (view.IsInUse()) ++inUse;
        if (view.IsExtension()) ++extensions;
    }
    EXPECT_GT(inUse, 80);
    EXPECT_GT(extensions, 0);
}

// The clusters a volume holds when its own system records fail: a record of the first four is read through
// $MFTMirr and nothing changes; a $Bitmap record that cannot be read leaves the volume known by its records, the
// clusters they hold marked and every other one held in doubt, never called free.
TEST_F(NtfsFixture, ClustersHeldWhenSystemRecordsFail)
{
    const uint64_t clusters = s_image->bytes.size() / s_image->bytesPerCluster;
    // Each call starts from all-false bits, one per cluster of the image.
    const auto mark = [&](MemoryDevice& device, bool bitmapOnly, std::vector<bool>& bits, std::vector<bool>* unread) {
        bits.assign(size_t(clusters), false);
        return MarkOtherVolumeClusters(&device, 0, s_dbr, s_image->bytesPerCluster, bits, bitmapOnly, unread);
    };
    std::vector<bool> inUse;
    // This baseline comes from the intact device, counting only clusters in use.
    ASSERT_TRUE(mark(*s_device, true, inUse, nullptr));
    // $UpCase (record 10) is a system file no tree shows; its clusters are the volume's all the same.
    std::vector<bool> upcase(size_t(clusters), false);
    MarkFileClusters(*Properties(10), upcase, s_image->bytesPerCluster);
    ASSERT_NE(std::count(upcase.begin(), upcase.end(), true), 0);

    struct Case {
        uint64_t record;
        uint64_t sectorInRecord;
        bool bitmapOnly;
        bool throughMirror;
    };
    // Records 0 and 1 are expected to be recovered through $MFTMirr. A failed $Bitmap record (6)
    // is not.
    for (const Case& c : {Case{0, 0, true, true}, Case{0, 1, false, true}, Case{1, 0, true, true},
                          Case{6, 0, true, false}, Case{6, 1, false, false}}) {
        SCOPED_TRACE(testing::Message() << "record " << c.record << " sector " << c.sectorInRecord
                                        << (c.bitmapOnly ? " in use" : " written"));
        MemoryDevice device(s_image->bytes, 512);
        // A single unreadable sector at the start of the record or one sector into it.
        device.FailSector(uint64_t(SectorOf(c.record)) + c.sectorInRecord);
        std::vector<bool> bits;
        std::vector<bool> unread;
        ASSERT_TRUE(mark(device, c.bitmapOnly, bits, &unread));
        if (c.throughMirror) {
            if (c.bitmapOnly) {
                // Through the mirror, the in-use result must match the baseline exactly.
                EXPECT_EQ(bits, inUse);
            }
            EXPECT_TRUE(unread.empty());
            continue;
        }
        ASSERT_EQ(unread.size(), bits.size());
        for (size_t k = 0; k < bits.size(); ++k) {
            // Every cluster is either marked held or listed as unread, never both and never
            // neither.
            EXPECT_NE(bits[k], unread[k]) << "cluster " << k;
            // Clusters of $UpCase stay marked held even with $Bitmap lost.
            if (upcase[k]) {
                EXPECT_TRUE(bits[k]) << "cluster " << k;
            }
        }
        // Without a place for the clusters in doubt, the volume cannot be vouched for.
        EXPECT_FALSE(mark(device, c.bitmapOnly, bits, nullptr));
    }
}
