// Shared rules of the RAW measuring walks: bounds, the device clamp, the step hook and name cleaning.
#include "raw/RawWalk.h"

#include "core/CRecoverySettings.h"
#include "core/PathHelpers.h"
#include "core/TextConverters.h"
#include "core/devices/IStorageDevice.h"

#include <algorithm>

namespace {

// Each thread has its own hook and context, changed only by ScopedRawWalkStepHook, which puts back
// the previous pair so that scopes nest.
thread_local RawWalkStepHook t_stepHook = nullptr;
thread_local void* t_stepContext = nullptr;

} // namespace

uint64_t GetRawMaxFileSize()
{
    return GetRecoverySettings()->m_maxRawFileSize;
}

uint64_t GetRawBytesToDeviceEnd(IStorageDevice* device, uint64_t startSector)
{
    // UINT64_MAX stands for an unknown end: a null device, zero sectors or a non-positive sector
    // size leave only the size option as a bound.
    if (device == nullptr) return UINT64_MAX;
    const uint64_t count = GetRawDeviceSectorCount(device);
    const int32_t sectorSize = device->GetSectorSize();
    if (count == 0 || sectorSize <= 0) return UINT64_MAX;
    const uint64_t left = startSector < count ? count - startSector : 0;
    // The multiply saturates instead of wrapping; a start at or past the last sector gives 0.
    return left > UINT64_MAX / uint64_t(sectorSize) ? UINT64_MAX : left * uint64_t(sectorSize);
}

uint64_t CapRawSize(uint64_t size, IStorageDevice* device, uint64_t startSector)
{
    // Example: size 80 MB, option 50 MB and 30 MB left on the device give 30 MB.
    return std::min({size, GetRawMaxFileSize(), GetRawBytesToDeviceEnd(device, startSector)});
}

void CapRawHitSize(CRawFileInfo* hit, IStorageDevice* device)
{
    // A size of 0 means the header stated none, so there is nothing to cap.
    if (hit == nullptr || hit->GetSize() == 0) return;
    const uint64_t toEnd = GetRawBytesToDeviceEnd(device, hit->GetStartSector());
    if (hit->GetSize() > toEnd) {
        // The device ends inside the file: what is left of it is told damaged, never saved as whole.
        hit->SetSize(toEnd);
        hit->SetEndFound(false);
        hit->SetDamaged(true);
        hit->SetFailedOwnCheck(false); // it breaks off
    }
}

void CapRawWalkSize(CRawFileInfo* hit, IStorageDevice* device)
{
    if (hit == nullptr || hit->GetSize() == 0) return;
    const uint64_t toEnd = GetRawBytesToDeviceEnd(device, hit->GetStartSector());
    // Cut at the limit: the walk went on past it, and the device still held bytes beyond it.
    if (hit->GetSize() > GetRawMaxFileSize() && toEnd > GetRawMaxFileSize()) {
        // Both tests must hold: when the device ends at or before the option, CapRawSize clamps
        // the size without this mark.
        hit->SetCutAtLimit(true);
        hit->SetEndFound(false);
        hit->SetDamaged(false); // told as cut
        hit->SetFailedOwnCheck(false);
    }
    hit->SetSize(CapRawSize(hit->GetSize(), device, hit->GetStartSector()));
}

ScopedRawWalkStepHook::ScopedRawWalkStepHook(RawWalkStepHook hook, void* context)
    : m_previousHook(t_stepHook), m_previousContext(t_stepContext)
{
    t_stepHook = hook;
    t_stepContext = context;
}

ScopedRawWalkStepHook::~ScopedRawWalkStepHook()
{
    t_stepHook = m_previousHook;
    t_stepContext = m_previousContext;
}

RawWalk::RawWalk(CRawFileInfo* hit, IStorageDevice* device)
    : m_hit(hit),
      m_device(device),
      m_reader(device, hit != nullptr ? hit->GetStartSector() : 0),
      m_maxSize(GetRawMaxFileSize())
{
}

uint64_t RawWalk::Limit() const
{
    // The bytes to the device's end come from the reader and are computed once, when it is built.
    return std::min(m_maxSize, m_reader.GetBytesToDeviceEnd());
}

void RawWalk::Step(unsigned every)
{
    ++m_steps;
    // An every of 0 never calls the hook; with 10, it fires at steps 10, 20 and so on.
    if (t_stepHook != nullptr && every != 0 && m_steps % every == 0) t_stepHook(t_stepContext);
}

std::string CleanRawNamePrefix(std::string_view text)
{
    // With no zero byte, find gives npos and min keeps the whole text.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::string out = ReplaceForbiddenNameChars(text);
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return "FILE";
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    if (out.size() > kRawMaxNamePrefixBytes) {
        size_t at = 0;
        // The loop advances by whole UTF-8 characters, counting a bad byte as 1. Example: 63 bytes
        // followed by a 2-byte character stop at 63.
        while (at < out.size()) {
            uint32_t value = 0;
            int length = textconv::DecodeUtf8Char(out.data() + at, out.size() - at, value);
            if (length <= 0) length = 1;
            if (at + size_t(length) > kRawMaxNamePrefixBytes) break;
            at += size_t(length);
        }
        out.resize(at);
        // This drops blanks the cut exposed; if only blanks remain, npos + 1 wraps to 0 and
        // everything is erased, so the check below gives "FILE".
        out.erase(out.find_last_not_of(' ') + 1);
    }
    if (out.empty() || out.find_first_not_of('.') == std::string::npos) return "FILE";
    return out;
}
