// What the builds of a found-file tree passed over, in a recovery-state file.
#include "storage/recoverystate/RSBuildLosses.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/rsdata/CRSException.h"
#include "core/rsdata/IRSData.h"

namespace {

// The text cut to at most limit bytes, not inside a UTF-8 sequence.
std::string CutText(const std::string& text, size_t limit)
{
    if (text.size() <= limit) return text;
    // Start at the first byte dropped and step back while it is a UTF-8 continuation byte
    // (10xxxxxx). For example, with limit 5 and "é" as bytes 4 and 5, byte 5 is a continuation
    // byte, so end becomes 4 and "é" is dropped whole.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

} // namespace

void SaveBuildLosses(const bytes::ParseCounters& losses, IRSData* stream)
{
    // Fields are written in exactly the order LoadBuildLosses reads them, with no per-field tags,
    // so both functions must change together.
    stream->BeginSection(kRSBuildLossesGuid);
    RSWriteValue<uint64_t>(stream, losses.corruptSkipped);
    RSWriteValue<uint64_t>(stream, losses.directoryBlocksLost);
    RSWriteValue<uint64_t>(stream, losses.recordTablesLost);
    RSWriteValue<uint64_t>(stream, losses.recordsUnread);
    const std::vector<uint64_t> cuts = losses.RecordMapCutsPast();
    // The list is capped before narrowing to u32, and only the first kMaxStoredMapCuts entries are
    // written.
    const uint32_t cutCount = uint32_t(std::min<size_t>(cuts.size(), kMaxStoredMapCuts));
    RSWriteValue<uint32_t>(stream, cutCount);
    for (uint32_t i = 0; i < cutCount; ++i) RSWriteValue<uint64_t>(stream, cuts[i]);
    const uint32_t missingCount = uint32_t(std::min<size_t>(losses.missingFiles.size(), kMaxStoredMissingFiles));
    RSWriteValue<uint32_t>(stream, missingCount);
    for (uint32_t i = 0; i < missingCount; ++i) {
        const std::string text = CutText(losses.missingFiles[i], kMaxStoredMissingName);
        // The stored length is that of the cut text, so the reader's kMaxStoredMissingName check
        // always passes for sections written here.
        RSWriteValue<uint32_t>(stream, uint32_t(text.size()));
        if (!text.empty()) stream->Write(text.data(), unsigned(text.size()));
    }
    stream->EndSection();
}

bytes::ParseCounters LoadBuildLosses(IRSData* stream)
{
    bytes::ParseCounters losses;
    try {
        stream->BeginSection(kRSBuildLossesGuid);
    } catch (const IRSException& e) {
        if (e.GetCode() == RS_ERROR_SECTION_NOT_FOUND) return losses; // written before the section was
        throw;
    }
    // Each count is bounded by its limit and by the bytes the section holds, so a damaged count never makes the
    // reader take room the file does not back.
    const uint64_t length = stream->GetSectionLength();
    losses.corruptSkipped = RSReadValue<uint64_t>(stream);
    losses.directoryBlocksLost = RSReadValue<uint64_t>(stream);
    losses.recordTablesLost = RSReadValue<uint64_t>(stream);
    losses.recordsUnread = RSReadValue<uint64_t>(stream);
    const uint32_t cutCount = RSReadValue<uint32_t>(stream);
    // Each cut takes 8 bytes, so 100 cuts need at least 800 section bytes. A larger count is taken
    // as damage before anything is read.
    if (cutCount > kMaxStoredMapCuts || uint64_t(cutCount) * 8 > length) throw CRSException(RS_ERROR_BAD_LENGTH);
    for (uint32_t i = 0; i < cutCount; ++i) {
        const uint64_t past = RSReadValue<uint64_t>(stream);
        // The first cut fills recordMapCutPast and later ones are appended to
        // moreRecordMapCutsPast.
        if (i == 0)
            losses.recordMapCutPast = past;
        else
            losses.moreRecordMapCutsPast.push_back(past);
    }
    // The restored count is the stored count, so a build that cut more maps than the cap reloads
    // with the capped number.
    losses.recordMapsCut = cutCount;
    const uint32_t missingCount = RSReadValue<uint32_t>(stream);
    // Each name takes at least its 4-byte length, which gives the lower bound used here.
    if (missingCount > kMaxStoredMissingFiles || uint64_t(missingCount) * 4 > length)
        throw CRSException(RS_ERROR_BAD_LENGTH);
    losses.missingFiles.reserve(missingCount);
    for (uint32_t i = 0; i < missingCount; ++i) {
        const uint32_t size = RSReadValue<uint32_t>(stream);
        // The size is checked before the string is allocated, so a damaged length never sizes a
        // buffer.
        if (size > kMaxStoredMissingName || size > length) throw CRSException(RS_ERROR_BAD_LENGTH);
        std::string text(size, '\0');
        if (size) stream->Read(text.data(), size);
        losses.missingFiles.push_back(std::move(text));
    }
    stream->EndSection();
    return losses;
}
