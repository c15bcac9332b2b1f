// QuickTime files measured by their own atom walk.
#include "raw/FileMOVAnalyser.h"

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
    return RunRawWalk(hit, device, [](RawWalk& walk) { return WalkMovAtoms(walk); });
}
