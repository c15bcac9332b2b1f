// End to end through "salvix-e2e raw" and "format": files made by the tools users make them with
// (tests/fixtures/make_signature_cases.sh) laid back to back on 4 KiB boundaries, each case in its own image, at
// 512- and 4096-byte sectors. Every file comes back byte-exact, or is told cut at the size limit, damaged or failing
// its own check and counted in the verdict (exit 3); nothing else is saved, so no file is swallowed by a container measured too long
// and no piece of a file is called whole.
#include "tests/e2e/tests/HarnessRun.h"
#include "tests/support/Sha256.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace signature_cases_e2e {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSizeLimit = 50000000; // the maximal RAW file size option's default
constexpr uint64_t kAlign = 4096;

struct CaseFile {
    std::string name;
    // "exact", "cut", "damaged:N", "failed" (back byte-exact, told failing its own check) or "none" (chance bytes
    // that must give no file); "held:" before one of the first four: a file that lies inside the one before it and is not laid on its own; "@512" after it: a file
    // found only at 512-byte sectors (it begins on no 4 KiB boundary).
    std::string what;
    std::vector<uint8_t> bytes;
    bool Held() const { return what.starts_with("held:"); }
    bool Only512() const { return what.ends_with("@512"); }
    std::string Verdict() const
    {
        const std::string v = Held() ? what.substr(5) : what;
        return Only512() ? v.substr(0, v.size() - 4) : v;
    }
};

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The files of every case, made once for every test process of the build (each case runs in a process of its own).
class SignatureCasesE2E : public ::testing::TestWithParam<const char*> {
public:
    static void SetUpTestSuite()
    {
        const e2e::SharedFixture made =
            e2e::MakeSharedFixture(std::string(SALVIX_SOURCE_DIR) + "/tests/fixtures/make_signature_cases.sh", "cases");
        s_made = made.output.rfind("made ", 0) == 0;
        s_log = made.output;
        std::ifstream list(made.folder / "cases.tsv");
        for (std::string line; std::getline(list, line);) {
            std::istringstream fields(line);
            std::string group, name, what;
            std::getline(fields, group, '\t');
            std::getline(fields, name, '\t');
            std::getline(fields, what, '\t');
            s_cases[group].push_back({name, what, ReadAll(made.folder / name)});
        }
    }
    static void TearDownTestSuite() { s_cases.clear(); }

protected:
    static inline bool s_made = false;
    static inline std::string s_log;
    static inline std::map<std::string, std::vector<CaseFile>> s_cases;
};

// The expected files of one case after a run: SHA-256 of what must be saved, and what the verdict must tell.
struct Expected {
    std::multiset<std::string> saved;
    // The extension each file saved whole is named with: its own.
    std::map<std::string, std::string> extensions;
    int cut = 0;
    int damaged = 0;
    int failedCheck = 0;
};

std::string LowerExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

Expected Expect(const std::vector<CaseFile>& files, int sectorSize)
{
    Expected e;
    for (const CaseFile& f : files) {
        const std::string verdict = f.Verdict();
        if (verdict == "none" || (f.Only512() && sectorSize != 512)) continue;
        size_t keep = f.bytes.size();
        if (verdict == "cut") {
            keep = kSizeLimit;
            ++e.cut;
        } else if (verdict.starts_with("damaged:")) {
            keep = std::stoull(verdict.substr(8));
            ++e.damaged;
        } else if (verdict == "failed") {
            ++e.failedCheck;
        }
        const std::string sha = testsupport::Sha256Hex(f.bytes.data(), std::min(keep, f.bytes.size()));
        e.saved.insert(sha);
        if (verdict == "exact") e.extensions[sha] = LowerExtension(f.name);
    }
    return e;
}

// The image of one case: 64 KiB of zeros, then the files back to back, each padded with zeros to 4 KiB.
void WriteImage(const fs::path& image, const std::vector<CaseFile>& files)
{
    std::ofstream out(image, std::ios::binary);
    const std::vector<char> zeros(1 << 16, 0);
    out.write(zeros.data(), std::streamsize(zeros.size()));
    for (const CaseFile& f : files) {
        if (f.Held()) continue;
        out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        out.write(zeros.data(), std::streamsize((kAlign - f.bytes.size() % kAlign) % kAlign));
    }
    out.write(zeros.data(), std::streamsize(zeros.size()));
}

TEST_P(SignatureCasesE2E, EveryFileBackExactOrToldCutOrDamaged)
{
    ASSERT_TRUE(s_made) << s_log;
    const std::string group = GetParam();
    const auto found = s_cases.find(group);
    if (found == s_cases.end()) GTEST_SKIP() << "no file of the case could be made: " << s_log;
    const std::vector<CaseFile>& files = found->second;

    testsupport::TempDir dir;
    const fs::path image = dir / (group + ".img");
    WriteImage(image, files);
    // What a camera leaves is found by photo recovery too, which searches the photo types only.
    const std::vector<std::string> typeLists =
        group == "camera" ? std::vector<std::string>{"", "SALVIX_E2E_PHOTO=1 "} : std::vector<std::string>{""};
    for (const std::string& types : typeLists)
        for (const char* mode : {"raw", "format"})
            for (const int sectorSize : {512, 4096}) {
                SCOPED_TRACE(testing::Message() << types << mode << ", " << sectorSize << "-byte sectors");
                const Expected expected = Expect(files, sectorSize);
                const fs::path out = dir / (std::string(mode) + std::to_string(sectorSize));
                const e2e::HarnessRun run =
                    e2e::RunHarness(mode, image, out, types + "SALVIX_E2E_SECTOR_SIZE=" + std::to_string(sectorSize));
                const bool notWhole = expected.cut || expected.damaged || expected.failedCheck;
                EXPECT_EQ(run.exitCode, notWhole ? 3 : 0) << run.output;

                std::multiset<std::string> saved;
                for (const auto& [path, sha] : e2e::SavedSha256(out)) {
                    saved.insert(sha);
                    if (const auto own = expected.extensions.find(sha); own != expected.extensions.end()) {
                        EXPECT_EQ(LowerExtension(path), own->second) << path;
                    }
                }
                // Every file back (whole, or its part the verdict tells), and nothing else.
                EXPECT_EQ(saved, expected.saved) << run.output;
                if (expected.cut) {
                    const std::string told = std::to_string(expected.cut) + " files were cut at the size limit of " +
                                             std::to_string(kSizeLimit) + " bytes set in Options";
                    EXPECT_NE(run.output.find(told), std::string::npos) << run.output;
                }
                if (expected.damaged) {
                    const std::string told = std::to_string(expected.damaged) +
                                             " files found by their signature are damaged: their data breaks off "
                                             "before their end";
                    EXPECT_NE(run.output.find(told), std::string::npos) << run.output;
                }
                if (expected.failedCheck) {
                    const std::string told = std::to_string(expected.failedCheck) +
                                             " files found by their signature failed their own check: their contents "
                                             "are damaged";
                    EXPECT_NE(run.output.find(told), std::string::npos) << run.output;
                }
                if (!notWhole) {
                    EXPECT_NE(run.output.find(", 0 failed"), std::string::npos);
                }
                fs::remove_all(out);
            }
}

// containers: a streamed ZIP with Zip64 sizes before a package and an AES ZIP, bzip2, LZMA and Zip64 ZIPs, a
// three-page TIFF. big: a header-sized WAV above the size limit, a stored ZIP cut at it. split: a JPEG's first
// half with another JPEG written after it, a JPEG of restart markers split by another file's bytes. overwritten:
// bitmaps whose tails a PNG and a JPEG were written over, inside the sizes their headers state. checks: a ZIP, a
// PNG and a gzip file whose CRC-32 fails and a gzip file whose stated length fails, each told failing its own
// check and not breaking off, beside whole ones. junk: chance movie signatures that give no file,
// compressed and plain movies, and compressed ones whose stated length or Adler-32 fails, told failing their own
// check. fill: a JPEG with restart markers and fill bytes. camera: a JPEG, films of the MP4
// family, HEIF and AVIF pictures, with every type and with the photo types. tiff: tiles and an EXIF directory after
// the directory. nested: an archive and a document written inside older ones, a document attached to another.
// signed: an APK.
INSTANTIATE_TEST_SUITE_P(Cases, SignatureCasesE2E,
                         ::testing::Values("containers", "big", "split", "overwritten", "checks", "junk", "fill",
                                           "camera", "tiff", "nested", "signed"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace

} // namespace signature_cases_e2e
