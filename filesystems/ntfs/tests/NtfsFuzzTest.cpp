// Random and mutated boot sectors, FILE records, INDX records and mapping pairs through every parser: none may
// crash, hang, read outside its buffer (the ASan build checks that) or allocate by a size read from the bytes.
#include "filesystems/ntfs/CNTFSDBR.h"
#include "filesystems/ntfs/CNTFSFileRecordGroup.h"
#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsIndexEntries.h"
#include "filesystems/ntfs/NtfsIndexRecords.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsMetafiles.h"
#include "filesystems/ntfs/NtfsScanFindings.h"
#include "filesystems/ntfs/NtfsVolumeLabel.h"

#include "tests/support/MemoryDevice.h"
#include "tests/support/NtfsRecordBuilder.h"

#include <gtest/gtest.h>

#include <random>

using namespace testsupport;

namespace {

// Values that sit on the edges of the checks: zero, small, around record and buffer sizes, and huge.
constexpr uint64_t kInteresting[] = {
    0,    1,    2,    7,     8,     15,         16,         23,         24,         0x38,
    0x40, 0x48, 255,  256,   510,   511,        512,        1016,       1023,       1024,
    1025, 4095, 4096, 65535, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1ull << 40, 0x7FFFFFFFFFFFFFFFull,
    ~0ull};

// Draws every choice from one mt19937_64 seeded in the constructor, so a given seed replays the
// same buffers in the same order. Every write of an edit is bounded by the buffer's current size.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : m_rng(seed) {}

    // Returns a uniform value in [0, n). For n == 0 it returns 0, because the bound n - 1 would
    // wrap to the largest uint64_t while callers use the result as an index or a size.
    uint64_t Below(uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(m_rng); }

    Bytes Mutate(Bytes b)
    {
        // One to eight edits per call, each at a fresh random position.
        const int edits = 1 + int(Below(8));
        // The empty check matters because Below(0) still returns 0, and b[0] of an empty buffer
        // would be out of range.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = Below(b.size());
            // Below(5) yields 0 to 4, so the default branch takes the value 4 and the five edit
            // kinds are equally likely.
            switch (Below(5)) {
            case 0: b[at] ^= uint8_t(1u << Below(8)); break;
            case 1: b[at] = uint8_t(Below(256)); break;
            case 2: {
                const unsigned width = 1u << Below(4); // 1, 2, 4 or 8 bytes
                const uint64_t v = kInteresting[Below(std::size(kInteresting))];
                // Writes the value little-endian and drops bytes past the end. For example,
                // 0x80000000 at width 2 writes only its two low bytes, 00 00.
                for (unsigned i = 0; i < width && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
                break;
            }
            case 3: { // a header field of the record or of its first attributes
                // The offset falls below 0x180 (or the buffer size) and is rounded down to an even
                // byte. A draw of 0x2B writes four bytes at 0x2A.
                const size_t field = Below(std::min<size_t>(b.size(), 0x180)) & ~size_t(1);
                const uint64_t v = kInteresting[Below(std::size(kInteresting))];
                for (unsigned i = 0; i < 4 && field + i < b.size(); ++i) b[field + i] = uint8_t(v >> (8 * i));
                break;
            }
            default: // copy a run of bytes elsewhere, as torn or misplaced writes do
            {
                const size_t from = Below(b.size());
                // n is capped at 63 and at what is left after both from and at, so the source and
                // destination ranges both stay inside b.
                const size_t n = std::min<size_t>(Below(64), std::min(b.size() - from, b.size() - at));
                std::copy(b.begin() + long(from), b.begin() + long(from + n), b.begin() + long(at));
                break;
            }
            }
        }
        // One call in ten truncates the buffer to a length in [0, size]. That may empty it or
        // leave its length unchanged.
        if (Below(10) == 0) b.resize(Below(b.size() + 1)); // cut short
        return b;
    }

    Bytes Random(size_t n)
    {
        Bytes b(n);
        for (uint8_t& x : b) x = uint8_t(Below(256));
        return b;
    }

private:
    std::mt19937_64 m_rng;
};

// Five well-formed FILE records, each reaching a different parser. The first has two file names
// and unnamed plus named resident data. The second is a 4096-byte $MFT record with non-resident
// data and a named 0x100 stream. The third is a folder with a $I30 root and allocation. The fourth
// has an attribute list. The fifth is a $Volume record with a name value and a non-resident
// attribute list.
std::vector<Bytes> SeedRecords()
{
    std::vector<Bytes> seeds;
    seeds.push_back(NtfsRecordBuilder()
                        .RecordNumber(40)
                        .AddStandardInformation(0x20)
                        .AddFileName(5, u"LONGNA~1.TXT", 2, 0, 300)
                        .AddFileName(5, u"Long name.txt", 1, 0, 300)
                        .AddResident(0x80, Bytes(300, 'x'))
                        .AddResident(0x80, Bytes(20, 'y'), u"ads")
                        .Build());
    seeds.push_back(
        NtfsRecordBuilder(4096)
            .AddStandardInformation(0x06)
            .AddFileName(5, u"$MFT")
            .AddNonResident(0x80, NtfsPackRuns({{4, 64}, {-1, 8}, {1000, 184}}), 0, 255, 1048576, 1048576, 1048576)
            .AddResident(0x100, Bytes(600, 1), u"$EFS")
            .Build());
    seeds.push_back(NtfsRecordBuilder()
                        .Flags(3)
                        .AddStandardInformation(0x10)
                        .AddFileName(5, u"Docs", 1, 0x10000000)
                        .AddResident(0x90,
                                     NtfsIndexRootValue({NtfsIndexEntry(70, 0x40, u"a"), NtfsIndexEntry(71, 0x40, u"b"),
                                                         NtfsIndexEnd()}),
                                     u"$I30")
                        .AddNonResident(0xA0, NtfsPackRuns({{300, 1}}), 0, 0, 4096, 4096, 4096, u"$I30")
                        .Build());
    seeds.push_back(NtfsRecordBuilder()
                        .AddStandardInformation(0x20)
                        .AddResident(0x20,
                                     [] {
                                         Bytes list;
                                         // Concatenates four attribute-list entries for type 0x30,
                                         // naming records 40 to 43, into one resident value.
                                         for (uint64_t r : {40, 41, 42, 43}) {
                                             const Bytes e = NtfsAttributeListEntry(0x30, r);
                                             list.insert(list.end(), e.begin(), e.end());
                                         }
                                         return list;
                                     }())
                        .AddFileName(5, u"many.txt")
                        .AddNonResident(0x80, NtfsPackRuns({{10, 2}}), 0, 1, 8192, 5000, 5000)
                        .Build());
    seeds.push_back(NtfsRecordBuilder()
                        .AddStandardInformation(0x06)
                        .AddFileName(5, u"$Volume")
                        .AddResident(0x60, Bytes{'L', 0, 'a', 0, 'b', 0})
                        .AddNonResident(0x20, NtfsPackRuns({{3, 1}}), 0, 0, 4096, 64, 64)
                        .Build());
    return seeds;
}

// Touches every accessor of an attribute so that each bounded read runs.
uint64_t TouchAttribute(const CNTFSAttributeHeader& a)
{
    uint64_t sum = a.GetType() + a.GetLength() + a.GetFlags() + a.GetNameLength() + a.GetName().size();
    sum += a.GetValue().size() + a.GetMappingPairs().size() + a.GetStartVcn() + a.GetLastVcn();
    sum += a.GetAllocatedSize() + a.GetDataSize() + a.GetInitializedSize() + a.HasSITimes();
    sum += a.GetSICreationTime() + a.GetSIFileAttributes() + a.GetFNParentReference() + a.GetFNRealSize();
    sum += a.GetFNFlags() + a.GetFNNamespace() + a.GetFNName().size() + a.IsCompressed() + a.IsEncrypted();
    return sum;
}

// Counts how many records passed validation and how many produced file properties. The test then
// requires minimums of both, so the mutations cannot leave only the rejection paths exercised.
struct Reached {
    int valid = 0;
    int built = 0;
};

// Runs one record through each parser in turn and checks two things. Validation must leave the
// bytes unchanged, and a record view must hand them back unchanged. Flags and offsets are drawn
// from m, and extension records are read from the shared device.
void ExerciseRecord(Bytes r, MemoryDevice& device, Mutator& m, Reached& reached)
{
    // Results are summed into a volatile, so none of the calls can be dropped as unused.
    volatile uint64_t sink = 0;
    const Bytes given = r;
    sink = sink + IsFileRecordHeader(r) + CheckFixups(r);
    const bool valid = ValidateFileRecord(r);
    reached.valid += valid;
    EXPECT_EQ(r, given) << "validation must leave the buffer as given";
    // Asks for the first three instances of each attribute type, so that both the found path and
    // the missing path of FindAttribute and CountAttributes run.
    for (uint32_t type : {0x10u, 0x20u, 0x30u, 0x60u, 0x80u, 0x90u, 0xA0u, 0x100u}) {
        sink = sink + CountAttributes(r, type);
        for (int n = 0; n < 3; ++n) sink = sink + TouchAttribute(FindAttribute(r, type, n));
    }
    sink = sink + IsFolderWithIndexAllocation(r) + IsMftRecord(std::span<const uint8_t>(r));
    sink = sink + NtfsIndexRootCommonParentRef(FindAttribute(r, 0x90));
    {
        // This block scope ends the view's life before the check below. That check requires the
        // buffer to be back as given once the view is gone.
        CNTFSFileRecord view(r, false);
        // The view's own validity must agree with ValidateFileRecord on the same bytes.
        EXPECT_EQ(view.IsValid(), valid);
        sink = sink + GetSystemFileNumber(view) + IsSystemMetafile(view) + view.HasRecordNumber();
        CNTFSRunList runs;
        uint64_t size = 0;
        // The boolean argument is drawn at random, so both of its paths are covered across
        // iterations.
        sink = sink + CollectDataRuns(view.Record(), runs, m.Below(2) == 0, &size) + runs.size();
        uint8_t spc = 0;
        sink = sink + DeriveSectorsPerCluster(view.Record(), 512, spc);
        sink = sink + bool(NewMftCandidate(view, 100, 512)) + bool(NewMftMirrCandidate(view, 100, 512));
        CNTFSBitmapCandidate bitmap;
        sink = sink + bitmap.Fill(view, 100);
    }
    EXPECT_EQ(r, given) << "a record view must restore the buffer";
    CNTFSFolderCandidate folder;
    sink = sink + folder.Fill(r, 100, 512);
    std::string label;
    sink = sink + GetVolumeLabel(r, label) + label.size();
    sink = sink + ReadAttributeList(r, m.Below(4), uint32_t(1 + m.Below(8)), &device).size();
    // The subspan starts anywhere from 0 to r.size() inclusive, so an empty span is tested too.
    sink = sink + LooksLikeAttributeList(std::span(r).subspan(size_t(m.Below(r.size() + 1))));

    std::vector<CNTFSExtensionEntry> extensions;
    // Zero to three extension entries. Their first field spans -4 to 99 on this 96-sector device,
    // which covers negative values and values past the device's end.
    for (uint64_t i = 0, n = m.Below(4); i < n; ++i)
        extensions.push_back({int64_t(m.Below(device.GetSectorCount() + 8)) - 4, m.Below(100)});
    CNTFSFileRecordGroup group(r, 100, &device, &extensions);
    int64_t parent = -1;
    // The third argument is an edge value cut to 32 bits, so 0 and 0xFFFFFFFF are among the values
    // passed.
    auto properties =
        BuildNTFSFileProperties(group, 100, uint32_t(kInteresting[m.Below(std::size(kInteresting))]), &parent);
    if (properties) {
        ++reached.built;
        // Takes ownership of the returned list and tolerates a null result.
        std::unique_ptr<IDataRunList> list(properties->GetDataRunList());
        sink = sink + properties->GetSize() + (list ? list->GetRunCount() : 0);
    }
    (void)sink;
}

} // namespace

TEST(NtfsFuzz, MutatedAndRandomFileRecords)
{
    Mutator m(0x5A1F1C5);
    const std::vector<Bytes> seeds = SeedRecords();
    // Extension records on the device: mutated copies of the seeds and random bytes.
    MemoryDevice device(96, 512);
    // Each 1024-byte record takes two 512-byte sectors, giving 48 records at s = 0 to 94. The
    // condition s + 2 <= 96 keeps the last write inside the device.
    for (uint64_t s = 0; s + 2 <= 96; s += 2) {
        // Records where s % 6 == 0 are pure noise, 16 of the 48. The rest are mutated seeds.
        Bytes rec = s % 6 == 0 ? m.Random(1024) : m.Mutate(seeds[s % seeds.size()]);
        // Forces every record to 1024 bytes: mutated seeds may have been cut short, and the second
        // seed is 4096 bytes long.
        rec.resize(1024);
        device.Write(s * 512, rec.data(), rec.size());
    }
    Reached reached;
    for (int i = 0; i < 6000; ++i) {
        const Bytes& seed = seeds[i % seeds.size()];
        // Seeds are taken in turn. One iteration in ten uses random bytes of the seed's length
        // instead.
        Bytes r = i % 10 == 9 ? m.Random(seed.size()) : m.Mutate(seed);
        if (i % 10 == 8) {
            // Random bytes behind a header that passes, so that the walk itself meets the garbage.
            Bytes g = m.Random(seed.size());
            // Keeps the seed's first 0x38 header bytes so the header checks pass. In this branch
            // the mutated record from above is discarded, though m has still advanced.
            std::copy(seed.begin(), seed.begin() + 0x38, g.begin());
            r = g;
        }
        ExerciseRecord(std::move(r), device, m, reached);
        // Stops the loop once a fatal failure has been recorded, instead of running the remaining
        // iterations.
        if (HasFatalFailure()) return;
    }
    // The mutations must leave enough records intact for the deeper code to run, not only the rejections.
    EXPECT_GT(reached.valid, 1500);
    EXPECT_GT(reached.built, 1000);
}

TEST(NtfsFuzz, MutatedBootSectors)
{
    Mutator m(77);
    const Bytes seed = MakeNtfsBootSector();
    for (int i = 0; i < 5000; ++i) {
        const Bytes b = i % 7 == 6 ? m.Random(512) : m.Mutate(seed);
        CNTFSDBR dbr;
        // Acceptance by IsNtfsBootSector and by Attach must agree in both directions.
        if (IsNtfsBootSector(b)) {
            ASSERT_TRUE(dbr.Attach(b));
            const uint32_t record = dbr.GetBytesPerFileRecord();
            // A power of two clears to zero under record & (record - 1). For example, 1024 & 1023
            // == 0, while 3072 & 3071 == 2048.
            ASSERT_TRUE(record >= 1024 && record <= 4096 && (record & (record - 1)) == 0);
            ASSERT_GE(record, dbr.GetBytesPerSector());
        } else {
            ASSERT_FALSE(dbr.Attach(b));
        }
        // Runs on every buffer, accepted or not. The result must be either 0 or a power of two of
        // at most 65536.
        const uint32_t index = GetBytesPerIndexRecord(b);
        ASSERT_TRUE(index == 0 || (index <= 65536 && (index & (index - 1)) == 0));
    }
}

TEST(NtfsFuzz, MutatedIndexRecordsAndLogPages)
{
    Mutator m(1234);
    const Bytes seed =
        NtfsIndxRecord({NtfsIndexEntry(100, 0x40, u"a.txt"), NtfsIndexEntry(101, 0x40, u"b.txt"), NtfsIndexEnd()});
    // One whose node ends after a.txt: b.txt lies in its slack.
    Bytes withSlack =
        NtfsIndxRecord({NtfsIndexEntry(100, 0x40, u"a.txt"), NtfsIndexEnd(), NtfsIndexEntry(101, 0x40, u"b.txt")});
    // Sets the node's used size (at 0x1C) to its entries offset plus a.txt's entry plus 16 bytes.
    // The node then ends before b.txt, which is left in the slack.
    PutLe(withSlack, 0x1C, GetLe(withSlack, 0x18, 4) + NtfsIndexEntry(100, 0x40, u"a.txt").size() + 16, 4);
    Bytes rcrd(4096, 0);
    rcrd[0] = 'R', rcrd[1] = 'C', rcrd[2] = 'R', rcrd[3] = 'D';
    // The update-sequence array sits at offset 40 with a count of 9: one value plus one per
    // 512-byte sector of the 4096-byte page.
    PutLe(rcrd, 4, 40, 2);
    PutLe(rcrd, 6, 9, 2);
    NtfsProtect(rcrd, 7);
    for (int i = 0; i < 5000; ++i) {
        Bytes r = m.Mutate(i % 2 ? seed : withSlack);
        const Bytes given = r;
        // The check is expected to leave the buffer exactly as given, which the assertion below
        // enforces.
        volatile bool sink = NtfsCheckAndFixIndxRecord(r);
        ASSERT_EQ(r, given);
        // The sum is compared with 0, so sink stays a bool.
        sink = NtfsIndxGetFirstParentRef(r) + NtfsIndxGetVcn(r) + NtfsIndxGetLsn(r) != 0;
        // The entries it names, from the record and from its bytes taken as a node or a root's value.
        std::vector<NtfsIndexedName> names;
        sink = NtfsIndxRecordEntries(r, names) +
                   NtfsIndexNodeEntries(std::span(r).subspan(std::min<size_t>(0x18, r.size())), names) +
                   NtfsIndexRootEntries(r, names) !=
               0;
        // Names from all three walks accumulate in one vector, and together they may not outnumber
        // the buffer's bytes.
        ASSERT_LE(names.size(), r.size());
        // And those left in its slack, each within the bound given.
        std::vector<NtfsIndexedName> slack;
        sink = NtfsIndxRecordEntries(r, names, &slack, 1000) +
                   NtfsIndexNodeSlackEntries(std::span(r).subspan(std::min<size_t>(0x18, r.size())), 1000, slack) !=
               0;
        ASSERT_LE(slack.size(), r.size());
        // Each slack entry kept must name a record below the bound of 1000 and have a non-empty
        // name.
        for (const NtfsIndexedName& e : slack) ASSERT_TRUE(e.record < 1000 && !e.name.empty());
        // A fresh mutation of the RCRD page is checked on every iteration.
        sink = NtfsIsValidRcrdPage(m.Mutate(rcrd));
        (void)sink;
    }
}

TEST(NtfsFuzz, RandomMappingPairs)
{
    Mutator m(99);
    MemoryDevice device(64, 512);
    for (int i = 0; i < 20000; ++i) {
        // Odd iterations decode up to 39 random bytes. Even ones mutate a run list that includes a
        // negative offset and an offset of 2^40.
        Bytes pairs =
            i % 2 ? m.Random(m.Below(40)) : m.Mutate(NtfsPackRuns({{100, 8}, {-1, 4}, {90, 16}, {1ll << 40, 3}}));
        CNTFSRunList list;
        const size_t n = DecodeRunList(pairs, list);
        ASSERT_LE(n, pairs.size()); // at least one byte per run: the list is bounded by the bytes
        if (IsValidRunList(pairs)) {
            for (const CNTFSRun& r : list.Runs())
                ASSERT_TRUE(r.IsSparse() || r.lcn < (1ll << 32) || r.lcn >= -(1ll << 32));
        }
        // The lookups use a random VCN below 64 and a random LCN below 200. These may fall outside
        // the decoded runs.
        volatile int64_t sink =
            list.VcnToLcn(m.Below(64)) + list.LcnToVcn(int64_t(m.Below(200))) + GetMappingPairsLength(pairs);
        // The buffer holds zero to seven sectors, so an empty destination is tried as well.
        Bytes buffer(m.Below(8) * 512);
        sink = sink + ReadNonResidentData(pairs, buffer, m.Below(70), uint32_t(1 + m.Below(8)), &device);
        (void)sink;
    }
}
