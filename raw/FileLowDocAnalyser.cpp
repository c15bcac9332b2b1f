// Header sizes of compound documents and of the two older word-processor formats.
#include "raw/FileLowDocAnalyser.h"

#include "core/bytes/ByteReader.h"
#include "raw/RawWalk.h"

#include <algorithm>
#include <array>

namespace {

// Both header sizes are counted in 512-byte sectors.
constexpr uint64_t kSector = 512;

} // namespace

uint64_t GetLowDocHeaderSize(std::span<const uint8_t> header)
{
    bytes::ByteReader r(header);
    static constexpr std::array<uint8_t, 4> kCompound = {0xD0, 0xCF, 0x11, 0xE0};
    static constexpr std::array<uint8_t, 4> kWord1 = {0xDB, 0xA5, 0x2D, 0x00};
    static constexpr std::array<uint8_t, 4> kWord2 = {0x94, 0xA6, 0x2E, 0x00};
    if (r.matches(0, kCompound)) {
        // The u32 at 48 plus five, in sectors: a value of 3 gives (3 + 5) x 512 = 4096 bytes; a
        // failed read leaves the reader false and gives 0.
        const uint64_t size = (uint64_t(r.u32le(48)) + 5) * kSector;
        return r ? size : 0;
    }
    if (r.matches(0, kWord1) || r.matches(0, kWord2)) {
        const uint64_t stated = uint64_t(r.u32le(292)) + r.u16le(296);
        // The stated length is rounded up to whole sectors: 1000 becomes (1000 + 511) / 512 x 512
        // = 1024.
        return r ? (stated + kSector - 1) / kSector * kSector : 0;
    }
    return 0;
}

bool FileLowDocAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    return (rawsig::MatchesBytes(r, 0, {0xDB, 0xA5, 0x2D, 0x00}) ||
            rawsig::MatchesBytes(r, 0, {0x94, 0xA6, 0x2E, 0x00}) ||
            rawsig::MatchesBytes(r, 0, {0xD0, 0xCF, 0x11, 0xE0})) &&
           rawsig::Found(out, RawType::kDOC);
}

int FileLowDocAnalyser::IsMatch(const uint8_t* sector, CRawFileInfo* hit)
{
    if (!MatchRawSignature(RawSignature::FileLowDocAnalyser, sector, hit)) return 0;
    // A size already set is kept; otherwise the header's size is taken from the sector's first
    // kRawMatchBytes bytes.
    if (hit != nullptr && hit->GetSize() == 0)
        hit->SetSize(GetLowDocHeaderSize(std::span<const uint8_t>(sector, kRawMatchBytes)));
    return 1;
}

bool FileLowDocAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    if (hit == nullptr) return false;
    // Flags left from an earlier pass are cleared, since this measure neither cuts nor finds
    // damage.
    hit->SetCutAtLimit(false);
    hit->SetDamaged(false);
    // The header states the size: only the device's end bounds it.
    try {
        RawWalk walk(hit, device);
        std::array<uint8_t, kRawMatchBytes> header{};
        if (!walk.Reader().Read(0, header.data(), header.size())) return false;
        const uint64_t size = GetLowDocHeaderSize(header);
        // Bytes matching neither header give 0.
        if (size == 0) return false;
        hit->SetFileType(RawType::kDOC);
        hit->SetSize(size);
        CapRawHitSize(hit, device);
        return true;
    } catch (...) {
        // Any exception from the walk or the read leaves the hit without a size.
        hit->SetSize(0);
        return false;
    }
}
