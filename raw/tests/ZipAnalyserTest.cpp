// The ZIP walk: archives and Office packages made by Info-ZIP and LibreOffice, byte-built records for the edges
// (descriptors, names, methods, the size bound), the office fixtures on a composed disk, and damaged archives.
#include "raw/FileZIPAnalyser.h"

#include "core/CRecoverySettings.h"
#include "filesystems/tree/CRawFileList.h"
#include "raw/CRAWSearchController.h"
#include "raw/FileOLEAnalyser.h"
#include "raw/RawPutOffCheck.h"
#include "tests/support/RawImageComposer.h"
#include "raw/tests/AnalyserMeasureKit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using rawkit::MeasureOnDisk;

struct ZipEntryOptions {
    uint16_t method = 0;
    bool descriptor = false;         // sizes after the data, local header sizes 0
    bool descriptorSignature = true; // "PK" 07 08 before the descriptor
    bool zip64Descriptor = false;    // u64 sizes in the descriptor
    uint16_t nameLength = 0;         // 0: the name's own length
    bool zip64 = false;              // sizes FFFFFFFF in the header, the u64 sizes in a Zip64 extra field
};

// Builds archives record by record.
class ZipBuilder {
public:
    // Method 8 entries hold the data deflated; every other method the data as given. The CRC-32 is the data's.
    void Add(const std::string& name, const std::string& data, ZipEntryOptions o = {})
    {
        const std::string stored = o.method == 8 ? Deflate(data) : data;
        const auto crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
        m_central.push_back({name, Offset()});
        Le32(0x04034B50);
        Le16(20);
        Le16(o.descriptor ? 0x0008 : 0);
        Le16(o.method);
        Le32(0); // time, date
        Le32(o.descriptor ? 0 : crc);
        Le32(o.zip64 ? 0xFFFFFFFF : o.descriptor ? 0 : uint32_t(stored.size()));
        Le32(o.zip64 ? 0xFFFFFFFF : o.descriptor ? 0 : uint32_t(data.size()));
        Le16(o.nameLength != 0 ? o.nameLength : uint16_t(name.size()));
        Le16(o.zip64 ? 4 + 20 : 0);
        Text(name);
        if (o.zip64) {
            Le16(0x5455), Le16(0); // an empty field of another kind first
            Le16(0x0001), Le16(16), Le64(data.size()), Le64(stored.size());
        }
        m_dataStarts.push_back(m_bytes.size());
        Text(stored);
        if (o.descriptor) {
            if (o.descriptorSignature) Le32(0x08074B50);
            Le32(crc);
            if (o.zip64Descriptor) {
                Le64(stored.size());
                Le64(data.size());
            } else {
                Le32(uint32_t(stored.size()));
                Le32(uint32_t(data.size()));
            }
        }
    }
    // Where the data of each entry added begins.
    const std::vector<size_t>& DataStarts() const { return m_dataStarts; }

    static std::string Deflate(const std::string& data)
    {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::string out(deflateBound(&z, uLong(data.size())), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }
    // The central directory (with zip64, the Zip64 end record and its locator before it) and the end record.
    void Finish(const std::string& comment = {}, bool zip64 = false)
    {
        const uint32_t start = Offset();
        for (const auto& [name, offset] : m_central) {
            Le32(0x02014B50);
            for (int i = 0; i < 12; ++i) Le16(0);
            Le16(uint16_t(name.size()));
            Le16(0), Le16(0), Le16(0), Le16(0), Le32(0);
            Le32(offset);
            Text(name);
        }
        const uint32_t size = Offset() - start;
        if (zip64) {
            const uint32_t record = Offset();
            Le32(0x06064B50), Le64(44), Le16(45), Le16(45), Le32(0), Le32(0);
            Le64(m_central.size()), Le64(m_central.size()), Le64(size), Le64(start);
            Le32(0x07064B50), Le32(0), Le64(record), Le32(1);
        }
        Le32(0x06054B50);
        Le16(0), Le16(0);
        Le16(uint16_t(m_central.size())), Le16(uint16_t(m_central.size()));
        Le32(size), Le32(start);
        Le16(uint16_t(comment.size()));
        Text(comment);
    }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

    void Le16(uint16_t v) { m_bytes.insert(m_bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void Le32(uint32_t v) { Le16(uint16_t(v)), Le16(uint16_t(v >> 16)); }
    void Le64(uint64_t v) { Le32(uint32_t(v)), Le32(uint32_t(v >> 32)); }
    void Text(const std::string& s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }

private:
    uint32_t Offset() const { return uint32_t(m_bytes.size()); }
    std::vector<uint8_t> m_bytes;
    std::vector<std::pair<std::string, uint32_t>> m_central;
    std::vector<size_t> m_dataStarts;
};

class ZipAnalyserTest : public ::testing::Test {
protected:
    void TearDown() override { GetRecoverySettings()->m_maxRawFileSize = CRecoverySettings::kDefaultMaxRawFileSize; }

    rawkit::Measured Measure(const std::vector<uint8_t>& file) { return MeasureOnDisk(m_zip, file); }

    // The archive at sector 3 of a disk with random bytes behind it, measured as a scan measures it, and then
    // judged as saving judges it: whole when the scan did not call it damaged and the checks it put off pass.
    struct Judged {
        rawkit::Measured scan;
        bool whole = false;
    };
    Judged Judge(const std::vector<uint8_t>& file)
    {
        testsupport::RawImageComposer disk(3 + (file.size() + 511) / 512 + 64, 512,
                                           testsupport::RawImageComposer::Filler::Random, 5);
        std::copy(file.begin(), file.end(), disk.Bytes().begin() + 3 * 512);
        const auto device = disk.MakeDevice();
        Judged judged{rawkit::MeasureAt(m_zip, *device, 3)};
        judged.whole = !judged.scan.hit.GetDamaged() && (!judged.scan.hit.GetChecksPutOff() ||
                                                         RawPutOffCheck::Get().PassesPutOffChecks(device.get(), 3));
        return judged;
    }

    FileZIPAnalyser m_zip;
};

bool IsZipFixture(const std::string& name)
{
    for (const char* ext : {".zip", ".docx", ".xlsx", ".pptx"})
        if (name.ends_with(ext)) return true;
    return false;
}

TEST_F(ZipAnalyserTest, MeasuresEveryArchiveAndPackageFixtureExactly)
{
    size_t seen = 0;
    for (const testsupport::RawFixture& f : testsupport::ReadRawFixtureManifest("office")) {
        if (!IsZipFixture(f.name)) continue;
        ++seen;
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> file = rawkit::LoadFixture("office", f.name);
        ASSERT_EQ(file.size(), f.size);
        EXPECT_EQ(testsupport::Sha256Hex(file), f.sha256);
        for (const int32_t sectorSize : {512, 4096}) {
            const rawkit::Measured m = MeasureOnDisk(m_zip, file, 3, sectorSize);
            ASSERT_TRUE(m.matched);
            EXPECT_EQ(m.analysed, 1);
            EXPECT_EQ(m.hit.GetFileType(), f.type);
            EXPECT_EQ(m.hit.GetSize(), f.size) << "sector size " << sectorSize;
            EXPECT_FALSE(m.hit.GetDamaged());
        }
    }
    EXPECT_EQ(seen, 7u);
}

TEST_F(ZipAnalyserTest, StoredEntriesCentralDirectoryAndEndRecordMeasureToTheEndRecord)
{
    for (const std::string comment : {"", "0123456789"}) {
        ZipBuilder zip;
        zip.Add("a.txt", "first entry");
        zip.Add("dir/b.bin", std::string(700, 'b'));
        zip.Finish(comment);
        const rawkit::Measured m = Measure(zip.Bytes());
        EXPECT_EQ(m.hit.GetSize(), zip.Bytes().size()) << "comment '" << comment << "'";
        EXPECT_EQ(m.hit.GetFileType(), 68);
    }
}

TEST_F(ZipAnalyserTest, EntryNamesOfThePackageSetTheType)
{
    struct Case {
        const char* first;
        const char* part;
        int type;
    } cases[] = {
        {"[Content_Types].xml", "word/_rels/document.xml.rels", 69},
        {"[Content_Types].xml", "xl/_rels/workbook.xml.rels", 70},
        {"[Content_Types].xml", "ppt/_rels/presentation.xml.rels", 71},
        {"docProps/app.xml", "xl/_rels/workbook.xml.rels", 68}, // not a package: names change nothing
        {"[Content_Types].xmlx", "xl/_rels/workbook.xml.rels", 68},
        {"content/riffData.cdr", "other.bin", 11},
        {"[Content_Types].xml", "XL/_rels/workbook.xml.rels", 68}, // names compare exactly
        // The content types may come anywhere, and any part in a package folder tells the kind.
        {"xl/worksheets/sheet1.xml", "[Content_Types].xml", 70},
        {"docProps/core.xml", "[Content_Types].xml", 68},
        {"[Content_Types].xml", "word/document.xml", 69},
        {"ppt/slides/slide1.xml", "[Content_Types].xml", 71},
        {"word/document.xml", "[Content_Types].xmlx", 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.part);
        ZipBuilder zip;
        zip.Add(c.first, "<x/>");
        zip.Add(c.part, "<y/>");
        zip.Finish();
        const rawkit::Measured m = Measure(zip.Bytes());
        EXPECT_EQ(m.hit.GetFileType(), c.type);
        EXPECT_EQ(m.hit.GetSize(), zip.Bytes().size());
    }
    // A later part overrides an earlier one, and the central directory's names count as well.
    ZipBuilder zip;
    zip.Add("[Content_Types].xml", "<x/>");
    zip.Add("word/_rels/document.xml.rels", "<y/>");
    zip.Add("ppt/_rels/presentation.xml.rels", "<z/>");
    zip.Finish();
    EXPECT_EQ(Measure(zip.Bytes()).hit.GetFileType(), 71);

    // The main part's relationships decide over the folder of the first part.
    ZipBuilder embedded;
    embedded.Add("docProps/app.xml", "<a/>");
    embedded.Add("xl/embeddings/oleObject1.bin", "<b/>");
    embedded.Add("word/_rels/document.xml.rels", "<c/>");
    embedded.Add("[Content_Types].xml", "<d/>");
    embedded.Finish();
    EXPECT_EQ(Measure(embedded.Bytes()).hit.GetFileType(), 69);
}

TEST_F(ZipAnalyserTest, MethodAndNameLengthDecideWhatIsARecord)
{
    // bzip2 (12), LZMA (14), zstd (93), xz (95) and AES (99) entries are entries like any other; a method no
    // writer uses ends the walk before its header, and as the first record it is no archive.
    for (const uint16_t method : {12, 14, 93, 95, 99}) {
        SCOPED_TRACE(method);
        ZipBuilder zip;
        zip.Add("a.txt", "first", {.method = method});
        zip.Add("b.txt", "second", {.method = method});
        zip.Finish();
        EXPECT_EQ(Measure(zip.Bytes()).hit.GetSize(), zip.Bytes().size());
    }
    ZipBuilder method50;
    method50.Add("a.txt", "first");
    const size_t firstEntry = method50.Bytes().size();
    method50.Add("b.txt", "second", {.method = 50});
    method50.Finish();
    EXPECT_EQ(Measure(method50.Bytes()).hit.GetSize(), firstEntry);

    ZipBuilder first50;
    first50.Add("a.txt", "first", {.method = 50});
    first50.Finish();
    const rawkit::Measured m = Measure(first50.Bytes());
    EXPECT_EQ(m.analysed, 0);
    EXPECT_EQ(m.hit.GetSize(), 0u);

    ZipBuilder longName;
    longName.Add(std::string(1041, 'n'), "x");
    EXPECT_FALSE(IsZipRecord(longName.Bytes()));
    ZipBuilder longestName;
    longestName.Add(std::string(1040, 'n'), "x");
    EXPECT_TRUE(IsZipRecord(longestName.Bytes()));
    EXPECT_FALSE(IsZipRecord(std::vector<uint8_t>{0x50, 0x4B, 0x03, 0x04, 0, 0})); // too short for the header
}

// Zip64 entries (as Info-ZIP writes a streamed archive and Python's zipfile one forced to Zip64) state FFFFFFFF
// in the header: their sizes come from the Zip64 extra field, and the Zip64 end records lead to the end record.
TEST_F(ZipAnalyserTest, Zip64SizesComeFromTheExtraField)
{
    ZipBuilder zip;
    zip.Add("a.txt", std::string(3000, 'a'), {.method = 8, .zip64 = true});
    zip.Add("b.txt", "second", {.zip64 = true});
    zip.Finish("", true);
    const rawkit::Measured m = Measure(zip.Bytes());
    EXPECT_EQ(m.hit.GetSize(), zip.Bytes().size());
    EXPECT_TRUE(m.hit.GetEndFound());
    EXPECT_FALSE(m.hit.GetDamaged());
}

TEST_F(ZipAnalyserTest, EntriesWithDataDescriptorsAreSteppedOverByTheirDescriptor)
{
    struct Case {
        const char* name;
        ZipEntryOptions options;
    } cases[] = {
        {"with signature", {.descriptor = true}},
        {"without signature", {.descriptor = true, .descriptorSignature = false}},
        {"ZIP64 sizes", {.descriptor = true, .zip64Descriptor = true}},
        {"ZIP64 sizes without signature", {.descriptor = true, .descriptorSignature = false, .zip64Descriptor = true}},
    };
    // The data holds a "PK" 07 08 and a "PK" 03 04 that are no descriptor and no record.
    const std::string tricky =
        std::string(300, 'd') + "PK\x07\x08" + std::string(12, '\0') + "PK\x03\x04" + std::string(2000, 'e');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipBuilder zip;
        zip.Add("a.txt", tricky, c.options);
        zip.Add("empty", "", c.options);
        zip.Add("c.txt", "third", c.options);
        zip.Finish();
        const rawkit::Measured m = Measure(zip.Bytes());
        EXPECT_EQ(m.hit.GetSize(), zip.Bytes().size());
    }
}

TEST_F(ZipAnalyserTest, AMissingDescriptorEndsTheWalkAtTheEntryData)
{
    ZipBuilder zip;
    zip.Add("a.txt", "plain");
    const size_t dataStart = zip.Bytes().size() + 30 + 5;
    zip.Add("b.txt", std::string(900, 'x'), {.descriptor = true});
    zip.Bytes().resize(zip.Bytes().size() - 16); // the descriptor is gone; zero filler follows
    const rawkit::Measured m = MeasureOnDisk(m_zip, zip.Bytes(), 3, 512, 64, 0);
    EXPECT_EQ(m.analysed, 1);
    EXPECT_EQ(m.hit.GetSize(), dataStart);
    // No end record: the archive cannot be vouched for.
    EXPECT_TRUE(m.hit.GetDamaged());
    EXPECT_FALSE(m.hit.GetEndFound());
}

TEST_F(ZipAnalyserTest, TheEndRecordClosesTheArchive)
{
    // A second archive right behind the first (which fills its two sectors exactly) is not part of it.
    ZipBuilder first;
    first.Add("a.txt", std::string(916, 'x'));
    first.Finish();
    ASSERT_EQ(first.Bytes().size(), 1024u);
    ZipBuilder second;
    second.Add("b.txt", "y");
    second.Finish();
    std::vector<uint8_t> both = first.Bytes();
    both.insert(both.end(), second.Bytes().begin(), second.Bytes().end());
    EXPECT_EQ(Measure(both).hit.GetSize(), 1024u);
}

TEST_F(ZipAnalyserTest, AWalkPastTheMaximalSizeStopsThere)
{
    ZipBuilder zip;
    for (int i = 0; i < 8; ++i) zip.Add("entry" + std::to_string(i), std::string(1000, char('a' + i)));
    zip.Finish();
    GetRecoverySettings()->m_maxRawFileSize = 2500;
    const rawkit::Measured m = Measure(zip.Bytes());
    EXPECT_EQ(m.analysed, 1);
    EXPECT_EQ(m.hit.GetSize(), 2500u); // the offset reached, capped to the option
}

TEST_F(ZipAnalyserTest, OfficeFixturesOnAComposedDiskAreEachFound)
{
    FileZIPAnalyser zip;
    FileOLEAnalyser ole;
    testsupport::RawImageComposer disk(2400, 512, testsupport::RawImageComposer::Filler::Random, 11);
    uint64_t gap = 1;
    for (const testsupport::RawFixture& f : testsupport::ReadRawFixtureManifest("office"))
        disk.Append(rawkit::LoadFixture("office", f.name), f.type, f.name, gap++ % 3 + 1);
    ASSERT_EQ(disk.Files().size(), 10u);
    const auto device = disk.MakeDevice();
    const std::vector<CRawFileInfo> hits = rawkit::ScanDevice({&zip, &ole}, *device);
    for (const testsupport::RawPlacedFile& placed : disk.Files()) {
        SCOPED_TRACE(placed.name);
        const CRawFileInfo* found = nullptr;
        for (const CRawFileInfo& hit : hits)
            if (hit.GetStartSector() == placed.startSector) found = &hit;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetFileType(), placed.type);
        EXPECT_EQ(found->GetSize(), placed.size);
        EXPECT_EQ(disk.Sha256At(found->GetStartSector(), found->GetSize()), placed.sha256);
    }
}

// Text that deflates to a few thousand bytes: lines of counted words, as a log or a table would hold.
std::string VariedText(size_t lines)
{
    std::string text;
    std::mt19937 random(7);
    for (size_t i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " value " + std::to_string(random() % 100000) + "\n";
    return text;
}

// Each stored or deflated entry's data is checked against its CRC-32 and sizes, taken from the header or from the
// data descriptor: the archive is whole only when every entry passes, and an archive written over in its middle
// (its records still in place) is measured to its end record but damaged. A scan walks the records only and puts
// the entries' check off to the save, where it tells the same.
TEST_F(ZipAnalyserTest, AnEntryFailingItsCrcOrSizesMakesTheArchiveDamaged)
{
    const std::string middle = VariedText(400);
    struct Case {
        const char* name;
        ZipEntryOptions options;
    } cases[] = {
        {"stored", {}},
        {"deflated", {.method = 8}},
        {"stored, data descriptor", {.descriptor = true}},
        {"deflated, data descriptor", {.method = 8, .descriptor = true}},
        {"deflated, Zip64 sizes", {.method = 8, .zip64 = true}},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipBuilder zip;
        zip.Add("a.txt", "first entry", c.options);
        zip.Add("b.txt", middle, c.options);
        zip.Add("c.txt", "third entry", c.options);
        zip.Finish();
        const Judged whole = Judge(zip.Bytes());
        EXPECT_EQ(whole.scan.hit.GetSize(), zip.Bytes().size());
        EXPECT_TRUE(whole.scan.hit.GetChecksPutOff());
        EXPECT_TRUE(whole.whole);

        const size_t data = zip.DataStarts()[1];
        const size_t dataLength =
            zip.DataStarts()[2] - data - 30 - 5 - (c.options.zip64 ? 24 : 0) - (c.options.descriptor ? 16 : 0);
        std::vector<uint8_t> changed = zip.Bytes();
        changed[data + dataLength / 2] ^= 0x04;
        std::vector<uint8_t> overwritten = zip.Bytes();
        for (size_t i = data + 40; i < std::min(data + 40 + 512, data + dataLength); ++i)
            overwritten[i] = uint8_t(random());
        for (const auto* bytes : {&changed, &overwritten}) {
            const Judged m = Judge(*bytes);
            EXPECT_EQ(m.scan.hit.GetSize(), zip.Bytes().size());
            EXPECT_TRUE(m.scan.hit.GetEndFound());
            // The scan itself does not inflate the entry: its records are all in place.
            EXPECT_FALSE(m.scan.hit.GetDamaged());
            EXPECT_FALSE(m.whole);
        }
        // A walk told to check every entry tells it at once: the records all in place, its contents fail its
        // own check.
        m_zip.SetCheckEveryEntry(true);
        const rawkit::Measured checked = Measure(changed);
        EXPECT_TRUE(checked.hit.GetDamaged());
        EXPECT_TRUE(checked.hit.GetFailedOwnCheck());
        EXPECT_FALSE(Measure(zip.Bytes()).hit.GetDamaged());
        m_zip.SetCheckEveryEntry(false);
    }

    // An empty entry marked deflated with no stream at all is whole; one that states data it does not hold is not.
    for (const uint32_t stated : {0u, 5u}) {
        ZipBuilder empty;
        empty.Add("a.txt", "first entry");
        empty.Add("dir/", "");
        empty.Finish();
        std::vector<uint8_t> bytes = empty.Bytes();
        const size_t header = empty.DataStarts()[1] - 30 - 4;
        bytes[header + 8] = 8; // method: deflate, no data
        bytes[header + 22] = uint8_t(stated);
        EXPECT_EQ(Judge(bytes).whole, stated == 0) << stated;
    }

    // A stored entry whose header states another size than the data it holds.
    ZipBuilder sizes;
    sizes.Add("a.txt", "first entry");
    sizes.Add("b.txt", "second entry");
    sizes.Finish();
    std::vector<uint8_t> wrongSize = sizes.Bytes();
    wrongSize[sizes.DataStarts()[1] - 35 + 22] ^= 0x01;
    const Judged m = Judge(wrongSize);
    EXPECT_EQ(m.scan.hit.GetSize(), sizes.Bytes().size());
    EXPECT_FALSE(m.whole);
}

// A later file written over an archive's tail: the archive ends where the broken entry's data stops being its
// own (where its deflate stream breaks; at its stated end for stored data, which cannot tell), damaged.
TEST_F(ZipAnalyserTest, ACutArchiveEndsWhereItsEntryBreaks)
{
    const std::string middle = VariedText(3000);
    for (const uint16_t method : {0, 8}) {
        SCOPED_TRACE(method);
        ZipBuilder zip;
        zip.Add("a.txt", "first entry", {.method = method});
        zip.Add("b.txt", middle, {.method = method});
        zip.Add("c.txt", "third entry", {.method = method});
        zip.Finish();
        const size_t data = zip.DataStarts()[1];
        const size_t dataEnd = zip.DataStarts()[2] - 30 - 5;
        const size_t cut = data + 1000;
        ASSERT_LT(cut, dataEnd);
        std::vector<uint8_t> bytes(zip.Bytes().begin(), zip.Bytes().begin() + long(cut));
        std::mt19937 random(method + 1u);
        for (int i = 0; i < 90000; ++i) bytes.push_back(uint8_t(random()));
        // Random bytes after the cut, and a device that ends inside the entry's stated data.
        for (const size_t keep : {bytes.size(), cut + 3000}) {
            const rawkit::Measured m =
                MeasureOnDisk(m_zip, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(keep)), 3, 512, 2);
            EXPECT_TRUE(m.hit.GetDamaged());
            EXPECT_FALSE(m.hit.GetFailedOwnCheck()); // it breaks off
            EXPECT_FALSE(m.hit.GetEndFound());
            if (method == 0) {
                // Stored data cannot tell where the later file begins: the entry keeps its stated bytes, to the
                // device's end when it runs past it (its first 1,000 bytes are the archive's own).
                EXPECT_EQ(m.hit.GetSize(), keep == bytes.size() ? dataEnd : ((keep + 511) / 512 + 2) * 512) << keep;
            } else {
                EXPECT_GE(m.hit.GetSize(), cut);
                EXPECT_LE(m.hit.GetSize(), std::min(dataEnd, keep));
            }
        }
    }
}

TEST_F(ZipAnalyserTest, DamagedArchivesAndRandomBytesStayBounded)
{
    std::vector<std::vector<uint8_t>> inputs;
    for (const char* name : {"plain.zip", "streamed.zip", "office.docx", "comment.zip"}) {
        const auto m = rawkit::Mutations(rawkit::LoadFixture("office", name), 60, 17);
        inputs.insert(inputs.end(), m.begin(), m.end());
    }
    std::mt19937 random(23);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> noise(600 + random() % 3000);
        for (uint8_t& b : noise) b = uint8_t(random() % 4 == 0 ? 'P' : random());
        noise[0] = 0x50, noise[1] = 0x4B, noise[2] = 3, noise[3] = 4, noise[6] = uint8_t(i % 2 ? 8 : 0);
        inputs.push_back(noise);
    }
    uint32_t seed = 1;
    for (const auto& input : inputs) rawkit::ExpectBoundedMeasure(m_zip, input, seed++);
}

// A small archive written over the stored data of an older one whose central directory and end record survive:
// the older archive is damaged there (its entry fails its CRC-32), and the newer one, which starts inside it, is
// a file of its own, whole, not a member header the older one holds. A healthy older archive still holds the
// archive stored in it.
TEST(ZipInSearch, AnArchiveWrittenOverAnOldersEntryDataIsAFileOfItsOwn)
{
    const CRecoverySettings saved = *GetRecoverySettings();
    GetRecoverySettings()->m_rawTypeIds = {68};
    ZipBuilder inner;
    inner.Add("x.txt", std::string(100, 'x'));
    inner.Finish();
    std::mt19937 random(41);
    std::string stored(4096, '\0');
    for (char& c : stored) c = char(random());
    for (const bool overWritten : {true, false}) {
        SCOPED_TRACE(overWritten ? "written over" : "stored inside");
        ZipBuilder outer;
        // Healthy: the inner archive is the entry's own data, at a sector start (the data begins 37 bytes in).
        std::string data = stored;
        if (!overWritten) std::copy(inner.Bytes().begin(), inner.Bytes().end(), data.begin() + ptrdiff_t(512 - 37));
        outer.Add("big.bin", data);
        outer.Add("tail.txt", std::string(300, 't'));
        outer.Finish();
        ASSERT_EQ(outer.DataStarts().front(), 37u);
        testsupport::RawImageComposer disk(64, 512, testsupport::RawImageComposer::Filler::Zero, 5);
        std::vector<uint8_t> image = outer.Bytes();
        // Sector 2 of the archive (5 of the disk): inside big.bin's data.
        if (overWritten) std::copy(inner.Bytes().begin(), inner.Bytes().end(), image.begin() + 1024);
        disk.Place(3, image, 68);
        auto device = disk.MakeDevice();
        CRawFileList hits;
        CRAWSearchController scan;
        scan.SetDevice(device.get());
        scan.SetBlockSectors(8);
        scan.SetRawFileList(&hits);
        scan.BeginSearch();
        for (uint64_t b = 0; b < 8; ++b) scan.AnalyzeBlock(b * 8, 8, nullptr);
        scan.EndSearch();
        ASSERT_NE(hits.FindByStartSector(3), nullptr);
        EXPECT_EQ(hits.FindByStartSector(3)->GetDamaged(), overWritten);
        if (overWritten) {
            ASSERT_NE(hits.FindByStartSector(5), nullptr);
            EXPECT_EQ(hits.FindByStartSector(5)->GetSize(), inner.Bytes().size());
            EXPECT_FALSE(hits.FindByStartSector(5)->GetDamaged());
        } else {
            EXPECT_EQ(hits.FindByStartSector(4), nullptr);
        }
    }
    *GetRecoverySettings() = saved;
}

} // namespace
