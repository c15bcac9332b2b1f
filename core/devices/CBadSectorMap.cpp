// Bad-sector-aware reading and the map of the areas found unreadable.
#include "core/devices/CBadSectorMap.h"

#include "core/devices/CPassOverScope.h"
#include "core/devices/CReadLossScope.h"
#include "platform/Errors.h"
#include "platform/Log.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <mutex>
#include <new>

void CBadSectorMap::SetUnit(uint32_t bytesPerSector)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    m_unit = bytesPerSector ? bytesPerSector : 512;
}

uint32_t CBadSectorMap::GetUnit()
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    return m_unit;
}

bool CBadSectorMap::ReadSector(plat::IBlockDevice* handle, void* buffer, uint64_t first, uint64_t count, bool skip,
                               uint32_t* error)
{
    uint32_t localError = 0;
    uint32_t& err = error ? *error : localError;
    err = 0;
    const uint64_t unit = GetUnit();
    // count x unit must fit in 32 bits: the limit on one request's buffer.
    if (count >= (uint64_t(1) << 32) / unit) {
        LogInfo("-----------------Tov:Read sector parameter error = %" PRId64 "---------------",
                static_cast<int64_t>(count));
        return false;
    }
    const size_t bytes = static_cast<size_t>(count * unit);
    auto* out = static_cast<uint8_t*>(buffer);
    if (!handle) {
        std::memset(out, 0, bytes);
        return false;
    }
    if (count == 0) return true;
    if (first > UINT64_MAX / unit - count) {
        std::memset(out, 0, bytes);
        err = plat::kErrInvalidParameter;
        return false;
    }

    Request request{handle, out, first, count, unit, skip, !CPassOverScope::Active(), 0, {}};
    // With skipping on, what is recorded is not read again: the request is read around it (passed-over parts
    // are read again below when the request needs them).
    const std::vector<BadSectorRange> known =
        skip ? RecordedParts(first, first + count - 1) : std::vector<BadSectorRange>{};
    bool failed = false;
    uint64_t at = first;
    auto readGap = [&](uint64_t to) {
        if (to <= at) return;
        uint32_t spanError = 0;
        const Span span = ReadSpan(request, at, to - at, &spanError);
        if (err == 0) err = spanError;
        failed = failed || span == Span::kFailed;
    };
    for (const BadSectorRange& range : known) {
        readGap(range.first);
        request.lost.push_back(range);
        at = range.end + 1;
    }
    readGap(first + count);

    if (request.needAll && !failed) {
        // A passed-over part is read again from the edges of the whole passed-over stretch it lies in, once:
        // the next reads inside that stretch then know where it really fails.
        LostParts still;
        std::vector<std::pair<uint64_t, uint64_t>> trimmed;
        for (const BadSectorRange& part : request.lost) {
            if (!part.skipped || part.trimmed) {
                still.push_back(part);
                continue;
            }
            const bool done = std::any_of(trimmed.begin(), trimmed.end(),
                                          [&](const auto& t) { return t.first <= part.first && part.end <= t.second; });
            if (done) continue; // read with the stretch it belongs to
            uint64_t a = part.first, b = part.end;
            if (skip) {
                const std::optional<BadSectorRange> whole = RangeHolding(part.first);
                if (whole && whole->skipped && !whole->trimmed && whole->end >= part.end) {
                    a = whole->first;
                    b = whole->end;
                }
            }
            Trim(request, a, b, still);
            trimmed.emplace_back(a, b);
        }
        request.lost.swap(still);
    }

    // Everything lost is zero in the caller's buffer and told to the thread's account, once the request knows
    // what it could not read in the end.
    std::sort(request.lost.begin(), request.lost.end(),
              [](const BadSectorRange& a, const BadSectorRange& b) { return a.first < b.first; });
    for (const BadSectorRange& part : request.lost) {
        const uint64_t n = part.end - part.first + 1;
        std::memset(request.At(part.first), 0, static_cast<size_t>(n * unit));
        CReadLossScope::Report({this, part.first, n, uint32_t(unit), request.At(part.first), part.skipped});
    }
    if (failed) return false;
    if (!request.lost.empty() && !skip) {
        LogInfo("ReadSector find bad sector , not ignored\n");
        return false;
    }
    return true;
}

uint8_t* CBadSectorMap::Request::At(uint64_t sector) const
{
    return out + (sector - first) * unit;
}

bool CBadSectorMap::ReadWhole(plat::IBlockDevice* handle, uint8_t* out, uint64_t first, uint64_t count, uint32_t* error)
{
    const uint64_t unit = GetUnit();
    const size_t bytes = static_cast<size_t>(count * unit);
    size_t got = 0;
    *error = 0;
    const bool ok = handle->ReadAt(first * unit, out, bytes, &got, error);
    if (got > bytes) got = bytes;
    // A partial last sector counts as read; its missing bytes, and everything after a short read, are zero.
    std::memset(out + got, 0, bytes - got);
    const bool whole = ok && (got + unit - 1) / unit == count;
    if (whole) NoteGood(first, count);
    return whole;
}

void CBadSectorMap::NoteGood(uint64_t first, uint64_t count)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    uint64_t from = first, to = first + count;
    auto it = m_good.upper_bound(from);
    if (it != m_good.begin() && std::prev(it)->second >= from) {
        it = std::prev(it);
        from = it->first;
        to = std::max(to, it->second);
        it = m_good.erase(it);
    }
    while (it != m_good.end() && it->first <= to) {
        to = std::max(to, it->second);
        it = m_good.erase(it);
    }
    try {
        m_good[from] = to;
    } catch (const std::bad_alloc&) {
        return; // not remembered: a later failure may take the runs before it for one stretch
    }
    if (m_good.size() > kGoodStretchesKept) m_good.erase(m_good.begin());
}

CBadSectorMap::Span CBadSectorMap::ReadSpan(Request& request, uint64_t first, uint64_t count, uint32_t* error)
{
    // Right after a known failing stretch the first sector alone is tried first: inside a dead region the
    // whole span would only fail as well.
    if (request.record && RecordedAreaBefore(first) != UINT64_MAX) {
        uint32_t probe = 0;
        if (!ReadWhole(request.handle, request.At(first), first, 1, &probe)) {
            ++request.failures;
            *error = probe;
            if (probe == plat::kErrNotReady || probe == 0) return Span::kFailed;
            Lose(request, first, 1, false);
            if (count == 1) return Span::kLost;
            return Rescue(request, first + 1, count - 1, true);
        }
        if (count == 1) return Span::kRead;
        if (ReadWhole(request.handle, request.At(first + 1), first + 1, count - 1, error)) return Span::kRead;
        ++request.failures;
        if (*error == plat::kErrNotReady || *error == 0) return Span::kFailed;
        return Rescue(request, first + 1, count - 1);
    }
    if (ReadWhole(request.handle, request.At(first), first, count, error)) return Span::kRead;
    ++request.failures;
    // Not ready (unplugged, resetting): the device, not its sectors, failed; the caller may try again. A short
    // read without an error: the request runs past the device's end, which is no bad sector either.
    if (*error == plat::kErrNotReady || *error == 0) return Span::kFailed;
    return Rescue(request, first, count);
}

uint64_t CBadSectorMap::DeviceSectors(plat::IBlockDevice* handle)
{
    uint64_t length = 0;
    if (!handle->GetLength(&length)) return 0;
    return length / GetUnit();
}

CBadSectorMap::Span CBadSectorMap::Rescue(Request& request, uint64_t first, uint64_t count, bool inStretch)
{
    const uint64_t unit = request.unit;
    const uint64_t chunk = std::max<uint64_t>(1, kRescueChunkBytes / unit);
    const uint64_t end = first + count;
    int failures = 1; // the read of the whole span
    uint32_t error = 0;
    int failedInRow = 0; // failed reads since the last good one
    auto tryRead = [&](uint64_t from, uint64_t n) {
        if (ReadWhole(request.handle, request.At(from), from, n, &error)) {
            failedInRow = 0;
            return true;
        }
        ++failures;
        ++failedInRow;
        ++request.failures;
        return false;
    };
    // A stretch that began before this request (recorded by an earlier one, maybe with sectors between that
    // nobody read well since: the next probe or file of a dead region) is crossed as if it had been met here.
    uint64_t areaStart = request.record ? RecordedAreaBefore(first) : UINT64_MAX;
    int badInRow = areaStart == UINT64_MAX ? 0 : inStretch ? kBadRunBeforeSkip : kBadRunBeforeSkip - 1;
    uint64_t pos = first;
    while (pos < end) {
        // A scan gives up on the rest of the request after so many failed reads, for its speed (what it passed
        // over is read again for whoever needs it); any other read only when they come in a row, without a
        // good read between them: scattered failures cost only themselves.
        if ((request.needAll ? failedInRow : failures) >= kMaxFailedReadsPerRequest) {
            LogError("Bad sectors: %" PRIu64 " sectors from %" PRIu64 " are passed over after %d failed reads",
                     end - pos, pos, failures);
            // A scan that gives up after scattered failures has met no failing stretch: what it passed over is
            // recorded as given up, which the reads after it (the next block, another thread's) do not take
            // for one.
            Lose(request, pos, end - pos, true, failedInRow < kMaxFailedReadsPerRequest);
            return Span::kLost;
        }
        if (badInRow >= kBadRunBeforeSkip) {
            // Inside a failing stretch: pass over as far again as the stretch has reached, then try one sector.
            // The distance reaches past this request too, so that the next one starts inside a known stretch.
            const uint64_t deviceEnd = DeviceSectors(request.handle);
            const uint64_t distance =
                std::max<uint64_t>(kBadRunBeforeSkip, std::min(pos - areaStart, deviceEnd / kMaxSkipDivisor));
            const uint64_t n = std::min(distance, end - pos);
            Lose(request, pos, n, true);
            if (request.record && distance > n) {
                const uint64_t ahead = std::min(distance - n, deviceEnd > end ? deviceEnd - end : 0);
                if (ahead) Mark(end, end + ahead - 1, Kind::kSkipped, false);
            }
            pos += n;
            if (pos >= end) break;
            if (tryRead(pos, 1)) {
                badInRow = 0;
                areaStart = UINT64_MAX;
                ++pos;
            } else if (error == plat::kErrNotReady) {
                break;
            } else {
                Lose(request, pos, 1, false);
                ++pos;
            }
            continue;
        }
        if (badInRow > 0) {
            // Right after a failing sector: the next one alone, as failing sectors come in runs (a 4096-byte
            // physical sector behind 512-byte ones fails as eight).
            if (tryRead(pos, 1)) {
                badInRow = 0;
                areaStart = UINT64_MAX;
            } else if (error == plat::kErrNotReady) {
                break;
            } else {
                Lose(request, pos, 1, false);
                if (areaStart == UINT64_MAX) areaStart = pos;
                ++badInRow;
            }
            ++pos;
            continue;
        }
        uint64_t n = std::min(chunk, end - pos);
        if (tryRead(pos, n)) {
            pos += n;
            badInRow = 0;
            areaStart = UINT64_MAX;
            continue;
        }
        if (error == plat::kErrNotReady) break;
        // The piece fails: halve it down to its first failing sector; the good halves before it are kept.
        while (n > 1) {
            const uint64_t half = n / 2;
            if (tryRead(pos, half)) {
                pos += half;
                n -= half;
                badInRow = 0;
                areaStart = UINT64_MAX;
            } else {
                if (error == plat::kErrNotReady) break;
                n = half;
            }
        }
        if (error == plat::kErrNotReady) break;
        Lose(request, pos, 1, false);
        if (areaStart == UINT64_MAX) areaStart = pos;
        ++badInRow;
        ++pos;
    }
    if (pos < end) {
        // The device went away in the middle: what is left is not read, and the request fails.
        std::memset(request.At(pos), 0, static_cast<size_t>((end - pos) * unit));
        return Span::kFailed;
    }
    return Span::kLost;
}

std::optional<BadSectorRange> CBadSectorMap::RangeHolding(uint64_t sector)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    auto it = m_ranges.upper_bound(sector);
    if (it == m_ranges.begin()) return std::nullopt;
    --it;
    if (it->second.end < sector) return std::nullopt;
    return it->second;
}

void CBadSectorMap::Trim(Request& request, uint64_t a, uint64_t b, LostParts& still)
{
    const uint64_t chunk = std::max<uint64_t>(1, kRescueChunkBytes / request.unit);
    uint32_t error = 0;
    const uint64_t last = request.first + request.count - 1;
    std::vector<uint8_t> scratch;
    int failedInRow = 0; // failed reads since the last good one
    // Sectors of the stretch outside the request are read into scratch memory, and what overlaps the request
    // is copied to its place.
    auto tryRead = [&](uint64_t from, uint64_t n) {
        const uint64_t to = from + n - 1;
        bool ok;
        if (from >= request.first && to <= last) {
            ok = ReadWhole(request.handle, request.At(from), from, n, &error);
        } else {
            scratch.resize(static_cast<size_t>(n * request.unit));
            ok = ReadWhole(request.handle, scratch.data(), from, n, &error);
            const uint64_t lo = std::max(from, request.first), hi = std::min(to, last);
            if (ok && lo <= hi)
                std::memcpy(request.At(lo), scratch.data() + (lo - from) * request.unit,
                            static_cast<size_t>((hi - lo + 1) * request.unit));
        }
        if (ok) {
            failedInRow = 0;
            return true;
        }
        ++failedInRow;
        ++request.failures;
        return false;
    };
    auto gone = [&] { return error == plat::kErrNotReady || error == 0; };

    // The first failing sector of [from, to] read forward, one sector first (at the edge of a dead stretch that
    // is all it costs), then pieces; a failing piece is halved down to its first failing sector. to + 1 when
    // all of it reads; with the device gone, where it went away (*away set).
    auto forward = [&](uint64_t from, uint64_t to, bool* away) {
        uint64_t pos = from;
        uint64_t n = 1;
        while (pos <= to) {
            n = std::min(n, to - pos + 1);
            if (tryRead(pos, n)) {
                pos += n;
                n = chunk;
                continue;
            }
            if (gone()) {
                *away = true;
                return pos;
            }
            while (n > 1) {
                const uint64_t half = n / 2;
                if (tryRead(pos, half)) {
                    pos += half;
                    n -= half;
                } else {
                    if (gone()) {
                        *away = true;
                        return pos;
                    }
                    n = half;
                }
            }
            return pos;
        }
        return pos;
    };
    // The same backward from to down to from: the last failing sector, from - 1 when all of it reads; with the
    // device gone, the last sector not read (*away set).
    auto backward = [&](uint64_t from, uint64_t to, bool* away) {
        uint64_t q = to; // [from, q] not read yet
        uint64_t n = 1;
        while (q + 1 > from) {
            n = std::min(n, q - from + 1);
            if (tryRead(q - n + 1, n)) {
                if (q - n + 1 == from) return from - 1;
                q -= n;
                n = chunk;
                continue;
            }
            if (gone()) {
                *away = true;
                return q;
            }
            while (n > 1) {
                const uint64_t half = n / 2;
                if (tryRead(q - half + 1, half)) {
                    q -= half;
                    n -= half;
                } else {
                    if (gone()) {
                        *away = true;
                        return q;
                    }
                    n = half;
                }
            }
            return q;
        }
        return from - 1;
    };

    // What of [a, b] could not be read, in order: failed sectors, and runs given up unread inside a run of
    // failures (skipped and trimmed); from away on nothing is known (the device went away).
    std::vector<BadSectorRange> lost;
    uint64_t away = UINT64_MAX;
    const auto failed = [&](uint64_t s) { lost.push_back({s, s, false, false}); };
    const auto givenUp = [&](uint64_t from, uint64_t to) {
        if (from <= to) lost.push_back({from, to, true, true});
    };

    // Asked before the edges are read: the good reads that show short runs apart for what they are are the
    // latest ones only until the reads of this stretch come after them.
    const uint64_t deadBefore = request.record ? DeadAreaBefore(a) : UINT64_MAX;
    bool wentAway = false;
    const uint64_t f = forward(a, b, &wentAway);
    uint64_t g = f;
    if (wentAway) {
        away = f;
    } else if (f <= b) {
        failed(f);
        // Backward from the last sector down to just after f, the same way.
        const uint64_t q = f < b ? backward(f + 1, b, &wentAway) : f;
        if (wentAway)
            away = f + 1;
        else
            g = q;
    }
    if (away == UINT64_MAX && f <= b && g > f) {
        // The middle, f + 1 to g - 1, scraped: read in pieces like a request's failure, each failing piece down
        // to its single failing sector, so that scattered failures cost only themselves. A run of failing
        // sectors is dead: it is crossed by probes ever further apart, and where a probe reads again, the end
        // of the run is found backward from it; what lies between failures in that run is given up unread.
        uint64_t pos = f + 1;
        int badInRow = 1;
        uint64_t areaStart = f;
        if (f == a && request.record) {
            // Right after a recorded dead run (the scan's, crossing a dead region): go on crossing it.
            if (deadBefore != UINT64_MAX) {
                areaStart = deadBefore;
                badInRow = kBadRunBeforeSkip;
            }
        }
        const uint64_t deviceEnd = DeviceSectors(request.handle);
        while (pos < g) {
            if (failedInRow >= kMaxFailedReadsPerRequest) {
                givenUp(pos, g - 1);
                break;
            }
            if (badInRow >= kBadRunBeforeSkip) {
                // Up to a known failing sector h, no further than the run that set off the crossing: a short
                // run, not a dead region, and what lies between is read sector by sector, so that it costs
                // only itself. False when the device went away.
                const auto shortRunBefore = [&](uint64_t h) {
                    for (uint64_t s = pos; s < h; ++s) {
                        if (tryRead(s, 1)) continue;
                        if (gone()) return false;
                        failed(s);
                    }
                    return true;
                };
                if (g - pos <= uint64_t(kBadRunBeforeSkip)) {
                    if (!shortRunBefore(g)) away = pos;
                    break;
                }
                const uint64_t reach =
                    std::max<uint64_t>(kBadRunBeforeSkip, std::min(pos - areaStart, deviceEnd / kMaxSkipDivisor));
                if (reach >= g - pos) {
                    // The crossing reaches the known failing g: a probe at g or past it gives up everything
                    // before g unread whatever it finds (past g, the run's end found backward is g or later),
                    // so no sector between two failures of the run is read to learn it.
                    givenUp(pos, g - 1);
                    break;
                }
                const uint64_t probe = pos + reach;
                if (tryRead(probe, 1)) {
                    const uint64_t h = backward(pos, probe - 1, &wentAway);
                    if (wentAway) {
                        away = pos;
                        break;
                    }
                    if (h + 1 > pos) {
                        if (h - pos > uint64_t(kBadRunBeforeSkip))
                            givenUp(pos, h - 1);
                        else if (!shortRunBefore(h)) {
                            away = pos;
                            break;
                        }
                        failed(h);
                    }
                    badInRow = 0;
                } else if (gone()) {
                    away = pos;
                    break;
                } else {
                    givenUp(pos, probe - 1);
                    failed(probe);
                }
                pos = probe + 1;
                continue;
            }
            if (badInRow > 0) {
                // Right after a failing sector: the next one alone, as failing sectors come in runs.
                if (tryRead(pos, 1)) {
                    badInRow = 0;
                } else if (gone()) {
                    away = pos;
                    break;
                } else {
                    failed(pos);
                    ++badInRow;
                }
                ++pos;
                continue;
            }
            const uint64_t to = std::min(pos + chunk, g) - 1;
            const uint64_t s = forward(pos, to, &wentAway);
            if (wentAway) {
                away = s;
                break;
            }
            if (s > to) {
                pos = s;
                continue;
            }
            failed(s);
            badInRow = 1;
            areaStart = s;
            pos = s + 1;
        }
        if (away == UINT64_MAX) failed(g);
    }
    std::sort(lost.begin(), lost.end(),
              [](const BadSectorRange& x, const BadSectorRange& y) { return x.first < y.first; });

    // Only what lies in the request is lost to it; sectors of the stretch read well after all are no longer
    // lost to those told they were passed over. With the device gone, what was not settled before it went
    // stays passed over.
    const auto lose = [&](const BadSectorRange& r) {
        const uint64_t from = std::max(r.first, request.first), to = std::min(r.end, last);
        if (from <= to) still.push_back({from, to, r.skipped, r.trimmed});
    };
    const auto recovered = [&](uint64_t from, uint64_t to) {
        if (from <= to)
            CReadLossScope::Report({this, from, to - from + 1, uint32_t(request.unit), nullptr, true, true});
    };
    uint64_t failedCount = 0, givenUpCount = 0;
    uint64_t at = a;
    for (const BadSectorRange& r : lost) {
        lose(r);
        if (r.first > at) recovered(at, r.first - 1);
        at = r.end + 1;
        (r.trimmed ? givenUpCount : failedCount) += r.end - r.first + 1;
    }
    const uint64_t readEnd = away != UINT64_MAX ? away : b + 1;
    if (readEnd > at) recovered(at, readEnd - 1);
    if (away != UINT64_MAX) lose({away, b, true, false});
    if (request.record) {
        Mark(a, b, Kind::kGood, true);
        for (const BadSectorRange& r : lost) Mark(r.first, r.end, r.trimmed ? Kind::kTrimmed : Kind::kFailed, true);
        if (away != UINT64_MAX) Mark(away, b, Kind::kSkipped, true);
    }
    LogInfo("Bad sectors: sectors %" PRIu64 " to %" PRIu64 " read again: %" PRIu64 " failed, %" PRIu64
            " given up in failing runs",
            a, b, failedCount, givenUpCount);
}

void CBadSectorMap::Lose(Request& request, uint64_t first, uint64_t count, bool skipped, bool gaveUp)
{
    std::memset(request.At(first), 0, static_cast<size_t>(count * request.unit));
    request.lost.push_back({first, first + count - 1, skipped, false});
    if (request.record) {
        Mark(first, first + count - 1, gaveUp ? Kind::kGaveUp : skipped ? Kind::kSkipped : Kind::kFailed, false);
        if (skipped)
            LogInfo("Bad sectors: %" PRIu64 " sectors from %" PRIu64 " passed over unread", count, first);
        else
            LogInfo("Bad sectors: sector %" PRIu64 " cannot be read", first);
    }
}

std::vector<BadSectorRange> CBadSectorMap::RecordedParts(uint64_t first, uint64_t last)
{
    std::vector<BadSectorRange> parts;
    {
        std::lock_guard<plat::CriticalSection> guard(m_lock);
        for (auto it = m_ranges.begin(); it != m_ranges.end() && it->first <= last; ++it)
            if (it->second.end >= first)
                parts.push_back({std::max(it->second.first, first), std::min(it->second.end, last), it->second.skipped,
                                 it->second.trimmed, it->second.gaveUp});
    }
    // Ranges added from outside may overlap: each sector is taken once, from the range that reaches it first.
    std::vector<BadSectorRange> out;
    for (const BadSectorRange& part : parts) {
        if (!out.empty() && part.first <= out.back().end) {
            if (part.end > out.back().end)
                out.push_back({out.back().end + 1, part.end, part.skipped, part.trimmed, part.gaveUp});
            continue;
        }
        out.push_back(part);
    }
    return out;
}

uint64_t CBadSectorMap::DeadAreaBefore(uint64_t sector)
{
    if (sector == 0) return UINT64_MAX;
    // The sector right before must be known to fail (failed, or given up between failures): passed-over
    // sectors may be good.
    const std::optional<BadSectorRange> before = RangeHolding(sector - 1);
    if (!before || (before->skipped && !before->trimmed)) return UINT64_MAX;
    const uint64_t start = RecordedAreaBefore(sector);
    if (start == UINT64_MAX || sector - start < uint64_t(kBadRunBeforeSkip)) return UINT64_MAX;
    return start;
}

uint64_t CBadSectorMap::RecordedAreaBefore(uint64_t sector)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    uint64_t start = UINT64_MAX;
    uint64_t want = sector; // the sector the area must reach up to (exclusive)
    for (;;) {
        auto it = m_ranges.lower_bound(want);
        if (it == m_ranges.begin()) break;
        --it;
        if (it->second.end >= want) break;
        // What a scan passed over after scattered failures is no part of a failing stretch.
        if (it->second.gaveUp) break;
        const uint64_t gapFirst = it->second.end + 1;
        if (gapFirst != want) {
            // Joined over a gap only after an area a crossing passed over or gave up (a dead stretch), not after runs whose
            // every sector was tried (ahead of sectors nobody read yet, they are no reason to think those
            // failing), and when no good read is known in it.
            // The crossing must have met a failure past what it passed over (a probe that failed, or sectors
            // given up between two failures): a run as long as the one that sets off a crossing, passed over
            // just once, tells nothing of the sectors beyond it (the rest of a block another thread is still
            // reading, a file far ahead of the scan).
            bool crossed = false;
            bool failedAbove = false;
            auto r = it;
            for (int steps = 0; steps < 64 && !crossed; ++steps) {
                const BadSectorRange& range = r->second;
                if (range.trimmed || (range.skipped && !range.gaveUp && failedAbove)) crossed = true;
                if (!range.skipped) failedAbove = true;
                if (r == m_ranges.begin() || std::prev(r)->second.end + 1 != r->first) break;
                --r;
            }
            if (!crossed) break;
            const auto good = m_good.lower_bound(want);
            if (good != m_good.begin() && std::prev(good)->second > gapFirst) break;
        }
        start = it->first;
        want = it->first;
        if (want == 0) break;
    }
    return start;
}

void CBadSectorMap::Mark(uint64_t first, uint64_t end, Kind kind, bool overwrite)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    try {
        // The ranges that overlap [first, end] (ranges added from outside may overlap each other).
        std::vector<BadSectorRange> overlapping;
        for (auto it = m_ranges.begin(); it != m_ranges.end() && it->first <= end;) {
            if (it->second.end >= first) {
                overlapping.push_back(it->second);
                if (overwrite) {
                    it = m_ranges.erase(it);
                    continue;
                }
            }
            ++it;
        }
        const auto insert = [&](BadSectorRange r) {
            // Joined to neighbours of the same kind, so that a stretch stays one range.
            auto next = m_ranges.lower_bound(r.first);
            if (next != m_ranges.begin()) {
                auto before = std::prev(next);
                if (before->second.skipped == r.skipped && before->second.trimmed == r.trimmed &&
                    before->second.gaveUp == r.gaveUp && before->second.end + 1 == r.first) {
                    r.first = before->first;
                    m_ranges.erase(before);
                }
            }
            next = m_ranges.lower_bound(r.first);
            if (next != m_ranges.end() && next->first == r.end + 1 && next->second.skipped == r.skipped &&
                next->second.trimmed == r.trimmed && next->second.gaveUp == r.gaveUp) {
                r.end = next->second.end;
                m_ranges.erase(next);
            }
            m_ranges[r.first] = r;
        };
        const BadSectorRange wanted{first, end,
                                    kind == Kind::kSkipped || kind == Kind::kTrimmed || kind == Kind::kGaveUp,
                                    kind == Kind::kTrimmed, kind == Kind::kGaveUp};
        if (overwrite) {
            for (const BadSectorRange& r : overlapping) {
                if (r.first < first) insert({r.first, first - 1, r.skipped, r.trimmed, r.gaveUp});
                if (r.end > end) insert({end + 1, r.end, r.skipped, r.trimmed, r.gaveUp});
            }
            if (kind != Kind::kGood) insert(wanted);
            return;
        }
        if (kind == Kind::kGood) return;
        // Only the sectors not recorded yet.
        std::sort(overlapping.begin(), overlapping.end(),
                  [](const BadSectorRange& x, const BadSectorRange& y) { return x.first < y.first; });
        uint64_t at = first;
        for (const BadSectorRange& r : overlapping) {
            if (r.first > at) insert({at, r.first - 1, wanted.skipped, wanted.trimmed, wanted.gaveUp});
            if (r.end >= end) return;
            at = std::max(at, r.end + 1);
        }
        if (at <= end) insert({at, end, wanted.skipped, wanted.trimmed, wanted.gaveUp});
    } catch (const std::bad_alloc&) {
        // Not recorded: the sectors will be read (and fail) again.
    }
}

uint64_t CBadSectorMap::GetRecordedSectors()
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    uint64_t n = 0;
    uint64_t covered = 0; // ranges added from outside may overlap
    for (const auto& [key, range] : m_ranges) {
        const uint64_t from = std::max(range.first, covered);
        if (range.end >= from) n += range.end - from + 1;
        covered = std::max(covered, range.end + 1);
    }
    return n;
}

bool CBadSectorMap::IsInBadRange(uint64_t first, uint64_t end)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    for (const auto& [key, range] : m_ranges)
        if (range.first <= end && range.end >= first) return true;
    return false;
}

uint32_t CBadSectorMap::AddRange(BadSectorRange range)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    try {
        m_ranges.try_emplace(range.first, range);
    } catch (const std::bad_alloc&) {
        return plat::kErrNotEnoughMemory;
    }
    return 0;
}

std::optional<BadSectorRange> CBadSectorMap::FindRange(uint64_t first)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    const auto it = m_ranges.find(first);
    if (it == m_ranges.end()) return std::nullopt;
    return it->second;
}

bool CBadSectorMap::GetRange(uint64_t first, BadSectorRange* range)
{
    const auto found = FindRange(first);
    if (!found || !range) return false;
    *range = *found;
    return true;
}

uint32_t CBadSectorMap::GetRanges(std::vector<uint64_t>* firsts)
{
    if (!firsts) return plat::kErrInvalidParameter;
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    firsts->clear();
    try {
        firsts->reserve(m_ranges.size());
        for (const auto& [key, range] : m_ranges) firsts->push_back(key);
    } catch (const std::bad_alloc&) {
        firsts->clear();
        return plat::kErrNotEnoughMemory;
    }
    return 0;
}

void CBadSectorMap::RemoveRange(uint64_t first)
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    m_ranges.erase(first);
}

void CBadSectorMap::Clear()
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    m_ranges.clear();
}

size_t CBadSectorMap::GetRangeCount()
{
    std::lock_guard<plat::CriticalSection> guard(m_lock);
    return m_ranges.size();
}
