// fuzz-target: salvix_raw
// Every signature test on one fuzzed sector: a match must name a key byte the sector matcher dispatches on,
// and the matcher over all signatures (repeated, with one in another order) must answer as the list in order.
#include "core/bytes/ByteReader.h"
#include "core/filetypes/RawTypeTable.h"
#include "filesystems/tree/CRawFileInfo.h"
#include "raw/RawSectorMatcher.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// Wraps one signature as an analyser whose test is exactly that signature's own match, so the
// sector matcher and the plain list scan judge the same rule.
class Probe : public IRawFileAnalyser {
public:
    explicit Probe(RawSignature signature) : IRawFileAnalyser(int(signature), signature) {}
    int IsMatch(const uint8_t* sector, CRawFileInfo* hit) override
    {
        return MatchRawSignature(m_signature, sector, hit);
    }
};

// Built once: the low-doc and MOV probes come first, then every signature from 1 up, then RIFF
// again, so three signatures appear twice and the first copy in the list must be the one that
// wins.
const RawAnalyserList& List()
{
    static RawAnalyserList list;
    if (list.Empty()) {
        list.Append(std::make_unique<Probe>(RawSignature::FileLowDocAnalyser));
        list.Append(std::make_unique<Probe>(RawSignature::FileMOVAnalyser));
        for (size_t s = 1; s < kRawSignatureCount; ++s) list.Append(std::make_unique<Probe>(RawSignature(s)));
        list.Append(std::make_unique<Probe>(RawSignature::FileRIFFAnalyser));
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Zero-filled, so an input shorter than the match window is padded with zero bytes.
    std::array<uint8_t, kRawMatchBytes> sector{};
    std::memcpy(sector.data(), data, size < sector.size() ? size : sector.size());

    for (size_t s = 1; s < kRawSignatureCount; ++s) {
        RawSignatureMatch found;
        if (!DecodeRawSignature(RawSignature(s), sector, found)) continue;
        const RawSignatureKey& key = GetRawSignatureKey(RawSignature(s));
        bool fits = false;
        // A decoded match must have, at the key's offset, one of the key's first count listed byte
        // values.
        for (uint8_t v = 0; v < key.count; ++v) fits |= sector[key.offset] == key.values[v];
        if (!fits || found.type <= 0 || found.type > kRawTypeLastFixed) std::abort();
    }

    static const RawSectorMatcher matcher(List());
    CRawFileInfo fast, slow;
    IRawFileAnalyser* a = matcher.Match(sector.data(), &fast);
    IRawFileAnalyser* b = nullptr;
    // The in-order scan runs only when the first four bytes are not all zero; for such a sector b
    // stays null, so the matcher must then find nothing too.
    if (bytes::LoadU32le(sector.data()) != 0)
        for (size_t i = 0; i < List().Size() && !b; ++i)
            if (List().At(i)->IsMatch(sector.data(), &slow)) b = List().At(i);
    // Both paths must pick the same analyser object and report the same type and size.
    if (a != b || fast.GetFileType() != slow.GetFileType() || fast.GetSize() != slow.GetSize()) std::abort();
    return 0;
}
