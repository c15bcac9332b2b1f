// What tells a disk apart beyond its description and first sector: its size, its world-wide name, and for a
// disk that is a file (an image file, or the file behind a loop device) that file's full path and size. A
// device record section keeps one per member disk in a block after the disks' signatures, which readers
// that do not know it pass over (a section is read only as far as its reader asks).
//
// Block, little-endian: 0 magic "SXDI" (4) | 4 payload length (4) | 8 payload:
//   disk count (4), then per disk: entry length (4) and the entry: size in bytes (8) | backing file's size
//   (8) | world-wide name length (2) and bytes | backing file path length (2) and bytes. Bytes of an entry
//   past these are left for later additions and skipped.
// A field that is 0 or empty was not known when the record was saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class IRSData;
class IStorageDevice;

struct SavedDiskIdentity {
    static constexpr size_t kMaxName = 256;
    static constexpr size_t kMaxPath = 4096;

    uint64_t sizeBytes = 0;
    std::string worldWideName;
    std::string backingFile;
    uint64_t backingFileBytes = 0;

    // What the disk of this run reports; fields it does not report stay empty.
    static SavedDiskIdentity Of(IStorageDevice* disk);
    // Empty when nothing known of both differs; else what differs, in words.
    static std::string Difference(const SavedDiskIdentity& saved, const SavedDiskIdentity& now);
};

struct SavedDiskIdentities {
    static constexpr char kMagic[4] = {'S', 'X', 'D', 'I'};
    static constexpr size_t kHeadSize = 8;
    static constexpr uint32_t kMaxPayload = 1u << 20;

    // The whole block, head included.
    static std::vector<uint8_t> Encode(const std::vector<SavedDiskIdentity>& disks);
    // The disks of a payload, or nothing when it is damaged: a count other than expected, an entry or text
    // longer than what holds it or than the caps.
    static std::optional<std::vector<SavedDiskIdentity>> DecodePayload(std::span<const uint8_t> payload,
                                                                       size_t expected);
    // After the signatures of a record: the block, when the section holds one for that many disks. Empty
    // when the section ends there (written before the block existed) and when the block is damaged, which is
    // logged; the disks are then known by their signatures alone. Stream errors other than a short read pass.
    static std::vector<SavedDiskIdentity> Read(IRSData* stream, size_t expected);
    static void Write(IRSData* stream, const std::vector<SavedDiskIdentity>& disks);
};
