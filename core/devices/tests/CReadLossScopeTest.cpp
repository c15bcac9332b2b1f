// A scope counts each lost sector once, whatever order the reports of its reads come in: a sector known to have
// failed stays failed when another read later passes over it, and a passed-over sector read after all is no
// longer lost.
#include "core/devices/CReadLossScope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Report {
    uint64_t first;
    uint64_t count;
    bool skipped;
    bool recovered;
};

struct Case {
    const char* what;
    std::vector<Report> reports;
    uint64_t lost;
    uint64_t skipped;
};

TEST(CReadLossScope, EachSectorCountsOnceWhateverTheOrderOfTheReports)
{
    const std::vector<Case> cases{
        // Two threads crossed one stretch: one found 8192-8208 failing, the other had passed over them, and the
        // stretch read again later from its edges gave the inside up as passed over.
        {"failed, then passed over", {{8192, 17, false, false}, {8137, 199, true, false}}, 199, 182},
        {"passed over, then failed", {{8137, 199, true, false}, {8192, 17, false, false}}, 199, 182},
        {"failed inside and at both edges",
         {{100, 2, false, false}, {110, 5, false, false}, {119, 2, false, false}, {100, 21, true, false}},
         21,
         12},
        {"passed over, read after all", {{500, 100, true, false}, {550, 50, false, true}}, 50, 50},
        {"failed is not read after all", {{500, 10, false, false}, {500, 10, false, true}}, 10, 0},
        {"repeats", {{7, 3, true, false}, {7, 3, true, false}, {8, 1, false, false}, {8, 1, false, false}}, 3, 2},
    };
    int disk = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CReadLossScope scope;
        for (const Report& r : c.reports)
            CReadLossScope::Report({&disk, r.first, r.count, 512, nullptr, r.skipped, r.recovered});
        EXPECT_EQ(scope.GetLostSectors(), c.lost);
        EXPECT_EQ(scope.GetSkippedSectors(), c.skipped);
        EXPECT_EQ(scope.GetLostBytes(), c.lost * 512);
    }
}

} // namespace
