// The signature tests of the RAW formats: which bytes of a sector's first 512 name a format, the RAW type id it
// gives, and for formats whose header states their length, that length. Each analyser class holds its own test
// (kSignature); here are their shape, their dispatch by RawSignature and the helpers they share.
#pragma once

#include "core/bytes/ByteReader.h"
#include "raw/RawAnalyserClasses.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>

class CRawFileInfo;

// One signature per analyser class of the list of types (raw/RawAnalyserClasses.h), named after it and numbered
// after None in the order of the classes, one above the class's RawAnalyserClass (RawSignature::FileZIPAnalyser).
enum class RawSignature : uint8_t {
    None = 0, // no fixed signature: asked for every sector
#define Own(c) c,
#define By(c)
    SALVIX_RAW_TYPES(SALVIX_RAW_ROW_CLASSES)
#undef By
#undef Own
};
#define Own(c) +1
#define By(c)
inline constexpr size_t kRawSignatureCount = 1 SALVIX_RAW_TYPES(SALVIX_RAW_ROW_CLASSES);
#undef By
#undef Own

// Every test reads at most this many bytes of the sector.
inline constexpr size_t kRawMatchBytes = 512;

// The sector byte that a signature's test looks at first, and the values it may hold there: a sector whose
// byte at offset is none of values[0..count) can never match. count 0: any sector (RawSignature::None).
struct RawSignatureKey {
    uint16_t offset;
    uint8_t count;
    uint8_t values[4];
};
const RawSignatureKey& GetRawSignatureKey(RawSignature signature);

// Short name of a signature ("ZIP", "3GP"), for tests and messages.
const char* GetRawSignatureName(RawSignature signature);

// The outcome of a signature test: the RAW type id of the file and the size in bytes its header states (0 for
// formats measured by walking, and the uncapped header value for the others).
struct RawSignatureMatch {
    int type = 0;
    uint64_t size = 0;
    // The header's own figures agree with the size it states to the byte (a bitmap whose rows of pixels fill it
    // exactly): the file lies whole in that size, and a file measured over its start was cut there.
    bool whole = false;
};

// A format's signature test, which its analyser class declares as
//     static bool MatchSignature(bytes::ByteReader sector, RawSignatureMatch& out);
//     static constexpr RawSignatureTest kSignature{"ZIP", rawsig::Key({0x50}), &MatchSignature};
// match is a pure function of the sector's first 512 bytes (the reader holds exactly them) that fills out and
// returns true on a match; key names the sector byte it looks at first and every value that byte has in a sector
// it accepts.
struct RawSignatureTest {
    const char* name = ""; // short name ("ZIP", "3GP"), for tests and messages
    RawSignatureKey key{0, 0, {0, 0, 0, 0}};
    bool (*match)(bytes::ByteReader sector, RawSignatureMatch& out) = nullptr;
};

// The signature tests by RawSignature, an empty one for None first: made from the classes' kSignature in
// raw/RawAnalyserFactory.cpp, which sees every class.
extern const std::array<RawSignatureTest, kRawSignatureCount> kRawSignatureTests;

// The pure test: true when the first 512 bytes of sector name a file of this signature; out receives type and
// size. A span shorter than 512 bytes, or RawSignature::None, never matches.
bool DecodeRawSignature(RawSignature signature, std::span<const uint8_t> sector, RawSignatureMatch& out);

// The body of every IsMatch: on a match sets the hit's type id and its size (the header size as the header
// states it, or 0; the maximal RAW file size option bounds walks, not header sizes) and returns 1; otherwise returns 0 and leaves the hit as it was.
// sector holds at least 512 bytes.
int MatchRawSignature(RawSignature signature, const uint8_t* sector, CRawFileInfo* hit);

// MP4-family brands, shared by the MOV, MP4 and 3GP tests so that the brand alone decides: the 4 bytes after
// "ftyp" (case-insensitive) are a brand of the ISO base media family for MP4 (isom, iso2 to iso9, mp41, mp42,
// avc1, dash, "M4A ", "M4V ", "F4V " and the like), "3gp?" or "3g2?" for 3GP; every other brand ("qt  " and the
// rest) is left to MOV.
bool IsRawMp4Brand(const uint8_t* brand);
bool IsRaw3gpBrand(const uint8_t* brand);

// Helpers of the signature tests.
namespace rawsig {

// A key: the sector byte at offset holds one of values (at most 4).
constexpr RawSignatureKey Key(std::initializer_list<uint8_t> values, uint16_t offset = 0)
{
    RawSignatureKey k{offset, static_cast<uint8_t>(values.size()), {0, 0, 0, 0}};
    uint8_t i = 0;
    for (uint8_t v : values) k.values[i++] = v;
    return k;
}

constexpr uint8_t Lower(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
}

// ASCII case-insensitive comparison of the bytes at offset with text (false when they lie outside).
inline bool MatchesCi(const bytes::ByteReader& r, size_t offset, const char* text)
{
    const size_t n = std::strlen(text);
    if (!r.has(offset, n)) return false;
    const uint8_t* p = r.data().data() + offset;
    for (size_t i = 0; i < n; ++i)
        if (Lower(p[i]) != Lower(static_cast<uint8_t>(text[i]))) return false;
    return true;
}

inline bool MatchesBytes(const bytes::ByteReader& r, size_t offset, std::initializer_list<uint8_t> pattern)
{
    return r.matches(offset, std::span<const uint8_t>(pattern.begin(), pattern.size()));
}

// Fills out and answers true, for the last step of a test.
inline bool Found(RawSignatureMatch& out, int type, uint64_t size = 0)
{
    out.type = type;
    out.size = size;
    return true;
}

} // namespace rawsig
