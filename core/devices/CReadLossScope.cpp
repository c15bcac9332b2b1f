// The per-thread account of sectors read as zeros.
#include "core/devices/CReadLossScope.h"

#include <algorithm>

namespace {

// The innermost scope open on this thread. Like errno, the account belongs to the thread that read: a device
// deep below a partition window or a dynamic volume reports to whoever asked, without every device between
// them passing it on.
thread_local CReadLossScope* t_innermost = nullptr;

// Reports kept with their place in memory; a scope that hears more (a long scan) keeps only the counts.
constexpr size_t kMaxRecords = 65536;

} // namespace

CReadLossScope::CReadLossScope() : m_outer(t_innermost)
{
    t_innermost = this;
}

CReadLossScope::~CReadLossScope()
{
    t_innermost = m_outer;
}

bool CReadLossScope::AnyOpen()
{
    return t_innermost != nullptr;
}

void CReadLossScope::Report(const Record& record)
{
    if (record.count == 0) return;
    for (CReadLossScope* scope = t_innermost; scope; scope = scope->m_outer) scope->Add(record);
}

void CReadLossScope::ForgetSkipped(const void* source, uint64_t first, uint64_t end)
{
    auto found = m_seen.find({source, true});
    if (found == m_seen.end()) return;
    auto& intervals = found->second.intervals;
    uint64_t removed = 0;
    auto it = intervals.upper_bound(first);
    if (it != intervals.begin() && std::prev(it)->second > first) --it;
    while (it != intervals.end() && it->first < end) {
        const uint64_t from = it->first, to = it->second;
        const uint64_t cutFrom = std::max(from, first), cutTo = std::min(to, end);
        removed += cutTo - cutFrom;
        it = intervals.erase(it);
        if (from < cutFrom) intervals.emplace(from, cutFrom);
        if (cutTo < to) it = intervals.emplace(cutTo, to).first;
    }
    m_lostSectors -= removed;
    m_skippedSectors -= removed;
    m_lostBytes -= removed * found->second.unit;
}

void CReadLossScope::Add(const Record& record)
{
    const uint64_t end = record.first + std::min(record.count, UINT64_MAX - record.first);
    // Sectors heard of as passed over that were read after all (recovered), or that failed when read again
    // (counted below as failed instead), are taken off the counts.
    if (record.recovered || !record.skipped) ForgetSkipped(record.source, record.first, end);
    if (record.recovered) {
        // Kept for handing on (TakeRecords), never counted as bytes lost.
        if (m_records.size() < kMaxRecords)
            m_records.push_back(record);
        else
            m_recordsOverflowed = true;
        return;
    }
    m_zeroedBytes += record.count * record.unit;
    if (m_records.size() < kMaxRecords)
        m_records.push_back(record);
    else
        m_recordsOverflowed = true;

    if (!record.skipped) {
        Count(record.source, record.unit, false, record.first, end);
        return;
    }
    // A sector heard of as failed stays failed: a later report that passes over it (another thread's read of
    // the same stretch, a record kept before a reread) counts only the sectors not known to have failed.
    uint64_t at = record.first;
    if (auto failed = m_seen.find({record.source, false}); failed != m_seen.end()) {
        const auto& intervals = failed->second.intervals;
        auto it = intervals.upper_bound(at);
        if (it != intervals.begin() && std::prev(it)->second > at) --it;
        for (; it != intervals.end() && it->first < end && at < end; ++it) {
            if (it->first > at) Count(record.source, record.unit, true, at, it->first);
            at = std::max(at, it->second);
        }
    }
    if (at < end) Count(record.source, record.unit, true, at, end);
}

void CReadLossScope::Count(const void* source, uint32_t unit, bool skipped, uint64_t from, uint64_t end)
{
    // Merge [from, end) into the disjoint intervals, counting only the sectors not heard of before.
    Seen& seen = m_seen[{source, skipped}];
    seen.unit = unit;
    auto& intervals = seen.intervals;
    uint64_t first = from;
    uint64_t last = end;
    uint64_t known = 0;
    auto it = intervals.upper_bound(first);
    if (it != intervals.begin() && std::prev(it)->second >= first) --it;
    while (it != intervals.end() && it->first <= last) {
        const uint64_t lo = std::max(it->first, from);
        const uint64_t hi = std::min(it->second, end);
        if (hi > lo) known += hi - lo;
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = intervals.erase(it);
    }
    intervals.emplace(first, last);
    const uint64_t added = (end - from) - known;
    m_lostSectors += added;
    m_lostBytes += added * unit;
    if (skipped) m_skippedSectors += added;
}

uint64_t CReadLossScope::LostBytesIn(const void* buffer, size_t bufferBytes, size_t counted) const
{
    if (m_recordsOverflowed) return std::min<uint64_t>(m_zeroedBytes, counted);
    const auto* begin = static_cast<const uint8_t*>(buffer);
    const auto* bufferEnd = begin + bufferBytes;
    const auto* countedEnd = begin + std::min(counted, bufferBytes);
    uint64_t lost = 0;
    for (const Record& r : m_records) {
        if (r.recovered) continue;
        const uint64_t bytes = r.count * r.unit;
        if (!r.where || r.where < begin || r.where >= bufferEnd) {
            lost += bytes; // zeroed in a device's own memory, then copied in: its place is not known
            continue;
        }
        const uint8_t* from = r.where;
        const uint8_t* to = r.where + std::min<uint64_t>(bytes, uint64_t(bufferEnd - r.where));
        if (from < countedEnd) lost += uint64_t(std::min(to, countedEnd) - from);
    }
    return std::min<uint64_t>(lost, counted);
}

std::vector<CReadLossScope::Record> CReadLossScope::TakeRecords()
{
    std::vector<Record> out;
    if (!m_recordsOverflowed) {
        out.swap(m_records);
        return out;
    }
    // The kept records are only the first ones: hand over the merged stretches, which hold every sector.
    m_records.clear();
    for (const auto& [key, seen] : m_seen)
        for (const auto& [first, end] : seen.intervals)
            out.push_back(Record{key.first, first, end - first, seen.unit, nullptr, key.second});
    return out;
}
