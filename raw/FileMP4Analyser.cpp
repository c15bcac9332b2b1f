// MPEG-4 files measured by the shared atom walk.
#include "raw/FileMP4Analyser.h"

#include "raw/Mp4Atoms.h"
#include "raw/RawWalk.h"

bool FileMP4Analyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return rawsig::MatchesCi(r, 4, "ftyp") && r.has(8, 4) && IsRawMp4Brand(r.data().data() + 8) &&
           rawsig::Found(out, RawType::kMP4);
}

bool FileMP4Analyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunRawWalk(hit, device, [](RawWalk& walk) { return WalkMp4Atoms(walk); });
}
