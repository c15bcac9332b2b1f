// What the FAT end-to-end tests share to make a card image with mkfs.fat and mtools and read it back through
// salvix-e2e: files of random bytes, the table entries set by hand, and one run of a mode with its log and the
// files it saved.
#pragma once

#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/Sha256.h"

#include <cstdint>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace fatcard {

// Sets entries of the chosen copies of a FAT16 table (read from the boot sector), as a crashed driver or a flipped
// bit leaves them: links holds "CLUSTER=VALUE" pairs apart by spaces; every: every copy of the table, else the
// first only. Whether it could open the image and read its boot sector.
inline bool SetFat16Entries(const std::filesystem::path& image, bool every, const std::string& links)
{
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char boot[512] = {};
    if (!f.read(reinterpret_cast<char*>(boot), sizeof boot)) return false;
    const auto u16 = [&](int at) { return unsigned(boot[at] | boot[at + 1] << 8); };
    const unsigned bps = u16(11), reserved = u16(14), fats = boot[16], perFat = u16(22);
    std::istringstream pairs(links);
    std::string pair;
    while (pairs >> pair) {
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) return false;
        const unsigned long cluster = std::stoul(pair.substr(0, eq)), value = std::stoul(pair.substr(eq + 1));
        for (unsigned copy = 0; copy < (every ? fats : 1u); ++copy) {
            f.seekp(std::streamoff((reserved + copy * perFat) * bps + cluster * 2));
            const char entry[2] = {char(value & 0xff), char(value >> 8 & 0xff)};
            if (!f.write(entry, 2)) return false;
        }
    }
    return bool(f.flush());
}

// size bytes drawn from random.
inline std::string RandomBytes(size_t size, std::mt19937& random)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(random());
    return bytes;
}

// size bytes of a generator of its own, seeded with seed.
inline std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    return RandomBytes(size, random);
}

inline std::string Sha256Of(const std::string& bytes)
{
    return testsupport::Sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string TextOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A path in single quotes, for the shell.
inline std::string Quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// One run of salvix-e2e in a mode, saving into dir/out-MODE and logging to dir/log-MODE.txt.
struct ModeRun {
    e2e::HarnessRun run;
    std::string log;
    std::map<std::string, std::string> saved; // SHA-256 by the path saved

    // The SHA-256 of the file saved under that name in any folder; empty when none was.
    std::string SavedSha(const std::string& name) const
    {
        for (const auto& [path, sha] : saved)
            if (std::filesystem::path(path).filename() == name) return sha;
        return {};
    }
    // Whether the log tells the file of that name as saved as found (not vouched for).
    bool Told(const std::string& name) const { return log.find(name + ": saved as found") != std::string::npos; }
};

inline ModeRun RunMode(const std::string& mode, const std::filesystem::path& image, const std::filesystem::path& dir)
{
    const std::filesystem::path out = dir / ("out-" + mode);
    const std::filesystem::path log = dir / ("log-" + mode + ".txt");
    ModeRun result;
    result.run = e2e::RunHarness(mode, image, out, "SALVIX_E2E_LOG=" + Quoted(log));
    result.log = TextOf(log);
    result.saved = e2e::SavedSha256(out);
    return result;
}

// The format and lost modes over the same image, each into folders of its own below dir: run side by side.
inline std::map<std::string, ModeRun> RunFormatAndLost(const std::filesystem::path& image,
                                                       const std::filesystem::path& dir)
{
    std::future<ModeRun> lost = std::async(std::launch::async, [&] { return RunMode("lost", image, dir); });
    ModeRun format = RunMode("format", image, dir);
    return {{"format", std::move(format)}, {"lost", lost.get()}};
}

// A copy of a layout's image in caseDir with those table entries set (as SetFat16Entries takes them), read by the
// format and lost modes side by side; none when the copy could not be made or its entries set.
inline std::map<std::string, ModeRun> RunWithLinks(const std::filesystem::path& layoutImage,
                                                   const std::filesystem::path& caseDir, bool every,
                                                   const std::string& links)
{
    const std::filesystem::path image = caseDir / "card.img";
    std::error_code error;
    std::filesystem::create_directories(caseDir, error);
    if (!std::filesystem::copy_file(layoutImage, image, error) || !SetFat16Entries(image, every, links)) return {};
    return RunFormatAndLost(image, caseDir);
}

// A run over files written with those bytes (by name): the file named told (none when empty) is told by name and
// the run ends 3; every other file but the one named skip comes back byte-exact and untold, and with none told
// the run ends 0.
inline void ExpectOnlyTold(const ModeRun& result, const std::map<std::string, std::string>& written,
                           const std::string& told, const std::string& skip = {})
{
    const e2e::HarnessRun& run = result.run;
    EXPECT_EQ(run.exitCode, told.empty() ? 0 : 3) << run.output;
    for (const auto& [name, bytes] : written) {
        if (name == skip) continue;
        if (name == told) {
            EXPECT_TRUE(result.Told(name)) << name << " was not told\n" << run.output;
            continue;
        }
        EXPECT_EQ(result.SavedSha(name), Sha256Of(bytes)) << name << " did not come back byte-exact\n" << run.output;
        EXPECT_FALSE(result.Told(name)) << name << " was told though nothing shows it\n" << run.output;
    }
}

} // namespace fatcard
