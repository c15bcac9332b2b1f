// The options object's start values and the partial reset of the wizard's first page.
#include "core/CRecoverySettings.h"
#include "core/RawTypeList.h"

#include <gtest/gtest.h>

namespace {

// Checks a default-constructed object field by field, so a changed start value shows up here with
// the field's name in the failure.
TEST(CRecoverySettings, StartValues)
{
    CRecoverySettings s;
    // Every fixed RAW type, 1..73 until a type is added to the list.
    ASSERT_GE(kRawTypeLastFixed, 73);
    // The list holds each fixed id from 1 to kRawTypeLastFixed in ascending order, so its size
    // equals the last id: with 73 ids, index 0 holds 1 and index 72 holds 73.
    ASSERT_EQ(s.m_rawTypeIds.size(), size_t(kRawTypeLastFixed));
    for (int i = 0; i < kRawTypeLastFixed; ++i) EXPECT_EQ(s.m_rawTypeIds[size_t(i)], i + 1);
    EXPECT_EQ(s.m_maxRawFileSize, 50000000u);
    EXPECT_EQ(s.m_selectedDriveLetter, 255);
    // The flags are grouped by their expected start value, copied as int, so a new flag joins one
    // of the two lists.
    const int ones[] = {s.m_useBootRecords,  s.m_ignoreBadSectors, s.m_interfaceLanguage,
                        s.m_fatCheckDate,    s.m_fatCheckTime,     s.m_fatOption3,
                        s.m_fatUseFirstCopy, s.m_fatUseSecondCopy, s.m_ntfsUseFilesForVolumeSize,
                        s.m_ntfsUseMft,      s.m_recoverRawFiles};
    for (int v : ones) EXPECT_EQ(v, 1);
    const int zeros[] = {s.m_usePartitionTables,
                         s.m_extensiveVolumesSearch,
                         s.m_manuallySelectHistoricalPartitions,
                         s.m_photoMode,
                         s.m_dynamicSource,
                         s.m_ntfsMftFilesOnly,
                         s.m_rawFilesOnly,
                         s.m_recoveryMode};
    for (int v : zeros) EXPECT_EQ(v, 0);
    EXPECT_EQ(s.m_ext2TreeRoot, nullptr);
    EXPECT_EQ(s.m_resourceModule, nullptr);
    EXPECT_TRUE(s.m_selectedSourceName.empty());
}

// ResetScanOptions works on the process-wide object: the scan options go back to their start
// values, while the RAW type list, modes, chosen source, language and resource module stay as the
// run set them.
TEST(CRecoverySettings, ResetRestoresScanOptionsAndKeepsTheRunsChoices)
{
    // Every call returns the same object, so what this test changes is seen by later tests until
    // the last line puts it back.
    CRecoverySettings* s = GetRecoverySettings();
    ASSERT_EQ(s, GetRecoverySettings());
    int marker = 0;
    s->m_useBootRecords = 0;
    s->m_usePartitionTables = 1;
    s->m_extensiveVolumesSearch = 1;
    s->m_ignoreBadSectors = 0;
    // The address of marker only gives a recognisable non-null pointer; this test compares it and
    // never follows it.
    s->m_ext2TreeRoot = reinterpret_cast<CFileNode*>(&marker);
    s->m_fatCheckDate = s->m_fatCheckTime = s->m_fatOption3 = s->m_fatUseFirstCopy = s->m_fatUseSecondCopy = 0;
    s->m_ntfsUseFilesForVolumeSize = s->m_ntfsUseMft = 0;
    s->m_ntfsMftFilesOnly = 1;
    s->m_recoverRawFiles = 0;
    s->m_rawFilesOnly = 1;
    s->m_maxRawFileSize = 1234;
    s->m_rawTypeIds = {9, 35, 11};
    s->m_photoMode = 1;
    s->m_recoveryMode = 2;
    s->m_selectedSourceName = "Data";
    s->m_selectedDriveLetter = 'D';
    s->m_manuallySelectHistoricalPartitions = 1;
    s->m_dynamicSource = 1;
    s->m_interfaceLanguage = 2;
    s->m_resourceModule = &marker;

    ResetScanOptions();

    // A fresh object serves as the reference for the first four fields, so those checks follow any
    // change of defaults; the later checks use literal values.
    CRecoverySettings fresh;
    EXPECT_EQ(s->m_useBootRecords, fresh.m_useBootRecords);
    EXPECT_EQ(s->m_usePartitionTables, fresh.m_usePartitionTables);
    EXPECT_EQ(s->m_extensiveVolumesSearch, fresh.m_extensiveVolumesSearch);
    EXPECT_EQ(s->m_ignoreBadSectors, fresh.m_ignoreBadSectors);
    EXPECT_EQ(s->m_ext2TreeRoot, nullptr);
    // Each of the five FAT flags starts at 1, so a restored set adds up to 5.
    EXPECT_EQ(s->m_fatCheckDate + s->m_fatCheckTime + s->m_fatOption3 + s->m_fatUseFirstCopy + s->m_fatUseSecondCopy,
              5);
    EXPECT_EQ(s->m_ntfsUseFilesForVolumeSize, 1);
    EXPECT_EQ(s->m_ntfsUseMft, 1);
    EXPECT_EQ(s->m_ntfsMftFilesOnly, 0);
    EXPECT_EQ(s->m_recoverRawFiles, 1);
    EXPECT_EQ(s->m_rawFilesOnly, 0);
    EXPECT_EQ(s->m_maxRawFileSize, 50000000u);

    // From here on the values set above must survive the reset unchanged.
    EXPECT_EQ(s->m_rawTypeIds, (std::vector<int>{9, 35, 11}));
    EXPECT_EQ(s->m_photoMode, 1);
    EXPECT_EQ(s->m_recoveryMode, 2);
    EXPECT_EQ(s->m_selectedSourceName, "Data");
    EXPECT_EQ(s->m_selectedDriveLetter, 'D');
    EXPECT_EQ(s->m_manuallySelectHistoricalPartitions, 1);
    EXPECT_EQ(s->m_dynamicSource, 1);
    EXPECT_EQ(s->m_interfaceLanguage, 2);
    EXPECT_EQ(s->m_resourceModule, &marker);
    *s = fresh; // leave the process-wide object as other tests expect it
}

} // namespace
