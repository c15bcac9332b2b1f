// TrueType fonts (TTF): a table directory of 1 to 31 tables, at least half of them known; the size is
// the directory plus every table padded to 4 bytes.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileTTFAnalyser : public RawHeaderAnalyser {
public:
    FileTTFAnalyser() : RawHeaderAnalyser(RawType::kTTF, RawSignature::FileTTFAnalyser) {}

    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        static constexpr std::array<const char*, 25> kKnownTags = {
            "DSIG", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post", "OS/2", "cvt ", "EBDT",
            "EBLC", "EBSC", "fpgm", "gasp", "hdmx", "kern", "LTSH", "prep", "PCLT", "VDMX", "vhea", "vmtx"};
        if (!rawsig::MatchesBytes(r, 0, {0x00, 0x01, 0x00, 0x00})) return false;
        const uint16_t tables = r.u16be(4);
        if (tables < 1 || tables > 31) return false;
        unsigned known = 0;
        // The size starts with the 12-byte header and one 16-byte entry per table; with 3 tables
        // that is 12 + 48 = 60.
        uint64_t size = 12 + 16 * uint64_t(tables);
        for (uint16_t i = 0; i < tables; ++i) {
            const size_t entry = 12 + 16 * size_t(i);
            for (const char* tag : kKnownTags)
                if (r.matches(entry, tag)) {
                    ++known;
                    break;
                }
            // Each table's length, read at entry + 12, is rounded up to a multiple of 4, so a
            // length of 5 adds 8 and a length of 8 adds 8.
            size += (uint64_t(r.u32be(entry + 12)) + 3) & ~uint64_t(3);
        }
        // At least half the tags must be known: with 3 tables, 1 known tag gives 2 < 3 and is
        // rejected, while 2 known tags pass.
        if (2 * known < tables) return false;
        return rawsig::Found(out, RawType::kTTF, size);
    }
    static constexpr RawSignatureTest kSignature{"TTF", rawsig::Key({0x00}), &MatchSignature};
};
