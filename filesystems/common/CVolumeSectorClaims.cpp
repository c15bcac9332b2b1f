// The sectors the volumes found on a device claim.
#include "filesystems/common/CVolumeSectorClaims.h"

#include <algorithm>
#include <utility>

void CVolumeSectorClaims::AddVolume(uint64_t start, uint64_t sectorsPerCluster, std::vector<bool> clusters, Claim claim)
{
    // A zero cluster size would divide by zero in Claimed, so such a volume, or one with an empty
    // bitmap, is not stored.
    if (sectorsPerCluster == 0 || clusters.empty()) return;
    m_volumes.push_back({start, sectorsPerCluster, std::move(clusters), claim});
}

void CVolumeSectorClaims::Add(const CVolumeSectorClaims& other)
{
    // The other volumes are copied after these; order does not matter, since Claimed looks for any
    // hit.
    m_volumes.insert(m_volumes.end(), other.m_volumes.begin(), other.m_volumes.end());
}

bool CVolumeSectorClaims::HoldsAny(uint64_t first, uint64_t count) const
{
    return Claimed(first, count, [](Claim) { return true; });
}

bool CVolumeSectorClaims::WroteAny(uint64_t first, uint64_t count) const
{
    // kWrote and kRecords count, kHeld does not.
    return Claimed(first, count, [](Claim c) { return c != Claim::kHeld; });
}

bool CVolumeSectorClaims::RecordsAny(uint64_t first, uint64_t count) const
{
    return Claimed(first, count, [](Claim c) { return c == Claim::kRecords; });
}

template <typename Counts>
bool CVolumeSectorClaims::Claimed(uint64_t first, uint64_t count, Counts counts) const
{
    if (count == 0) return false;
    // The last sector is capped at UINT64_MAX so first + count - 1 cannot wrap: first = UINT64_MAX
    // - 1 with count 5 gives last = UINT64_MAX.
    const uint64_t last = first + std::min(count - 1, UINT64_MAX - first);
    for (const Volume& v : m_volumes) {
        if (last < v.start || !counts(v.claim)) continue;
        // Example: start 100, 8 sectors per cluster, first 90, count 20; last is 109, from = 0 and
        // to = (109 - 100) / 8 = 1, so clusters 0 and 1 are checked.
        const uint64_t from = (std::max(first, v.start) - v.start) / v.sectorsPerCluster;
        const uint64_t to = (last - v.start) / v.sectorsPerCluster;
        // Clusters past the end of the bitmap count as unclaimed.
        for (uint64_t c = from; c <= to && c < v.clusters.size(); ++c)
            if (v.clusters[size_t(c)]) return true;
    }
    return false;
}
