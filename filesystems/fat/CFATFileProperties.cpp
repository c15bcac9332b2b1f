// FAT file properties, their recovery-state form, and properties made from directory entries.
#include "filesystems/fat/CFATFileProperties.h"

#include "core/CRecoverySettings.h"
#include "core/filetypes/CFileTypeFilter.h"
#include "core/filetypes/MediaExtensionSet.h"
#include "filesystems/fat/CFATDirEntry.h"
#include "filesystems/fat/CFATLongNameEntry.h"
#include "filesystems/fat/FATStructures.h"
#include "filesystems/common/PartitionNaming.h"
#include "platform/Clock.h"
#include "core/rsdata/IRSData.h"
#include "filesystems/tree/FoundFileFields.h"

#include <algorithm>
#include <vector>

namespace {

// A real long name has at most 20 pieces (255 units); more come only from damaged directories.
constexpr size_t kMaxLongNamePieces = 20;

} // namespace

// Each DOS field is cut from its bit range: year is bits 15–9 counted from 1980, month is bits 8–5
// and day is bits 4–0, while hour is bits 15–11, minute bits 10–5 and seconds bits 4–0 in
// two-second steps (0x1F gives 62).
bool DosDateTimeToFileTime(uint16_t dosDate, uint16_t dosTime, FILETIME& out)
{
    plat::SystemTime st{};
    st.year = uint16_t(1980 + (dosDate >> 9));
    st.month = uint16_t((dosDate >> 5) & 0x0F);
    st.day = uint16_t(dosDate & 0x1F);
    st.hour = uint16_t(dosTime >> 11);
    st.minute = uint16_t((dosTime >> 5) & 0x3F);
    st.second = uint16_t((dosTime & 0x1F) * 2);
    uint64_t value = 0;
    // On failure the output is set to 0 as well, so the setters below store 0 rather than keep an
    // earlier time.
    if (!plat::SystemTimeToFileTime(st, value)) {
        out = 0;
        return false;
    }
    out = value;
    return true;
}

void CFATFileProperties::SetCreationTime(uint16_t dosDate, uint16_t dosTime)
{
    // The return value is dropped on purpose: the field itself already holds 0 when the conversion
    // fails.
    DosDateTimeToFileTime(dosDate, dosTime, m_creationTime);
}
void CFATFileProperties::SetModificationTime(uint16_t dosDate, uint16_t dosTime)
{
    DosDateTimeToFileTime(dosDate, dosTime, m_modificationTime);
}
void CFATFileProperties::SetAccessDate(uint16_t dosDate)
{
    // FAT keeps only a date for last access, so the time is taken as midnight.
    DosDateTimeToFileTime(dosDate, 0, m_accessTime);
}

int CFATFileProperties::Write(IRSData* stream) const
{
    // Both lengths are clipped to kMaxStoredName, and the texts are written with those clipped
    // lengths, so Read's length check always accepts what Write produced.
    const uint16_t nameLength = uint16_t(std::min<size_t>(m_name.size(), kMaxStoredName));
    const uint16_t shortLength = uint16_t(std::min<size_t>(m_shortName.size(), kMaxStoredName));
    RSWriteValue<uint16_t>(stream, nameLength);
    RSWriteValue<uint16_t>(stream, shortLength);
    WriteCountedText(stream, m_name, nameLength);
    WriteCountedText(stream, m_shortName, shortLength);
    Fields().Write(stream);
    RSWriteValue<uint32_t>(stream, m_firstCluster);
    RSWriteValue<uint32_t>(stream, m_parentCluster);
    WriteRuns(stream, m_overwrittenBytes);
    return 1;
}

int CFATFileProperties::Read(IRSData* stream)
{
    // Everything is read into locals first and the members are assigned only after the last field,
    // so a throw partway through leaves the object as it was.
    const uint16_t nameLength = RSReadValue<uint16_t>(stream);
    const uint16_t shortLength = RSReadValue<uint16_t>(stream);
    if (nameLength > kMaxStoredName || shortLength > kMaxStoredName) throw CRSException(RS_ERROR_BAD_LENGTH);
    std::string name = ReadCountedText(stream, nameLength);
    std::string shortName = ReadCountedText(stream, shortLength);
    const FoundFileFields fields = FoundFileFields::Read(stream);
    const uint32_t firstCluster = RSReadValue<uint32_t>(stream);
    const uint32_t parentCluster = RSReadValue<uint32_t>(stream);
    uint64_t overwrittenBytes = 0;
    std::unique_ptr<PackedDataRun> runs = ReadRuns(stream, overwrittenBytes);

    m_name = std::move(name);
    m_shortName = std::move(shortName);
    m_firstCluster = firstCluster;
    m_parentCluster = parentCluster;
    m_overwrittenBytes = overwrittenBytes;
    TakeStored(fields, std::move(runs));
    return 1;
}

CFATFileProperties* NewFATFileProperties()
{
    return new CFATFileProperties();
}

std::unique_ptr<CFATFileProperties> NewFATFilePropertiesFromEntry(const std::string& name, const CFATDirEntry& entry)
{
    // An empty name is refused before any filter sees it.
    if (name.empty()) return nullptr;
    // Folders and volume labels are flagged to the extension filter, so their names are not judged
    // as file extensions.
    const bool folderOrLabel = (entry.GetAttributes() & (fat::kAttrDirectory | fat::kAttrVolumeLabel)) != 0;
    if (!IsExtensionWanted(name.c_str(), folderOrLabel)) return nullptr;
    // Photo mode filters files only; directories always pass so the tree can still reach the files
    // inside them.
    if (GetRecoverySettings()->m_photoMode && !entry.IsDirectory() &&
        !PassesPhotoModeFilterA(name.c_str(), name.size(), false))
        return nullptr;

    auto properties = std::make_unique<CFATFileProperties>();
    properties->SetName(name.c_str());
    properties->SetSize(entry.GetFileSize());
    properties->SetAttributes(entry.GetAttributes());
    properties->SetCreationTime(entry.GetCreationDate(), entry.GetCreationTime());
    properties->SetModificationTime(entry.GetModificationDate(), entry.GetModificationTime());
    properties->SetAccessDate(entry.GetAccessDate());
    properties->SetState(entry.IsDeleted() ? kFileStateDeleted : 0);
    return properties;
}

std::unique_ptr<CFATFileProperties> MakeFATFileProperties(std::span<const uint8_t> entries)
{
    // Bytes left over that are shorter than a whole 32-byte entry are never read by the loop
    // below.
    std::vector<std::u16string> pieces; // in directory order: the end of the name first
    for (size_t at = 0; at + fat::kDirEntrySize <= entries.size(); at += fat::kDirEntrySize) {
        const std::span<const uint8_t> bytes = entries.subspan(at, fat::kDirEntrySize);
        const CFATDirEntry entry(bytes);
        if (entry.IsLongNameEntry()) {
            std::u16string units;
            CFATLongNameEntry::AppendUnits(bytes, units);
            // Long-name entries that yield no units add no piece, so they neither shift nor
            // lengthen the assembled name.
            if (!units.empty()) pieces.push_back(std::move(units));
            continue;
        }
        std::string name;
        // More than kMaxLongNamePieces pieces, or none, leaves the name empty, and the 8.3 name is
        // used instead.
        if (!pieces.empty() && pieces.size() <= kMaxLongNamePieces) {
            std::u16string whole;
            // The pieces are joined in reverse because the directory stores the end of the name
            // first.
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) whole += *it;
            name = CFATLongNameEntry::UnitsToText(whole);
            if (!IsValidFATFileName(name)) name.clear();
        }
        if (name.empty()) name = entry.GetShortName();
        // The first short entry ends the walk; any entries after it are not looked at.
        return NewFATFilePropertiesFromEntry(name, entry);
    }
    // Reached only when the bytes hold no short entry, for example when they contain only
    // long-name pieces.
    return nullptr;
}
