// The CRC routines; each but the reflected one builds its table, for the polynomial it is given, on each call.
#include "core/Crc.h"

#include <array>

uint32_t Crc32(const void* data, size_t length, uint32_t polynomial)
{
    // Each entry is its byte placed in the top 8 bits and run through eight shift-and-XOR steps.
    // The table is rebuilt on every call.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = 0;
        uint32_t in = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = ((crc ^ in) & 0x80000000u) ? (crc << 1) ^ polynomial : crc << 1;
            in <<= 1;
        }
        table[i] = crc;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0;
    // Folds each byte into the top byte of the running value. A length of 0 returns 0, since the
    // value starts at 0 and there is no final XOR.
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

uint16_t Crc16(const void* data, size_t length, uint16_t polynomial)
{
    uint16_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = 0;
        uint16_t in = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = ((crc ^ in) & 0x8000u) ? uint16_t((crc << 1) ^ polynomial) : uint16_t(crc << 1);
            in = uint16_t(in << 1);
        }
        table[i] = crc;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    uint16_t crc = 0;
    // The uint16_t cast drops the bits that crc << 8 pushes above 16 after promotion to int.
    for (size_t i = 0; i < length; ++i) crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

uint32_t Crc32Reflected(const void* data, size_t length)
{
    // Built once, at compile time, since its polynomial is fixed.
    static constexpr auto kTable = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            table[i] = crc;
        }
        return table;
    }();
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFF];
    // The final XOR with all ones makes an empty input give 0.
    return crc ^ 0xFFFFFFFFu;
}
