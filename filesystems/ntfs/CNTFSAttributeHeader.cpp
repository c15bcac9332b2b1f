// Bounded field reads of an NTFS attribute.
#include "filesystems/ntfs/CNTFSAttributeHeader.h"

#include "core/bytes/ByteReader.h"
#include "filesystems/ntfs/NtfsStructures.h"

#include <algorithm>

uint16_t CNTFSAttributeHeader::U16(size_t off) const
{
    return bytes::ByteReader(m_bytes).u16le(off);
}
uint32_t CNTFSAttributeHeader::U32(size_t off) const
{
    return bytes::ByteReader(m_bytes).u32le(off);
}
uint64_t CNTFSAttributeHeader::U64(size_t off) const
{
    return bytes::ByteReader(m_bytes).u64le(off);
}

bool CNTFSAttributeHeader::IsCompressed() const
{
    return (GetFlags() & ntfs::kAttrFlagCompressed) != 0;
}
bool CNTFSAttributeHeader::IsEncrypted() const
{
    return (GetFlags() & ntfs::kAttrFlagEncrypted) != 0;
}

std::u16string CNTFSAttributeHeader::GetName() const
{
    bytes::ByteReader r(m_bytes);
    // The name length counts UTF-16 units, so the byte span is twice it: length 4 at offset 0x18
    // asks for bytes 0x18 to 0x1F.
    return NtfsUtf16FromBytes(r.span(GetNameOffset(), uint64_t(GetNameLength()) * 2));
}

std::span<const uint8_t> CNTFSAttributeHeader::GetValue() const
{
    // A resident header ends at 0x18, so shorter bytes cannot hold the value length (0x10) and
    // value offset (0x14) read next; a non-resident attribute keeps no value in the record and
    // gets an empty span.
    if (IsNonResident() || m_bytes.size() < 0x18) return {};
    bytes::ByteReader r(m_bytes);
    return r.span(GetValueOffset(), GetValueLength());
}

std::span<const uint8_t> CNTFSAttributeHeader::GetMappingPairs() const
{
    // The non-resident header runs through the initialized size at 0x38, so it needs 0x40 bytes.
    if (!IsNonResident() || m_bytes.size() < 0x40) return {};
    const size_t off = GetMappingPairsOffset();
    // An offset equal to the size gives an empty span; a larger one would be out of range for
    // subspan.
    if (off > m_bytes.size()) return {};
    return m_bytes.subspan(off);
}

bool CNTFSAttributeHeader::HasSITimes() const
{
    // Example: value offset 24 needs a 16-bit length of at least 64; 60 bytes covers the attribute
    // field read as U32(56).
    const uint32_t length16 = GetLength() & 0xFFFF;
    return length16 >= uint32_t(GetValueOffset()) + 40 && m_bytes.size() >= 60;
}

uint64_t CNTFSAttributeHeader::GetFNParentReference() const
{
    // The mask keeps the record number and drops the high bits that hold the sequence.
    return U64(24) & ntfs::kRecordNumberMask;
}

uint8_t CNTFSAttributeHeader::GetFNNamespace() const
{
    const uint8_t ns = U8(89);
    return ns > 4 ? 4 : ns;
}

std::span<const uint8_t> CNTFSAttributeHeader::GetFNNameBytes() const
{
    bytes::ByteReader r(m_bytes);
    // The name length at 88 counts characters, so the span is twice it from offset 90.
    return r.span(kFNNameOffset, uint64_t(GetFNNameLength()) * 2);
}

std::u16string CNTFSAttributeHeader::GetFNName() const
{
    return NtfsUtf16FromBytes(GetFNNameBytes());
}

std::u16string NtfsUtf16FromBytes(std::span<const uint8_t> bytes)
{
    // Odd sizes lose the last byte: 7 bytes give 3 units.
    std::u16string s(bytes.size() / 2, u'\0');
    NtfsUtf16IntoBuffer(bytes, s);
    return s;
}

size_t NtfsUtf16IntoBuffer(std::span<const uint8_t> bytes, std::span<char16_t> out)
{
    // Taking the minimum keeps the loop from writing past out when it is shorter than the bytes.
    const size_t units = std::min(bytes.size() / 2, out.size());
    bytes::ByteReader r(bytes);
    for (size_t i = 0; i < units; ++i) out[i] = char16_t(r.u16le(2 * i));
    return units;
}
