// Resident data and the $EFS stream of a found NTFS file, read from its record group.
#include "filesystems/ntfs/NtfsFoundFileReaders.h"

#include "core/bytes/ByteReader.h"
#include "core/devices/IStorageDevice.h"
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/CNTFSFileRecordGroup.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/tree/CFileNode.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Caps how many $DATA attributes are tried when looking for the unnamed one.
constexpr int kMaxDataAttributes = 4096;

// The record group of a found file (not a folder, NTFS properties), or null. A base record some of whose
// units do not check (torn, or a sector of it unread) keeps the fix-ups of the others; torn, when given,
// receives the units that do not.
std::unique_ptr<CNTFSFileRecordGroup> OpenGroup(CFileNode* node, IStorageDevice* device, std::vector<uint8_t>& buffer,
                                                std::vector<size_t>* torn = nullptr)
{
    // Folders, file-system nodes and properties of another kind have no found-file record to read.
    if (!node || !device || node->IsFileSystemNode()) return nullptr;
    IFileProperties* p = node->GetProperties();
    if (!p || (p->GetAttributes() & ntfs::kFileAttrDirectory) || p->GetPropertiesType() != kPropertiesNTFS)
        return nullptr;
    auto* properties = dynamic_cast<CNTFSFileProperties*>(p);
    if (!properties) return nullptr;
    if (!ReadFileRecordAt(device, properties->GetRecordSector(), buffer)) return nullptr;
    // Fix-ups are applied per unit only when some unit fails; torn then lists the failed units,
    // and stays empty when every unit checks.
    if (torn && !CheckFixups(buffer)) *torn = ApplyCheckingFixups(buffer);
    auto group = std::make_unique<CNTFSFileRecordGroup>(buffer, properties->GetRecordSector(), device,
                                                        &properties->GetExtensionRecords());
    // A buffer that yields no usable record gives null.
    if (!group->HasRecord()) return nullptr;
    return group;
}

bool CopyResident(const CNTFSAttributeHeader& a, uint64_t* length, void* buffer, size_t bufferSize)
{
    const auto value = a.GetValue();
    // The value must be as long as it declares and must fit the buffer; a cut or oversized value
    // copies nothing.
    if (value.size() != a.GetValueLength() || value.size() > bufferSize) return false;
    if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
    if (length) *length = value.size();
    return true;
}

} // namespace

bool NtfsReadResidentFileData(CFileNode* node, IStorageDevice* device, uint64_t* length, void* buffer,
                              size_t bufferSize)
{
    if (!buffer) return false;
    std::vector<uint8_t> record;
    std::vector<size_t> torn;
    auto group = OpenGroup(node, device, record, &torn);
    if (!group) return false;
    // torn holds units of the base record's buffer only, so data found in an extension record is
    // never tested against it.
    const uint64_t baseSector = static_cast<CNTFSFileProperties*>(node->GetProperties())->GetRecordSector();
    for (int n = 0; n < kMaxDataAttributes; ++n) {
        const auto data = group->FindAttribute(ntfs::kAttrData, n);
        if (!data) return false;
        // Named streams are skipped; the first unnamed $DATA decides the result.
        if (data.attribute.IsNamed()) continue;
        // Unnamed data that is non-resident is not resident data, so it is refused rather than
        // read.
        if (data.attribute.IsNonResident()) return false;
        // Data in a unit of the record that did not check is not what was written there: not read.
        if (data.recordSector == baseSector && TouchesUnits(torn, data.offset,
                                                            data.offset + size_t(data.attribute.GetValueOffset()) +
                                                                size_t(data.attribute.GetValueLength())))
            return false;
        return CopyResident(data.attribute, length, buffer, bufferSize);
    }
    return false;
}

bool NtfsReadLoggedUtilityStream(CFileNode* node, IStorageDevice* device, uint64_t* length, void* buffer,
                                 size_t bufferSize)
{
    // The first 8 bytes are compared at the end, so a smaller buffer could never pass.
    if (!buffer || bufferSize < 8) return false;
    std::vector<uint8_t> record;
    auto group = OpenGroup(node, device, record);
    if (!group) return false;
    const auto found = group->FindAttribute(ntfs::kAttrLoggedUtilityStream, 0);
    if (!found) return false;
    const CNTFSAttributeHeader& a = found.attribute;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t expected = 0;
    if (!a.IsNonResident()) {
        // Zeroed first, so bytes the value does not fill read as zeros.
        std::memset(out, 0, bufferSize);
        if (!CopyResident(a, length, buffer, bufferSize)) return false;
        expected = a.GetValueLength();
    } else {
        uint64_t firstSector = 0;
        int32_t sectorsPerCluster = 0;
        node->GetClusterGeometry(firstSector, sectorsPerCluster);
        const int32_t sectorSize = device->GetSectorSize();
        if (sectorsPerCluster <= 0 || sectorSize <= 0) return false;
        std::memset(out, 0, bufferSize);
        CNTFSRunList runs;
        DecodeRunList(a.GetMappingPairs(), runs);
        const uint64_t spc = uint64_t(sectorsPerCluster);
        uint64_t bytesDone = 0;
        for (const CNTFSRun& run : runs.Runs()) {
            // A run is read only if it fits the space left: with a 4096-byte buffer, 512-byte
            // sectors and 8 sectors per cluster, maxSectors is 8, so a 1-cluster run is read and a
            // 2-cluster run stops the loop.
            const uint64_t maxSectors = (bufferSize - bytesDone) / uint64_t(sectorSize);
            if (run.length > maxSectors / spc) break;
            const uint64_t count = run.length * spc;
            // A hole reads as zeros; it is never turned into a sector.
            const uint64_t lcn = static_cast<uint64_t>(run.lcn);
            // Refuses an LCN whose sector lcn * spc + firstSector would overflow 64 bits; that
            // run's bytes stay zero.
            if (!run.IsSparse() && count > 0 && lcn <= (UINT64_MAX - firstSector) / spc)
                device->ReadSectors(out + bytesDone, lcn * spc + firstSector, count);
            // Holes and skipped runs still advance the position, keeping later runs at their
            // offsets in the stream.
            bytesDone += count * uint64_t(sectorSize);
        }
        const uint64_t initialized = a.GetInitializedSize();
        // The length reported is the initialized size, cut to the buffer.
        if (length) *length = initialized < bufferSize ? initialized : bufferSize;
        expected = a.GetDataSize();
    }
    // The stream must start with its own length as a little-endian 64-bit value: the value length
    // when resident, the data size when not.
    return bytes::ByteReader(std::span<const uint8_t>(out, 8)).u64le(0) == expected;
}
