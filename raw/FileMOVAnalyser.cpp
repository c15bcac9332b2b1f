// QuickTime files measured by their own atom walk.
#include "raw/FileMOVAnalyser.h"

#include "core/bytes/ByteReader.h"
#include "raw/Mp4Atoms.h"
#include "raw/RawWalk.h"

bool FileMOVAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    if (!r.matches(4, "ftyp") || !r.has(8, 4)) return false;
    const uint8_t* brand = r.data().data() + 8;
    return !IsRawMp4Brand(brand) && !IsRaw3gpBrand(brand) && rawsig::Found(out, RawType::kMOV);
}

bool FileMOVAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    // QuickTime files by their own atoms; a picture or film of another brand (HEIF, AVIF, ...) by the boxes of
    // the ISO base-media format, which the QuickTime list lacks (a HEIF picture's meta box would end it).
    return RunRawWalk(hit, device, [](RawWalk& walk) {
        bytes::ByteReader head = walk.Reader().GetReader(0);
        bool brand = head.matches(4, "ftyp") && head.has(8, 4) && !head.matches(8, "qt  ");
        for (uint64_t i = 8; brand && i < 12; ++i) brand = head.u8(i) >= 0x20 && head.u8(i) < 0x7F;
        return brand ? WalkIsoBoxes(walk) : WalkMovAtoms(walk);
    });
}
