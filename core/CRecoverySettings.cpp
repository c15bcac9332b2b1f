// The options object's start values and its partial reset.
#include "core/CRecoverySettings.h"

#include "core/RawTypeList.h"

// The fields that ResetScanOptions sets get their start values from it. Drive letter 255 means
// that no source is selected.
CRecoverySettings::CRecoverySettings()
    : m_manuallySelectHistoricalPartitions(0),
      m_photoMode(0),
      m_dynamicSource(0),
      m_interfaceLanguage(1),
      m_resourceModule(nullptr),
      m_selectedDriveLetter(255),
      m_recoveryMode(0)
{
    // Called from here so that the start values and the reset values come from one place.
    ResetScanOptions();
    // Every fixed RAW type is selected at start.
    m_rawTypeIds.reserve(kRawTypeLastFixed);
    // The ids run from 1 to 77 for the 78 rows, so Raw (id 0) is left out. Types the Options tree
    // does not show, such as DLL and EXE, are still selected.
    for (int id = 1; id <= kRawTypeLastFixed; ++id) m_rawTypeIds.push_back(id);
}

void CRecoverySettings::ResetScanOptions()
{
    m_useBootRecords = 1;
    m_usePartitionTables = 0;
    m_extensiveVolumesSearch = 0;
    m_ignoreBadSectors = 1;
    m_ext2TreeRoot = nullptr;
    m_fatCheckDate = 1;
    m_fatCheckTime = 1;
    m_fatOption3 = 1;
    m_fatUseFirstCopy = 1;
    m_fatUseSecondCopy = 1;
    m_ntfsUseFilesForVolumeSize = 1;
    m_ntfsUseMft = 1;
    m_ntfsMftFilesOnly = 0;
    m_recoverRawFiles = 1;
    m_rawFilesOnly = 0;
    m_maxRawFileSize = kDefaultMaxRawFileSize;
}

CRecoverySettings* GetRecoverySettings()
{
    // A function-local static, so it is made once, on the first call, even when threads race.
    static CRecoverySettings settings;
    return &settings;
}

void ResetScanOptions()
{
    GetRecoverySettings()->ResetScanOptions();
}
