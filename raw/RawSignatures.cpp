// The shared part of the signature tests: dispatch by RawSignature to the tests the analyser classes hold, and the
// brands of the MP4 family.
#include "raw/RawSignatures.h"

#include "filesystems/tree/CRawFileInfo.h"

#include <algorithm>

namespace {

const RawSignatureTest& Row(RawSignature signature)
{
    const size_t i = static_cast<size_t>(signature);
    return kRawSignatureTests[i < kRawSignatureCount ? i : 0];
}

// A brand, or the start of one when text is shorter than 4 characters.
bool BrandIs(const uint8_t* brand, const char* text)
{
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i)
        if (rawsig::Lower(brand[i]) != rawsig::Lower(static_cast<uint8_t>(text[i]))) return false;
    return true;
}

} // namespace

const RawSignatureKey& GetRawSignatureKey(RawSignature signature)
{
    return Row(signature).key;
}

const char* GetRawSignatureName(RawSignature signature)
{
    return Row(signature).name;
}

bool DecodeRawSignature(RawSignature signature, std::span<const uint8_t> sector, RawSignatureMatch& out)
{
    const RawSignatureTest& row = Row(signature);
    if (row.match == nullptr || sector.size() < kRawMatchBytes) return false;
    RawSignatureMatch found;
    if (!row.match(bytes::ByteReader(sector.first(kRawMatchBytes)), found)) return false;
    out = found;
    return true;
}

int MatchRawSignature(RawSignature signature, const uint8_t* sector, CRawFileInfo* hit)
{
    RawSignatureMatch found;
    if (sector == nullptr || !DecodeRawSignature(signature, std::span<const uint8_t>(sector, kRawMatchBytes), found))
        return 0;
    if (hit != nullptr) {
        hit->SetFileType(found.type);
        hit->SetSize(found.size); // a header's size is kept; the device's end bounds it (CapRawHitSize)
        hit->SetEndFound(found.whole && found.size != 0);
    }
    return 1;
}

bool IsRawMp4Brand(const uint8_t* brand)
{
    // The ISO base media family: iso2 to iso9 and the brands built on it (MPEG-4, AVC, DASH and CMAF segments,
    // the iTunes audio, audiobook and video brands, Flash video, the camera and phone brands seen in the field).
    if (BrandIs(brand, "iso") && brand[3] >= '2' && brand[3] <= '9') return true;
    static constexpr const char* kBrands[] = {
        "isom", "mp41", "mp42", "mp71", "avc1", "dash", "msdh", "msix", "cmfc", "cmf2", "cmfs", "cmff", "M4V ", "M4VH",
        "M4VP", "M4A ", "M4B ", "M4P ", "F4V ", "F4P ", "F4A ", "F4B ", "mmp4", "MSNV", "NDAS", "NDSC", "NDSH", "NDSM",
        "NDSP", "NDSS", "NDXC", "NDXH", "NDXM", "NDXP", "NDXS", "XAVC", "MPPI", "KDDI", "nvr1", "mp21", "mp7b"};
    for (const char* known : kBrands)
        if (BrandIs(brand, known)) return true;
    return false;
}

bool IsRaw3gpBrand(const uint8_t* brand)
{
    return BrandIs(brand, "3gp") || BrandIs(brand, "3g2");
}
