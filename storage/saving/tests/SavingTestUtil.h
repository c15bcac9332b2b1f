// Helpers of the saving tests: found files with chosen runs and fields on an in-memory volume, a callback that
// records what it hears and can cancel, a tiny LZNT1 encoder, and file reading.
#pragma once

#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/CMyFileProperties.h"
#include "filesystems/tree/DataRunLists.h"
#include "storage/saving/IFileRecoverCallback.h"
#include "tests/support/MemoryDevice.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace savetest {

using Bytes = std::vector<uint8_t>;

// Tests set the public fields below directly; each override returns them unchanged, so a file's
// kind, link, damage and valid length are whatever the test chose.
class FakeProperties : public CMyFileProperties {
public:
    FakeProperties(const std::string& name, uint64_t size, uint32_t attributes = 0)
    {
        MyFilePropertiesRecord r;
        // At most sizeof r.name - 1 bytes are copied, so a longer name is cut, while nameLength
        // still holds the full length.
        std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
        r.nameLength = int32_t(name.size());
        r.size = size;
        r.attributes = attributes;
        r.checkState = 2;
        r.validMask = 0xFF;
        SetRecord(r);
    }

    // A new list is built from copies of runs on every call and is not kept by this object; it is
    // null until Runs has been called.
    IDataRunList* GetDataRunList() const override
    {
        if (!hasRuns) return nullptr;
        auto* list = new CFATDataRunList();
        for (const DataRun& run : runs) list->AppendRunCopy(run);
        return list;
    }
    int GetPropertiesType() const override { return type; }
    FoundFileKind GetFileKind() const override { return kind; }
    std::string GetLinkTarget() const override { return linkTarget; }
    uint64_t GetLinkKey() const override { return linkKey; }
    uint64_t GetDamagedBytes() const override { return damagedBytes; }
    uint64_t GetOverwrittenBytes() const override { return overwrittenBytes; }
    uint64_t GetValidDataLength() const override { return validData; }

    // Sets hasRuns as well, so even an empty vector gives a non-null, empty run list.
    FakeProperties& Runs(std::vector<DataRun> r)
    {
        runs = std::move(r);
        hasRuns = true;
        return *this;
    }
    // The record is read, changed and set back whole, since it is only reached through GetRecord
    // and SetRecord.
    FakeProperties& Times(FILETIME modification, FILETIME access)
    {
        MyFilePropertiesRecord r = GetRecord();
        r.modificationTime = modification;
        r.accessTime = access;
        SetRecord(r);
        return *this;
    }

    std::vector<DataRun> runs;
    bool hasRuns = false;
    int type = kPropertiesFAT;
    FoundFileKind kind = FoundFileKind::Regular;
    std::string linkTarget;
    uint64_t linkKey = 0;
    uint64_t damagedBytes = 0;
    uint64_t overwrittenBytes = 0;
    uint64_t validData = kAllDataValid;
};

// A volume node over an in-memory device whose files the test adds; frees what it made.
struct Volume {
    // The defaults give 4096 sectors of 512 bytes, a 2 MiB device, with the root's properties
    // carrying the same attributes that Folder gives.
    explicit Volume(uint64_t sectors = 4096, int32_t sectorSize = 512, uint64_t firstSector = 0,
                    int32_t sectorsPerCluster = 8, int kind = kFsKindFat32)
        : device(sectors, sectorSize)
    {
        root.SetClusterGeometry(firstSector, sectorsPerCluster);
        root.SetFileSystemKind(kind);
        auto* p = new FakeProperties("Volume", 0, 0x10);
        owned.emplace_back(p);
        root.SetProperties(p);
    }

    // Takes ownership of properties; the node it returns stays valid for as long as the Volume
    // lives.
    CFileNode* Add(CFileNode* parent, IFileProperties* properties)
    {
        owned.emplace_back(properties);
        nodes.emplace_back(new CFileNode());
        nodes.back()->SetProperties(properties);
        parent->AddChild(nodes.back().get());
        return nodes.back().get();
    }
    // Returns the properties so that a test can chain Runs or Times; last is set to the new node,
    // and a null parent means the root.
    FakeProperties& File(const std::string& name, uint64_t size, uint32_t attributes = 0, CFileNode* parent = nullptr)
    {
        auto* p = new FakeProperties(name, size, attributes);
        last = Add(parent ? parent : &root, p);
        return *p;
    }
    CFileNode* Folder(const std::string& name, CFileNode* parent = nullptr)
    {
        return Add(parent ? parent : &root, new FakeProperties(name, 0, 0x10));
    }

    testsupport::MemoryDevice device;
    CFileSystemNode root;
    // Declared before nodes, so it is destroyed after them: the nodes go first, then the
    // properties they point at.
    std::vector<std::unique_ptr<IFileProperties>> owned;
    std::vector<std::unique_ptr<CFileNode>> nodes;
    CFileNode* last = nullptr;
};

class RecordingCallback : public IFileRecoverCallback {
public:
    int Begin(int, uint64_t) override { return 0; }
    int AddFilesDone(int count) override
    {
        files += count;
        return Answer();
    }
    int AddBytesDone(uint64_t n) override
    {
        bytes += n;
        ++pieces;
        // A limit of 0 never cancels; once the bytes reach the limit, cancelled stays set and
        // every later answer is kCancelled.
        if (cancelAfterBytes && bytes >= cancelAfterBytes) cancelled = true;
        return Answer();
    }
    int SubtractBytes(int n) override
    {
        subtracted += n;
        // Only tallied apart from bytes, which it leaves as they are, and it answers 0 even after
        // a cancel.
        return 0;
    }
    int SetCurrentFile(const char* name) override
    {
        names.emplace_back(name);
        // Cancels on the name after the limit: with cancelAfterFiles = 2 the third SetCurrentFile
        // cancels, and 0 never does.
        if (cancelAfterFiles && int(names.size()) > cancelAfterFiles) cancelled = true;
        return Answer();
    }
    int CheckCancel() override
    {
        // Counts every poll, so a test can tell whether the job asked at all.
        ++checks;
        if (cancelOnCheck) cancelled = true;
        return Answer();
    }

    int Answer() const { return cancelled ? kCancelled : 0; }

    bool cancelled = false;
    uint64_t cancelAfterBytes = 0;
    int cancelAfterFiles = 0;
    bool cancelOnCheck = false;
    int checks = 0;
    int files = 0;
    uint64_t bytes = 0;
    int pieces = 0;
    int subtracted = 0;
    std::vector<std::string> names;
};

inline Bytes ReadFile(const std::filesystem::path& path)
{
    // A path that cannot be opened gives an empty vector, because the stream reads nothing.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes Pattern(size_t size, unsigned seed)
{
    Bytes b(size);
    // With seed 0, byte 1 is 31 and byte 256 is (7936 + 1) & 0xFF = 1; the i >> 8 term shifts each
    // 256-byte block so the data does not repeat with that period.
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t((seed + 31 * i + (i >> 8)) & 0xFF);
    return b;
}

// A greedy LZNT1 encoder (longest match within what each position's token can express) for one chunk of
// at most 4096 bytes, header included.
inline Bytes EncodeLznt1Chunk(const uint8_t* data, size_t n)
{
    // Two bytes are held for the header, which is filled in once the chunk's length is known.
    Bytes out{0, 0};
    size_t pos = 0;
    while (pos < n) {
        // Each group of up to eight tokens is led by one flag byte, written once the group is
        // done; bit k set means token k is a back-reference.
        const size_t flagAt = out.size();
        out.push_back(0);
        uint8_t flags = 0;
        for (int bit = 0; bit < 8 && pos < n; ++bit) {
            unsigned shift = 0;
            if (pos > 0)
                for (size_t v = pos - 1; v >= 16; v >>= 1) ++shift;
            const size_t maxLength = (0x0FFFu >> shift) + 3;
            // At pos 100 these come to a maximal length of 511 + 3 = 514 and a maximal distance of
            // 128.
            const size_t maxDistance = size_t(1) << (4 + shift);
            size_t bestLength = 0, bestDistance = 0;
            for (size_t d = 1; d <= pos && d <= maxDistance; ++d) {
                size_t l = 0;
                while (l < maxLength && pos + l < n && data[pos + l] == data[pos + l - d]) ++l;
                if (l > bestLength) {
                    bestLength = l;
                    bestDistance = d;
                }
            }
            // Only matches of 3 or more bytes are used, since the length is stored less 3; shorter
            // ones go out as literals.
            if (bestLength >= 3) {
                flags |= uint8_t(1u << bit);
                // Distance less 1 sits above bit 12 - shift and length less 3 below it: distance
                // 10 and length 5 at pos 100 give (9 << 9) | 2 = 4610, stored low byte first.
                const uint16_t token = uint16_t(((bestDistance - 1) << (12 - shift)) | (bestLength - 3));
                out.push_back(uint8_t(token));
                out.push_back(uint8_t(token >> 8));
                pos += bestLength;
            } else {
                out.push_back(data[pos++]);
            }
        }
        out[flagAt] = flags;
    }
    // The low 12 bits hold the chunk's size less 3, that is the bytes after the header less one.
    const uint16_t header = uint16_t(0xB000 | (out.size() - 3));
    out[0] = uint8_t(header);
    out[1] = uint8_t(header >> 8);
    return out;
}

} // namespace savetest
