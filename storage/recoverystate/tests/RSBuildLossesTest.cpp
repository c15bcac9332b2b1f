// What the builds of a found-file tree passed over, kept in the state file with the tree: the losses of every
// volume of a search come back whole (each cut map of a table of file records among them), a file written before
// they were kept reads as a build that passed over nothing, and a damaged record of them is refused without
// taking room the file does not back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes/ParseStatus.h"
#include "core/rsdata/CRSException.h"
#include "storage/recoverystate/RSBuildLosses.h"
#include "storage/saving/BuildLossTally.h"
#include "storage/saving/SaveVerdict.h"
#include "tests/support/MemoryRSData.h"

namespace {

// One volume's build over failing sectors: its map cut short past record past, one file named as missing.
bytes::ParseCounters CutVolumeBuild(uint64_t past, const std::string& missing)
{
    bytes::ParseCounters c;
    c.corruptSkipped = 1;
    c.recordsUnread = 2;
    c.recordMapsCut = 1;
    c.recordMapCutPast = past;
    c.missingFiles = {missing};
    return c;
}

// The section's bytes as a reader finds them.
bytes::ParseCounters ReadLossesSection(const std::vector<uint8_t>& bytes)
{
    testsupport::MemoryRSData stream;
    stream.BeginSection(kRSBuildLossesGuid);
    if (!bytes.empty()) stream.Write(bytes.data(), unsigned(bytes.size()));
    stream.EndSection();
    stream.StartReading();
    return LoadBuildLosses(&stream);
}

void PutLossesU32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

} // namespace

// A search of a disk whose two NTFS volumes each have their map cut short: both cuts are told, from the pooled
// builds and from the state file written of them.
TEST(RSBuildLosses, TheLossesOfEveryVolumeComeBackWhole)
{
    bytes::ParseCounters pooled;
    pooled.Add(CutVolumeBuild(4095, "d/f05.bin (5000 bytes)"));
    pooled.Add(bytes::ParseCounters{});
    pooled.Add(CutVolumeBuild(2047, "e/gone.bin (7000 bytes)"));
    pooled.directoryBlocksLost = 3;
    pooled.recordTablesLost = 4;

    SaveTally fresh;
    AddBuildLosses(fresh, pooled);
    EXPECT_EQ(fresh.recordMapsCutPast, (std::vector<uint64_t>{4095, 2047}));

    testsupport::MemoryRSData stream;
    SaveBuildLosses(pooled, &stream);
    stream.StartReading();
    SaveTally reopened;
    AddBuildLosses(reopened, LoadBuildLosses(&stream));
    EXPECT_EQ(SaveVerdictLines(reopened), SaveVerdictLines(fresh));
    EXPECT_EQ(reopened.recordsRefused, 2u);
    EXPECT_EQ(reopened.recordsUnread, 4u);
    EXPECT_EQ(reopened.directoryBlocksLost, 3u);
    EXPECT_EQ(reopened.recordTablesLost, 4u);
    EXPECT_EQ(reopened.missingFiles, (std::vector<std::string>{"d/f05.bin (5000 bytes)", "e/gone.bin (7000 bytes)"}));
    EXPECT_EQ(reopened.recordMapsCutPast, (std::vector<uint64_t>{4095, 2047}));
}

TEST(RSBuildLosses, AFileWrittenBeforeTheyWereKeptReadsAsNone)
{
    testsupport::MemoryRSData stream;
    stream.BeginSection(kRSFileTreeGuid);
    stream.EndSection();
    stream.StartReading();
    SaveTally tally;
    AddBuildLosses(tally, LoadBuildLosses(&stream));
    EXPECT_EQ(SaveVerdictLines(tally), SaveVerdictLines(SaveTally{}));
}

// Counts past their bound or past the bytes the section holds, and a section cut short, are refused with the
// stream's codes; a name is never longer than its bound.
TEST(RSBuildLosses, ADamagedRecordIsRefused)
{
    testsupport::MemoryRSData writer;
    SaveBuildLosses(CutVolumeBuild(7, "d/a.bin (1 bytes)"), &writer);
    const std::vector<uint8_t> good = writer.SectionBytes(kRSBuildLossesGuid);
    ASSERT_EQ(good.size(), 4 * 8 + 4 + 8 + 4 + 4 + 17u);
    const size_t cuts = 32, missing = 32 + 4 + 8, name = missing + 4;
    const struct {
        const char* name;
        size_t at;
        uint32_t value;
        size_t keep; // bytes kept of the section
        int code;
    } cases[] = {
        {"cut maps past the bound", cuts, kMaxStoredMapCuts + 1, good.size(), RS_ERROR_BAD_LENGTH},
        {"cut maps past the section", cuts, 1000, good.size(), RS_ERROR_BAD_LENGTH},
        {"missing files past the section", missing, 0x00FFFFFF, good.size(), RS_ERROR_BAD_LENGTH},
        {"a name past its bound", name, kMaxStoredMissingName + 1, good.size(), RS_ERROR_BAD_LENGTH},
        {"a name past the section", name, 4000, good.size(), RS_ERROR_BAD_LENGTH},
        {"the section cut short", name, 17, good.size() - 5, RS_ERROR_SHORT_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        PutLossesU32(bytes, c.at, c.value);
        bytes.resize(c.keep);
        try {
            ReadLossesSection(bytes);
            ADD_FAILURE() << "read";
        } catch (const CRSException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
        }
    }
    EXPECT_EQ(ReadLossesSection(good).missingFiles, std::vector<std::string>{"d/a.bin (1 bytes)"});

    bytes::ParseCounters longName;
    longName.missingFiles = {std::string(kMaxStoredMissingName - 1, 'a') + "\xC3\xA9" + "tail"};
    testsupport::MemoryRSData cut;
    SaveBuildLosses(longName, &cut);
    cut.StartReading();
    EXPECT_EQ(LoadBuildLosses(&cut).missingFiles,
              std::vector<std::string>{std::string(kMaxStoredMissingName - 1, 'a')});
}
