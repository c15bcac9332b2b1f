// Every signature test, one row per signature: a true header gives its type id (and header size), a near miss
// gives no match; plus the edges of the size rules and the key bytes the sector matcher relies on.
#include "raw/RawSignatures.h"

#include "core/CRecoverySettings.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "raw/RawAnalyserFactory.h"
#include "raw/tests/RawTestSectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using rawtest::Sector;

// One table entry: the build lambda writes a true header into a zeroed sector, type and size are
// what a match must report, and miss is applied on top of the built sector. A size of 0 is
// expected where the header gives no length to read.
struct Row {
    const char* name;
    RawSignature signature;
    std::function<void(Sector&)> build;
    int type;
    uint64_t size;
    // The near miss: one change to the true header.
    std::function<void(Sector&)> miss;
};

// Several rows share a builder and differ only in their miss, so each miss pins one more byte or
// field that the signature test checks. Examples are the CAB, CHM, EMF, HLP, ICO and MID pairs.
std::vector<Row> Rows()
{
    using namespace rawtest;
    return {
        {"3DS", RawSignature::File3DSAnalyser, Make3ds, 1, 5000, [](Sector& s) { Le32(s, 18, 5001); }},
        {"3GP 3gp4", RawSignature::File3GPAnalyser, [](Sector& s) { Put(s, 4, "ftyp3gp4"); }, 2, 0,
         [](Sector& s) { Put(s, 4, "ftyp3gq4"); }},
        {"3GP 3g2a, upper case", RawSignature::File3GPAnalyser, [](Sector& s) { Put(s, 4, "FTYP3G2A"); }, 2, 0,
         [](Sector& s) { Put(s, 4, "ftyp3g3a"); }},
        {"ASF", RawSignature::FileASFAnalyser, MakeAsf, 6, 0, [](Sector& s) { s[15] = 0x6D; }},
        {"AU", RawSignature::FileAUAnalyser, MakeAu, 7, 24 + 1000, [](Sector& s) { Be32(s, 4, 23); }},
        {"AU unknown length", RawSignature::FileAUAnalyser, MakeAu, 7, 1024, [](Sector& s) { Be32(s, 8, 0xFFFFFFFF); }},
        {"BMP 40", RawSignature::FileBMPAnalyser, MakeBmp, 9, 70000, [](Sector& s) { Le32(s, 14, 108); }},
        {"BMP 124", RawSignature::FileBMPAnalyser,
         [](Sector& s) {
             // The same BMP sector with 124 written over the 32-bit field at offset 14. The
             // expected type and size stay those of the first BMP row, while the first row's miss
             // writes 108 there and must fail.
             MakeBmp(s);
             Le32(s, 14, 124);
         },
         9, 70000, [](Sector& s) { Le16(s, 6, 1); }},
        {"CAB", RawSignature::FileCABAnalyser, MakeCab, 10, 3000, [](Sector& s) { Le32(s, 4, 1); }},
        {"CAB version", RawSignature::FileCABAnalyser, MakeCab, 10, 3000, [](Sector& s) { Le16(s, 24, 0x0102); }},
        {"CHM", RawSignature::FileCHMAnalyser, MakeChm, 12, 123456, [](Sector& s) { Le32(s, 100, 1); }},
        {"CHM second GUID", RawSignature::FileCHMAnalyser, MakeChm, 12, 123456, [](Sector& s) { s[40] = 0x12; }},
        {"CHM second GUID written twice", RawSignature::FileCHMAnalyser,
         [](Sector& s) {
             // The second GUID begins at byte 40. Both 0x10 and the builder's value are accepted
             // there, and the miss shows that byte 41 is still checked.
             MakeChm(s);
             s[40] = 0x10;
         },
         12, 123456, [](Sector& s) { s[41] = 0xFE; }},
        {"CPT", RawSignature::FileCPTAnalyser,
         [](Sector& s) {
             // The 32-bit value at offset 52 must be 316 exactly; the miss writes 317 and fails.
             Put(s, 0, "CPT9FILE");
             Le32(s, 52, 316);
         },
         15, 0, [](Sector& s) { Le32(s, 52, 317); }},
        {"CRW", RawSignature::FileCRWAnalyser, MakeCrw, 16, 0, [](Sector& s) { s[14] = 3; }},
        {"DBX", RawSignature::FileDBXAnalyser, MakeDbx, 19, 9000, [](Sector& s) { s[4] = 0xC8; }},
        {"DBX folders", RawSignature::FileDBXAnalyser,
         [](Sector& s) {
             // Sixteen fixed bytes followed by the size as a 32-bit little-endian value at offset
             // 124. The expected 777 is read straight from there, and the miss changes only the
             // last fixed byte, 0x60 to 0x61.
             Bytes(s, 0,
                   {0xCF, 0xAD, 0x12, 0xFE, 0x30, 0x9D, 0xFE, 0x26, 0x8F, 0x1A, 0xD2, 0x11, 0xAA, 0xBF, 0x00, 0x60});
             Le32(s, 124, 777);
         },
         19, 777, [](Sector& s) { s[15] = 0x61; }},
        {"DBX JMF6", RawSignature::FileDBXAnalyser,
         [](Sector& s) {
             // The byte at offset 4 must be 3 and the miss writes 4; the size 55 again comes from
             // offset 124.
             Bytes(s, 0, {0x4A, 0x4D, 0x46, 0x36, 3, 0, 0x10, 0});
             Le32(s, 124, 55);
         },
         19, 55, [](Sector& s) { s[4] = 4; }},
        {"DWG", RawSignature::FileDWGAnalyser, [](Sector& s) { Put(s, 0, "AC1015"); }, 22, 0,
         [](Sector& s) { Put(s, 0, "AC1016"); }},
        {"DWG padding", RawSignature::FileDWGAnalyser, [](Sector& s) { Put(s, 0, "AC1021"); }, 22, 0,
         [](Sector& s) { s[7] = 1; }},
        {"DXF", RawSignature::FileDXFAnalyser, [](Sector& s) { Put(s, 0, "  0\r\nSECTION\r\n  2\r\nHEADER\r\n"); }, 23,
         0, [](Sector& s) { s[25] = 'r'; }},
        {"EMF", RawSignature::FileEMFAnalyser, MakeEmf, 24, 4000, [](Sector& s) { Le16(s, 58, 1); }},
        {"EMF empty", RawSignature::FileEMFAnalyser, MakeEmf, 24, 4000, [](Sector& s) { Le32(s, 48, 0); }},
        {"EPS", RawSignature::FileEPSAnalyser, MakeEps, 25, 1530, [](Sector& s) { s[29] = 0xFE; }},
        {"EPS TIFF first", RawSignature::FileEPSAnalyser,
         [](Sector& s) {
             // The expected 2530 is 530 + 2000, the end of the part given by the fields at 4 and
             // 8. That lies past the end of the part given at 20 and 24 (30 + 500 = 530), so the
             // farther end is taken. The "II" at offset 30 marks where that second part starts.
             MakeEps(s);
             Bytes(s, 30, {'I', 'I'});
             Le32(s, 4, 530), Le32(s, 8, 2000), Le32(s, 20, 30), Le32(s, 24, 500);
         },
         25, 2530,
         [](Sector& s) {
             // Breaking the byte-order mark at offset 30 fails the whole match, so the part's
             // first bytes are checked, not only its bounds.
             Bytes(s, 30, {'I', 'J'});
         }},
        {"FH11", RawSignature::FileFH11Analyser, MakeFh11, 27, 0, [](Sector& s) { Le16(s, 34, 0x3031); }},
        {"GIF", RawSignature::FileGIFAnalyser, [](Sector& s) { Put(s, 0, "GIF89a"); }, 28, 0,
         [](Sector& s) { Put(s, 0, "GIF88a"); }},
        {"GZ", RawSignature::FileGZAnalyser,
         [](Sector& s) {
             // Only the third byte separates a match from the miss here: 8 is accepted and 7 is
             // not.
             Bytes(s, 0, {0x1F, 0x8B, 0x08});
         },
         29, 0, [](Sector& s) { s[2] = 7; }},
        {"HLP", RawSignature::FileHLPAnalyser, MakeHlp, 30, 4096, [](Sector& s) { Le32(s, 12, 511); }},
        {"HLP shorter than its directory", RawSignature::FileHLPAnalyser, MakeHlp, 30, 4096,
         [](Sector& s) { Le32(s, 4, 4097); }},
        {"HTM", RawSignature::FileHTMAnalyser, [](Sector& s) { Put(s, 0, "<HtMl><body>"); }, 31, 0,
         [](Sector& s) { Put(s, 0, "<HtMm>"); }},
        {"HTM doctype", RawSignature::FileHTMAnalyser, [](Sector& s) { Put(s, 0, "<!doctype html>"); }, 31, 0,
         [](Sector& s) { Put(s, 0, "<!doctype htm>"); }},
        {"HTM after a comment", RawSignature::FileHTMAnalyser,
         [](Sector& s) {
             // The tag is found at offset 504 after a leading comment. The miss below shows it is
             // not found when it starts at 505.
             Put(s, 0, "<!-- x -->");
             Put(s, 504, "<html>");
         },
         31, 0,
         [](Sector& s) {
             // The seven x's erase the tag at 504 before it is rewritten one byte later, so offset
             // 504 holds 'x'.
             Put(s, 504, "xxxxxxx");
             Put(s, 505, "<html>");
         }},
        {"ICO", RawSignature::FileICOAnalyser, MakeIco, 32, 6 + 16 + 1128, [](Sector& s) { s[6 + 3] = 1; }},
        {"CUR", RawSignature::FileICOAnalyser,
         [](Sector& s) {
             // Byte 2 chooses between icon (type 32) and cursor (type 18) under the same
             // signature; the value 3 is rejected.
             MakeIco(s);
             s[2] = 2;
         },
         18, 6 + 16 + 1128, [](Sector& s) { s[2] = 3; }},
        {"ICO too many", RawSignature::FileICOAnalyser, MakeIco, 32, 1150, [](Sector& s) { Le16(s, 4, 17); }},
        {"JPG JFIF", RawSignature::FileJPGAnalyser,
         [](Sector& s) {
             // APP0 marker with the 16-bit big-endian segment length 16 at offset 4, then "JFIF"
             // at offset 6.
             Bytes(s, 0, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16});
             Put(s, 6, "JFIF");
         },
         33, 0, [](Sector& s) { Put(s, 6, "JFIX"); }},
        {"JPG Exif", RawSignature::FileJPGAnalyser,
         [](Sector& s) {
             // APP1 with lowercase "exif" still matches. The Adobe row below shows that lowercase
             // "adobe" does not.
             Bytes(s, 0, {0xFF, 0xD8, 0xFF, 0xE1, 0x20, 0});
             Put(s, 6, "exif");
         },
         33, 0, [](Sector& s) { s[3] = 0xE2; }},
        {"JPG Adobe", RawSignature::FileJPGAnalyser,
         [](Sector& s) {
             // APP14 marker (0xEE) with "Adobe" at offset 6; the test is case-sensitive for this
             // name.
             Bytes(s, 0, {0xFF, 0xD8, 0xFF, 0xEE, 0, 14});
             Put(s, 6, "Adobe");
         },
         33, 0, [](Sector& s) { Put(s, 6, "adobe"); }},
        {"JPG tables first", RawSignature::FileJPGAnalyser,
         [](Sector& s) {
             // Start of image directly followed by a quantization table marker; changing the
             // second byte to 0xD9 fails.
             Bytes(s, 0, {0xFF, 0xD8, 0xFF, 0xDB});
         },
         33, 0, [](Sector& s) { s[1] = 0xD9; }},
        {"LowDoc", RawSignature::FileLowDocAnalyser,
         [](Sector& s) {
             // LowDoc accepts two different four-byte starts, this one and the compound-document
             // start in the next row, both as type 21.
             Bytes(s, 0, {0xDB, 0xA5, 0x2D, 0x00});
         },
         21, 0, [](Sector& s) { s[3] = 1; }},
        {"LowDoc compound", RawSignature::FileLowDocAnalyser,
         [](Sector& s) {
             Bytes(s, 0, {0xD0, 0xCF, 0x11, 0xE0});
         },
         21, 0, [](Sector& s) { s[3] = 0xE1; }},
        {"LZH", RawSignature::FileLZHAnalyser,
         [](Sector& s) {
             // Two bytes and then "-lh5-" at offset 2; the miss "-lh6-" is rejected.
             Bytes(s, 0, {0x20, 0x5A});
             Put(s, 2, "-lh5-");
         },
         34, 0, [](Sector& s) { Put(s, 2, "-lh6-"); }},
        {"MDB", RawSignature::FileMDBAnalyser,
         [](Sector& s) {
             // "Standard Jet DB" ends at offset 18; the miss changes only its last letter.
             Bytes(s, 0, {0, 1, 0, 0});
             Put(s, 4, "Standard Jet DB");
         },
         37, 0, [](Sector& s) { Put(s, 4, "Standard Jet DC"); }},
        {"ACCDB", RawSignature::FileMDBAnalyser,
         [](Sector& s) {
             // The byte at offset 19, right after the 15-character name (4 + 15), must stay zero
             // for the ACE form; setting it to 1 fails.
             Bytes(s, 0, {0, 1, 0, 0});
             Put(s, 4, "Standard ACE DB");
         },
         72, 0, [](Sector& s) { s[19] = 1; }},
        {"MID", RawSignature::FileMIDAnalyser, MakeMid, 36, 0, [](Sector& s) { Be16(s, 8, 3); }},
        {"MID no tracks", RawSignature::FileMIDAnalyser, MakeMid, 36, 0, [](Sector& s) { Be16(s, 10, 0); }},
        {"MNY", RawSignature::FileMNYAnalyser,
         [](Sector& s) {
             // This header gives no length, so the row expects the fixed 1048576. The miss at
             // offset 18 hits the last letter of the name (4 + 14).
             Bytes(s, 0, {0, 1, 0, 0});
             Put(s, 4, "MSISAM Database");
         },
         38, 1048576, [](Sector& s) { s[18] = 'f'; }},
        {"MOV", RawSignature::FileMOVAnalyser,
         [](Sector& s) {
             // The box length 20 is big-endian at offset 0, and the brand "qt  " sends the sector
             // to MOV. The miss "isom" leaves MOV because that brand belongs to MP4.
             Be32(s, 0, 20);
             Put(s, 4, "ftypqt  ");
         },
         40, 0, [](Sector& s) { Put(s, 4, "ftypisom"); }},
        {"MOV other brand", RawSignature::FileMOVAnalyser,
         [](Sector& s) {
             // MOV also takes brands outside the MP4 and 3GP lists. An upper-case "FTYP" is
             // rejected with this brand, though the MP4 upper-case row accepts "FTYPMP42".
             Be32(s, 0, 20);
             Put(s, 4, "ftypheic");
         },
         40, 0, [](Sector& s) { Put(s, 4, "FTYPheic"); }},
        {"MOV 3gp brand", RawSignature::FileMOVAnalyser,
         [](Sector& s) {
             // MOV takes "crx " but not "3gp5".
             Be32(s, 0, 20);
             Put(s, 4, "ftypcrx ");
         },
         40, 0, [](Sector& s) { Put(s, 4, "ftyp3gp5"); }},
        {"MP3", RawSignature::FileMP3Analyser,
         [](Sector& s) {
             // "ID3" with version byte 4 is accepted; version 2 is rejected.
             Put(s, 0, "ID3");
             s[3] = 4;
         },
         41, 0, [](Sector& s) { s[3] = 2; }},
        {"MP4 isom", RawSignature::FileMP4Analyser,
         [](Sector& s) {
             // From here on the MP4 rows use a box length of 32. The brand alone decides the type
             // id: 42, or 76 and 77 for the sound and audiobook brands below.
             Be32(s, 0, 32);
             Put(s, 4, "ftypisom");
         },
         42, 0, [](Sector& s) { Put(s, 4, "ftypqt  "); }},
        {"MP4 mp41", RawSignature::FileMP4Analyser,
         [](Sector& s) {
             Be32(s, 0, 32);
             Put(s, 4, "ftypmp41");
         },
         42, 0, [](Sector& s) { Put(s, 4, "ftypmp43"); }},
        {"MP4 sound", RawSignature::FileMP4Analyser,
         [](Sector& s) {
             // "M4A " maps to type 76, unlike "M4V " two rows below, which stays 42.
             Be32(s, 0, 32);
             Put(s, 4, "ftypM4A ");
         },
         76, 0, [](Sector& s) { Put(s, 4, "ftypM4X "); }},
        {"MP4 audiobook", RawSignature::FileMP4Analyser,
         [](Sector& s) {
             Be32(s, 0, 32);
             Put(s, 4, "ftypM4B ");
         },
         77, 0, [](Sector& s) { Put(s, 4, "ftypM4X "); }},
        {"MP4 upper case", RawSignature::FileMP4Analyser,
         [](Sector& s) {
             // The whole "FTYPMP42" in upper case is accepted; the miss damages only the fourth
             // letter of "FTYP".
             Be32(s, 0, 32);
             Put(s, 4, "FTYPMP42");
         },
         42, 0, [](Sector& s) { Put(s, 4, "FTYQMP42"); }},
        {"M4V", RawSignature::FileMP4Analyser,
         [](Sector& s) {
             // The brand's fourth byte is checked too: a space matches and an underscore does not.
             Be32(s, 0, 32);
             Put(s, 4, "ftypM4V ");
         },
         42, 0, [](Sector& s) { Put(s, 4, "ftypM4V_"); }},
        {"OLE", RawSignature::FileOLEAnalyser, MakeOle, 44, 0, [](Sector& s) { s[7] = 0xE2; }},
        {"ONE", RawSignature::FileONEAnalyser, MakeOne, 45, 20000, [](Sector& s) { s[15] = 0xD4; }},
        {"PDF", RawSignature::FilePDFAnalyser, [](Sector& s) { Put(s, 0, "%PDF-1.4"); }, 46, 0,
         [](Sector& s) { s[4] = ' '; }},
        {"PNG", RawSignature::FilePNGAnalyser,
         [](Sector& s) {
             // The full eight-byte signature is compared; the miss changes only its last byte.
             Bytes(s, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
         },
         47, 0, [](Sector& s) { s[7] = 0x0B; }},
        {"PSD", RawSignature::FilePSDAnalyser, [](Sector& s) { Put(s, 0, "8BPS"); }, 50, 0,
         [](Sector& s) { s[3] = 'T'; }},
        {"PSP", RawSignature::FilePSPAnalyser, [](Sector& s) { Put(s, 0, "Paint Shop Pro Image File\n\x1A"); }, 51, 0,
         [](Sector& s) { s[26] = 0x1B; }},
        {"PST Unicode", RawSignature::FilePSTAnalyser, MakePst, 52, 300000, [](Sector& s) { s[3] = 'M'; }},
        {"RAR", RawSignature::FileRARAnalyser,
         [](Sector& s) {
             // Seven bytes are compared, the last being zero.
             Bytes(s, 0, {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00});
         },
         54, 0, [](Sector& s) { s[6] = 1; }},
        {"WAV", RawSignature::FileRIFFAnalyser, [](Sector& s) { MakeRiff(s, "WAVEfmt "); }, 63, 1008,
         [](Sector& s) { s[3] = 'X'; }},
        {"AVI", RawSignature::FileRIFFAnalyser, [](Sector& s) { MakeRiff(s, "AVI LIST"); }, 8, 1008,
         [](Sector& s) { s[0] = 'r'; }},
        {"ANI", RawSignature::FileRIFFAnalyser, [](Sector& s) { MakeRiff(s, "ACONanih"); }, 4, 1008,
         [](Sector& s) { s[1] = 'J'; }},
        {"CMX", RawSignature::FileRIFFAnalyser,
         [](Sector& s) {
             // The CMX form needs the text at offset 20 as well. Every RIFF row expects 1008, and
             // the wrap edge below shows the RIFF size is the 32-bit length at offset 4 plus 8.
             MakeRiff(s, "CMX1");
             Put(s, 20, "{Corel Binary Meta File}");
         },
         14, 1008, [](Sector& s) { s[2] = 'G'; }},
        {"CLK", RawSignature::FileRIFFAnalyser, [](Sector& s) { MakeRiff(s, "CARCvrsn"); }, 13, 1008,
         [](Sector& s) { s[0] = 'S'; }},
        {"CSL", RawSignature::FileRIFFAnalyser, [](Sector& s) { MakeRiff(s, "csl2VRSN"); }, 17, 1008,
         [](Sector& s) { s[3] = 'G'; }},
        {"CDR", RawSignature::FileRIFFAnalyser, [](Sector& s) { MakeRiff(s, "cdrcvrsn"); }, 11, 1008,
         [](Sector& s) { s[3] = 'G'; }},
        {"RIFF other form", RawSignature::FileRIFFAnalyser, [](Sector& s) { MakeRiff(s, "WEBPVP8 "); }, 55, 1008,
         [](Sector& s) { Put(s, 0, "RIFX"); }},
        {"RTF", RawSignature::FileRTFAnalyser, [](Sector& s) { Put(s, 0, "{\\rtf1\\ansi"); }, 56, 0,
         [](Sector& s) { s[4] = 'g'; }},
        {"SWF", RawSignature::FileSWFAnalyser,
         [](Sector& s) {
             // For the uncompressed form the size is the 32-bit length at offset 4, 7777 here.
             Put(s, 0, "FWS\x09");
             Le32(s, 4, 7777);
         },
         58, 7777, [](Sector& s) { s[0] = 'Z'; }},
        {"SWF compressed", RawSignature::FileSWFAnalyser,
         [](Sector& s) {
             Put(s, 0, "CWS\x0A");
             Le32(s, 4, 7777);
             Bytes(s, 8, {0x78, 0x9C}); // the zlib header; the stream is measured by inflating it
         },
         58, 0, [](Sector& s) { s[1] = 'V'; }},
        {"TAR", RawSignature::FileTARAnalyser,
         [](Sector& s) {
             // The ustar magic at 257 is compared case-sensitively; the miss upper-cases its last
             // letter at 261.
             Put(s, 0, "name.txt");
             Put(s, 257, "ustar");
         },
         59, 0, [](Sector& s) { s[261] = 'R'; }},
        {"TIF II", RawSignature::FileTIFAnalyser,
         [](Sector& s) {
             // Little-endian form: "II" then 42 as a 16-bit little-endian value.
             Bytes(s, 0, {'I', 'I', 0x2A, 0});
         },
         60, 0, [](Sector& s) { s[2] = 0x2B; }},
        {"TIF MM", RawSignature::FileTIFAnalyser,
         [](Sector& s) {
             // Big-endian form: "MM" then 42 big-endian; the miss mixes the two marks.
             Bytes(s, 0, {'M', 'M', 0, 0x2A});
         },
         60, 0, [](Sector& s) { s[0] = 'I'; }},
        {"TTF", RawSignature::FileTTFAnalyser, [](Sector& s) { MakeTtf(s); }, 61, 12 + 4 * 16 + 100 + 56 + 8 + 36,
         [](Sector& s) { Put(s, 12 + 16, "hhex"); }},
        {"TTF too many tables", RawSignature::FileTTFAnalyser, [](Sector& s) { MakeTtf(s); }, 61, 276,
         [](Sector& s) { Be16(s, 4, 32); }},
        {"UnicodeHTM", RawSignature::FileUnicodeHTMAnalyser,
         [](Sector& s) {
             // A UTF-16 little-endian byte-order mark followed by '<' as a 16-bit unit. It gives
             // the same type id 31 as plain HTML.
             Bytes(s, 0, {0xFF, 0xFE, 0x3C, 0x00});
         },
         31, 0, [](Sector& s) { s[2] = 0x3D; }},
        {"WMF", RawSignature::FileWMFAnalyser, MakeWmf, 66, 1000, [](Sector& s) { Le16(s, 16, 1); }},
        {"WMF placeable", RawSignature::FileWMFAnalyser, [](Sector& s) { MakePlaceableWmf(s); }, 66, 22 + 2 * 600,
         [](Sector& s) { s[20] ^= 1; }},
        {"WPD", RawSignature::FileWPDAnalyser,
         [](Sector& s) {
             // The two byte groups handed to MakeWpd decide the type: 64, 65 and 57 in these three
             // rows, all under one signature with size 6000.
             MakeWpd(s, {1, 0x0A, 2, 1}, {0, 2, 5, 0});
         },
         64, 6000, [](Sector& s) { s[11] = 2; }},
        {"WPG", RawSignature::FileWPDAnalyser,
         [](Sector& s) {
             MakeWpd(s, {1, 0x16, 2, 0}, {0, 0, 3, 0});
         },
         65, 6000, [](Sector& s) { s[16] = 4; }},
        {"SHW", RawSignature::FileWPDAnalyser,
         [](Sector& s) {
             MakeWpd(s, {0x0F, 0x0F, 1, 0}, {0, 0, 3, 0});
         },
         57, 6000, [](Sector& s) { s[0] = 0xFE; }},
        {"ZIP", RawSignature::FileZIPAnalyser,
         [](Sector& s) {
             // Local file header start; changing the third byte to 5 fails.
             Bytes(s, 0, {'P', 'K', 3, 4});
         },
         68, 0, [](Sector& s) { s[2] = 5; }},
    };
}

// TearDown puts m_maxRawFileSize back to its default after every test, so the 1000 set in
// HeaderSizesAreKeptAboveTheOption does not reach later tests.
class RawSignaturesTest : public ::testing::Test {
protected:
    void TearDown() override { GetRecoverySettings()->m_maxRawFileSize = CRecoverySettings::kDefaultMaxRawFileSize; }
};

TEST_F(RawSignaturesTest, TrueHeadersMatchAndNearMissesDoNot)
{
    // Indexed by the signature value; slot 0 is never checked, since the final loop starts at 1.
    std::vector<bool> covered(kRawSignatureCount);
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        Sector s{};
        row.build(s);
        CRawFileInfo hit;
        // ASSERT ends the whole test on the first failing row, so the miss of a broken header is
        // never tried.
        ASSERT_EQ(MatchRawSignature(row.signature, s.data(), &hit), 1);
        EXPECT_EQ(hit.GetFileType(), row.type);
        EXPECT_EQ(hit.GetSize(), row.size);
        covered[size_t(row.signature)] = true;
        // A scan for the type found must make the class of the signature (the factory's row of that type id).
        const std::vector<RawAnalyserClass> classes = GetRawAnalyserClassesForType(row.type);
        // A class index is the signature value minus one, e.g. signature 1 is class 0. The class
        // must be among those the factory lists for the reported type id.
        EXPECT_NE(std::find(classes.begin(), classes.end(), RawAnalyserClass(size_t(row.signature) - 1)), classes.end())
            << "the row of type " << row.type << " lacks "
            << GetRawAnalyserClassName(RawAnalyserClass(size_t(row.signature) - 1));

        // The sector matcher asks a signature only when its key byte fits.
        const RawSignatureKey& key = GetRawSignatureKey(row.signature);
        // The key byte at key.offset must equal one of the key.count values. Otherwise the sector
        // matcher would never ask this signature for a true header.
        bool fits = false;
        for (uint8_t v = 0; v < key.count; ++v) fits |= s[key.offset] == key.values[v];
        EXPECT_TRUE(fits) << "key byte " << int(s[key.offset]) << " at " << key.offset;

        row.miss(s);
        // Type 7 and size 99 are set first so that any write made by a failing match shows up.
        CRawFileInfo untouched;
        untouched.SetFileType(7);
        untouched.SetSize(99);
        EXPECT_EQ(MatchRawSignature(row.signature, s.data(), &untouched), 0);
        EXPECT_EQ(untouched.GetFileType(), 7);
        EXPECT_EQ(untouched.GetSize(), 99u);
    }
    // Each signature from 1 up to kRawSignatureCount - 1 needs at least one row above.
    for (size_t i = 1; i < kRawSignatureCount; ++i)
        EXPECT_TRUE(covered[i]) << GetRawSignatureName(RawSignature(i)) << " has no row";
}

// Each brand must be taken by exactly one of MOV, MP4 and 3GP, so the three never claim the same
// ftyp box.
TEST_F(RawSignaturesTest, BrandDecidesBetweenMovMp4And3gp)
{
    const struct {
        const char* ftyp;
        RawSignature winner;
    } cases[] = {{"ftypisom", RawSignature::FileMP4Analyser},
                 {"ftypiso2", RawSignature::FileMP4Analyser},
                 {"ftypmp42", RawSignature::FileMP4Analyser},
                 {"ftypM4V ", RawSignature::FileMP4Analyser},
                 {"ftypqt  ", RawSignature::FileMOVAnalyser},
                 {"ftyp3gp4", RawSignature::File3GPAnalyser},
                 {"ftyp3g2a", RawSignature::File3GPAnalyser},
                 {"ftypcrx ", RawSignature::FileMOVAnalyser},
                 // Every brand of the ISO base media family goes to the MP4 walk, fragmented ones included.
                 {"ftypiso5", RawSignature::FileMP4Analyser},
                 {"ftypiso6", RawSignature::FileMP4Analyser},
                 {"ftypdash", RawSignature::FileMP4Analyser},
                 {"ftypavc1", RawSignature::FileMP4Analyser},
                 {"ftypM4A ", RawSignature::FileMP4Analyser},
                 {"ftypM4B ", RawSignature::FileMP4Analyser},
                 {"ftypf4v ", RawSignature::FileMP4Analyser},
                 {"ftypmp41", RawSignature::FileMP4Analyser},
                 {"ftypiso1", RawSignature::FileMOVAnalyser},
                 {"ftypisoa", RawSignature::FileMOVAnalyser}};
    for (const auto& c : cases) {
        Sector s{};
        // All cases share the box length 24, unlike the 20 and 32 of the rows, so only the brand
        // can choose the winner.
        rawtest::Be32(s, 0, 24);
        rawtest::Put(s, 4, c.ftyp);
        int matches = 0;
        for (RawSignature sig :
             {RawSignature::FileMOVAnalyser, RawSignature::FileMP4Analyser, RawSignature::File3GPAnalyser}) {
            const bool m = MatchRawSignature(sig, s.data(), nullptr) == 1;
            matches += m;
            EXPECT_EQ(m, sig == c.winner) << c.ftyp << " " << GetRawSignatureName(sig);
        }
        EXPECT_EQ(matches, 1) << c.ftyp;
    }
}

// Uses DecodeRawSignature on the whole sector span, which reports success and a RawSignatureMatch
// instead of filling a CRawFileInfo.
TEST_F(RawSignaturesTest, SizeEdges)
{
    using namespace rawtest;
    struct Edge {
        const char* name;
        RawSignature signature;
        std::function<void(Sector&)> build;
        // Size is compared only when matches is true.
        bool matches;
        uint64_t size;
    };
    // A movie's version byte names a player; a compressed body starts with a zlib header (deflate, a window of
    // at most 32 KiB, no preset dictionary, its check bits right); a chance "CWS" or "FWS" in other data fails.
    auto swf = [](const char* magic, uint8_t version, uint32_t length, uint8_t cmf, uint8_t flg) {
        // Captures the arguments by value, so each returned builder keeps its own header after swf
        // returns.
        return [=](Sector& s) {
            Put(s, 0, magic);
            s[3] = version;
            Le32(s, 4, length);
            // CMF and FLG are the two zlib header bytes. 0x789C is 30876 = 31 × 996, so its check
            // bits pass; 0x789D does not divide by 31. 0xBB passes the check (0x78BB = 31 × 997)
            // but sets the preset-dictionary bit 0x20.
            s[8] = cmf;
            s[9] = flg;
        };
    };
    // Versions 0 and 65 are rejected and 64 accepted. The compressed form needs version 6 or
    // later, and a length of 14 is too short. 0x28 is deflate with a 1 KiB window (0x2815 = 31 ×
    // 331), and 0x12 is not deflate.
    const Edge edges[] = {
        {"SWF version 231", RawSignature::FileSWFAnalyser, swf("CWS", 231, 802000000, 0x78, 0x9C), false, 0},
        {"SWF version 0", RawSignature::FileSWFAnalyser, swf("FWS", 0, 5000, 0, 0), false, 0},
        {"SWF version 64", RawSignature::FileSWFAnalyser, swf("FWS", 64, 5000, 0, 0), true, 5000},
        {"SWF version 65", RawSignature::FileSWFAnalyser, swf("FWS", 65, 5000, 0, 0), false, 0},
        {"SWF shorter than a movie", RawSignature::FileSWFAnalyser, swf("FWS", 9, 14, 0, 0), false, 0},
        {"SWF compressed before version 6", RawSignature::FileSWFAnalyser, swf("CWS", 5, 5000, 0x78, 0x9C), false, 0},
        {"SWF compressed, 1 KiB window", RawSignature::FileSWFAnalyser, swf("CWS", 6, 5000, 0x28, 0x15), true, 0},
        {"SWF compressed, no zlib header", RawSignature::FileSWFAnalyser, swf("CWS", 10, 5000, 0x12, 0x34), false, 0},
        {"SWF compressed, wrong check bits", RawSignature::FileSWFAnalyser, swf("CWS", 10, 5000, 0x78, 0x9D), false, 0},
        {"SWF compressed, preset dictionary", RawSignature::FileSWFAnalyser, swf("CWS", 10, 5000, 0x78, 0xBB), false,
         0},
        {"icon of exactly 1 MiB", RawSignature::FileICOAnalyser,
         [](Sector& s) {
             // The expected total of 1048576 is 22 plus the value written here. One byte more is
             // rejected, so 1 MiB is the largest icon accepted.
             MakeIco(s);
             Le32(s, 6 + 8, 1048576 - 22);
         },
         true, 1048576},
        {"icon one byte larger", RawSignature::FileICOAnalyser,
         [](Sector& s) {
             MakeIco(s);
             Le32(s, 6 + 8, 1048576 - 21);
         },
         false, 0},
        {"icon entry above 10 MiB", RawSignature::FileICOAnalyser,
         [](Sector& s) {
             MakeIco(s);
             // The 32-bit field at offset 6 + 12 of the directory entry set to 10 MiB plus one
             // byte is rejected.
             Le32(s, 6 + 12, 10485761);
         },
         false, 0},
        {"TTF half the tags known", RawSignature::FileTTFAnalyser, [](Sector& s) { MakeTtf(s, 10, 5); }, true,
         12 + 160 + 10 * 4},
        {"TTF fewer than half", RawSignature::FileTTFAnalyser, [](Sector& s) { MakeTtf(s, 10, 4); }, false, 0},
        {"PST ANSI", RawSignature::FilePSTAnalyser,
         [](Sector& s) {
             // Version byte 14 at offset 10 selects the ANSI form, whose size is the 32-bit value
             // at offset 168.
             MakePst(s);
             s[10] = 14;
             Le32(s, 168, 12345);
         },
         true, 12345},
        {"PST other version", RawSignature::FilePSTAnalyser,
         [](Sector& s) {
             // An unrecognised version still matches, but its size falls back to 1048576.
             MakePst(s);
             s[10] = 15;
         },
         true, 1048576},
        {"PST Unicode past 4 GiB", RawSignature::FilePSTAnalyser,
         [](Sector& s) {
             // The Unicode form reads a 64-bit size at offset 184, so 0x100000010 is kept whole
             // past 4 GiB.
             MakePst(s);
             Le64(s, 184, 0x100000010ull);
         },
         true, 0x100000010ull},
        {"ONE length 0", RawSignature::FileONEAnalyser,
         [](Sector& s) {
             // A length of 0 and a length above 1 GiB both fall back to 3145728, while exactly
             // 1073741824 is kept.
             MakeOne(s);
             Le32(s, 196, 0);
         },
         true, 3145728},
        {"ONE length above 1 GiB", RawSignature::FileONEAnalyser,
         [](Sector& s) {
             MakeOne(s);
             Le32(s, 196, 1073741825);
         },
         true, 3145728},
        {"ONE length 1 GiB", RawSignature::FileONEAnalyser,
         [](Sector& s) {
             MakeOne(s);
             Le32(s, 196, 1073741824);
         },
         true, 1073741824},
        {"CHM claims 2^60", RawSignature::FileCHMAnalyser,
         [](Sector& s) {
             // Header sizes are kept even when huge: 2^60 comes back unchanged.
             MakeChm(s);
             Le64(s, 104, 1ull << 60);
         },
         true, 1ull << 60},
        {"RIFF length wraps past 32 bits", RawSignature::FileRIFFAnalyser,
         [](Sector& s) {
             // 0xFFFFFFFF + 8 is computed in 64 bits, so the result does not wrap to 7.
             MakeRiff(s, "WAVEfmt ");
             Le32(s, 4, 0xFFFFFFFF);
         },
         true, 0xFFFFFFFFull + 8},
        {"WMF placeable, large", RawSignature::FileWMFAnalyser, [](Sector& s) { MakePlaceableWmf(s, 0xFFFFFFFF); },
         true, 22 + 2 * 0xFFFFFFFFull},
        {"EPS no parts", RawSignature::FileEPSAnalyser,
         [](Sector& s) {
             // Zeroing bytes 4 to 27 clears every part offset and length; the header still
             // matches, with size 0.
             MakeEps(s);
             for (int at = 4; at < 28; ++at) s[at] = 0;
         },
         true, 0},
    };
    for (const Edge& e : edges) {
        Sector s{};
        e.build(s);
        RawSignatureMatch found;
        EXPECT_EQ(DecodeRawSignature(e.signature, s, found), e.matches) << e.name;
        if (e.matches) {
            EXPECT_EQ(found.size, e.size) << e.name;
        }
    }
}

// The maximal RAW file size option bounds walks: a file whose header states its length keeps it (a WAV of
// 63,504,078 bytes stays whole at the default of 50,000,000); the device's end bounds it later.
TEST_F(RawSignaturesTest, HeaderSizesAreKeptAboveTheOption)
{
    // The option is set far below the 70000 the BMP header states.
    GetRecoverySettings()->m_maxRawFileSize = 1000;
    Sector s{};
    rawtest::MakeBmp(s);
    CRawFileInfo hit;
    ASSERT_EQ(MatchRawSignature(RawSignature::FileBMPAnalyser, s.data(), &hit), 1);
    EXPECT_EQ(hit.GetSize(), 70000u);
    // A size taken from the header is not marked as cut at the limit.
    EXPECT_FALSE(hit.GetCutAtLimit());
    // The same sector and hit are reused; MakeChm rewrites the header and UINT64_MAX is written
    // into the 64-bit size field at offset 104.
    rawtest::MakeChm(s);
    rawtest::Le64(s, 104, UINT64_MAX);
    ASSERT_EQ(MatchRawSignature(RawSignature::FileCHMAnalyser, s.data(), &hit), 1);
    EXPECT_EQ(hit.GetSize(), UINT64_MAX);
}

TEST_F(RawSignaturesTest, NoneAndShortSpansNeverMatch)
{
    Sector s{};
    rawtest::Bytes(s, 0, {'P', 'K', 3, 4});
    RawSignatureMatch found;
    // RawSignature::None matches nothing, even on a valid ZIP start.
    EXPECT_FALSE(DecodeRawSignature(RawSignature::None, s, found));
    // A span of 511 bytes is refused although the ZIP bytes sit in its first four.
    EXPECT_FALSE(DecodeRawSignature(RawSignature::FileZIPAnalyser, std::span<const uint8_t>(s.data(), 511), found));
    // A null sector returns 0 rather than being read.
    EXPECT_EQ(MatchRawSignature(RawSignature::FileZIPAnalyser, nullptr, nullptr), 0);
    // A signature value of 200 is refused rather than matched.
    EXPECT_FALSE(DecodeRawSignature(RawSignature(200), s, found));
}

} // namespace
