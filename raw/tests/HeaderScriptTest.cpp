// Header scripts and the custom analyser: the script rules line by line, loading a folder (order, refusals,
// read-only files), custom type ids and matching.
#include "raw/CCustomHeader.h"
#include "raw/CCustomHeaderManage.h"
#include "raw/CustomFileAnalyser.h"

#include "core/filetypes/RawTypeTable.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Line end for the built scripts; several cases below swap in bare LF or a lone CR to test which
// line ends the parser accepts.
const std::string kCrLf = "\r\n";

// Parses into a fresh header on each call, so no state carries over between cases; the header is
// copied out even when parsing fails, and the result is LoadText's verdict.
bool Loads(const std::string& text, CCustomHeader* out = nullptr)
{
    CCustomHeader header;
    const bool ok = header.LoadText({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    if (out) *out = header;
    return ok;
}

// Builds a remark line, the info line and then the sign line; an empty signLine leaves two lines
// with no line end after the info line, which is how a script with no sign items is made.
std::string Script(const std::string& signLine, const std::string& infoLine = "FILEINFO: EXTNAME=\"ABC\"")
{
    return "REMARK: test" + kCrLf + infoLine + (signLine.empty() ? "" : kCrLf + signLine);
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps each CRLF exactly as written instead of letting the stream translate line
    // ends.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(HeaderScript, TheExampleScriptGivesItsExtensionAndItems)
{
    CCustomHeader header;
    ASSERT_TRUE(Loads("REMARK: example" + kCrLf + "FILEINFO: EXTNAME=\"abc\"" + kCrLf +
                          "FILESIGN: OFFSET=0x00 TYPE=CHAR VALUE=\"ABC1\"" + kCrLf +
                          "FILESIGN: OFFSET=0x10 TYPE=BYTE VALUE=0x01,0x02,0xFF",
                      &header));
    // The extension is written as "abc" but read back as "ABC".
    EXPECT_EQ(header.GetExtension(), "ABC");
    ASSERT_EQ(header.GetItems().size(), 2u);
    EXPECT_EQ(header.GetItems()[0].offset, 0u);
    // A CHAR item's length is that of the quoted text without its quotes: "ABC1" gives 4.
    EXPECT_EQ(header.GetItems()[0].length, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.GetItems()[0].bytes), 4), "ABC1");
    // OFFSET is hexadecimal, so 0x10 is 16; the BYTE item takes its three comma-separated values
    // in order.
    EXPECT_EQ(header.GetItems()[1].offset, 16u);
    EXPECT_EQ(header.GetItems()[1].length, 3u);
    EXPECT_EQ(header.GetItems()[1].bytes[2], 0xFF);
    // Without a SIZE attribute the file size stays 0.
    EXPECT_EQ(header.GetFileSize(), 0u);

    std::vector<uint8_t> sector(512, 0);
    // The all-zero sector fails the first item, so it does not match; a match needs every item
    // equal at its offset.
    EXPECT_FALSE(header.IsMatch(sector.data()));
    std::memcpy(sector.data(), "ABC1", 4);
    // Fills offsets 16 to 18 so the second item agrees too; the comma operator sets all three
    // bytes in one statement.
    sector[16] = 1, sector[17] = 2, sector[18] = 0xFF;
    EXPECT_TRUE(header.IsMatch(sector.data()));
}

TEST(HeaderScript, LineRules)
{
    const std::string sign = "FILESIGN: OFFSET=0x00 TYPE=CHAR VALUE=\"AB\"";
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {Script(sign), true},
        {Script(sign) + kCrLf, true},                                   // a line end after the last line
        {"REMARK: x\nFILEINFO: EXTNAME=\"ABC\"\n" + sign + "\n", true}, // Linux line ends
        {"REMARK: x\nFILEINFO: EXTNAME=\"ABC\"\r\n" + sign, true},      // mixed line ends
        {"REMARK: x\n\nFILEINFO: EXTNAME=\"ABC\"\n" + sign, false},     // an empty line between
        {"REMARK: x\rFILEINFO: EXTNAME=\"ABC\"", false},                // a lone CR ends no line
        {Script(sign, "fileinfo: EXTNAME=\"ABC\""), true},              // keys without regard to case
        {Script(sign, "FILEINFO: extname=\"ABC\""), false},             // attribute names exactly
        {Script(sign, "FILEINFO: EXTNAME=\"\""), false},                // nothing between the quotes
        {Script(sign, "FILEINFO: EXTNAME=\"ABCDEF\""), false},          // longer than a type slot
        {Script(sign, "FILEINFO: EXTNAME=\"ABCDE\""), true},
        {Script(sign, "FILEINFO: EXTNAME=ABC"), true}, // unquoted: the B between
        {Script(sign, "FILEINFO: EXTNAME=\"A/B\""), false},
        {Script(sign, "FILEINFO: EXTNAME=\"ABC\" SIZE=0x400"), true},
        {Script(sign, "FILEINFO: EXTNAME=\"ABC\" SIZE=1024"), false},
        {Script("FILESIGN: OFFSET=0x1F0 TYPE=CHAR VALUE=\"AB\""), true},
        {Script("FILESIGN: OFFSET=0x1F1 TYPE=CHAR VALUE=\"AB\""), false},
        {Script("FILESIGN: OFFSET=16 TYPE=CHAR VALUE=\"AB\""), false},
        {Script("FILESIGN: OFFSET=0x TYPE=CHAR VALUE=\"AB\""), false},
        {Script("FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x01,"), false},
        {Script("FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x01, 0x02"), false},
        {Script("FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x141"), false},
        {Script("FILESIGN: OFFSET=0x0 TYPE=WORD VALUE=0x14"), false},
        {Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"0123456789ABCDEF\""), true},
        {Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"0123456789ABCDEFG\""), false},
        {Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"\""), true},
        {Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=AB"), false},
        {Script("OTHER: x"), false},
        {"REMARK: only" + kCrLf + "REMARK: remarks", false}, // no FILEINFO line
        {Script(""), true},                                  // accepted, never matches
    };
    // A BYTE item of 16 values, 0x00 and then fifteen 0x01; 16 values load and a 17th is refused,
    // the same limit as the 16-character CHAR case.
    std::string bytes16 = "FILESIGN: OFFSET=0x0 TYPE=BYTE VALUE=0x00";
    for (int i = 1; i < 16; ++i) bytes16 += ",0x01";
    for (const Case& c : cases) EXPECT_EQ(Loads(c.text), c.accepted) << c.text;
    EXPECT_TRUE(Loads(Script(bytes16)));
    EXPECT_FALSE(Loads(Script(bytes16 + ",0x02")));
}

TEST(HeaderScript, LengthLimitAndRejectionReason)
{
    // Pads the closing remark with 'x' up to 1,024 bytes of script text; one byte more is refused.
    std::string text = Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"AB\"") + kCrLf + "REMARK: ";
    text.resize(1024, 'x');
    EXPECT_TRUE(Loads(text));
    text.push_back('x');
    EXPECT_FALSE(Loads(text));

    CCustomHeader header;
    const std::string bad = Script("FILESIGN: OFFSET=0x1F1 TYPE=CHAR VALUE=\"AB\"");
    EXPECT_FALSE(header.LoadText({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}));
    // The error line counts from 1, and the bad sign line is the third line of the script.
    EXPECT_EQ(header.GetErrorLine(), 3);
    EXPECT_NE(header.GetError().find("OFFSET"), std::string::npos);
}

TEST(HeaderScript, FolderLoadsInNameOrderReadOnlyFilesAndLogsRefusals)
{
    // Clears the shared custom type registry so ids start again at 1000 and none leak in from
    // other tests.
    ResetCustomRawTypesForTest();
    testsupport::TempDir dir;
    WriteFile(dir / "b.fhs", Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"QQ\"", "FILEINFO: EXTNAME=\"BBB\""));
    WriteFile(dir / "a.fhs", Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"QQ\"", "FILEINFO: EXTNAME=\"AAA\""));
    // An offset of 0x200 is out of range, so c.fhs is refused and logged.
    WriteFile(dir / "c.fhs", Script("FILESIGN: OFFSET=0x200 TYPE=CHAR VALUE=\"QQ\""));
    // d.txt has a valid script, but only the two .fhs scripts are kept (Size is 2 below).
    WriteFile(dir / "d.txt", Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"QQ\""));
    // A read-only script still loads.
    chmod((dir / "b.fhs").c_str(), 0444);

    testsupport::LogCapture log;
    CCustomHeaderManage scripts;
    // Loading succeeds as a whole even though one script in the folder was refused.
    EXPECT_TRUE(scripts.LoadFolder(dir.path()));
    ASSERT_EQ(scripts.Size(), 2u);
    // Scripts come in by file name, so a.fhs is first even though b.fhs was written first.
    EXPECT_EQ(scripts.At(0).GetExtension(), "AAA");
    EXPECT_EQ(scripts.At(1).GetExtension(), "BBB");
    EXPECT_NE(log.Text().find("c.fhs refused: OFFSET"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("(line 3)"), std::string::npos);

    // The first script in load order decides; ids are claimed at load, in that order.
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 'Q', sector[1] = 'Q';
    // Both scripts match "QQ"; Match returns the first in load order.
    EXPECT_EQ(scripts.Match(sector.data()), &scripts.At(0));
    // Both names were claimed at load, so claiming again returns the existing ids, and "bbb" finds
    // BBB without regard to case.
    EXPECT_EQ(ClaimCustomRawType("AAA"), 1000);
    EXPECT_EQ(ClaimCustomRawType("bbb"), 1001);

    // A missing folder fails and also empties the scripts loaded before.
    EXPECT_FALSE(scripts.LoadFolder(dir / "missing"));
    EXPECT_EQ(scripts.Size(), 0u);
    ResetCustomRawTypesForTest();
}

TEST(CustomFileAnalyser, MatchGivesTheCustomIdAndTheScriptSize)
{
    ResetCustomRawTypesForTest();
    testsupport::TempDir dir;
    // JPG is a fixed type's name but still gets a custom id, 1000, as the first script loaded.
    WriteFile(dir / "1.fhs", Script("FILESIGN: OFFSET=0x4 TYPE=BYTE VALUE=0xCA,0xFE", "FILEINFO: EXTNAME=\"JPG\""));
    WriteFile(dir / "2.fhs",
              Script("FILESIGN: OFFSET=0x0 TYPE=CHAR VALUE=\"\"", "FILEINFO: EXTNAME=\"jpg\" SIZE=0x2000"));
    // No sign items: the script loads but never matches.
    WriteFile(dir / "3.fhs", Script("", "FILEINFO: EXTNAME=\"NON\""));
    CustomFileAnalyser analyser(dir.path());
    // The analyser has no single type or signature of its own; the type comes with each hit.
    EXPECT_EQ(analyser.GetType(), -1);
    EXPECT_EQ(analyser.GetSignature(), RawSignature::None);

    std::vector<uint8_t> sector(512, 0x11);
    CRawFileInfo hit;
    // An item of length 0 agrees with every sector; a fixed short name still gets a custom id.
    ASSERT_EQ(analyser.IsMatch(sector.data(), &hit), 1);
    // The 0x11 sector fails 1.fhs, whose bytes at offset 4 differ, and matches 2.fhs, which shares
    // id 1000 with JPG.
    EXPECT_EQ(hit.GetFileType(), 1000);
    // The size is 2.fhs's SIZE=0x2000, that is 8,192.
    EXPECT_EQ(hit.GetSize(), 0x2000u);
    sector[4] = 0xCA, sector[5] = 0xFE;
    CRawFileInfo first;
    // With CA FE at offset 4, 1.fhs matches and, being first in name order, decides.
    ASSERT_EQ(analyser.IsMatch(sector.data(), &first), 1);
    EXPECT_EQ(first.GetFileType(), 1000); // the same extension in another case: the same id
    // 1.fhs has no SIZE attribute, so the hit's size stays 0.
    EXPECT_EQ(first.GetSize(), 0u);
    EXPECT_EQ(analyser.Analyse(&first, nullptr), 0);
    // The name kept for id 1000 is the "JPG" spelling.
    EXPECT_EQ(std::string(GetRawTypeName(1000)), "JPG");
    ResetCustomRawTypesForTest();
}
