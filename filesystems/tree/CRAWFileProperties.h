// Properties of a file found by its signature and of the folders the system makes itself ("Raw Files",
// its type folders, "Deleted Files"): name, size, attributes, state, a descriptive text and one packed run.
#pragma once

#include "filesystems/tree/CFoundFileProperties.h"

#include <cstdint>
#include <memory>
#include <string>

class CRawFileInfo;
class IRawFileCheck;
class IStorageDevice;

// Shares the found-file fields (its times stay 0) but stores its own form.
class CRAWFileProperties : public CFoundFileProperties {
public:
    // Names and extra texts are stored with a one-byte length that counts the terminator.
    static constexpr int kMaxTextLength = 254;

    CRAWFileProperties() = default;

    // Bytes of the name including its terminator; 0 without a name.
    int GetNameLength() const override { return m_nameLength; }
    // Does nothing: RAW properties are named with SetRawFileName.
    void SetName(const char*) override {}
    std::string GetDescription() const override { return m_extraText; }
    // Name, size, attributes, creation time, state, check state and description.
    int GetValidMask() const override { return 0x1CF; }
    // Always returns 1.
    int SetUserFlag(int flag) override;
    // L (1 byte), the name with its terminator, E (1 byte), the extra text with its terminator when E > 0,
    // size (8), attributes (2), state (1) with the kStored* bits added, the packed runs.
    // Check state and user flag are not stored.
    int Write(IRSData* stream) const override;
    int GetPropertiesType() const override { return kPropertiesRAW; }
    int Read(IRSData* stream) override;

    // The name becomes a copy of text (cut to 254 bytes on a character boundary); null leaves no name.
    void SetRawFileName(const char* text);
    // Also sets the extra length (length + 1); cut to 254 bytes on a character boundary.
    void SetExtraText(const std::string& text);
    // Size and extra text from the hit (the extra length stays), and one run: the hit's start sector,
    // ceil(size / 512) long. Returns 1.
    int SetFromRawHit(const CRawFileInfo* hit);
    // The file's walk was cut at the maximal RAW file size option: the file goes on beyond its size.
    void SetCutAtLimit(bool cut) { m_cutAtLimit = cut; }
    bool GetCutAtLimit() const { return m_cutAtLimit; }
    // The file's data breaks off before its end, or no end was found: saved as far as it goes, not whole.
    void SetDamaged(bool damaged) { m_damaged = damaged; }
    bool GetDamaged() const { return m_damaged; }
    // The scan put off a check of the file; check runs it (not owned: the signature module's, alive as long as
    // the program; null when it is not known here). A recovery state keeps only that a check is waiting: its
    // reader gives the check back with GiveBackPutOffCheck.
    void PutOffChecks(const IRawFileCheck* check)
    {
        m_checksPutOff = true;
        m_putOffCheck = check;
    }
    void GiveBackPutOffCheck(const IRawFileCheck* check)
    {
        if (m_checksPutOff) m_putOffCheck = check;
    }
    bool GetChecksPutOff() const { return m_checksPutOff; }
    // Runs the check put off, once, on the device the file is read from, where its run's first cluster is
    // sector partitionStart + cluster * sectorsPerCluster: a file that fails it is damaged from then on. True
    // when it failed now. A check that is waiting but was not given back cannot be run: the file is not vouched
    // for and is told damaged too.
    bool RunPutOffCheck(IStorageDevice* device, uint64_t partitionStart, uint32_t sectorsPerCluster);
    // The file's data runs to its end but does not match what the file states of it (a chunk's or an entry's
    // CRC-32 or sizes), as the scan found or the check put off found when it ran. Such a file is damaged too;
    // this tells why.
    void SetFailedOwnCheck()
    {
        m_damaged = true;
        m_failedOwnCheck = true;
    }
    bool GetFailedOwnCheck() const { return m_failedOwnCheck; }
    // Bits of the stored state byte above the tree's states that carry the four above (a form written before
    // them reads back as none). A file is never stored both damaged and with a check waiting (a check is put off
    // only for a file not damaged, and a file it fails no longer waits): kStoredFailedOwnCheck, both bits, is a
    // damaged file whose contents fail its own check.
    static constexpr uint8_t kStoredChecksPutOff = 0x20, kStoredCutAtLimit = 0x40, kStoredDamaged = 0x80;
    static constexpr uint8_t kStoredFailedOwnCheck = kStoredDamaged | kStoredChecksPutOff;

private:
    uint8_t m_nameLength = 0;
    uint8_t m_extraLength = 0;
    std::string m_extraText;
    bool m_cutAtLimit = false;
    bool m_damaged = false;
    bool m_checksPutOff = false;
    bool m_failedOwnCheck = false;
    const IRawFileCheck* m_putOffCheck = nullptr;
};

CRAWFileProperties* CreateRAWFileProperties();
