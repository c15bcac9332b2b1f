// Properties of one found NTFS file from its record group.
#include "filesystems/ntfs/NtfsFilePropertiesBuilder.h"

#include "core/CRecoverySettings.h"
#include "core/filetypes/CFileTypeFilter.h"
#include "core/filetypes/MediaExtensionSet.h"
#include "filesystems/ntfs/NtfsAttributeList.h"
#include "filesystems/ntfs/NtfsMappingPairs.h"
#include "filesystems/ntfs/NtfsStructures.h"
#include "filesystems/ntfs/NtfsText.h"
#include "filesystems/tree/MappingPairs.h"
#include "filesystems/tree/PackedDataRun.h"
#include "platform/Log.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <iterator>
#include <optional>
#include <utility>
#include <span>
#include <string_view>

namespace {

// The group holds far fewer attributes of one type; the cap only guards the walk.
constexpr int kMaxDataAttributes = 4096;

bool PassesExtensionFilter(const std::string& name)
{
    return GetFileTypeFilter().IsFileNameWanted(name.c_str());
}

// The name as text: every character kept but NUL, which no text of the tree can hold; an empty name (a
// damaged record) becomes "#", as saving names an empty name.
std::string FileNameText(const CNTFSAttributeHeader& name)
{
    std::array<char16_t, 256> wide;
    const std::u16string_view wideName(wide.data(), NtfsUtf16IntoBuffer(name.GetFNNameBytes(), wide));
    std::string text = NtfsNameToText(wideName);
    for (char& c : text)
        if (c == '\0') c = '#';
    if (text.empty()) text = "#";
    return text;
}

// The cluster size a record's data was written with, when it is not this volume's: the allocated size its
// first extent states is exactly its runs' clusters of another size (512 bytes to 2 MiB). A record whose
// extents are missing or damaged matches no such size and is not taken for one of another volume. 0 when the
// runs fit this volume or no other size fits them.
uint32_t ForeignClusterSize(uint64_t allocated, uint64_t clusters, uint32_t bytesPerCluster)
{
    if (allocated == 0 || clusters == 0 || bytesPerCluster == 0) return 0;
    if (clusters <= allocated / bytesPerCluster && allocated / bytesPerCluster == clusters &&
        allocated % bytesPerCluster == 0)
        return 0;
    for (uint64_t size = 512; size <= (2u << 20); size <<= 1)
        if (size != bytesPerCluster && allocated / size == clusters && allocated % size == 0)
            return static_cast<uint32_t>(size);
    return 0;
}

// Keeps the runs (in VCN order) that follow one another from VCN 0: past a hole the VCNs name an extent that is
// missing, and the runs after it, read in order, would land at the wrong place in the file. The clusters of the
// runs dropped (0 when none).
uint64_t KeepRunsFromVcnZero(CNTFSRunList& runs)
{
    uint64_t next = 0;
    size_t keep = 0;
    for (const CNTFSRun& run : runs.Runs()) {
        if (run.vcn != next || run.length > UINT64_MAX - next) break;
        next += run.length;
        ++keep;
    }
    if (keep == runs.size()) return 0;
    uint64_t dropped = 0;
    CNTFSRunList kept;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i < keep)
            kept.Append(runs.Runs()[i]);
        else
            dropped = runs.Runs()[i].length > UINT64_MAX - dropped ? UINT64_MAX : dropped + runs.Runs()[i].length;
    }
    runs = std::move(kept);
    return dropped;
}

} // namespace

std::unique_ptr<PackedDataRun> PackNonResidentRuns(const CNTFSRunList& runs)
{
    if (runs.empty()) return nullptr;
    return std::make_unique<PackedDataRun>(PackedNonResidentRuns(runs));
}

PackedDataRun PackedNonResidentRuns(const CNTFSRunList& runs)
{
    // Packed straight from the runs, without a run list in between: a build packs one per file.
    if (runs.empty()) return {};
    // Most files have a few runs: those are gathered on the stack.
    constexpr size_t kStackRuns = 16;
    std::array<DataRun, kStackRuns> small;
    std::vector<DataRun> large;
    const size_t count = runs.Runs().size();
    if (count > kStackRuns) large.resize(count);
    const std::span<DataRun> list =
        count > kStackRuns ? std::span<DataRun>(large) : std::span<DataRun>(small).first(count);
    for (size_t i = 0; i < count; ++i) {
        const CNTFSRun& r = runs.Runs()[i];
        list[i] = {r.IsSparse() ? kSparseCluster : r.lcn, r.length};
    }
    return PackedDataRun::Encode(std::span<const DataRun>(list));
}

PackedDataRun PackResidentRun(const CNTFSAttributeHeader& data, uint64_t recordSector, size_t attributeOffset)
{
    const DataRun run{int64_t(recordSector), 1};
    return PackedDataRun::Encode(std::span<const DataRun>(&run, 1), uint32_t(attributeOffset + data.GetValueOffset()));
}

uint64_t CutDamagedRuns(CNTFSRunList& runs, uint64_t volumeClusters)
{
    // Runs in VCN order; the first one that leaves the volume or maps a cluster an earlier run maps ends what
    // is real, and it and every later run go.
    std::vector<std::pair<uint64_t, uint64_t>> used; // [first, end) of the runs kept, sorted by first
    size_t keep = 0;
    bool damaged = false;
    for (const CNTFSRun& run : runs.Runs()) {
        if (!run.IsSparse()) {
            const uint64_t first = uint64_t(run.lcn);
            if (run.length == 0 || first >= volumeClusters || run.length > volumeClusters - first) {
                damaged = true;
                break;
            }
            const uint64_t end = first + run.length;
            auto at = std::lower_bound(used.begin(), used.end(), std::make_pair(first, uint64_t(0)));
            if ((at != used.end() && at->first < end) || (at != used.begin() && std::prev(at)->second > first)) {
                damaged = true;
                break;
            }
            used.insert(at, {first, end});
        }
        ++keep;
    }
    if (!damaged) return 0;
    uint64_t cut = 0;
    CNTFSRunList kept;
    for (size_t i = 0; i < runs.Runs().size(); ++i) {
        if (i < keep)
            kept.Append(runs.Runs()[i]);
        else
            cut = runs.Runs()[i].length > UINT64_MAX - cut ? UINT64_MAX : cut + runs.Runs()[i].length;
    }
    runs = std::move(kept);
    return cut == 0 ? 1 : cut;
}

std::vector<NtfsLinkName> OtherNtfsNames(CNTFSFileRecordGroup& group, int chosen, int64_t chosenParent)
{
    std::vector<NtfsLinkName> out;
    if (!group.HasRecord()) return out;
    const auto primary = group.FindAttribute(ntfs::kAttrFileName, chosen);
    if (!primary || (primary.attribute.GetFNFlags() & ntfs::kFileNameFlagDirectory)) return out;
    // Most files have one name: the chosen one is made text only once another name is there to compare.
    std::string primaryText;
    bool primaryMade = false;
    for (int n = 0; n < kMaxDataAttributes; ++n) {
        if (n == chosen) continue;
        const auto f = group.FindAttribute(ntfs::kAttrFileName, n);
        if (!f) break;
        // A DOS name is the short form of a long name beside it, never a name of its own.
        if (f.attribute.GetFNNamespace() == ntfs::kNamespaceDos) continue;
        if (!primaryMade) {
            primaryText = FileNameText(primary.attribute);
            primaryMade = true;
        }
        NtfsLinkName link{FileNameText(f.attribute), int64_t(f.attribute.GetFNParentReference())};
        if (link.parent == chosenParent && link.name == primaryText) continue;
        if (std::any_of(out.begin(), out.end(),
                        [&](const NtfsLinkName& o) { return o.parent == link.parent && o.name == link.name; }))
            continue;
        if (!PassesExtensionFilter(link.name)) continue;
        out.push_back(std::move(link));
    }
    return out;
}

std::string NamelessNtfsFileName(uint64_t recordNumber)
{
    return "Record_" + std::to_string(recordNumber);
}

std::unique_ptr<CNTFSFileProperties> BuildNTFSFileProperties(CNTFSFileRecordGroup& group, uint64_t recordSector,
                                                             uint32_t bytesPerCluster, int64_t* parent,
                                                             NtfsBuildArena* arena, uint64_t volumeClusters,
                                                             int* chosenName, const std::string* nameless)
{
    if (!group.HasRecord()) return nullptr;

    // The Win32 name when a second name carries one, else the first (often the DOS or POSIX name).
    const auto f0 = group.FindAttribute(ntfs::kAttrFileName, 0);
    const auto f1 = group.FindAttribute(ntfs::kAttrFileName, 1);
    const bool useSecond = f1 && f1.attribute.GetFNNamespace() == ntfs::kNamespaceWin32;
    const CNTFSAttributeHeader name = useSecond ? f1.attribute : f0.attribute;
    // Names that lay in extension records only, gone with them: the file itself (its data in its record) is
    // still whole.
    // So are those of a deleted record that lost its names but kept its unnamed data beside a named stream.
    const auto unnamedData = [&group] {
        for (int n = 0; n < kMaxDataAttributes; ++n) {
            const auto data = group.FindAttribute(ntfs::kAttrData, n);
            if (!data) return false;
            if (!data.attribute.IsNamed()) return true;
        }
        return false;
    };
    const bool unnamed = !name && nameless && group.FindAttribute(ntfs::kAttrData, 0) &&
                         (group.FindAttribute(ntfs::kAttrAttributeList, 0) || (!group.IsInUse() && unnamedData()));
    if (!name && !unnamed) return nullptr;
    if (chosenName) *chosenName = useSecond ? 1 : 0;

    uint16_t attributes = 0;
    std::string text;
    FILETIME creation{};
    FILETIME modification{};
    FILETIME access{};
    int64_t size = 0;
    if (unnamed) {
        text = *nameless;
        if (!PassesExtensionFilter(text) || GetRecoverySettings()->m_photoMode) return nullptr;
    } else {
        // The parent of the name shown, so that name and folder come from one $FILE_NAME (a hard link's names
        // each have their own). Records 0 to 4 are never parents: when the chosen name gives one of them, a real
        // folder another name gives stands in.
        const int64_t p1 = f1 ? int64_t(f1.attribute.GetFNParentReference()) : -1;
        const int64_t p0 = f0 ? int64_t(f0.attribute.GetFNParentReference()) : -1;
        const int64_t own = int64_t(name.GetFNParentReference());
        const int64_t chosenParent = own >= 5 ? own : p1 >= 5 ? p1 : p0 >= 5 ? p0 : own;
        if (parent && chosenParent != -1) *parent = chosenParent;

        const bool folder = (name.GetFNFlags() & ntfs::kFileNameFlagDirectory) != 0;
        if (folder) attributes |= ntfs::kFileAttrDirectory;

        // The name in UTF-16 on the stack (at most 255 units), not on the heap: a build reads one per file.
        std::array<char16_t, 256> wide;
        const std::u16string_view wideName(wide.data(), NtfsUtf16IntoBuffer(name.GetFNNameBytes(), wide));
        text = FileNameText(name);
        if (!folder && !PassesExtensionFilter(text)) return nullptr;
        if (!folder && GetRecoverySettings()->m_photoMode &&
            !PassesPhotoModeFilterW(wideName.data(), wideName.size(), false))
            return nullptr;

        creation = name.GetFNCreationTime();
        modification = name.GetFNModificationTime();
        access = name.GetFNAccessTime();
        size = static_cast<int64_t>(name.GetFNRealSize());
    }

    const auto si = group.FindAttribute(ntfs::kAttrStandardInformation, 0);
    if (si && si.attribute.HasSITimes()) {
        creation = si.attribute.GetSICreationTime();
        modification = si.attribute.GetSIModificationTime();
        access = si.attribute.GetSIAccessTime();
        attributes |= uint16_t(si.attribute.GetSIFileAttributes() & (ntfs::kFileAttrReadOnly | ntfs::kFileAttrHidden |
                                                                     ntfs::kFileAttrSystem | ntfs::kFileAttrArchive));
    }

    uint8_t state = group.IsInUse() ? 0 : kFileStateDeleted;

    PackedDataRun packed;
    CNTFSRunList attributeRuns;
    bool resident = false;
    // Past its initialized size (valid data length) a file reads as zeros: its clusters there were allocated
    // but never written, and hold whatever lay on the disk before, other deleted files' contents among it.
    uint64_t initialized = IFileProperties::kAllDataValid;
    uint64_t allocatedBytes = 0;             // as the first extent of the data states it
    std::optional<uint64_t> firstExtentSize; // the data size its extent at VCN 0 states, when it was found
    int dataExtents = 0;
    for (int n = 0; n < kMaxDataAttributes; ++n) {
        const auto data = group.FindAttribute(ntfs::kAttrData, n);
        if (!data) break;
        const CNTFSAttributeHeader& a = data.attribute;
        if (a.IsNamed()) continue; // alternate data streams
        if (a.IsCompressed()) attributes |= ntfs::kFileAttrCompressed;
        if (a.IsEncrypted()) attributes |= ntfs::kFileAttrEncrypted;
        if (!a.IsNonResident()) {
            packed = PackResidentRun(a, data.recordSector, data.offset);
            size = static_cast<int64_t>(a.GetValueLength());
            resident = true;
            break;
        }
        uint64_t dataSize = 0;
        const auto firstVcn = AppendAttributeRuns(a, attributeRuns, &dataSize);
        if (firstVcn) ++dataExtents;
        if (firstVcn && *firstVcn == 0 && (size <= 0 || uint64_t(size) < dataSize))
            size = static_cast<int64_t>(dataSize);
        if (firstVcn && *firstVcn == 0 && dataSize != 0) {
            initialized = a.GetInitializedSize();
            allocatedBytes = a.GetAllocatedSize();
        }
        if (firstVcn && *firstVcn == 0) firstExtentSize = dataSize;
    }

    uint64_t damagedBytes = 0;
    if (!resident) {
        attributeRuns.SortByVcn();
        const uint64_t claimed = uint64_t(std::max<int64_t>(size, 0));
        // Only data whose every extent is here is judged: where an attribute list names an extent that is
        // missing, that shortens the runs too, and what the present ones map is still this volume's. A list
        // kept in the record itself says how many there are (often one, in the record itself); one in clusters
        // is not read for this, and its record is left unjudged.
        bool allExtents = dataExtents == 1;
        if (const auto list = group.FindAttribute(ntfs::kAttrAttributeList, 0))
            allExtents = !list.attribute.IsNonResident() && dataExtents > 0 &&
                         CountUnnamedListEntries(list.attribute.GetValue(), ntfs::kAttrData) == dataExtents;
        const uint32_t foreignCluster =
            allExtents ? ForeignClusterSize(allocatedBytes, attributeRuns.GetRunListLength(), bytesPerCluster) : 0;
        if (foreignCluster != 0) {
            // The record was written by a volume with another cluster size (one formatted over with this one):
            // its runs name that volume's clusters, and read with this volume's they give other bytes. Nothing
            // of it is saved as its content; all it claims is told as unreadable.
            LogError("NTFS: FILE record at sector %" PRIu64 ": its runs are in clusters of %u bytes, not this "
                     "volume's %u; its %" PRIu64 " bytes cannot be read here",
                     recordSector, foreignCluster, bytesPerCluster, claimed);
            attributeRuns.Clear();
            damagedBytes = std::max<uint64_t>(claimed, 1);
        }
        if (volumeClusters != 0 && CutDamagedRuns(attributeRuns, volumeClusters) != 0) {
            // What the file claims beyond the clusters that are real cannot be read: told as such.
            const uint64_t real = attributeRuns.GetRunListLength();
            const uint64_t realBytes = real > UINT64_MAX / std::max<uint32_t>(bytesPerCluster, 1)
                                           ? UINT64_MAX
                                           : real * std::max<uint32_t>(bytesPerCluster, 1);
            damagedBytes = claimed > realBytes ? claimed - realBytes : 1;
            LogError("NTFS: FILE record at sector %" PRIu64 ": its runs map clusters past the volume or twice; cut to "
                     "%" PRIu64 " clusters",
                     recordSector, real);
        }
        // Data spread over extension records through an attribute list lacks the extents of those that add
        // nothing (unreadable, damaged, cleared, or taken by a later file since the file was deleted): what is
        // read is the part its runs map from the start, and what the size its first extent states claims past
        // that cannot be read. Without the extent at VCN 0 nothing of it can be placed.
        if (group.FindAttribute(ntfs::kAttrAttributeList, 0) && !(attributes & ntfs::kFileAttrDirectory) &&
            bytesPerCluster != 0) {
            const bool hole = KeepRunsFromVcnZero(attributeRuns) != 0;
            const uint64_t left = attributeRuns.GetRunListLength();
            const uint64_t mappedBytes = left > UINT64_MAX / bytesPerCluster ? UINT64_MAX : left * bytesPerCluster;
            if (firstExtentSize && *firstExtentSize > mappedBytes)
                damagedBytes = std::max(damagedBytes, *firstExtentSize - mappedBytes);
            else if (!firstExtentSize && (hole || dataExtents != 0 || group.UnusableExtensions() != 0))
                damagedBytes = std::max<uint64_t>({damagedBytes, claimed, 1});
        }
        const uint64_t clusters = attributeRuns.GetRunListLength();
        packed = PackedNonResidentRuns(attributeRuns);
        if (size < 0) size = 0;
        if (bytesPerCluster != 0 && bytesPerCluster % 512 == 0) {
            // Saturating: a damaged run list must not wrap the size around.
            const uint64_t allocated =
                clusters > uint64_t(INT64_MAX) / bytesPerCluster ? uint64_t(INT64_MAX) : clusters * bytesPerCluster;
            if (uint64_t(size) > allocated) size = static_cast<int64_t>(allocated);
            if (size == 0) size = static_cast<int64_t>(allocated);
        }
    }

    if ((attributes & ntfs::kFileAttrCompressed) && (attributes & ntfs::kFileAttrEncrypted))
        attributes &= uint16_t(~ntfs::kFileAttrCompressed);

    std::unique_ptr<CNTFSFileProperties> properties(arena ? new (*arena) CNTFSFileProperties()
                                                          : new CNTFSFileProperties());
    properties->SetBuiltName(text, arena);
    properties->SetSize(static_cast<uint64_t>(size));
    properties->SetAttributes(attributes);
    properties->SetTimes(creation, modification, access);
    properties->SetState(state);
    properties->SetRecordSector(recordSector);
    if (packed.Length() != 0) properties->SetPackedRuns(std::move(packed));
    properties->SetDamagedBytes(damagedBytes);
    if (!resident && initialized < uint64_t(size)) properties->SetValidDataLength(initialized);
    return properties;
}
