// Runs the span walks of the analysers on hits over a device.
#include "raw/RawAnalyserGlue.h"

#include "filesystems/tree/CRawFileInfo.h"
#include "raw/RawSectorReader.h"
#include "raw/RawWalk.h"

std::span<const uint8_t> ReaderSpanSource::At(uint64_t offset)
{
    return m_reader.GetSpan(offset);
}

SpanWalkLimits MakeSpanWalkLimits(RawWalk& walk)
{
    SpanWalkLimits limits;
    limits.maxFileSize = walk.MaxSize();
    limits.deviceBytes = walk.BytesToDeviceEnd();
    // The hook holds the walk by reference, so these limits must not outlive the RawWalk they were
    // made from; each call counts one step.
    limits.pump = [&walk] { walk.Step(1); };
    return limits;
}

int ApplySpanWalk(CRawFileInfo& hit, const SpanWalkResult& result, const SpanWalkLimits& limits)
{
    if (result.sizeSet) hit.SetSize(limits.Clamp(result.size));
    if (result.type >= 0) hit.SetFileType(result.type);
    // Damage, and a failed own check below, are marked only when the walk answered ok; a failed
    // own check without damage is dropped.
    if (result.ok && result.damaged) hit.SetDamaged(true);
    if (result.ok && result.damaged && result.failedOwnCheck) hit.SetFailedOwnCheck(true);
    // An end the device's end did not shorten.
    if (result.ok && result.endFound && !result.damaged && result.sizeSet && limits.Clamp(result.size) == result.size)
        hit.SetEndFound(true);
    // The hit's size and type are set even when the walk failed, if the walk gave them.
    return result.ok ? 1 : 0;
}

bool RunSpanWalk(CRawFileInfo* hit, IStorageDevice* device, const SpanWalkFunction& walk)
{
    if (!hit || !device || !walk) return false;
    // The source and limits are made inside the walk and die with it, which keeps the pump's
    // reference valid.
    return RunRawWalk(hit, device, [&walk](RawWalk& w) {
        ReaderSpanSource source(w.Reader());
        const SpanWalkLimits limits = MakeSpanWalkLimits(w);
        return ApplySpanWalk(*w.Hit(), walk(source, limits), limits);
    });
}
