// 3GPP files measured by the atom walk they share with MPEG-4 files.
#include "raw/File3GPAnalyser.h"

#include "raw/Mp4Atoms.h"
#include "raw/RawWalk.h"

bool File3GPAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return rawsig::MatchesCi(r, 4, "ftyp") && r.has(8, 4) && IsRaw3gpBrand(r.data().data() + 8) &&
           rawsig::Found(out, RawType::k3GP);
}

bool File3GPAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunRawWalk(hit, device, [](RawWalk& walk) { return WalkMp4Atoms(walk); });
}
