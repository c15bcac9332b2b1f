// Sectors offered to the header scripts.
#include "raw/CustomFileAnalyser.h"

#include "core/filetypes/RawTypeTable.h"
#include "filesystems/tree/CRawFileInfo.h"

// With no folder given, the scripts come from GetCustomScriptFolder().
CustomFileAnalyser::CustomFileAnalyser() : CustomFileAnalyser(GetCustomScriptFolder()) {}

CustomFileAnalyser::CustomFileAnalyser(const std::filesystem::path& folder)
{
    m_headers.LoadFolder(folder);
}

int CustomFileAnalyser::IsMatch(const uint8_t* sector, CRawFileInfo* hit)
{
    const CCustomHeader* header = m_headers.Match(sector);
    if (header == nullptr) return 0;
    // A script can match and still be refused: when its extension gets no type id (0), the sector
    // counts as no match and the hit is left unchanged.
    const int id = ClaimCustomRawType(header->GetExtension().c_str());
    if (id == 0) return 0;
    hit->SetFileType(id);
    // The size is the script's SIZE, or 0 when the script gives none, and Analyse never refines
    // it.
    hit->SetSize(header->GetFileSize());
    return 1;
}

bool CustomFileAnalyser::Analyse(CRawFileInfo*, IStorageDevice*)
{
    return false;
}
