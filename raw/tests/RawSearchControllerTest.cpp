// The signature scan over consecutive blocks: hits into the list, measuring from the ring just before a
// block leaves it, a read gap, an empty type selection and the scan ids.
#include "raw/CRAWSearchController.h"

#include "core/CRecoverySettings.h"
#include "filesystems/common/CIntelligentSearchStatistics.h"
#include "filesystems/tree/CRawFileList.h"
#include "raw/RawAnalyserList.h"
#include "tests/support/RawImageComposer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class OptionsGuard {
public:
    OptionsGuard() : m_saved(*GetRecoverySettings()) {}
    ~OptionsGuard() { *GetRecoverySettings() = m_saved; }

private:
    CRecoverySettings m_saved;
};

constexpr int kBlock = 8;

struct Scan {
    IStorageDevice* device;
    int block;
    CRawFileList hits;
    CRAWSearchController controller;
    CIntelligentSearchStatistics statistics;
    // The blocks given as shares, as the intelligent search gives them, in the order given.
    std::vector<std::weak_ptr<const uint8_t>> given;

    explicit Scan(IStorageDevice* source, int blockSectors = kBlock) : device(source), block(blockSectors)
    {
        controller.SetDevice(device);
        controller.SetBlockSectors(block);
        controller.SetRawFileList(&hits);
        controller.BeginSearch();
    }
    // Read by the scanner itself, or (shared) read here and given as shares in the blocks.
    void Blocks(uint64_t from, uint64_t to, bool shared = false)
    {
        for (uint64_t b = from; b < to; ++b) {
            if (!shared) {
                controller.AnalyzeBlock(b * block, block, &statistics);
                continue;
            }
            auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(block) * 512);
            ASSERT_TRUE(device->ReadSectors(bytes->data(), b * block, block));
            std::shared_ptr<const uint8_t> share(bytes, bytes->data());
            given.push_back(share);
            controller.AnalyzeSharedBlock(b * block, block, {share.get(), bytes->size()}, share, &statistics);
        }
    }
    // Whether the scanner still holds a share in block b.
    bool Holds(uint64_t b) const { return !given.at(b).expired(); }
};

} // namespace

TEST(RawSearchController, MeasuresHitsFromTheRingBeforeTheirBlockLeaves)
{
    OptionsGuard guard;
    GetRecoverySettings()->m_rawTypeIds = {28, 9, 28};
    const auto gif = testsupport::ReadRawFixture("graphics", "circle.gif");
    const auto bmp = testsupport::ReadRawFixture("header", "bitmap-info.bmp");
    ASSERT_FALSE(gif.empty());
    ASSERT_FALSE(bmp.empty());
    testsupport::RawImageComposer disk(40 * kBlock);
    disk.Place(1, gif, 28);
    disk.Place(kBlock + 2, gif, 28);
    disk.Place(2 * kBlock, bmp, 9);
    auto device = disk.MakeDevice();

    Scan scan(device.get());
    EXPECT_EQ(scan.controller.GetKind(), 2);
    scan.Blocks(0, 20);
    ASSERT_EQ(scan.hits.GetCount(), 3u);
    EXPECT_EQ(scan.statistics.FilesIdentified, 3);
    EXPECT_EQ(scan.statistics.TotalFilesFound, 3);
    // The bitmap's header gave its size: it never waits.
    EXPECT_EQ(scan.hits.FindByStartSector(2 * kBlock)->GetSize(), bmp.size());
    EXPECT_EQ(scan.controller.GetWaitingCount(), 2u);
    EXPECT_EQ(scan.hits.FindByStartSector(1)->GetSize(), 0u);

    // The 21st block: exactly the hits of the first block are measured, served by the ring.
    device->ResetCounters();
    scan.Blocks(20, 21);
    EXPECT_EQ(scan.hits.FindByStartSector(1)->GetSize(), gif.size());
    EXPECT_EQ(scan.hits.FindByStartSector(kBlock + 2)->GetSize(), 0u);
    EXPECT_EQ(scan.controller.GetWaitingCount(), 1u);
    EXPECT_EQ(device->ReadCount(), 1u); // the block itself

    scan.controller.EndSearch();
    EXPECT_EQ(scan.controller.GetWaitingCount(), 0u);
    EXPECT_EQ(scan.hits.FindByStartSector(kBlock + 2)->GetSize(), 0u);
    EXPECT_EQ(scan.hits.FindByStartSector(kBlock + 2)->GetAnalyserType(), 28);
}

TEST(RawSearchController, TheListMeasuresTheHitsLeftWaitingAlsoInAProcessThatNeverScanned)
{
    // The hits still in the ring at the end keep size 0; the list carries the scanner's measurer, which trees
    // built later (also from a restored state, before any scan of the process) measure them with.
    OptionsGuard guard;
    GetRecoverySettings()->m_rawTypeIds = {28};
    const auto gif = testsupport::ReadRawFixture("graphics", "circle.gif");
    ASSERT_FALSE(gif.empty());
    testsupport::RawImageComposer disk(4 * kBlock);
    disk.Place(kBlock + 2, gif, 28);
    auto device = disk.MakeDevice();
    Scan scan(device.get());
    scan.Blocks(0, 4);
    scan.controller.EndSearch();
    CRawFileInfo* hit = scan.hits.FindByStartSector(kBlock + 2);
    ASSERT_NE(hit, nullptr);
    ASSERT_EQ(hit->GetSize(), 0u);
    ASSERT_NE(scan.hits.GetMeasurer(), nullptr);
    for (bool fresh : {false, true}) {
        if (fresh) GetRawAnalyserList().Clear();
        uint64_t size = 0;
        std::string prefix, extra;
        EXPECT_TRUE(scan.hits.GetMeasurer()->Measure(hit, device.get(), size, prefix, extra)) << fresh;
        EXPECT_EQ(size, gif.size()) << fresh;
        EXPECT_EQ(hit->GetSize(), 0u);
    }
}

TEST(RawSearchController, AGapMeasuresTheWaitingHitsAndZeroBlocksGiveNothing)
{
    OptionsGuard guard;
    GetRecoverySettings()->m_rawTypeIds = {28};
    const auto gif = testsupport::ReadRawFixture("graphics", "circle.gif");
    testsupport::RawImageComposer disk(30 * kBlock);
    disk.Place(kBlock, gif, 28);
    auto device = disk.MakeDevice();
    // Far enough behind the file that its reader's blocks do not touch it.
    device->FailSector(19 * kBlock);

    Scan scan(device.get());
    scan.Blocks(0, 1);
    EXPECT_EQ(scan.hits.GetCount(), 0u);
    scan.Blocks(1, 20); // block 19 cannot be read
    EXPECT_EQ(scan.controller.GetWaitingCount(), 1u);
    scan.Blocks(20, 21); // after the gap the ring starts again; the hit before it is measured first
    EXPECT_EQ(scan.controller.GetWaitingCount(), 0u);
    EXPECT_EQ(scan.hits.FindByStartSector(kBlock)->GetSize(), gif.size());
    scan.controller.EndSearch();

    // No type selected: nothing is read.
    GetRecoverySettings()->m_rawTypeIds.clear();
    Scan none(device.get());
    device->ResetCounters();
    none.Blocks(0, 5);
    EXPECT_EQ(device->ReadCount(), 0u);
    EXPECT_EQ(none.hits.GetCount(), 0u);
}

TEST(RawSearchController, ScanIdsKeepOneCustomAnalyser)
{
    EXPECT_EQ(RawScanTypeIds({33, 1000, 9, 1001, 33, 0, -4, 9}), (std::vector<int>{33, 1000, 9}));
    EXPECT_EQ(RawScanTypeIds({}), std::vector<int>{});
}

// A tar archive's member headers lie on sector boundaries and match the tar signature themselves: they are part of
// the archive measured first, not files of their own, whether the archive is measured from the ring during the
// scan or when the scan ends. A tar after the archive is a file again.
TEST(RawSearchController, HitsInsideAMeasuredContainerLeaveTheList)
{
    OptionsGuard guard;
    GetRecoverySettings()->m_rawTypeIds = {59, 28};
    auto header = [](const char* name, uint64_t size) {
        std::vector<uint8_t> h(512, 0);
        std::copy(name, name + std::strlen(name), h.begin());
        std::snprintf(reinterpret_cast<char*>(h.data()) + 124, 12, "%011llo", static_cast<unsigned long long>(size));
        std::memcpy(h.data() + 257, "ustar", 5);
        unsigned sum = 8 * ' ';
        for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? 0 : h[i];
        std::snprintf(reinterpret_cast<char*>(h.data()) + 148, 8, "%06o", sum);
        return h;
    };
    std::vector<uint8_t> tar;
    for (const char* name : {"a", "b", "c"}) {
        const std::vector<uint8_t> h = header(name, 700);
        tar.insert(tar.end(), h.begin(), h.end());
        tar.resize(tar.size() + 1024, 0x41);
    }
    tar.resize(tar.size() + 1024, 0); // the two end blocks
    const auto gif = testsupport::ReadRawFixture("graphics", "circle.gif");

    // 40 blocks: measured from the ring during the scan; 10: when it ends. Shared blocks: measured ahead.
    for (const auto& [blocks, shared] : {std::pair{uint64_t(40), false}, std::pair{uint64_t(10), false},
                                         std::pair{uint64_t(40), true}, std::pair{uint64_t(10), true}}) {
        SCOPED_TRACE(testing::Message() << blocks << (shared ? " shared" : ""));
        testsupport::RawImageComposer disk(blocks * kBlock, 512, testsupport::RawImageComposer::Filler::Random, 7);
        disk.Place(3, tar, 59);
        disk.Place(3 + tar.size() / 512, gif, 28); // another kind's file right after the archive
        disk.Place(40, tar, 59);
        auto device = disk.MakeDevice();
        Scan scan(device.get());
        scan.Blocks(0, blocks, shared);
        if (blocks == 10) {
            EXPECT_EQ(scan.hits.GetCount(), 7u); // two archives of three headers, and the picture
        }
        scan.controller.EndSearch();
        ASSERT_EQ(scan.hits.GetCount(), 3u);
        ASSERT_NE(scan.hits.FindByStartSector(3), nullptr);
        EXPECT_EQ(scan.hits.FindByStartSector(3)->GetSize(), tar.size());
        EXPECT_NE(scan.hits.FindByStartSector(3 + tar.size() / 512), nullptr);
        ASSERT_NE(scan.hits.FindByStartSector(40), nullptr);
        EXPECT_EQ(scan.hits.FindByStartSector(40)->GetSize(), tar.size());
        EXPECT_EQ(scan.hits.FindByStartSector(6), nullptr);
    }
}

// A container whose walk did not end on its own end structure (here a TAR member that claims far more bytes than
// follow it, so the walk runs on until it meets no header) holds nothing: the intact archive that starts inside
// it is a file of its own, while the member headers of that archive, which ends on its end blocks, are not.
TEST(RawSearchController, OnlyAContainerEndedOnItsEndStructureHoldsTheHitsInsideIt)
{
    OptionsGuard guard;
    GetRecoverySettings()->m_rawTypeIds = {59};
    auto header = [](const char* name, uint64_t size) {
        std::vector<uint8_t> h(512, 0);
        std::copy(name, name + std::strlen(name), h.begin());
        std::snprintf(reinterpret_cast<char*>(h.data()) + 124, 12, "%011llo", static_cast<unsigned long long>(size));
        std::memcpy(h.data() + 257, "ustar", 5);
        unsigned sum = 8 * ' ';
        for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? 0 : h[i];
        std::snprintf(reinterpret_cast<char*>(h.data()) + 148, 8, "%06o", sum);
        return h;
    };
    std::vector<uint8_t> tar;
    for (const char* name : {"a", "b", "c"}) {
        const std::vector<uint8_t> h = header(name, 700);
        tar.insert(tar.end(), h.begin(), h.end());
        tar.resize(tar.size() + 1024, 0x41);
    }
    tar.resize(tar.size() + 1024, 0);
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "read");
        testsupport::RawImageComposer disk(40 * kBlock, 512, testsupport::RawImageComposer::Filler::Random, 9);
        disk.Place(3, header("damaged", 60000), 59);
        disk.Place(5, tar, 59);
        auto device = disk.MakeDevice();
        Scan scan(device.get());
        scan.Blocks(0, 40, shared);
        scan.controller.EndSearch();
        ASSERT_NE(scan.hits.FindByStartSector(3), nullptr);
        EXPECT_FALSE(scan.hits.FindByStartSector(3)->GetEndFound());
        ASSERT_NE(scan.hits.FindByStartSector(5), nullptr);
        EXPECT_EQ(scan.hits.FindByStartSector(5)->GetSize(), tar.size());
        EXPECT_TRUE(scan.hits.FindByStartSector(5)->GetEndFound());
        EXPECT_EQ(scan.hits.FindByStartSector(8), nullptr);
        EXPECT_EQ(scan.hits.FindByStartSector(11), nullptr);
        EXPECT_EQ(scan.hits.GetCount(), 2u);
    }
}

// An intact film written over the middle of an older one's media data is a file of its own, though the older
// film's atom list is complete, and the older film is told damaged: its bytes there are not its own. A piece of a
// film there is no file, and the film it lies in stays whole.
TEST(RawSearchController, AWholeFilmInsideAnOlderOneStaysAFile)
{
    OptionsGuard guard;
    GetRecoverySettings()->m_rawTypeIds = {42};
    auto atom = [](std::vector<uint8_t>& out, uint32_t length, const char* type) {
        const size_t at = out.size();
        out.resize(at + length, 0x41);
        out[at] = uint8_t(length >> 24), out[at + 1] = uint8_t(length >> 16);
        out[at + 2] = uint8_t(length >> 8), out[at + 3] = uint8_t(length);
        std::memcpy(out.data() + at + 4, type, 4);
        if (std::strcmp(type, "ftyp") == 0) std::memcpy(out.data() + at + 8, "isom", 4);
    };
    std::vector<uint8_t> older;
    atom(older, 24, "ftyp"), atom(older, 4072, "mdat"), atom(older, 104, "moov");
    std::vector<uint8_t> film;
    atom(film, 24, "ftyp"), atom(film, 100, "moov"), atom(film, 2000, "mdat");
    std::vector<uint8_t> piece;
    atom(piece, 24, "ftyp"), atom(piece, 600, "mdat"); // no movie: not a whole film
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "read");
        testsupport::RawImageComposer disk(40 * kBlock, 512, testsupport::RawImageComposer::Filler::Random, 5);
        // The later files lie 1024 bytes (two sectors) into the older one's media data.
        std::vector<uint8_t> overFilm = older, overPiece = older;
        std::copy(film.begin(), film.end(), overFilm.begin() + 1024);
        std::copy(piece.begin(), piece.end(), overPiece.begin() + 1024);
        disk.Place(3, overFilm, 42);
        disk.Place(100, overPiece, 42);
        auto device = disk.MakeDevice();
        Scan scan(device.get());
        scan.Blocks(0, 40, shared);
        scan.controller.EndSearch();
        ASSERT_NE(scan.hits.FindByStartSector(3), nullptr);
        EXPECT_EQ(scan.hits.FindByStartSector(3)->GetSize(), older.size());
        EXPECT_TRUE(scan.hits.FindByStartSector(3)->GetDamaged());
        ASSERT_NE(scan.hits.FindByStartSector(5), nullptr);
        EXPECT_EQ(scan.hits.FindByStartSector(5)->GetSize(), film.size());
        EXPECT_FALSE(scan.hits.FindByStartSector(5)->GetDamaged());
        ASSERT_NE(scan.hits.FindByStartSector(100), nullptr);
        EXPECT_FALSE(scan.hits.FindByStartSector(100)->GetDamaged());
        EXPECT_EQ(scan.hits.FindByStartSector(102), nullptr);
    }
}

TEST(RawSearchController, ARingShorterThanTheFilesStillMeasuresThemFromTheDevice)
{
    OptionsGuard guard;
    GetRecoverySettings()->m_rawTypeIds = {47, 50};
    const auto png = testsupport::ReadRawFixture("graphics", "plasma.png");
    const auto psd = testsupport::ReadRawFixture("graphics", "raw.psd");
    ASSERT_GT(png.size(), size_t(kBlock) * 512);
    ASSERT_GT(psd.size(), size_t(3 * kBlock) * 512);
    testsupport::RawImageComposer disk(12 * kBlock, 512, testsupport::RawImageComposer::Filler::Random);
    disk.Place(3, png, 47);
    disk.Place(2 * kBlock + 5, psd, 50);
    auto device = disk.MakeDevice();

    // The blocks read by the scanner itself, or given to it as the intelligent search does.
    for (const bool given : {false, true}) {
        CRawFileList hits;
        CRAWSearchController controller;
        CIntelligentSearchStatistics statistics;
        controller.SetDevice(device.get());
        controller.SetBlockSectors(kBlock);
        controller.SetRawFileList(&hits);
        controller.SetRingChunks(1);
        controller.BeginSearch();
        device->ResetCounters();
        std::vector<uint8_t> block(size_t(kBlock) * 512);
        for (uint64_t b = 0; b < 12; ++b) {
            if (!given) {
                controller.AnalyzeBlock(b * kBlock, kBlock, &statistics);
                continue;
            }
            ASSERT_TRUE(device->ReadSectors(block.data(), b * kBlock, kBlock));
            controller.AnalyzeBlockBytes(b * kBlock, kBlock, block, &statistics);
        }
        // Besides the twelve blocks, the device served the parts of the files the one-block ring no longer held.
        EXPECT_GT(device->ReadCount(), 12u) << given;
        controller.EndSearch();
        ASSERT_NE(hits.FindByStartSector(3), nullptr) << given;
        ASSERT_NE(hits.FindByStartSector(2 * kBlock + 5), nullptr) << given;
        EXPECT_EQ(hits.FindByStartSector(3)->GetSize(), png.size()) << given;
        EXPECT_EQ(hits.FindByStartSector(2 * kBlock + 5)->GetSize(), psd.size()) << given;
    }
}

TEST(RawSearchController, SharedBlocksGoBackOnceTheWaitingHitsBeforeThemAreMeasuredAhead)
{
    // Blocks of 64 sectors: a measuring reads 129 sectors from the hit's start at a time, so the picture near
    // the end of block 2 is measured once block 4 is in; until then the ring keeps blocks 2 to 4. What measuring
    // ahead gave is told only at the hit's turn (when its block leaves the ring), and a hit whose turn never
    // comes keeps size 0 as one that was never measured: the same as blocks read by the scanner itself.
    OptionsGuard guard;
    GetRecoverySettings()->m_rawTypeIds = {28, 47};
    constexpr int kWide = 64;
    const auto gif = testsupport::ReadRawFixture("graphics", "circle.gif");
    const auto png = testsupport::ReadRawFixture("graphics", "plasma.png");
    ASSERT_FALSE(gif.empty());
    ASSERT_FALSE(png.empty());
    testsupport::RawImageComposer disk(30 * kWide, 512, testsupport::RawImageComposer::Filler::Random, 3);
    disk.Place(2 * kWide + 60, gif, 28);
    disk.Place(5 * kWide + 3, png, 47);
    disk.Place(27 * kWide, gif, 28); // its block never leaves the ring
    auto device = disk.MakeDevice();

    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        Scan scan(device.get(), kWide);
        scan.Blocks(0, 4, shared);
        EXPECT_EQ(scan.controller.GetWaitingCount(), 1u);
        EXPECT_EQ(scan.controller.GetMeasuredAheadCount(), 0u);
        if (shared) {
            EXPECT_FALSE(scan.Holds(0));
            EXPECT_FALSE(scan.Holds(1));
            EXPECT_TRUE(scan.Holds(2));
            EXPECT_TRUE(scan.Holds(3));
        }
        scan.Blocks(4, 5, shared);
        EXPECT_EQ(scan.controller.GetMeasuredAheadCount(), shared ? 1u : 0u);
        if (shared) {
            for (uint64_t b = 0; b < 5; ++b) EXPECT_FALSE(scan.Holds(b)) << b;
        }
        EXPECT_EQ(scan.hits.FindByStartSector(2 * kWide + 60)->GetSize(), 0u);
        device->ResetCounters();
        scan.Blocks(5, 30, shared);
        // The blocks themselves when not shared; nothing else from the device.
        EXPECT_EQ(device->ReadCount(), 25u);
        EXPECT_EQ(scan.hits.FindByStartSector(2 * kWide + 60)->GetSize(), gif.size());
        EXPECT_EQ(scan.hits.FindByStartSector(5 * kWide + 3)->GetSize(), png.size());
        scan.controller.EndSearch();
        EXPECT_EQ(scan.hits.FindByStartSector(27 * kWide)->GetSize(), 0u);
        if (shared) {
            for (uint64_t b = 0; b < 30; ++b) EXPECT_FALSE(scan.Holds(b)) << b;
        }
    }
}
