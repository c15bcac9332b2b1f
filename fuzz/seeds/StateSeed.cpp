// Writes seeds for the recovery-state fuzz targets from the tree of a fixture volume: the tree section alone
// (as the in-memory stream holds it), whole state files (plain and piece-compressed) with a header, a
// partition list, the tree and the volume and disk records of the volume (their disks' identities too), and
// those identities alone.
// Usage: salvix-stateseed <output folder> <seed name> <fat16|fat32|ntfs|ext2> <volume image>
#include "core/devices/CImageFileDevice.h"
#include "filesystems/ext2/BuildEXT2.h"
#include "filesystems/ext2/CExt2FileProperties.h"
#include "filesystems/fat/BuildFAT.h"
#include "filesystems/ntfs/BuildNTFS.h"
#include "filesystems/common/CLostPartitionRecord.h"
#include "filesystems/tree/CRawFileList.h"
#include "filesystems/tree/FileTree.h"
#include "core/rsdata/CRSData.h"
#include "storage/recoverystate/CRSDataEx.h"
#include "storage/recoverystate/CRSDeviceSerializer.h"
#include "storage/recoverystate/SavedDiskIdentity.h"
#include "storage/recoverystate/RSBuildLosses.h"
#include "storage/recoverystate/RSFileTree.h"
#include "core/rsdata/RSGuid.h"
#include "storage/recoverystate/RSPartitionList.h"
#include "storage/recoverystate/RSScanSections.h"
#include "tests/support/MemoryRSData.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two disks as a saved dynamic volume's members would name them: a disk with a world-wide name, and the
// file behind a loop device.
std::vector<SavedDiskIdentity> SeedIdentities(uint64_t bytes)
{
    SavedDiskIdentity disk;
    disk.sizeBytes = bytes;
    disk.worldWideName = "naa.5000c5004a1b2c3d";
    SavedDiskIdentity loop;
    loop.sizeBytes = bytes;
    loop.backingFile = "/home/me/images/disk.img";
    loop.backingFileBytes = bytes;
    return {disk, loop};
}

// The record sections as the device pages write them, for a volume on two disks and for a disk.
void WriteDeviceRecords(IRSData& stream, IStorageDevice* device)
{
    const uint64_t bytes = device->GetSectorCount() * uint64_t(device->GetSectorSize());
    CRSDeviceSerializer::DiskSignature signature;
    CRSDeviceSerializer::MakeDiskSignature(device, signature);
    VolumeDeviceRecord volume;
    volume.nDynamic = 1;
    for (int i = 0; i < 2; ++i) {
        volume.members[i].u64FirstSector = uint64_t(i) * 2048;
        volume.members[i].u64SectorCount = 2048;
        volume.members[i].pDisk = device;
    }
    const auto volumeBytes = EncodeVolumeDeviceRecord(volume);
    const std::vector<SavedDiskIdentity> identities = SeedIdentities(bytes);
    stream.BeginSection(kRSVolumeRecordGuid);
    stream.Write(volumeBytes.data(), unsigned(volumeBytes.size()));
    for (int i = 0; i < 2; ++i) stream.Write(signature.data(), unsigned(signature.size()));
    SavedDiskIdentities::Write(&stream, identities);
    DiskDeviceRecord disk;
    disk.pDevice = device;
    disk.pDiskDevice = device;
    const auto diskBytes = EncodeDiskDeviceRecord(disk);
    stream.BeginSection(kRSDiskRecordGuid);
    stream.Write(diskBytes.data(), unsigned(diskBytes.size()));
    stream.Write(signature.data(), unsigned(signature.size()));
    SavedDiskIdentities::Write(&stream, {identities[1]});
    stream.EndSection();
}

bool WriteState(IRSData& stream, const std::string& path, CFileSystemNode* tree, IStorageDevice* device)
{
    const uint64_t sectors = device->GetSectorCount();
    if (!stream.Open(path.c_str(), true)) return false;
    RSHeader header;
    header.kind = 1;
    const char title[] = "seed state";
    header.titleLength = int32_t(std::strlen(title));
    std::memcpy(header.title, title, std::strlen(title));
    stream.WriteHeader(&header);
    CLostPartitionRecord record;
    record.u64StartSector = 0;
    record.u64SectorCount = sectors;
    record.nFileSystemKind = 1;
    std::strcpy(record.szLabel, "SEED");
    const std::vector<CLostPartitionRecord*> list{&record};
    SavePartitionList(list, &record, &stream);
    SaveFileTree(tree, &stream, nullptr);
    WriteDeviceRecords(stream, device);
    // A few signature hits, with how their walks ended, for the hit list's reader.
    CRawFileList hits;
    for (uint64_t i = 0; i < 4; ++i) {
        auto* hit = new CRawFileInfo;
        hit->SetStartSector(i * 64 % (sectors ? sectors : 1));
        hit->SetSize(4096 * (i + 1));
        hit->SetFileType(int(i));
        hit->SetEndFound(i % 2 == 0);
        hit->SetDamaged(i == 1);
        hit->SetCutAtLimit(i == 3);
        hit->SetHoldsNoFiles(i == 2);
        hits.Add(hit);
    }
    SaveRawFileList(&hits, &stream);
    return stream.Close();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <output folder> <seed name> <fat16|fat32|ntfs|ext2> <volume image>\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    const std::string name = argv[2];
    const std::string kind = argv[3];
    CImageFileDevice device(argv[4]);
    device.Open();
    CFileSystemNode* tree = kind == "ntfs"   ? BuildNTFS(&device, nullptr)
                            : kind == "ext2" ? BuildEXT2(&device, nullptr)
                                             : BuildFAT(&device, kind == "fat32", true, nullptr);
    if (tree == nullptr) {
        std::fprintf(stderr, "salvix-stateseed: no %s tree in %s\n", kind.c_str(), argv[4]);
        return 1;
    }
    int failures = 0;
    for (const char* target :
         {"RSFileTreeFuzz", "RSSectionsFuzz", "RSHeaderFuzz", "SavedDiskIdentityFuzz", "RSBuildLossesFuzz"})
        fs::create_directories(out / target);
    {
        // What two builds passed over, each with its map cut short and a file named as missing.
        bytes::ParseCounters losses;
        for (uint64_t past : {4095u, 2047u}) {
            bytes::ParseCounters build;
            build.corruptSkipped = 1;
            build.recordsUnread = 2;
            build.recordMapsCut = 1;
            build.recordMapCutPast = past;
            build.missingFiles = {"d/f" + std::to_string(past) + ".bin (5000 bytes)"};
            losses.Add(build);
        }
        testsupport::MemoryRSData memory;
        SaveBuildLosses(losses, &memory);
        const std::vector<uint8_t> section = memory.SectionBytes(kRSBuildLossesGuid);
        std::ofstream(out / "RSBuildLossesFuzz" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(section.data()), std::streamsize(section.size()));
    }

    auto writeTreeSeed = [&](const std::string& seed) {
        testsupport::MemoryRSData memory;
        SaveFileTree(tree, &memory, nullptr);
        const std::vector<uint8_t> section = memory.SectionBytes(kRSFileTreeGuid);
        std::ofstream(out / "RSFileTreeFuzz" / seed, std::ios::binary)
            .write(reinterpret_cast<const char*>(section.data()), std::streamsize(section.size()));
    };
    writeTreeSeed(name);
    if (kind == "ext2") {
        // The same tree with links and special files among its files, so that the table of their kinds after
        // the tree is read too.
        int n = 0;
        WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
            auto* p = dynamic_cast<CExt2FileProperties*>(node->GetProperties());
            if (!p || (p->GetAttributes() & kFileAttrDirectory) || n >= 6) return;
            const FoundFileKind kinds[] = {FoundFileKind::SymbolicLink, FoundFileKind::Fifo,
                                           FoundFileKind::CharacterDevice};
            p->SetFileKind(kinds[n % 3]);
            if (n % 3 == 0) p->SetLinkTarget("../target/" + std::to_string(n));
            ++n;
        });
        writeTreeSeed(name + "-links");
        // Deleted files told as partly overwritten or possibly overwritten, whose counts follow their runs.
        n = 0;
        WalkFileTreeBreadthFirst(tree, [&](CFileNode* node) {
            auto* p = dynamic_cast<CExt2FileProperties*>(node->GetProperties());
            if (!p || (p->GetAttributes() & kFileAttrDirectory) || p->GetFileKind() != FoundFileKind::Regular || n >= 4)
                return;
            p->SetState(uint8_t(p->GetState() | kFileStateDeleted | (n % 2 ? kFileStateCrossLinked : 0)));
            if (n % 2 == 0) p->SetOverwrittenBytes(p->GetSize() / 2 + 1);
            ++n;
        });
        writeTreeSeed(name + "-overwritten");
    }

    CRSData plain(CRSData::kModeWrite);
    CRSDataEx compressed(CRSData::kModeWrite);
    const fs::path plainPath = out / "RSSectionsFuzz" / (name + "-plain");
    const fs::path compressedPath = out / "RSSectionsFuzz" / (name + "-compressed");
    failures += !WriteState(plain, plainPath.string(), tree, &device);
    failures += !WriteState(compressed, compressedPath.string(), tree, &device);
    // The identities' target takes the number of disks, then the payload (the block without its head).
    const std::vector<uint8_t> block =
        SavedDiskIdentities::Encode(SeedIdentities(device.GetSectorCount() * uint64_t(device.GetSectorSize())));
    std::ofstream identities(out / "SavedDiskIdentityFuzz" / name, std::ios::binary);
    identities.put(2);
    identities.write(reinterpret_cast<const char*>(block.data() + SavedDiskIdentities::kHeadSize),
                     std::streamsize(block.size() - SavedDiskIdentities::kHeadSize));
    std::error_code ec;
    fs::copy_file(compressedPath, out / "RSHeaderFuzz" / name, fs::copy_options::overwrite_existing, ec);
    failures += bool(ec);
    DeleteFoundTree(tree);
    return failures == 0 ? 0 : 1;
}
