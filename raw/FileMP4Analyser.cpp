// MPEG-4 files measured by the shared atom walk.
#include "raw/FileMP4Analyser.h"

#include "raw/Mp4Atoms.h"
#include "raw/RawWalk.h"

bool FileMP4Analyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    if (!rawsig::MatchesCi(r, 4, "ftyp") || !r.has(8, 4) || !IsRawMp4Brand(r.data().data() + 8)) return false;
    // A sound or an audiobook is named as its major brand says; every other brand is a film.
    const int type = r.matches(8, "M4A ") ? RawType::kM4A : r.matches(8, "M4B ") ? RawType::kM4B : RawType::kMP4;
    return rawsig::Found(out, type);
}

bool FileMP4Analyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunRawWalk(hit, device, [](RawWalk& walk) { return WalkMp4Atoms(walk); });
}
