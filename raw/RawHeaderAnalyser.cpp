// Header-sized analysers: the size comes from one header field, read from the sector or again from the device.
#include "raw/RawHeaderAnalyser.h"

#include "raw/RawWalk.h"

#include <algorithm>
#include <array>
#include <cstring>

int RawHeaderAnalyser::IsMatch(const uint8_t* sector, CRawFileInfo* hit)
{
    return MatchRawSignature(m_signature, sector, hit);
}

bool RawHeaderAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    if (hit == nullptr) return false;
    hit->SetEndFound(false);
    hit->SetCutAtLimit(false);
    hit->SetDamaged(false);
    // The header states the size: the device's end bounds it, the maximal RAW file size option does not (that
    // bounds walks).
    try {
        RawWalk walk(hit, device);
        const std::span<const uint8_t> head = walk.Reader().GetSpan(0);
        if (head.empty()) return false;
        // A device of small sectors, or one that ends within the header: the missing bytes read as zeros.
        std::array<uint8_t, kRawMatchBytes> sector{};
        std::memcpy(sector.data(), head.data(), std::min(head.size(), sector.size()));
        RawSignatureMatch found;
        if (!DecodeRawSignature(m_signature, sector, found)) return false;
        hit->SetFileType(found.type);
        hit->SetSize(found.size);
        hit->SetEndFound(found.whole && found.size != 0);
        CapRawHitSize(hit, device);
        return found.size != 0;
    } catch (...) {
        hit->SetSize(0);
        return false;
    }
}
