// Huffman decoding of a baseline JPEG scan, counting blocks and MCUs only.
#include "raw/JpegScanCheck.h"

#include "core/bytes/ByteReader.h"
#include "raw/RawWalk.h"

#include <algorithm>

namespace {

constexpr uint64_t kZeroSector = 512;
// Bits the source holds at most before it takes another byte (the accumulator holds 64).
constexpr int kFillTo = 48;
// The largest magnitude category of a DC difference and of an AC coefficient at 8 bits of precision.
constexpr int kMaxDcCategory = 11;
constexpr int kMaxAcCategory = 10;

} // namespace

// The coded bytes as bits: stuffed zero bytes taken out, fill bytes passed over, stopping at a marker.
class JpegScanCheck::BitSource {
public:
    BitSource(RawWalk& walk, uint64_t start, uint64_t limit)
        : m_walk(walk), m_pos(start), m_limit(limit), m_seenEnd(start), m_zeroFrom(start)
    {
    }

    // Takes bytes until at least n bits (at most 32) are held, or a marker, the limit or a failed read stops it;
    // once it takes any, it takes up to 48 bits ahead.
    void Fill(int n)
    {
        if (m_bits >= n) return;
        while (m_bits <= kFillTo && !m_stopped) {
            // The plain bytes held in the reader's span, taken in one run.
            if (m_pos >= m_spanStart && m_pos - m_spanStart < m_span.size() && m_pos < m_limit) {
                const uint8_t* p = m_span.data() + (m_pos - m_spanStart);
                const uint64_t run = std::min<uint64_t>(m_span.size() - (m_pos - m_spanStart), m_limit - m_pos);
                const uint8_t* end = p + run;
                while (m_bits <= kFillTo && p != end && *p != 0xFF) {
                    Note(*p, m_pos);
                    Push(*p++);
                    ++m_pos;
                }
                if (m_bits > kFillTo) break;
            }
            // A 0xFF, the end of the span, the limit or a failed read.
            const int b = Byte(m_pos);
            if (b < 0) {
                m_stopped = true;
                m_failed = true;
                break;
            }
            if (b != 0xFF) {
                Push(uint8_t(b));
                ++m_pos;
                continue;
            }
            const int next = Byte(m_pos + 1);
            if (next < 0) {
                m_stopped = true;
                m_failed = true;
                break;
            }
            if (next == 0xFF) { // fill before a marker
                ++m_pos;
                continue;
            }
            if (next != 0x00) { // a marker: the bits of this stretch end
                m_stopped = true;
                break;
            }
            Push(0xFF);
            m_pos += 2;
        }
    }
    int Held() const { return m_bits; }
    // The next n bits (n <= 16), padded with ones past those held.
    uint32_t Peek(int n) const
    {
        const uint64_t mask = (uint64_t(1) << n) - 1;
        if (m_bits >= n) return uint32_t((m_acc >> (m_bits - n)) & mask);
        return uint32_t(((m_acc << (n - m_bits)) | ((uint64_t(1) << (n - m_bits)) - 1)) & mask);
    }
    void Skip(int n) { m_bits -= n; }
    // Takes n extra bits; false when they are not there.
    bool Receive(int n)
    {
        uint32_t value = 0;
        return Receive(n, value);
    }
    bool Receive(int n, uint32_t& value)
    {
        value = 0;
        if (n == 0) return true;
        Fill(n);
        if (m_bits < n) return false;
        value = uint32_t((m_acc >> (m_bits - n)) & ((uint64_t(1) << n) - 1));
        m_bits -= n;
        return true;
    }
    // Passes over the rest of the stretch's data to the marker that ends it.
    void SkipToMarker()
    {
        do {
            m_bits = 0;
            Fill(32);
        } while (m_bits > 0);
    }
    // After the last MCU of a stretch: the padding bits of its last byte go, and the marker after it is read (fill
    // bytes before it passed over). The marker's second byte, or -1 when data or a failed read comes instead.
    int TakeMarker()
    {
        m_bits -= m_bits % 8;
        if (m_bits != 0) return -1; // whole bytes of data left
        m_stopped = false;
        while (true) {
            const int b = Byte(m_pos);
            const int next = Byte(m_pos + 1);
            if (b != 0xFF || next < 0) return -1;
            if (next == 0xFF) {
                ++m_pos;
                continue;
            }
            if (next == 0x00) return -1;
            m_pos += 2;
            return next;
        }
    }
    bool Failed() const { return m_failed; }
    // Whether the bits ran out at a marker (not at the limit or a failed read).
    bool StoppedAtMarker() const { return m_stopped && !m_failed; }
    uint64_t Position() const { return m_pos; }
    uint64_t FirstZeroSector() const { return m_firstZeroSector; }

private:
    void Push(uint8_t b)
    {
        m_acc = (m_acc << 8) | b;
        m_bits += 8;
    }
    // The byte at pos, noting runs of zeros; -1 past the limit or when the read fails.
    int Byte(uint64_t pos)
    {
        if (pos >= m_limit) return -1;
        if (pos < m_spanStart || pos - m_spanStart >= m_span.size()) {
            m_span = m_walk.Reader().GetSpan(pos);
            m_spanStart = pos;
            if (m_span.empty()) return -1;
        }
        const uint8_t b = m_span[size_t(pos - m_spanStart)];
        Note(b, pos);
        return b;
    }
    // Keeps where the run of zeros that pos is in began, and the first whole sector of zeros.
    void Note(uint8_t b, uint64_t pos)
    {
        if (pos < m_seenEnd) return;
        m_seenEnd = pos + 1;
        if (b != 0) {
            m_zeroFrom = pos + 1;
        } else if (m_firstZeroSector == UINT64_MAX && (pos + 1) % kZeroSector == 0 &&
                   pos + 1 - m_zeroFrom >= kZeroSector) {
            m_firstZeroSector = pos + 1 - kZeroSector;
        }
    }

    RawWalk& m_walk;
    uint64_t m_pos;
    uint64_t m_limit;
    std::span<const uint8_t> m_span;
    uint64_t m_spanStart = 0;
    uint64_t m_acc = 0;
    int m_bits = 0;
    bool m_stopped = false;
    bool m_failed = false;
    uint64_t m_seenEnd;
    uint64_t m_zeroFrom;
    uint64_t m_firstZeroSector = UINT64_MAX;
};

bool JpegScanCheck::AddHuffmanTables(std::span<const uint8_t> segment)
{
    bytes::ByteReader r(segment);
    uint64_t at = 0;
    while (at < segment.size()) {
        const uint8_t which = r.u8(at);
        const uint8_t kind = which >> 4;
        const uint8_t id = which & 0x0F;
        if (!r || kind > 1 || id > 3 || !r.has(at + 1, 16)) return false;
        Table table;
        table.defined = true;
        size_t total = 0;
        std::array<uint8_t, 17> counts{};
        for (int l = 1; l <= 16; ++l) total += counts[size_t(l)] = r.u8(at + uint64_t(l));
        if (total > 256 || !r.has(at + 17, total)) return false;
        const std::span<const uint8_t> symbols = r.span(at + 17, total);
        table.symbols.assign(symbols.begin(), symbols.end());
        table.lookLength.assign(size_t(1) << kLookBits, 0);
        table.lookSymbol.assign(size_t(1) << kLookBits, 0);
        int32_t code = 0;
        size_t index = 0;
        for (int l = 1; l <= 16; ++l) {
            table.offset[size_t(l)] = int32_t(index) - code;
            for (uint8_t i = 0; i < counts[size_t(l)]; ++i, ++index, ++code) {
                // More codes than the length holds: no table.
                if (code >= (1 << l)) return false;
                if (l <= kLookBits) {
                    const int spare = kLookBits - l;
                    for (int32_t fill = 0; fill < (1 << spare); ++fill) {
                        table.lookLength[size_t((code << spare) | fill)] = uint8_t(l);
                        table.lookSymbol[size_t((code << spare) | fill)] = table.symbols[index];
                    }
                }
            }
            table.maxCode[size_t(l)] = counts[size_t(l)] != 0 ? code - 1 : -1;
            code <<= 1;
        }
        (kind == 0 ? m_dc : m_ac)[id] = std::move(table);
        at += 17 + total;
    }
    return true;
}

bool JpegScanCheck::SetFrame(std::span<const uint8_t> segment, bool progressive)
{
    ++m_frames;
    m_frame = true;
    m_frameUsable = false;
    m_progressive = progressive;
    bytes::ByteReader r(segment);
    const uint8_t precision = r.u8(0);
    m_height = r.u16be(1);
    m_width = r.u16be(3);
    const uint8_t n = r.u8(5);
    if (!r || precision != 8 || n == 0 || n > 4 || !r.has(6, 3 * uint64_t(n))) return false;
    m_components.clear();
    for (uint8_t i = 0; i < n; ++i) {
        Component c;
        c.id = r.u8(6 + 3 * uint64_t(i));
        const uint8_t sampling = r.u8(7 + 3 * uint64_t(i));
        c.h = sampling >> 4;
        c.v = sampling & 0x0F;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) return false;
        m_components.push_back(c);
    }
    m_frameUsable = true;
    return true;
}

bool JpegScanCheck::SetScan(std::span<const uint8_t> segment)
{
    ++m_scans;
    m_scan = true;
    m_scanUsable = false;
    // A progressive picture's scans are read in turn when it is decoded.
    if (m_progressive) {
        m_scanUsable = true;
        return true;
    }
    bytes::ByteReader r(segment);
    const uint8_t n = r.u8(0);
    if (!r || n != m_components.size() || !r.has(1, 2 * uint64_t(n) + 3)) return false;
    for (uint8_t i = 0; i < n; ++i) {
        const uint8_t id = r.u8(1 + 2 * uint64_t(i));
        const uint8_t tables = r.u8(2 + 2 * uint64_t(i));
        auto c =
            std::find_if(m_components.begin(), m_components.end(), [id](const Component& x) { return x.id == id; });
        if (c == m_components.end()) return false;
        c->dcTable = tables >> 4;
        c->acTable = tables & 0x0F;
        if (c->dcTable > 3 || c->acTable > 3) return false;
    }
    // Spectral selection 0..63 and no successive approximation: a sequential scan.
    const uint64_t at = 1 + 2 * uint64_t(n);
    if (r.u8(at) != 0 || r.u8(at + 1) != 63 || r.u8(at + 2) != 0) return false;
    m_scanUsable = true;
    return true;
}

bool JpegScanCheck::Checkable() const
{
    if (m_frames != 1 || m_scans != 1 || !m_frameUsable || !m_scanUsable || m_width == 0 || m_height == 0) return false;
    if (m_progressive) return true;
    // An interleaved scan holds at most 10 blocks an MCU.
    unsigned blocks = 0;
    for (const Component& c : m_components) {
        if (!m_dc[c.dcTable].defined || !m_ac[c.acTable].defined) return false;
        blocks += unsigned(c.h) * c.v;
    }
    return m_components.size() == 1 || blocks <= 10;
}

int JpegScanCheck::DecodeSymbol(BitSource& bits, const Table& table)
{
    bits.Fill(16);
    if (bits.Held() == 0) return -1;
    const uint32_t look = bits.Peek(kLookBits);
    const int length = table.lookLength[look];
    if (length != 0) {
        if (length > bits.Held()) return -1;
        bits.Skip(length);
        return table.lookSymbol[look];
    }
    for (int l = kLookBits + 1; l <= 16 && l <= bits.Held(); ++l) {
        const int32_t code = int32_t(bits.Peek(l));
        if (code <= table.maxCode[size_t(l)]) {
            const int32_t index = table.offset[size_t(l)] + code;
            if (index < 0 || size_t(index) >= table.symbols.size()) return -1;
            bits.Skip(l);
            return table.symbols[size_t(index)];
        }
    }
    return -1;
}

bool JpegScanCheck::DecodeBlock(BitSource& bits, const Component& c) const
{
    const int dc = DecodeSymbol(bits, m_dc[c.dcTable]);
    if (dc < 0 || dc > kMaxDcCategory || !bits.Receive(dc)) return false;
    for (int k = 1; k < 64;) {
        const int rs = DecodeSymbol(bits, m_ac[c.acTable]);
        if (rs < 0) return false;
        const int run = rs >> 4;
        const int size = rs & 0x0F;
        if (size == 0) {
            if (run != 15) break; // end of block
            k += 16;
            if (k > 64) return false;
            continue;
        }
        k += run;
        if (k > 63 || size > kMaxAcCategory || !bits.Receive(size)) return false;
        ++k;
    }
    return true;
}

JpegScanCheck::Result JpegScanCheck::Decode(RawWalk& walk, uint64_t dataStart, uint64_t limit, uint64_t sos) const
{
    if (!Checkable()) return {};
    if (m_progressive) {
        // The tables and the restart interval change between the scans: a copy takes them in turn.
        JpegScanCheck progressive = *this;
        return progressive.DecodeProgressive(walk, sos, limit);
    }
    uint8_t hMax = 1, vMax = 1;
    for (const Component& c : m_components) hMax = std::max(hMax, c.h), vMax = std::max(vMax, c.v);
    const bool single = m_components.size() == 1;
    const uint64_t unitX = single ? 8 * uint64_t(hMax) / m_components[0].h : 8 * uint64_t(hMax);
    const uint64_t unitY = single ? 8 * uint64_t(vMax) / m_components[0].v : 8 * uint64_t(vMax);
    const uint64_t mcus = ((m_width + unitX - 1) / unitX) * ((m_height + unitY - 1) / unitY);

    BitSource bits(walk, dataStart, limit);
    // The end of the last whole restart interval (after its marker); 0 while there is none.
    uint64_t lastInterval = 0;
    auto broken = [&]() {
        if (bits.Failed()) return Result{};
        const uint64_t zeros = bits.FirstZeroSector();
        if (zeros <= bits.Position()) return Result{Result::Kind::kBroken, zeros};
        // The data ran out at a marker on a sector boundary, every bit before it decoded: another file starts there.
        if (bits.StoppedAtMarker() && bits.Held() < 16 && bits.Position() % kZeroSector == 0)
            return Result{Result::Kind::kBroken, bits.Position()};
        // Bytes that are no part of the image do not decode for long, but they may for some bytes: where restart
        // markers stand, the image's own bytes are known up to the last interval that closed in turn.
        return Result{Result::Kind::kBroken, lastInterval != 0 ? lastInterval : bits.Position()};
    };
    unsigned restart = 0;
    for (uint64_t mcu = 0; mcu < mcus; ++mcu) {
        if (m_restartInterval != 0 && mcu != 0 && mcu % m_restartInterval == 0) {
            walk.Step();
            const uint64_t at = bits.Position();
            const int marker = bits.TakeMarker();
            if (marker != int(0xD0 + restart)) {
                // A whole interval and then another marker on a sector boundary: another file starts there.
                if (marker >= 0 && at % kZeroSector == 0 && at < bits.FirstZeroSector())
                    return Result{Result::Kind::kBroken, at};
                return broken();
            }
            restart = (restart + 1) & 7;
            lastInterval = bits.Position();
        } else if (mcu % 4096 == 0) {
            walk.Step();
        }
        for (const Component& c : m_components) {
            const unsigned blocks = single ? 1 : unsigned(c.h) * c.v;
            for (unsigned b = 0; b < blocks; ++b)
                if (!DecodeBlock(bits, c)) return broken();
        }
    }
    const int marker = bits.TakeMarker();
    if (marker == 0xD9) return {Result::Kind::kWhole, bits.Position()};
    if (marker < 0 || (marker >= 0xD0 && marker <= 0xD7)) return broken();
    return {};
}

JpegScanCheck::Result JpegScanCheck::DecodeProgressive(RawWalk& walk, uint64_t sos, uint64_t limit)
{
    uint8_t hMax = 1, vMax = 1;
    for (const Component& c : m_components) hMax = std::max(hMax, c.h), vMax = std::max(vMax, c.v);
    bool zerosUnchecked = false;
    uint64_t pos = sos;
    // Every scan adds at least its header: the count of markers read is bounded by the bytes.
    while (pos + 4 <= limit) {
        walk.Step();
        bytes::ByteReader r = walk.Reader().GetReader(pos);
        if (!r.has(0, 4) || r.u8(0) != 0xFF) return {};
        const uint8_t marker = r.u8(1);
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) {
            if (zerosUnchecked) return {};
            return {Result::Kind::kWhole, pos + 2};
        }
        const uint16_t length = r.u16be(2);
        if (length < 2) return {};
        std::vector<uint8_t> segment(length - 2u);
        if (!walk.Reader().Read(pos + 4, segment.data(), segment.size())) return {};
        if (marker == 0xC4) {
            if (!AddHuffmanTables(segment)) return {};
            pos += 2 + uint64_t(length);
            continue;
        }
        if (marker == 0xDD) {
            if (segment.size() < 2) return {};
            m_restartInterval = uint16_t(segment[0] << 8 | segment[1]);
            pos += 2 + uint64_t(length);
            continue;
        }
        if (marker != 0xDA) {
            pos += 2 + uint64_t(length);
            continue;
        }
        // The scan: its components, spectral selection Ss..Se and successive approximation Ah.
        bytes::ByteReader h(segment);
        const uint8_t n = h.u8(0);
        if (!h || n == 0 || n > m_components.size() || !h.has(1, 2 * uint64_t(n) + 3)) return {};
        std::vector<Component> scan;
        for (uint8_t i = 0; i < n; ++i) {
            const uint8_t id = h.u8(1 + 2 * uint64_t(i));
            auto c =
                std::find_if(m_components.begin(), m_components.end(), [id](const Component& x) { return x.id == id; });
            if (c == m_components.end()) return {};
            Component taken = *c;
            taken.dcTable = h.u8(2 + 2 * uint64_t(i)) >> 4;
            taken.acTable = h.u8(2 + 2 * uint64_t(i)) & 0x0F;
            if (taken.dcTable > 3 || taken.acTable > 3) return {};
            scan.push_back(taken);
        }
        const uint64_t at = 1 + 2 * uint64_t(n);
        const uint8_t ss = h.u8(at), se = h.u8(at + 1), ah = h.u8(at + 2) >> 4;
        const bool dc = ss == 0;
        if ((dc && se != 0) || (!dc && (se < ss || se > 63 || n != 1))) return {};
        BitSource bits(walk, pos + 2 + length, limit);
        if (!dc && ah != 0) {
            // A refining AC scan: passed over, restart markers and all.
            int next = 0;
            do {
                bits.SkipToMarker();
                next = bits.TakeMarker();
            } while (next >= 0xD0 && next <= 0xD7);
            if (next < 0) return {};
            zerosUnchecked = zerosUnchecked || bits.FirstZeroSector() != UINT64_MAX;
            pos = bits.Position() - 2;
            continue;
        }
        for (const Component& c : scan)
            if ((dc && ah == 0 && !m_dc[c.dcTable].defined) || (!dc && !m_ac[c.acTable].defined)) return {};
        // Units: MCUs of an interleaved scan, blocks of a scan of one component (as far as its own samples go).
        uint64_t units = 0;
        if (n == 1) {
            const Component& c = scan[0];
            const uint64_t w = (uint64_t(m_width) * c.h + hMax - 1) / hMax;
            const uint64_t v = (uint64_t(m_height) * c.v + vMax - 1) / vMax;
            units = ((w + 7) / 8) * ((v + 7) / 8);
        } else {
            units = ((m_width + 8 * uint64_t(hMax) - 1) / (8 * uint64_t(hMax))) *
                    ((m_height + 8 * uint64_t(vMax) - 1) / (8 * uint64_t(vMax)));
        }
        auto broken = [&]() {
            if (bits.Failed()) return Result{};
            return Result{Result::Kind::kBroken, std::min(bits.FirstZeroSector(), bits.Position())};
        };
        auto block = [&](const Component& c, uint32_t& eobRun) {
            if (dc) {
                if (ah != 0) return bits.Receive(1);
                const int size = DecodeSymbol(bits, m_dc[c.dcTable]);
                return size >= 0 && size <= kMaxDcCategory && bits.Receive(size);
            }
            if (eobRun > 0) {
                --eobRun;
                return true;
            }
            for (int k = ss; k <= se;) {
                const int rs = DecodeSymbol(bits, m_ac[c.acTable]);
                if (rs < 0) return false;
                const int run = rs >> 4;
                const int size = rs & 0x0F;
                if (size == 0) {
                    if (run == 15) {
                        k += 16;
                        continue;
                    }
                    uint32_t extra = 0;
                    if (!bits.Receive(run, extra)) return false;
                    eobRun = (uint32_t(1) << run) + extra - 1;
                    return true;
                }
                k += run;
                if (k > se || size > kMaxAcCategory || !bits.Receive(size)) return false;
                ++k;
            }
            return true;
        };
        uint32_t eobRun = 0;
        unsigned restart = 0;
        for (uint64_t unit = 0; unit < units; ++unit) {
            if (m_restartInterval != 0 && unit != 0 && unit % m_restartInterval == 0) {
                walk.Step();
                if (bits.TakeMarker() != int(0xD0 + restart)) return broken();
                restart = (restart + 1) & 7;
                eobRun = 0;
            } else if (unit % 4096 == 0) {
                walk.Step();
            }
            for (const Component& c : scan) {
                const unsigned blocks = n == 1 ? 1 : unsigned(c.h) * c.v;
                for (unsigned b = 0; b < blocks; ++b)
                    if (!block(c, eobRun)) return broken();
            }
        }
        const int next = bits.TakeMarker();
        if (next < 0 || (next >= 0xD0 && next <= 0xD7)) return broken();
        pos = bits.Position() - 2;
    }
    return {};
}
