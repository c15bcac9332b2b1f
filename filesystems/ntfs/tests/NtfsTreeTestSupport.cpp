// Helpers of the NTFS tree-build tests.
#include "filesystems/ntfs/tests/NtfsTreeTestSupport.h"

#include "filesystems/tree/CFileNode.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/IFileProperties.h"
#include "tests/support/FixtureManifests.h"

#include <algorithm>

using namespace testsupport;

namespace ntfstree {

namespace {

// Standard-information attributes given to the metafiles: hidden (0x02) plus system (0x04).
constexpr uint32_t kHiddenSystem = 0x06;

} // namespace

SyntheticVolume::SyntheticVolume(uint32_t mftRecords, uint64_t sectors) : m_device(sectors, 512)
{
    // The boot sector goes at sector 0; the $MFT and mirror positions it names must agree with
    // where Put and PutAt write the records below.
    const Bytes boot = MakeNtfsBootSector(512, 1, -10, sectors - 1, kMftCluster, kMirrCluster);
    m_device.Write(0, boot.data(), boot.size());

    // Each 1024-byte record takes two 512-byte clusters, so 16 records give 32 clusters: VCNs 0 to
    // 31 and 16384 bytes of data.
    const uint64_t clusters = 2ull * mftRecords;
    NtfsRecordBuilder mft(1024);
    mft.Flags(1).AddStandardInformation(kHiddenSystem).AddFileName(5, u"$MFT", 3);
    // The $MFT's data attribute maps the whole table as one run from kMftCluster, so a reader
    // finds every record slot through it.
    mft.AddNonResident(0x80, NtfsPackRuns({{int64_t(kMftCluster), clusters}}), 0, clusters - 1, clusters * 512,
                       clusters * 512, clusters * 512);
    // Put takes the builder by value, so mft is unchanged here and can be built again for the
    // mirror.
    Put(0, mft);
    // The mirror holds the first records too.
    const Bytes mirror = mft.RecordNumber(0).Build();
    // kMirrCluster is passed as a sector; with the 512-byte clusters the sizes above assume,
    // cluster and sector numbers are the same.
    PutAt(kMirrCluster, mirror);

    NtfsRecordBuilder volume(1024);
    volume.Flags(1).AddStandardInformation(kHiddenSystem).AddFileName(5, u"$Volume", 3);
    const std::u16string label = u"Synthetic";
    // The label's UTF-16 units are copied as raw bytes, two per unit and no terminator:
    // "Synthetic" gives 18 bytes.
    volume.AddResident(0x60, Bytes(reinterpret_cast<const uint8_t*>(label.data()),
                                   reinterpret_cast<const uint8_t*>(label.data()) + label.size() * 2));
    Put(3, volume);

    NtfsRecordBuilder root(1024);
    // Flags 3 marks the root as in use and a folder, as in Record; its name entry points to record
    // 5, itself.
    root.Flags(3).AddStandardInformation(kHiddenSystem).AddFileName(5, u".", 3, 0x10000000);
    Put(5, root);
    // As in a real $MFT, every user slot holds a record, free and empty until a file takes it.
    for (uint32_t number = uint32_t(ntfs::kFirstUserFileRecord); number < mftRecords; ++number)
        Put(number, NtfsRecordBuilder(1024).Flags(0));
}

// The record number is stamped just before building, so the header always matches the slot it is
// written to.
void SyntheticVolume::Put(uint32_t number, NtfsRecordBuilder record)
{
    PutAt(RecordSector(number), record.RecordNumber(number).Build());
}

// A 1024-byte record spans this sector and the next one.
void SyntheticVolume::PutAt(uint64_t sector, const Bytes& bytes)
{
    m_device.Write(sector * 512, bytes.data(), bytes.size());
}

// Flag bits: 1 for in use, 2 for folder. A live folder gets 3 and a deleted file gets 0; only
// folders get the 0x10000000 name flag.
NtfsRecordBuilder SyntheticVolume::Record(uint64_t parent, const std::u16string& name, bool folder, bool inUse,
                                          uint32_t attributes)
{
    NtfsRecordBuilder r(1024);
    r.Flags(uint16_t((inUse ? 1 : 0) | (folder ? 2 : 0)));
    r.AddStandardInformation(attributes);
    r.AddFileName(parent, name, 1, folder ? 0x10000000 : 0);
    return r;
}

void SyntheticVolume::AddFile(uint32_t number, uint64_t parent, const std::u16string& name, bool inUse,
                              const Bytes& data)
{
    NtfsRecordBuilder r = Record(parent, name, false, inUse);
    r.AddResident(0x80, data);
    Put(number, r);
}

void SyntheticVolume::AddFolder(uint32_t number, uint64_t parent, const std::u16string& name, bool inUse)
{
    // 0x10 is the directory attribute.
    Put(number, Record(parent, name, true, inUse, 0x10));
}

int CancellingCallback::Begin(const char* title, int)
{
    // A null title is stored as an empty string, so tests can compare the list.
    titles.push_back(title ? title : "");
    return Answer();
}

// Collects every node below root (root itself excluded) under its path, such as "/B/c". Nodes
// without properties are named "?". On duplicate paths, the node visited last wins.
std::map<std::string, CFileNode*> PathsBelow(CFileNode* root)
{
    std::map<std::string, CFileNode*> out;
    std::vector<std::pair<CFileNode*, std::string>> stack;
    for (CFileNode* c = root->GetFirstChild(); c; c = c->GetNextSibling()) stack.push_back({c, ""});
    while (!stack.empty()) {
        // The stack is LIFO, so siblings are visited in reverse order.
        auto [node, prefix] = stack.back();
        stack.pop_back();
        const IFileProperties* p = node->GetProperties();
        const std::string path = prefix + "/" + (p ? p->GetName() : "?");
        out[path] = node;
        for (CFileNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) stack.push_back({c, path});
    }
    return out;
}

// Only direct children are listed, sorted so tests do not depend on sibling order; duplicate names
// are kept.
std::vector<std::string> ChildNames(const CFileNode* node)
{
    std::vector<std::string> names;
    for (CFileNode* c = node->GetFirstChild(); c; c = c->GetNextSibling())
        names.push_back(c->GetProperties() ? c->GetProperties()->GetName() : "?");
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// If the image is missing or empty, the fixture holds only its name. Rows of another kind or field
// count are skipped, and std::stoul throws on a field that is not a number.
TreeFixture Load(const std::string& name)
{
    TreeFixture fixture;
    fixture.name = name;
    fixture.bytes = LoadFixtureImage(name);
    if (fixture.bytes.empty()) return fixture;

    for (const std::vector<std::string>& f : ReadManifestRows(name)) {
        if (f[0] == "volume" && f.size() == 5) {
            fixture.label = f[1];
            fixture.bytesPerSector = uint32_t(std::stoul(f[2]));
            fixture.bytesPerCluster = uint32_t(std::stoul(f[3]));
            fixture.bytesPerRecord = uint32_t(std::stoul(f[4]));
        } else if ((f[0] == "file" && f.size() == 8) || (f[0] == "folder" && f.size() == 4)) {
            ManifestRow row;
            row.folder = f[0] == "folder";
            // Any value other than "deleted" counts as a live entry.
            row.deleted = f[1] == "deleted";
            row.treePath = f[2];
            row.diskPath = f[3];
            // Folders keep the default size, hash and times.
            if (!row.folder) {
                row.size = std::stoull(f[4]);
                row.sha256 = f[5];
                row.modificationTime = std::stoull(f[6]);
                row.accessTime = std::stoull(f[7]);
            }
            fixture.rows.push_back(row);
        }
    }
    return fixture;
}

} // namespace

// Each name is loaded once per process, and failed loads are cached too. References stay valid
// because std::map nodes do not move when others are inserted.
const TreeFixture& LoadTreeFixture(const std::string& name)
{
    static std::map<std::string, TreeFixture> cache;
    auto found = cache.find(name);
    if (found == cache.end()) found = cache.emplace(name, Load(name)).first;
    return found->second;
}

} // namespace ntfstree
