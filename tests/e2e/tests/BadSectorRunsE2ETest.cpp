// End to end through salvix-e2e over a FAT16 of 2 KiB clusters whose failing sectors come in short runs (a
// 4096-byte physical sector fails as eight, SALVIX_E2E_BAD_SECTORS), one run opening many of the scan's blocks:
// in every mode each file comes back with exactly its failing sectors zeroed (a file with most of its sectors
// readable is saved, never refused as unreadable), the sectors told are exactly the failing ones, and none of
// them is told as passed over unread.
#include "tests/e2e/tests/BadSectorImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

class BadSectorRunsE2E : public badsectors::ImagesE2E {};

TEST_F(BadSectorRunsE2E, ShortRunsOfFailingSectorsCostOnlyThemselvesInEveryMode)
{
    // BIG.BIN (2,000,000 bytes, deleted) and SMALL.BIN (30,000 bytes, 59 sectors) on 131,072 sectors; the
    // runs start at sector 92 so that one of them opens the scan's 4 MiB blocks.
    ASSERT_TRUE(WereMade()) << s_made;
    const fs::path image = Image("fat16.img");
    const uint64_t sectors = fs::file_size(image) / 512;
    struct Runs {
        const char* name;
        uint64_t every, length;
    };
    for (const Runs& runs : {Runs{"runs of 8 every 100", 100, 8}, Runs{"runs of 16 every 60", 60, 16}}) {
        SCOPED_TRACE(runs.name);
        std::set<uint64_t> bad;
        for (uint64_t s = 92; s + runs.length <= sectors; s += runs.every)
            for (uint64_t i = 0; i < runs.length; ++i) bad.insert(s + i);
        // SMALL.BIN is live: the deleted-file mode leaves it.
        for (const auto& [mode, run] : ExpectOnlyFailingSectorsLost(
                 image, bad,
                 {{"deleted", {"BIG.BIN"}}, {"format", {"BIG.BIN", "SMALL.BIN"}}, {"lost", {"BIG.BIN", "SMALL.BIN"}}},
                 std::to_string(runs.every))) {
            SCOPED_TRACE(mode);
            EXPECT_EQ(run.output.find("no byte"), std::string::npos) << run.output;
            const badsectors::Told told = badsectors::SectorsTold(run.output);
            EXPECT_TRUE(told.told) << run.output;
            EXPECT_EQ(told.passedOver, 0u) << run.output;
        }
    }
}
