// QuickTime files measured by their own atom walk.
#include "raw/FileMOVAnalyser.h"

#include "core/bytes/ByteReader.h"
#include "raw/Mp4Atoms.h"
#include "raw/RawWalk.h"

#include <algorithm>
#include <initializer_list>

bool FileMOVAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    if (!r.matches(4, "ftyp") || !r.has(8, 4)) return false;
    const uint8_t* brand = r.data().data() + 8;
    return !IsRawMp4Brand(brand) && !IsRaw3gpBrand(brand) && rawsig::Found(out, RawType::kMOV);
}

int IsoImageType(bytes::ByteReader ftyp)
{
    // The major brand at 8, the compatible brands from 16 to the end of the box (as far as the sector holds it).
    const uint64_t boxEnd = std::min<uint64_t>(ftyp.u32be(0), 512);
    auto has = [&](const char* brand) {
        if (ftyp.matches(8, brand)) return true;
        for (uint64_t at = 16; at + 4 <= boxEnd; at += 4)
            if (ftyp.matches(at, brand)) return true;
        return false;
    };
    auto major = [&](std::initializer_list<const char*> brands) {
        for (const char* brand : brands)
            if (ftyp.matches(8, brand)) return true;
        return false;
    };
    // The picture brands first: a HEIF file of AV1 pictures is an AVIF file whatever else it claims.
    if (major({"avif", "avis"})) return RawType::kAVIF;
    if (major({"heic", "heix", "heim", "heis", "hevc", "hevx"})) return RawType::kHEIC;
    if (major({"mif1", "msf1", "mif2", "miaf"})) {
        if (has("avif") || has("avis")) return RawType::kAVIF;
        return RawType::kHEIC;
    }
    return RawType::kMOV;
}

bool FileMOVAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    // QuickTime files by their own atoms; a picture or film of another brand (HEIF, AVIF, ...) by the boxes of
    // the ISO base-media format, which the QuickTime list lacks (a HEIF picture's meta box would end it). A
    // picture is named as its brand says.
    return RunRawWalk(hit, device, [](RawWalk& walk) {
        bytes::ByteReader head = walk.Reader().GetReader(0);
        bool brand = head.matches(4, "ftyp") && head.has(8, 4) && !head.matches(8, "qt  ");
        for (uint64_t i = 8; brand && i < 12; ++i) brand = head.u8(i) >= 0x20 && head.u8(i) < 0x7F;
        if (!brand) return WalkMovAtoms(walk);
        walk.Hit()->SetFileType(IsoImageType(head));
        return WalkIsoBoxes(walk);
    });
}
