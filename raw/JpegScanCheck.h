// Checks the coded data of a baseline JPEG against its own figures: the scan is Huffman-decoded block by block (no
// pixels are computed) and must hold exactly the frame's count of MCUs, a restart marker after every restart
// interval in turn, and the end-of-image marker right after the last MCU. A progressive JPEG is checked scan by
// scan in the same way, the tables and restart interval between its scans taken in turn: its DC scans and the
// first scans of its AC coefficients; the refining AC scans, whose length depends on what the scans before them
// gave each coefficient, are passed over to their closing marker unchecked. Bytes that are no part of the image (a
// run of zeros where the rest of a split file lay elsewhere, another file written over it) decode to other counts
// or fail to decode; they cannot go unseen as they can to a search for the end marker.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class RawWalk;

class JpegScanCheck {
public:
    // The segments met before the scan, each given its bytes after the length field. False when a segment cannot
    // be taken (the check is then not made).
    bool AddHuffmanTables(std::span<const uint8_t> segment);
    // progressive: a progressive Huffman frame (C2) instead of a baseline or extended sequential one.
    bool SetFrame(std::span<const uint8_t> segment, bool progressive = false);
    void SetRestartInterval(uint16_t mcus) { m_restartInterval = mcus; }
    bool SetScan(std::span<const uint8_t> segment);
    // Whether the frame is one the check decodes: one baseline or extended sequential Huffman frame of a known
    // height, whose one scan holds every component with tables given; or one progressive Huffman frame of a known
    // height.
    bool Checkable() const;

    struct Result {
        enum class Kind { kWhole, kBroken, kUnchecked };
        Kind kind = Kind::kUnchecked;
        // kBroken: where the image's own bytes end: the first sector of zeros (512 bytes from a multiple of 512)
        // among the bytes decoded, or else the byte where decoding broke.
        uint64_t end = 0;
    };
    // Decodes the coded data from dataStart (the byte after the scan header) up to limit, an offset of the walk's
    // file. kWhole when the end-of-image marker follows the last MCU; kBroken when the data breaks; kUnchecked when
    // the check cannot tell (a marker other than a restart marker or the end of image after the last MCU, a read
    // failing, the limit reached). A progressive picture is decoded from its first scan's marker, sos: kWhole when
    // every scan checked holds its count and the end-of-image marker closes the last; kUnchecked as well when a
    // whole sector of zeros lies in a refining scan, which is not decoded.
    Result Decode(RawWalk& walk, uint64_t dataStart, uint64_t limit, uint64_t sos = 0) const;

private:
    struct Table {
        bool defined = false;
        // Canonical decoding by code length 1..16: the largest code of each length (-1: none) and the index in
        // symbols of the first code of that length, less that code.
        std::array<int32_t, 18> maxCode{};
        std::array<int32_t, 17> offset{};
        std::vector<uint8_t> symbols;
        // Codes of up to kLookBits bits: length (0: longer or none) and symbol by the next kLookBits bits.
        std::vector<uint8_t> lookLength;
        std::vector<uint8_t> lookSymbol;
    };
    struct Component {
        uint8_t id = 0;
        uint8_t h = 1;
        uint8_t v = 1;
        uint8_t dcTable = 0;
        uint8_t acTable = 0;
    };
    static constexpr int kLookBits = 9;

    class BitSource;
    static int DecodeSymbol(BitSource& bits, const Table& table);
    bool DecodeBlock(BitSource& bits, const Component& c) const;
    Result DecodeProgressive(RawWalk& walk, uint64_t sos, uint64_t limit);

    std::array<Table, 4> m_dc{};
    std::array<Table, 4> m_ac{};
    std::vector<Component> m_components;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    bool m_frame = false;
    bool m_progressive = false;
    bool m_frameUsable = false;
    bool m_scan = false;
    bool m_scanUsable = false;
    int m_frames = 0;
    int m_scans = 0;
    uint16_t m_restartInterval = 0;
};
