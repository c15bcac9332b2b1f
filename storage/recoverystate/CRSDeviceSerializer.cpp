// Saving the scanned device's record and finding that device again on restore.
#include "storage/recoverystate/CRSDeviceSerializer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/ByteWriter.h"
#include "core/devices/CDiskDevice.h"
#include "core/devices/CImageFileDevice.h"
#include "core/rsdata/CRSException.h"
#include "platform/Log.h"
#include "storage/diskimage/CImageFileDeviceWithDecompress.h"
#include "storage/recoverystate/SavedDiskIdentity.h"

namespace {

template <size_t N>
void PutText(bytes::ByteWriter& w, size_t at, const char (&text)[N])
{
    w.copy(at, text, strnlen(text, N));
}

std::vector<uint8_t> ReadBlock(IRSData* stream, size_t size)
{
    std::vector<uint8_t> bytes(size);
    stream->Read(bytes.data(), unsigned(size));
    return bytes;
}

// The signature and identity of a disk of this run, made once per disk however many records name it.
class SignatureCache {
public:
    struct Made {
        IStorageDevice* disk = nullptr;
        std::unique_ptr<CRSDeviceSerializer::DiskSignature> signature; // null when it cannot be made
        SavedDiskIdentity identity;
    };
    const Made& Get(IStorageDevice* disk)
    {
        for (const Made& made : m_made)
            if (made.disk == disk) return made;
        Made made;
        made.disk = disk;
        made.signature = std::make_unique<CRSDeviceSerializer::DiskSignature>();
        if (!CRSDeviceSerializer::MakeDiskSignature(disk, *made.signature)) made.signature.reset();
        made.identity = SavedDiskIdentity::Of(disk);
        m_made.push_back(std::move(made));
        return m_made.back();
    }

private:
    std::vector<Made> m_made;
};

// A disk as the record section keeps it: its signature, and its identity when the section has them.
struct StoredDisk {
    const uint8_t* signature = nullptr;
    const SavedDiskIdentity* identity = nullptr;
};

// Whether the disk of this run is the stored one: the same signature, and nothing known of both that differs.
bool IsStoredDisk(const SignatureCache::Made& made, const StoredDisk& stored)
{
    if (!made.signature ||
        std::memcmp(made.signature->data(), stored.signature, CRSDeviceSerializer::kSignatureSize) != 0)
        return false;
    return !stored.identity || SavedDiskIdentity::Difference(*stored.identity, made.identity).empty();
}

// The stored disks of a section: count signatures, then their identities when the section has them.
std::vector<StoredDisk> StoredDisks(const std::vector<uint8_t>& signatures, const std::vector<SavedDiskIdentity>& ids,
                                    size_t count)
{
    std::vector<StoredDisk> disks(count);
    for (size_t i = 0; i < count; ++i) {
        disks[i].signature = signatures.data() + i * CRSDeviceSerializer::kSignatureSize;
        if (ids.size() == count) disks[i].identity = &ids[i];
    }
    return disks;
}

// The stored image identity that follows an image record (written since images are matched by content
// too), or null in a section written without it.
std::unique_ptr<CRSDeviceSerializer::DiskSignature> ReadImageIdentity(IRSData* stream)
{
    auto identity = std::make_unique<CRSDeviceSerializer::DiskSignature>();
    try {
        stream->Read(identity->data(), 1);
    } catch (const IRSException& e) {
        if (e.GetCode() == RS_ERROR_SHORT_READ) return nullptr;
        throw;
    }
    // Present: the rest must be whole, or the section is damaged.
    stream->Read(identity->data() + 1, unsigned(identity->size() - 1));
    return identity;
}

// The image file of a stored record opened again: a disk-image container, or else a raw sector image of the
// stored size (what Ctrl+O opens). Null when neither.
std::unique_ptr<IStorageDevice> ReopenImage(const std::string& path, uint64_t storedSectors)
{
    auto container = std::make_unique<CImageFileDeviceWithDecompress>(path);
    if (container->CheckSlices()) return container;
    container.reset();
    auto raw = std::make_unique<CImageFileDevice>(path);
    if (raw->IsOpen() && storedSectors != 0 && raw->GetSectorCount() == storedSectors) return raw;
    return nullptr;
}

// Whether an image reads as the stored identity says. An image has no disk description, so its signature
// is never "whole": the bytes are compared as they come.
bool IsStoredImage(IStorageDevice* image, const CRSDeviceSerializer::DiskSignature* identity)
{
    if (!identity) return true;
    CRSDeviceSerializer::DiskSignature made;
    CRSDeviceSerializer::MakeDiskSignature(image, made);
    return made == *identity;
}

// An opened image of that path, or the image opened again and appended; null when it cannot be used. With
// a stored identity, an image whose signature differs (another file put at that path) is refused.
template <class Record>
Record* FindOrOpenImage(const Record& saved, std::list<Record>& images,
                        const CRSDeviceSerializer::DiskSignature* identity)
{
    const std::string path = saved.szImagePath;
    if (path.empty()) return nullptr;
    for (Record& image : images)
        if (image.nKind == Record::kKindImage && path == image.szImagePath && IsStoredImage(image.pDevice, identity))
            return &image;
    std::unique_ptr<IStorageDevice> device = ReopenImage(path, saved.u64ImageSectorCount);
    if (!device) {
        ReleaseTrace("Recovery state: the disk image %s cannot be opened", path.c_str());
        return nullptr;
    }
    if (!IsStoredImage(device.get(), identity)) {
        ReleaseTrace("Recovery state: the image %s is not the one scanned", path.c_str());
        return nullptr;
    }
    Record copy = saved;
    copy.pDevice = device.release();
    images.push_back(copy);
    return &images.back();
}

// After an image record: the signature of the image, so that a later run knows the file again.
void WriteImageIdentity(IRSData* stream, IStorageDevice* image)
{
    if (!image) return;
    // What could be read of it: the image opened again reads the same.
    CRSDeviceSerializer::DiskSignature signature;
    CRSDeviceSerializer::MakeDiskSignature(image, signature);
    stream->Write(signature.data(), unsigned(signature.size()));
}

// A stored disk in words: "ACME X1 (serial S1)", or the full path of the file of a file-backed disk (only the
// file's name when the section keeps no identities).
std::string DescribeStoredDisk(const StoredDisk& disk)
{
    if (disk.identity && !disk.identity->backingFile.empty()) return disk.identity->backingFile;
    const uint8_t* signature = disk.signature;
    auto text = [signature](size_t at) {
        const char* field = reinterpret_cast<const char*>(signature + at);
        return std::string(field, strnlen(field, 260));
    };
    std::string words = text(4);
    const std::string product = text(264);
    if (!product.empty()) words += (words.empty() ? "" : " ") + product;
    const std::string serial = text(784);
    if (!serial.empty()) words += " (serial " + serial + ")";
    return words.empty() ? std::string("(no name)") : words;
}

// When a disk of this run has the stored signature but another identity, how it differs, as a note to add to
// "is not connected"; empty otherwise.
std::string LookAlikeNote(const StoredDisk& stored, const std::vector<IStorageDevice*>& disks, SignatureCache& made)
{
    if (!stored.identity) return {};
    for (IStorageDevice* d : disks) {
        const SignatureCache::Made& m = made.Get(d);
        if (!m.signature ||
            std::memcmp(m.signature->data(), stored.signature, CRSDeviceSerializer::kSignatureSize) != 0)
            continue;
        const std::string difference = SavedDiskIdentity::Difference(*stored.identity, m.identity);
        if (!difference.empty()) return " (one of the same description and first sector is, but " + difference + ")";
    }
    return {};
}

// Whether some disk of this run is the stored one.
bool IsStoredDiskPresent(const StoredDisk& stored, const std::vector<IStorageDevice*>& disks, SignatureCache& made)
{
    return std::any_of(disks.begin(), disks.end(),
                       [&](IStorageDevice* d) { return IsStoredDisk(made.Get(d), stored); });
}

} // namespace

bool CRSDeviceSerializer::MakeDiskSignature(IStorageDevice* disk, DiskSignature& out)
{
    out.fill(0);
    if (!disk) return false;
    bool whole = true;
    DiskDescription description{};
    auto* physical = dynamic_cast<CDiskDevice*>(disk);
    if (physical && physical->GetDiskDescription(&description)) {
        bytes::ByteWriter w(std::span<uint8_t>(out).first(kDescriptionSize));
        w.u32le(0, uint32_t(description.busType));
        PutText(w, 4, description.vendorId);
        PutText(w, 264, description.productId);
        PutText(w, 524, description.productRevision);
        PutText(w, 784, description.serialNumber);
        PutText(w, 1044, description.busTypeName);
    } else {
        whole = false;
    }
    const int32_t sectorSize = disk->GetSectorSize();
    if (sectorSize > 0 && sectorSize <= 65536) {
        std::vector<uint8_t> sector(size_t(sectorSize), 0);
        if (disk->ReadSectors(sector.data(), 0, 1))
            std::memcpy(out.data() + kDescriptionSize, sector.data(),
                        std::min<size_t>(sector.size(), kMaxSignatureSector));
        else
            whole = false;
    } else {
        whole = false;
    }
    // The partition table is left out, so that a disk is recognised after its partitions change.
    std::memset(out.data() + kPartitionTableAt, 0, kPartitionTableSize);
    return whole;
}

void CRSDeviceSerializer::Fail(const char* key, const std::string& subject, const std::string& text)
{
    m_failureKey = key;
    m_failureSubject = subject;
    m_failure = text;
}

bool CRSDeviceSerializer::SaveVolume(const VolumeDeviceRecord& record)
{
    if (!m_stream || !m_stream->BeginSection(kRSVolumeRecordGuid)) return false;
    const auto bytes = EncodeVolumeDeviceRecord(record);
    m_stream->Write(bytes.data(), unsigned(bytes.size()));
    if (record.nKind == VolumeDeviceRecord::kKindVolume) {
        DiskSignature signature;
        std::vector<SavedDiskIdentity> identities;
        for (int i = 0; i < record.GetMemberCount(); ++i) {
            MakeDiskSignature(record.members[i].pDisk, signature);
            m_stream->Write(signature.data(), unsigned(signature.size()));
            identities.push_back(SavedDiskIdentity::Of(record.members[i].pDisk));
        }
        if (!identities.empty()) SavedDiskIdentities::Write(m_stream, identities);
    } else if (record.nKind == VolumeDeviceRecord::kKindImage) {
        WriteImageIdentity(m_stream, record.pDevice);
    }
    return m_stream->EndSection();
}

bool CRSDeviceSerializer::SaveDisk(const DiskDeviceRecord& record)
{
    if (!m_stream || !m_stream->BeginSection(kRSDiskRecordGuid)) return false;
    const auto bytes = EncodeDiskDeviceRecord(record);
    m_stream->Write(bytes.data(), unsigned(bytes.size()));
    if (record.nKind == DiskDeviceRecord::kKindDisk) {
        IStorageDevice* disk = record.pDiskDevice ? record.pDiskDevice : record.pDevice;
        DiskSignature signature;
        MakeDiskSignature(disk, signature);
        m_stream->Write(signature.data(), unsigned(signature.size()));
        SavedDiskIdentities::Write(m_stream, {SavedDiskIdentity::Of(disk)});
    } else if (record.nKind == DiskDeviceRecord::kKindImage) {
        WriteImageIdentity(m_stream, record.pDevice);
    }
    return m_stream->EndSection();
}

VolumeDeviceRecord* CRSDeviceSerializer::LoadVolume(std::list<VolumeDeviceRecord>& current,
                                                    COpenedImageVolumeList& images)
{
    Fail("", "", "");
    if (!m_stream) return nullptr;
    m_stream->BeginSection(kRSVolumeRecordGuid);
    VolumeDeviceRecord saved;
    StoredPointerSlots slots;
    const std::vector<uint8_t> bytes = ReadBlock(m_stream, VolumeDeviceRecord::kStoredSize);
    DecodeVolumeDeviceRecord(bytes, saved, &slots);

    VolumeDeviceRecord* found = nullptr;
    if (saved.nKind == VolumeDeviceRecord::kKindImage) {
        const auto identity = ReadImageIdentity(m_stream);
        found = FindOrOpenImage(saved, images, identity.get());
    } else if (saved.nKind == VolumeDeviceRecord::kKindVolume) {
        const int members = slots.MemberCount();
        const std::vector<uint8_t> signatures = ReadBlock(m_stream, size_t(members) * kSignatureSize);
        const std::vector<SavedDiskIdentity> identities =
            members > 0 ? SavedDiskIdentities::Read(m_stream, size_t(members)) : std::vector<SavedDiskIdentity>();
        const std::vector<StoredDisk> stored = StoredDisks(signatures, identities, size_t(members));
        // A volume without member disks names no device of its own (a raw image file opened as a source
        // is one): only a floppy can be known again by its letter.
        if (members > 0 || saved.bFloppy) {
            SignatureCache made;
            for (VolumeDeviceRecord& candidate : current) {
                if (candidate.nKind != VolumeDeviceRecord::kKindVolume || candidate.bFloppy != saved.bFloppy ||
                    candidate.nFileSystemKind != saved.nFileSystemKind || candidate.nDynamic != saved.nDynamic ||
                    candidate.GetMemberCount() != members)
                    continue;
                // A floppy has no member to know it by: its letter is all there is.
                if (members == 0 && candidate.cDriveLetter != saved.cDriveLetter) continue;
                bool same = true;
                for (int i = 0; i < members && same; ++i) {
                    const VolumeMemberExtent& have = candidate.members[i];
                    same = have.u64FirstSector == saved.members[i].u64FirstSector &&
                           have.u64SectorCount == saved.members[i].u64SectorCount &&
                           IsStoredDisk(made.Get(have.pDisk), stored[size_t(i)]);
                }
                if (!same) continue;
                // Letters follow the disks' order, which loop devices change: one only breaks a tie.
                if (!found ||
                    (found->cDriveLetter != saved.cDriveLetter && candidate.cDriveLetter == saved.cDriveLetter))
                    found = &candidate;
                if (found->cDriveLetter == saved.cDriveLetter) break;
            }
            if (!found) {
                std::vector<IStorageDevice*> disks;
                for (const VolumeDeviceRecord& v : current)
                    for (int i = 0; i < v.GetMemberCount(); ++i)
                        if (std::find(disks.begin(), disks.end(), v.members[i].pDisk) == disks.end())
                            disks.push_back(v.members[i].pDisk);
                for (int i = 0; i < members && m_failure.empty(); ++i) {
                    const StoredDisk& disk = stored[size_t(i)];
                    if (!IsStoredDiskPresent(disk, disks, made))
                        Fail(kFailureDiskGone, DescribeStoredDisk(disk),
                             "the disk " + DescribeStoredDisk(disk) + " is not connected" +
                                 LookAlikeNote(disk, disks, made));
                }
                if (m_failure.empty() && members > 0)
                    Fail(kFailureVolumeGone, DescribeStoredDisk(stored[0]),
                         "no volume of the disk " + DescribeStoredDisk(stored[0]) + " starts at sector " +
                             std::to_string(saved.members[0].u64FirstSector) + " with " +
                             std::to_string(saved.members[0].u64SectorCount) + " sectors any more");
                if (m_failure.empty())
                    Fail(kFailureDiskGone, "A:", "the floppy drive of the saved recovery is not there");
            }
        } else {
            Fail(kFailureNoDevice, "", "the saved recovery names no device");
        }
    } else {
        Fail(kFailureNoDevice, "", "the saved recovery names no device");
    }
    if (!found && m_failure.empty())
        Fail(kFailureImageGone, saved.szImagePath, "the image file of the saved recovery cannot be opened as it was");
    m_stream->EndSection();
    if (!found) ReleaseTrace("Recovery state: the saved volume is not found: %s", m_failure.c_str());
    return found;
}

DiskDeviceRecord* CRSDeviceSerializer::LoadDisk(CDiskDeviceRecordList& current, COpenedImageDiskList& images)
{
    Fail("", "", "");
    if (!m_stream) return nullptr;
    m_stream->BeginSection(kRSDiskRecordGuid);
    DiskDeviceRecord saved;
    const std::vector<uint8_t> bytes = ReadBlock(m_stream, DiskDeviceRecord::kStoredSize);
    DecodeDiskDeviceRecord(bytes, saved);

    DiskDeviceRecord* found = nullptr;
    if (saved.nKind == DiskDeviceRecord::kKindImage) {
        const auto identity = ReadImageIdentity(m_stream);
        found = FindOrOpenImage(saved, images, identity.get());
    } else if (saved.nKind == DiskDeviceRecord::kKindDisk) {
        const std::vector<uint8_t> signature = ReadBlock(m_stream, kSignatureSize);
        const std::vector<SavedDiskIdentity> identities = SavedDiskIdentities::Read(m_stream, 1);
        const StoredDisk stored = StoredDisks(signature, identities, 1)[0];
        SignatureCache made;
        std::vector<IStorageDevice*> disks;
        for (DiskDeviceRecord& candidate : current) {
            if (candidate.nKind != DiskDeviceRecord::kKindDisk) continue;
            IStorageDevice* disk = candidate.pDiskDevice ? candidate.pDiskDevice : candidate.pDevice;
            disks.push_back(disk);
            if (IsStoredDisk(made.Get(disk), stored)) {
                found = &candidate;
                break;
            }
        }
        if (!found)
            Fail(kFailureDiskGone, DescribeStoredDisk(stored),
                 "the disk " + DescribeStoredDisk(stored) + " is not connected" + LookAlikeNote(stored, disks, made));
    } else {
        Fail(kFailureNoDevice, "", "the saved recovery names no device");
    }
    if (!found && m_failure.empty())
        Fail(kFailureImageGone, saved.szImagePath, "the image file of the saved recovery cannot be opened as it was");
    m_stream->EndSection();
    if (!found) ReleaseTrace("Recovery state: the saved disk is not found: %s", m_failure.c_str());
    return found;
}
