// RAR, TAR and LZH measuring on byte-built archives: block and header rules, where each walk ends, the
// closing blocks, 64-bit lengths and the device's end.
#include "raw/ArchiveHeaders.h"
#include "raw/FileLZHAnalyser.h"
#include "raw/FileRARAnalyser.h"
#include "raw/FileTARAnalyser.h"

#include "filesystems/tree/CRawFileInfo.h"
#include "tests/support/MemoryDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using testsupport::MemoryDevice;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

uint64_t MeasureWith(IRawFileAnalyser& analyser, Bytes bytes, uint64_t deviceBytes, uint8_t filler = 0,
                     int* result = nullptr, int32_t sectorSize = 512)
{
    const size_t used = bytes.size();
    const size_t sector = size_t(sectorSize);
    const size_t total = std::max<size_t>(deviceBytes, (used + sector - 1) / sector * sector);
    bytes.resize(total, filler);
    MemoryDevice device(std::move(bytes), sectorSize);
    CRawFileInfo hit;
    const int r = analyser.Analyse(&hit, &device);
    if (result) *result = r;
    return hit.GetSize();
}

// ---- RAR ----

const Bytes kRarMarker = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

Bytes RarArchiveHeader()
{
    Bytes b(13, 0);
    b[2] = 0x73;
    Put16(b, 5, 13);
    return b;
}

// A file header of headerSize bytes announcing packed bytes of data (the data itself is not written).
Bytes RarFileHeader(uint16_t headerSize, uint32_t packed, uint32_t unpacked, uint8_t host = 2)
{
    Bytes b(headerSize, 0);
    b[2] = 0x74;
    Put16(b, 5, headerSize);
    Put32(b, 7, packed);
    Put32(b, 11, unpacked);
    b[15] = host;
    return b;
}

// A block of `length` bytes of the type, its header size at 5 and the size it adds at 7 (a u16 for a comment,
// the u32 of the data after it for the others).
Bytes RarBlock(uint8_t type, uint16_t headerSize, uint32_t added, size_t length = 16)
{
    Bytes b(length, 0);
    b[2] = type;
    Put16(b, 5, headerSize);
    Put32(b, 7, added);
    return b;
}

Bytes Changed(Bytes b, size_t at, uint8_t value)
{
    b[at] = value;
    return b;
}

Bytes RarWithFile(uint32_t packed, bool endBlock)
{
    Bytes a = kRarMarker;
    Append(a, RarArchiveHeader());
    Append(a, RarFileHeader(40, packed, packed + 10));
    a.resize(a.size() + packed, 0x5A);
    if (endBlock) a.insert(a.end(), std::begin(kRarEndBlock), std::end(kRarEndBlock));
    return a;
}

uint64_t MeasureRar(const Bytes& bytes, uint64_t deviceBytes = 0, uint8_t filler = 0, int* result = nullptr)
{
    FileRARAnalyser a;
    return MeasureWith(a, bytes, deviceBytes, filler, result);
}

// ---- TAR ----

// The checksum as writers set it: six octal digits, a NUL and a blank.
void SetTarChecksum(Bytes& h)
{
    unsigned sum = 8 * ' ';
    for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? 0 : h[i];
    std::snprintf(reinterpret_cast<char*>(h.data() + 148), 8, "%06o", sum);
    h[155] = ' ';
}

Bytes TarHeader(const std::string& name, uint64_t size, char type = '0')
{
    Bytes h(512, 0);
    std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
    char digits[16];
    std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(size));
    std::memcpy(h.data() + 124, digits, 11);
    h[124 + 11] = ' ';
    h[156] = uint8_t(type);
    std::memcpy(h.data() + 257,
                "ustar\0"
                "00",
                8);
    SetTarChecksum(h);
    return h;
}

void AddTarMember(Bytes& tar, const std::string& name, uint64_t size, char type = '0')
{
    Append(tar, TarHeader(name, size, type));
    tar.resize(tar.size() + (size + 511) / 512 * 512, 0x41);
}

uint64_t MeasureTar(const Bytes& bytes, uint64_t deviceBytes = 0, uint8_t filler = 0, int* result = nullptr,
                    int32_t sectorSize = 512)
{
    FileTARAnalyser a;
    return MeasureWith(a, bytes, deviceBytes, filler, result, sectorSize);
}

// ---- LZH ----

Bytes LzhMember(uint8_t headerLength, uint32_t packed, const char* method = "-lh5-", uint8_t level = 1)
{
    Bytes h(size_t(headerLength) + 2, 0);
    h[0] = headerLength;
    std::memcpy(h.data() + 2, method, 5);
    Put32(h, 7, packed);
    h[20] = level;
    h.resize(h.size() + packed, 0x33);
    return h;
}

uint64_t MeasureLzh(const Bytes& bytes, uint64_t deviceBytes = 0, uint8_t filler = 0, int* result = nullptr)
{
    FileLZHAnalyser a;
    return MeasureWith(a, bytes, deviceBytes, filler, result);
}

} // namespace

TEST(RarBlocks, RulesOfEachBlockType)
{
    const struct {
        const char* what;
        Bytes block;
        bool valid;
        uint64_t length;
    } cases[] = {
        {"archive header", RarArchiveHeader(), true, 13},
        {"file header", RarFileHeader(40, 1000, 2000), true, 1040},
        {"file header, unpacked below packed", RarFileHeader(40, 1000, 999), false, 0},
        {"file header, host system 5", RarFileHeader(40, 10, 10, 5), false, 0},
        {"file header, largest sizes (64-bit sum)", RarFileHeader(40, 0xFFFFFFFF, 0xFFFFFFFF), true,
         40 + 0xFFFFFFFFull},
        {"header size 6", Changed(RarArchiveHeader(), 5, 6), false, 0},
        {"archive header of 9 bytes", Changed(RarArchiveHeader(), 5, 9), false, 0},
        {"comment", RarBlock(0x75, 16, 300), true, 316},
        {"sub-block", RarBlock(0x77, 16, 50), true, 66},
        {"sub-block with byte 13 set", Changed(RarBlock(0x77, 16, 0), 13, 1), false, 0},
        {"recovery record (64-bit sum)", RarBlock(0x78, 0xFFFF, 0xFFFFFFFF, 20), true, 0xFFFFull + 0xFFFFFFFFull},
        {"end block of 7 bytes", Bytes(std::begin(kRarEndBlock), std::end(kRarEndBlock)), false, 0},
        {"unknown type", Changed(RarArchiveHeader(), 2, 0x79), false, 0},
        {"cut short", Bytes{0, 0, 0x74, 0, 0, 40, 0, 1, 0}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t length = 0;
        EXPECT_EQ(IsRarBlock(c.block), c.valid);
        EXPECT_EQ(GetRarBlockLength(c.block, length), c.valid);
        if (c.valid) {
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(RarWalk, ArchiveHeaderFileAndEndBlock)
{
    EXPECT_EQ(MeasureRar(RarWithFile(1000, true), 8192), 7u + 13 + 1040 + 7);
    // Without the end block, and with garbage after the last block: the end of that block.
    EXPECT_EQ(MeasureRar(RarWithFile(1000, false), 8192, 0xEE), 7u + 13 + 1040);
}

TEST(RarWalk, AFileHeaderWithUnpackedBelowPackedEndsTheWalkBeforeIt)
{
    Bytes a = RarWithFile(100, false);
    Append(a, RarFileHeader(40, 500, 100));
    a.resize(a.size() + 500, 0);
    EXPECT_EQ(MeasureRar(a, 8192, 0xEE), 7u + 13 + 140);
}

TEST(RarWalk, NoValidFirstBlockFails)
{
    Bytes a = kRarMarker;
    a.resize(512, 0xEE);
    int result = 1;
    EXPECT_EQ(MeasureRar(a, 4096, 0xEE, &result), 0u);
    EXPECT_EQ(result, 0);
}

TEST(RarWalk, LengthsPastTheDeviceEndAreClampedToIt)
{
    // 40 + 0xFFFFFFFF would wrap in 32 bits to 39 and walk into the file's data; in 64 bits it runs past the
    // device, whose end ends the archive.
    Bytes a = kRarMarker;
    Append(a, RarArchiveHeader());
    Append(a, RarFileHeader(40, 0xFFFFFFFF, 0xFFFFFFFF));
    Append(a, RarFileHeader(40, 100, 100)); // would be read at a wrapped offset
    int result = 0;
    EXPECT_EQ(MeasureRar(a, 64 * 1024, 0, &result), 64u * 1024);
    EXPECT_EQ(result, 1);
}

TEST(TarHeaders, SizeFieldsAndHeaderKinds)
{
    const struct {
        const char* field;
        uint64_t size;
    } cases[] = {
        {"00000001750 ", 1000},
        {"     1750 \0\0", 1000}, // old writers: blanks before, a blank after
        {"1750\0\0\0\0\0\0\0\0", 1000},
        {"77777777777 ", 8589934591ull}, // the largest 11-digit size, beyond 32 bits
        {"0000000x750 ", 01750 - 01000}, // a stray byte counts as 0
        {"000000000009", 0},             // the 12th byte is not read
        {"\0\0\0\0\0\0\0\0\0\0\0\0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(ParseTarSize({reinterpret_cast<const uint8_t*>(c.field), 12}), c.size);
    }

    EXPECT_EQ(ClassifyTarHeader(TarHeader("a", 0)), TarHeaderKind::Member);
    EXPECT_EQ(ClassifyTarHeader(Bytes(512, 0)), TarHeaderKind::End);
    Bytes plain = TarHeader("a", 0);
    plain[257] = 0;
    EXPECT_EQ(ClassifyTarHeader(plain), TarHeaderKind::NotTar);
    EXPECT_EQ(ClassifyTarHeader(Bytes(511, 0)), TarHeaderKind::NotTar);
    // A block of another file that carries the mark by chance: its sum fails.
    Bytes chance = TarHeader("a", 0);
    chance[1] = 'b';
    EXPECT_EQ(ClassifyTarHeader(chance), TarHeaderKind::NotTar);
    // Old writers summed signed bytes: a name byte above 127 counts below zero.
    Bytes signedSum = TarHeader("\xE9t\xE9", 0);
    unsigned sum = 8 * ' ';
    for (size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? 0 : unsigned(int8_t(signedSum[i]));
    std::snprintf(reinterpret_cast<char*>(signedSum.data() + 148), 8, "%06o", sum & 0777777);
    EXPECT_EQ(ClassifyTarHeader(signedSum), TarHeaderKind::Member);
}

// ustar headers carry no offset: a newer archive written over an older one shows only by its headers.
// Over an older one's member data, its chain of headers steps over the place where the older one's next header
// stood: the older one ends where the newer begins, told damaged; an archive kept whole in a member's data, or a
// chain that stops there, leaves the older whole; a chain cut where its next header should stand is told damaged.
// Of the same owner from the place of an older one's second header, its headers run on from the older one's and
// nothing in them differs: when the zeros after its end blocks fill its own record (not the older one's) and the
// older one's members resume after it and fill the older one's record, the older ends where the newer begins, told
// damaged. Zeros that stop on a record of a later header with nothing resuming are a file's slack; members resuming
// after an archive that fills no record place no seam (told damaged, whole size).
TEST(TarWalk, ANewerArchiveWrittenOverAnOlderOne)
{
    // Over member data.
    Bytes newer;
    AddTarMember(newer, "x", 3000);
    AddTarMember(newer, "y", 5000);
    newer.resize(newer.size() + 1024, 0);
    Bytes older;
    AddTarMember(older, "a", 1000);
    AddTarMember(older, "b", 6000); // data from 2048 to 8192
    AddTarMember(older, "c", 700);
    const uint64_t olderMembers = older.size();
    older.resize(older.size() + 1024, 0);

    Bytes over(older.begin(), older.begin() + 3072); // the newer from 3072 on: its second header at 6656, its
    Append(over, newer);                             // data to 11776, steps over 8192
    Bytes kept;
    AddTarMember(kept, "a", 1000);
    Append(kept, TarHeader("inner.tar", newer.size()));
    Append(kept, newer);
    const uint64_t keptMembers = kept.size();
    kept.resize(kept.size() + 1024, 0);
    Bytes fragment(older.begin(), older.begin() + 2048); // a newer header whose chain stops within b's data
    Append(fragment, Bytes(1024, 0x41));
    Append(fragment, TarHeader("x", 100));
    fragment.resize(older.size(), 0);
    std::copy(older.begin() + 8192, older.end(), fragment.begin() + 8192);
    Bytes cut(older.begin(), older.begin() + 4096); // other bytes from 4096: no header at 8192
    cut.resize(12288, 0x77);

    // Over a header, by the same owner.
    const auto archive = [](std::initializer_list<uint64_t> sizes, bool fillRecord) {
        Bytes tar;
        char name = 'a';
        for (const uint64_t size : sizes) AddTarMember(tar, std::string(1, name++), size);
        tar.resize(tar.size() + 1024, 0);
        if (fillRecord) tar.resize((tar.size() + 10239) / 10240 * 10240, 0);
        return tar;
    };
    const auto overHeader = [](Bytes under, const Bytes& written) {
        std::copy(written.begin(), written.end(), under.begin() + 4096); // b's header stood at 4096
        return under;
    };
    // The older: a's header and data to 4096, b's data to 18944, then c and d; the newer 9216 bytes of its own.
    const Bytes alone = archive({3584, 14336, 30000, 700}, true);
    const Bytes filling = overHeader(alone, archive({2000, 5000}, true));
    const Bytes bare = overHeader(archive({3584, 14336, 30000, 700}, false), archive({2000, 5000}, false));
    Bytes slack = archive({3584, 5000}, false); // ends at 10752; zeros to 14336, b's record, then other bytes
    slack.resize(14336, 0);

    const struct {
        const char* what;
        const Bytes& bytes;
        uint64_t size;
        bool damaged;
        bool ended = true; // the walk ended on the archive's structure: only then does it hold the headers inside it
    } cases[] = {
        {"newer over member data", over, 3072, true},
        {"archive kept as a member", kept, keptMembers + 1024, false},
        {"fragment in member data", fragment, olderMembers + 1024, false},
        {"member data cut", cut, 8192, true, false},
        {"newer over a header fills its record, older resumes", filling, 4096, true},
        {"an archive alone", alone, alone.size(), false},
        {"slack stopping on a header's record", slack, 10752, false},
        {"records filled by neither, older resumes", bare, 4096 + 9216, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bytes;
        bytes.resize(std::max<size_t>(bytes.size() + 4096, 32768), 0x77);
        MemoryDevice device(std::move(bytes), 512);
        CRawFileInfo hit;
        FileTARAnalyser analyser;
        EXPECT_TRUE(analyser.Analyse(&hit, &device));
        EXPECT_EQ(hit.GetSize(), c.size);
        EXPECT_EQ(hit.GetDamaged(), c.damaged);
        EXPECT_EQ(hit.GetEndFound(), c.ended);
    }
}

TEST(TarWalk, MembersOfSizeZeroDoNotEndTheArchive)
{
    Bytes tar;
    AddTarMember(tar, "folder/", 0, '5');
    AddTarMember(tar, "folder/empty", 0);
    AddTarMember(tar, "folder/link", 0, '2');
    AddTarMember(tar, "folder/data", 600);
    const uint64_t members = tar.size();
    tar.resize(tar.size() + 1024, 0);
    tar.resize(tar.size() + 512, 0x77); // what follows the archive on the disk
    EXPECT_EQ(MeasureTar(tar, 16384, 0x77), members + 1024);
}

TEST(TarWalk, OneMemberOf600Bytes)
{
    Bytes tar;
    AddTarMember(tar, "a", 600);
    tar.resize(tar.size() + 512, 0); // one zero block, then other data
    EXPECT_EQ(MeasureTar(tar, 8192, 0x77), 512u + 1024 + 512);
    // With the second zero block of the end marker (or zeros after it) that block belongs to the archive too.
    EXPECT_EQ(MeasureTar(tar, 8192, 0), 512u + 1024 + 1024);
}

TEST(TarWalk, DataIsRoundedTo512BytesOnLargerSectors)
{
    Bytes tar;
    AddTarMember(tar, "a", 600);
    AddTarMember(tar, "b", 100);
    const uint64_t members = tar.size();
    ASSERT_EQ(members, 512u + 1024 + 512 + 512);
    tar.resize(tar.size() + 1024, 0);
    EXPECT_EQ(MeasureTar(tar, 16384, 0x77, nullptr, 4096), members + 1024);
}

TEST(TarWalk, AnArchiveCutShortEndsAfterItsLastWholeMember)
{
    Bytes tar;
    AddTarMember(tar, "a", 100);
    AddTarMember(tar, "b", 100);
    const uint64_t members = tar.size();
    tar.resize(tar.size() + 512, 'x'); // text where the next header would be
    EXPECT_EQ(MeasureTar(tar, 8192, 'x'), members);

    Bytes notTar = TarHeader("a", 100);
    notTar[257] = 'X';
    int result = 1;
    EXPECT_EQ(MeasureTar(notTar, 4096, 0, &result), 0u);
    EXPECT_EQ(result, 0);
}

TEST(TarWalk, AMemberPastTheDeviceEndIsClampedToIt)
{
    Bytes tar = TarHeader("huge", 077777777777ull);
    EXPECT_EQ(MeasureTar(tar, 8192), 8192u);
}

TEST(LzhHeaders, MethodsAndLevels)
{
    uint64_t length = 0;
    EXPECT_TRUE(GetLzhMemberLength(LzhMember(200, 1000), length));
    EXPECT_EQ(length, 202u + 1000);
    EXPECT_TRUE(GetLzhMemberLength(LzhMember(30, 0, "-lhd-"), length));
    EXPECT_EQ(length, 32u);
    EXPECT_FALSE(GetLzhMemberLength(LzhMember(30, 0, "-lhx-"), length));
    EXPECT_FALSE(GetLzhMemberLength(LzhMember(30, 10, "-lh5-", 3), length));

    Bytes level2 = LzhMember(40, 500, "-lh0-", 2);
    Put16(level2, 0, 300); // level 2: 16-bit length of the whole header
    EXPECT_TRUE(GetLzhMemberLength(level2, length));
    EXPECT_EQ(length, 800u);
}

TEST(LzhWalk, MembersThenTheClosingZeroByte)
{
    Bytes a = LzhMember(200, 1000);
    Append(a, LzhMember(30, 50, "-lh0-"));
    Append(a, LzhMember(30, 0, "-lhd-"));
    const uint64_t members = a.size();
    EXPECT_EQ(members, 202u + 1000 + 32 + 50 + 32);
    a.push_back(0);
    EXPECT_EQ(MeasureLzh(a, 8192, 0x77), members + 1);
    // No closing byte: the last member's end.
    a.back() = 0x77;
    EXPECT_EQ(MeasureLzh(a, 8192, 0x77), members);
}

TEST(LzhWalk, TheFirstMemberMustBeLh5OrLh0)
{
    int result = 1;
    EXPECT_EQ(MeasureLzh(LzhMember(30, 10, "-lh6-"), 4096, 0, &result), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(MeasureLzh(LzhMember(30, 10, "-lh0-", 7), 4096, 0, &result), 0u);
    EXPECT_EQ(result, 0);
}

TEST(LzhWalk, AMemberPastTheDeviceEndIsClampedToIt)
{
    Bytes a = LzhMember(30, 10);
    Put32(a, 7, 0xFFFFFFFF);
    EXPECT_EQ(MeasureLzh(a, 4096), 4096u);
}
