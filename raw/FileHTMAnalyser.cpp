// HTML pages end at "</HTML>" (any case, blanks allowed before the ">") and the one line end (LF or CR LF) right
// after it, searched within the first 1 MiB (a page without it there is damaged); a page that starts with a UTF-16
// byte-order mark is measured by the UTF-16 walk instead, since the narrow marker never occurs in it.
#include "raw/FileHTMAnalyser.h"

#include "filesystems/tree/CRawFileInfo.h"
#include "raw/FileUnicodeHTMAnalyser.h"
#include "raw/RawAnalyserGlue.h"

namespace {
constexpr uint64_t kLimit = 1048576;
} // namespace

bool FileHTMAnalyser::MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
{
    if (rawsig::MatchesCi(r, 0, "<HTML>") || rawsig::MatchesCi(r, 0, "<!DOCTYPE HTML"))
        return rawsig::Found(out, RawType::kHTM);
    if (!r.matches(0, "<!")) return false;
    for (size_t at = 0; at <= 504; ++at)
        if (rawsig::MatchesCi(r, at, "<HTML>")) return rawsig::Found(out, RawType::kHTM);
    return false;
}

TextMarker FileHTMAnalyser::Marker()
{
    return MakeTextMarker("</HTML>", 7, kLimit);
}

namespace {

// The bytes of another source from a start offset on.
class ShiftedSpanSource : public SpanSource {
public:
    ShiftedSpanSource(SpanSource& source, uint64_t start) : m_source(source), m_start(start) {}
    std::span<const uint8_t> At(uint64_t offset) override
    {
        return offset > UINT64_MAX - m_start ? std::span<const uint8_t>() : m_source.At(m_start + offset);
    }

private:
    SpanSource& m_source;
    uint64_t m_start;
};

// Blanks that generated pages put inside the closing tag ("</HTML\n>"), at most this many.
constexpr uint64_t kMaxTagBlanks = 16;

bool IsTagBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

SpanWalkResult FileHTMAnalyser::Walk(SpanSource& source, const SpanWalkLimits& limits)
{
    if (spanwalk::StartsWith(source.At(0), "\xFF\xFE<")) return FileUnicodeHTMAnalyser::Walk(source, limits);
    // "</HTML" and then ">", blanks allowed between them, as page generators break lines inside tags.
    SpanCursor cursor(source);
    uint64_t from = 0;
    for (;;) {
        ShiftedSpanSource rest(source, from);
        SpanWalkResult result = WalkTextMarker(rest, MakeTextMarker("</HTML", 6, kLimit - from), limits);
        if (result.sizeSet) result.size += from;
        if (!result.ok || !result.sizeSet || result.damaged) return result;
        uint64_t end = result.size;
        for (uint64_t blanks = 0; blanks < kMaxTagBlanks && IsTagBlank(cursor.Byte(end)); ++blanks) ++end;
        if (cursor.Byte(end) == '>') {
            // A page whose closing tag was found ends with the line end after it, as editors and writers leave
            // it.
            result.size = limits.Clamp(spanwalk::AfterLineEnd(source, end + 1));
            return result;
        }
        // Not the closing tag: the search goes on behind it, within the same 1 MiB.
        from = result.size;
        if (from >= kLimit) return SpanWalkResult::Damaged(kLimit + 1);
    }
}

bool FileHTMAnalyser::Analyse(CRawFileInfo* hit, IStorageDevice* device)
{
    return RunSpanWalk(hit, device, Walk);
}
