// End to end through salvix-e2e on NTFS volumes made by mkntfs and ntfs-3g whose master file table cannot all be
// read. A record whose first sector fails is counted and told in the verdict ("file records could not be read"),
// never passed over as an empty slot, and its file in use named from its folder's index ("missing: d/f05.bin"); a record whose second sector alone fails loses nothing its file needs and
// costs no file; the files beside a lost record are saved whole (tests/fixtures/make_ntfs_unread_records.sh).
// A $MFT whose map is cut short (its attribute list's cluster, or the extension record mapping its end, cannot
// be read) is told, and its records past the cut are read as the volume's own: every file saved as from the
// volume read whole (tests/fixtures/make_ntfs_cut_mft_map.sh). Each case in the deleted, format and lost modes.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>

namespace ntfs_unread_records_e2e {

namespace fs = std::filesystem;

namespace {

class NtfsUnreadRecords : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The images take about a minute to make: every test process of the build shares them. What the
        // harness saves goes to a folder of this process.
        s_dir = std::make_unique<testsupport::TempDir>();
        const std::string fixtures = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/";
        const e2e::SharedFixture tables = e2e::MakeSharedFixture(fixtures + "make_ntfs_unread_records.sh", "v");
        s_made = tables.output;
        s_image = tables.folder / "v.img";
        const std::regex record(R"(record (\S+) (\d+))");
        for (std::sregex_iterator it(s_made.begin(), s_made.end(), record), end; it != end; ++it)
            s_sectors[(*it)[1].str()] = std::stoull((*it)[2].str());
        const e2e::SharedFixture cut = e2e::MakeSharedFixture(fixtures + "make_ntfs_cut_mft_map.sh", "cut");
        s_madeCut = cut.output;
        s_cutImage = cut.folder / "cut.img";
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        if (s_made.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_made;
        ASSERT_EQ(s_made.rfind("made ", 0), 0u) << s_made;
        ASSERT_EQ(s_sectors.size(), 4u) << s_made;
    }

    // The bytes the fixture wrote into d/<name> (seeded as the script seeds them).
    static std::string Written(int seed, size_t size)
    {
        std::string bytes;
        const std::string command = "python3 -c \"import random, sys; sys.stdout.buffer.write(random.Random(" +
                                    std::to_string(seed) + ").randbytes(" + std::to_string(size) + "))\"";
        return e2e::RunShell(command).output;
    }
    // The saved file named name anywhere below folder, or "" when none was saved.
    static std::string SavedFile(const fs::path& folder, const std::string& name)
    {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file() && it->path().filename() == name) return e2e::ReadAll(it->path());
        return "";
    }

    static std::unique_ptr<testsupport::TempDir> s_dir;
    static std::string s_made;
    static std::map<std::string, uint64_t> s_sectors;
    static std::string s_madeCut;
    static fs::path s_image;
    static fs::path s_cutImage;
};
std::string NtfsUnreadRecords::s_madeCut;
fs::path NtfsUnreadRecords::s_image;
fs::path NtfsUnreadRecords::s_cutImage;

std::unique_ptr<testsupport::TempDir> NtfsUnreadRecords::s_dir;
std::string NtfsUnreadRecords::s_made;
std::map<std::string, uint64_t> NtfsUnreadRecords::s_sectors;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(NtfsUnreadRecords, ARecordWhoseHeaderFailsIsToldInEveryMode)
{
    const uint64_t f05 = s_sectors["f05.bin"];
    const uint64_t gone = s_sectors["gone.bin"];
    struct Case {
        const char* name;
        std::string bad;
        uint64_t told;  // records told unread
        bool f05Saved;  // f05.bin (in use) saved whole where the mode saves files in use
        bool goneSaved; // gone.bin (deleted) saved whole
        bool f05Named;  // d/f05.bin told missing by name, from its folder's index (a deleted file is in none)
    };
    const Case cases[] = {
        {"first sector", std::to_string(f05), 1, false, true, true},
        {"second sector", std::to_string(f05 + 1), 0, true, true, false},
        {"both sectors", std::to_string(f05) + "-" + std::to_string(f05 + 1), 1, false, true, true},
        {"deleted file first sector", std::to_string(gone), 1, true, false, false},
    };
    const std::string f05Bytes = Written(5, 5000);
    const std::string f04Bytes = Written(4, 5000);
    const std::string f06Bytes = Written(6, 5000);
    const std::string goneBytes = Written(99, 7000);
    ASSERT_EQ(goneBytes.size(), 7000u);
    for (const Case& c : cases)
        for (const char* mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode);
            const fs::path out = s_dir->path() / (std::string(c.name) + "-" + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, s_image, out, "SALVIX_E2E_BAD_SECTORS=" + c.bad);
            EXPECT_EQ(run.exitCode, 3) << run.output;
            const std::string told =
                std::to_string(c.told) + " file records could not be read: the files they held are missing";
            // The count told, or no such line where the record's file lost nothing.
            EXPECT_EQ(Contains(run.output, c.told ? "\n" + told + "\n" : std::string("file records could not be read")),
                      c.told != 0)
                << run.output;
            EXPECT_EQ(Contains(run.output, "\nmissing: d/f05.bin (5000 bytes)\n"), c.f05Named) << run.output;
            EXPECT_FALSE(Contains(run.output, "missing: d/gone.bin")) << run.output;
            EXPECT_EQ(SavedFile(out, "gone.bin") == goneBytes, c.goneSaved);
            if (std::string(mode) == "deleted") continue; // files in use are not saved there
            EXPECT_EQ(SavedFile(out, "f05.bin") == f05Bytes, c.f05Saved);
            EXPECT_EQ(SavedFile(out, "f04.bin"), f04Bytes);
            EXPECT_EQ(SavedFile(out, "f06.bin"), f06Bytes);
        }
}

// With the $MFT's own first records and its mirror unreadable, the records are found by themselves.
TEST_F(NtfsUnreadRecords, WithTheTablesOwnRecordsAndItsMirrorUnreadableItsRecordsAreFoundByThemselves)
{
    std::smatch tables;
    ASSERT_TRUE(std::regex_search(s_made, tables, std::regex(R"(tables ([0-9,-]+))"))) << s_made;
    const std::string goneBytes = Written(99, 7000);
    const std::string f05Bytes = Written(5, 5000);
    for (const char* mode : {"deleted", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = s_dir->path() / (std::string("tables-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, s_image, out, "SALVIX_E2E_BAD_SECTORS=" + tables[1].str());
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_TRUE(Contains(run.output, "\nthe master file table's map could not be read past record ")) << run.output;
        EXPECT_EQ(SavedFile(out, "gone.bin"), goneBytes);
        EXPECT_TRUE(std::string(mode) != "lost" || SavedFile(out, "f05.bin") == f05Bytes);
    }
}

// A metafile's record that cannot be read is counted as a user's is; one of the first four, whose copy in
// $MFTMirr reads, loses nothing, and is counted when that copy cannot be read either. With the boot sector
// unreadable the $MFT's record 1 tells where the mirror lies. The files beside it are saved whole either way.
TEST_F(NtfsUnreadRecords, AnUnreadableMetafileRecordIsCountedUnlessItsMirrorCopyReads)
{
    std::smatch tables;
    ASSERT_TRUE(std::regex_search(s_made, tables, std::regex(R"(tables (\d+)-\d+,(\d+)-)"))) << s_made;
    const uint64_t mft = std::stoull(tables[1].str());
    const uint64_t mirror = std::stoull(tables[2].str());
    struct Case {
        uint64_t record;
        bool mirrorToo; // its copy in $MFTMirr unreadable as well
        bool bootToo;   // the boot sector unreadable as well
        uint64_t told;  // records told unread
    };
    const Case cases[] = {{1, false, false, 0}, {2, false, false, 0}, {3, false, false, 0}, {1, true, false, 1},
                          {2, true, false, 1},  {3, true, false, 1},  {2, false, true, 0},  {5, false, false, 1},
                          {6, false, false, 1}, {9, false, false, 1}, {11, false, false, 1}};
    const std::string f04Bytes = Written(4, 5000);
    const std::string goneBytes = Written(99, 7000);
    // The two sectors of record n of the table beginning at sector first (1 KiB records of 512-byte sectors).
    const auto slot = [](uint64_t first, uint64_t n) {
        return std::to_string(first + 2 * n) + "-" + std::to_string(first + 2 * n + 1);
    };
    for (const Case& c : cases)
        for (const char* mode : {"deleted", "format", "lost"}) {
            const std::string name =
                std::to_string(c.record) + (c.mirrorToo ? "-both" : "") + (c.bootToo ? "-boot-" : "-") + mode;
            SCOPED_TRACE("record " + name);
            const fs::path out = s_dir->path() / ("metafile-" + name);
            const std::string bad =
                (c.bootToo ? "0," : "") + slot(mft, c.record) + (c.mirrorToo ? "," + slot(mirror, c.record) : "");
            const e2e::HarnessRun run = e2e::RunHarness(mode, s_image, out, "SALVIX_E2E_BAD_SECTORS=" + bad);
            EXPECT_EQ(run.exitCode, 3) << run.output;
            // The count told, or no such line where the mirror copy gave the record.
            const std::string told = c.told ? "\n" + std::to_string(c.told) +
                                                  " file records could not be read: the files they held are missing\n"
                                            : std::string("file records could not be read");
            EXPECT_EQ(Contains(run.output, told), c.told != 0) << run.output;
            EXPECT_EQ(SavedFile(out, "gone.bin"), goneBytes);
            if (std::string(mode) != "deleted") {
                EXPECT_EQ(SavedFile(out, "f04.bin"), f04Bytes);
            }
        }
}

TEST_F(NtfsUnreadRecords, AMapCutShortIsToldAndItsRecordsReadAsTheVolumesOwn)
{
    if (s_madeCut.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_madeCut;
    std::smatch list;
    std::smatch extension;
    ASSERT_TRUE(std::regex_search(s_madeCut, list, std::regex(R"(list ([0-9,-]+))"))) << s_madeCut;
    ASSERT_TRUE(std::regex_search(s_madeCut, extension, std::regex(R"(extension \d+ (\d+))"))) << s_madeCut;
    const std::string cases[][2] = {{"attribute list", list[1].str()}, {"extension record", extension[1].str()}};
    for (const char* mode : {"deleted", "format", "lost"}) {
        const fs::path whole = s_dir->path() / (std::string("cut-whole-") + mode);
        const e2e::HarnessRun read = e2e::RunHarness(mode, s_cutImage, whole);
        const std::map<std::string, std::string> saved = e2e::SavedSha256(whole);
        ASSERT_GT(saved.size(), 500u) << read.output;
        for (const auto& [name, bad] : cases) {
            SCOPED_TRACE(name + ", " + mode);
            const fs::path out = s_dir->path() / ("cut-" + name + "-" + mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, s_cutImage, out, "SALVIX_E2E_BAD_SECTORS=" + bad);
            EXPECT_EQ(run.exitCode, 3) << run.output;
            EXPECT_TRUE(Contains(run.output, "\nthe master file table's map could not be read past record "))
                << run.output;
            // Every file as the volume read whole gives it, none refused by its own clusters.
            const std::map<std::string, std::string> got = e2e::SavedSha256(out);
            EXPECT_EQ(got.size(), saved.size());
            size_t differing = 0;
            for (const auto& [path, sha] : saved)
                if (auto it = got.find(path); it == got.end() || it->second != sha) ++differing;
            EXPECT_EQ(differing, 0u);
            EXPECT_FALSE(Contains(run.output, "file records could not be read")) << run.output;
        }
    }
}

// d/frag.bin's names lay in an extension record that ntfs-3g cleared when it deleted the file; its record still
// maps the start of its data. That part is brought back under the record's number, told as not whole, and the
// record is not refused.
TEST_F(NtfsUnreadRecords, ADeletedFileWhoseNamesWentWithItsExtensionRecordIsBroughtBackByNumber)
{
    if (s_madeCut.rfind("skip: ", 0) == 0) GTEST_SKIP() << s_madeCut;
    const std::string frag = Written(7, 1500000);
    ASSERT_EQ(frag.size(), 1500000u);
    for (const char* mode : {"deleted", "format", "lost"}) {
        SCOPED_TRACE(mode);
        const fs::path out = s_dir->path() / (std::string("frag-") + mode);
        const e2e::HarnessRun run = e2e::RunHarness(mode, s_cutImage, out);
        EXPECT_FALSE(Contains(run.output, "could not be brought back")) << run.output;
        std::string saved;
        std::error_code error;
        for (fs::recursive_directory_iterator it(out, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file() && it->path().filename().string().rfind("Record_", 0) == 0)
                saved = e2e::ReadAll(it->path());
        ASSERT_FALSE(saved.empty()) << run.output;
        EXPECT_EQ(frag.compare(0, saved.size(), saved), 0);
        EXPECT_TRUE(saved.size() == frag.size() || Contains(run.output, "files with unreadable parts")) << run.output;
    }
}

// The reverse: an old copy of a live file's record, left in freed clusters (tests/fixtures/make_ntfs_record_copies.sh),
// describes that file and its own clusters, also when the file was written on since and the copy names only the
// first of them. It is neither a lost file refused as overwritten nor damaged: a healthy volume ends with every
// file saved whole and exit 0, in every mode.
TEST(NtfsRecordCopies, AnOldCopyOfALiveFilesRecordIsNoFalseAlarm)
{
    for (const char* variant : {"same", "grown"}) {
        SCOPED_TRACE(variant);
        testsupport::TempDir dir;
        const std::string script = std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_ntfs_record_copies.sh";
        const std::string made =
            e2e::RunShell("'" + script + "' '" + dir.path().string() + "' copies " + variant + " 2>&1").output;
        if (made.rfind("skip: ", 0) == 0) GTEST_SKIP() << made;
        ASSERT_EQ(made.rfind("made ", 0), 0u) << made;
        for (const char* mode : {"deleted", "format", "lost"}) {
            SCOPED_TRACE(mode);
            const e2e::HarnessRun run = e2e::RunHarness(mode, dir.path() / "copies.img", dir.path() / mode);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_TRUE(Contains(run.output, " 0 failed\n")) << run.output;
            EXPECT_FALSE(Contains(run.output, "unreadable parts")) << run.output;
        }
    }
}

} // namespace ntfs_unread_records_e2e
