// One signature hit: where a file of a known type begins on the scanned device, its measured size, its
// type, and the analyser that matched it. The hit owns its two texts and nothing else.
#pragma once

#include <cstdint>
#include <string>

class IRawFileAnalyser;

class CRawFileInfo {
public:
    CRawFileInfo() = default;

    void SetStartSector(uint64_t sector) { m_startSector = sector; }
    uint64_t GetStartSector() const { return m_startSector; }
    // Bytes from the start sector; 0 while not measured.
    void SetSize(uint64_t size) { m_size = size; }
    uint64_t GetSize() const { return m_size; }
    void SetFileType(int type) { m_fileType = type; }
    int GetFileType() const { return m_fileType; }
    // -1 for the custom analyser; a hit read back from a recovery state holds the low 16 bits only.
    void SetAnalyserType(int type) { m_analyserType = type; }
    int GetAnalyserType() const { return m_analyserType; }
    void SetNamePrefix(const std::string& prefix) { m_namePrefix = prefix; }
    std::string GetNamePrefix() const { return m_namePrefix; }
    void SetExtraText(const std::string& text) { m_extraText = text; }
    std::string GetExtraText() const { return m_extraText; }
    // Not owned.
    void SetAnalyser(IRawFileAnalyser* analyser) { m_analyser = analyser; }
    IRawFileAnalyser* GetAnalyser() const { return m_analyser; }
    // How the last measuring walk ended (kept in recovery states with the three below): on the file's own end structure (a ZIP
    // end record, a complete atom list, the end blocks of a TAR), so that what lies inside the measured size
    // belongs to it; or at the maximal RAW file size option, so that the file is longer than its saved size.
    void SetEndFound(bool found) { m_endFound = found; }
    bool GetEndFound() const { return m_endFound; }
    void SetCutAtLimit(bool cut) { m_cutAtLimit = cut; }
    bool GetCutAtLimit() const { return m_cutAtLimit; }
    // The walk met bytes that cannot belong to the file (a JPEG whose coded data breaks off), or found no end:
    // its size is where the file's own data ends, and the file cannot be vouched for as whole.
    void SetDamaged(bool damaged) { m_damaged = damaged; }
    bool GetDamaged() const { return m_damaged; }
    // Of a damaged file: its walk reached the file's end, but the file's own checks failed on the way (a chunk's
    // or a member's CRC-32, an entry whose data another file's header lies in): its contents are damaged, its data
    // does not break off. Kept in recovery states with the flags above.
    void SetFailedOwnCheck(bool failed) { m_failedOwnCheck = failed; }
    bool GetFailedOwnCheck() const { return m_failedOwnCheck; }
    // The walk saw everything the file holds and none of it can be another file (a TIFF whose directories name
    // only uncompressed or losslessly packed pixels and plain fields): a file found inside it was written over it.
    void SetHoldsNoFiles(bool none) { m_holdsNoFiles = none; }
    bool GetHoldsNoFiles() const { return m_holdsNoFiles; }
    // The walk put off a check that costs more than reading the file (the CRC-32 of a ZIP's deflated entries):
    // the file is vouched for only once that check has passed, when it is saved (IRawFileCheck).
    void SetChecksPutOff(bool putOff) { m_checksPutOff = putOff; }
    bool GetChecksPutOff() const { return m_checksPutOff; }
    // Bytes [from, to) of the measured extent that failed the file's own check (an archive entry's data whose
    // CRC-32 does not match): a file found there was written over the file, it is not held in it. Empty (from ==
    // to) where none failed. Known while scanning only.
    void SetForeignSpan(uint64_t from, uint64_t to)
    {
        m_foreignFrom = from;
        m_foreignTo = to;
    }
    uint64_t GetForeignFrom() const { return m_foreignFrom; }
    uint64_t GetForeignTo() const { return m_foreignTo; }

private:
    uint64_t m_startSector = 0;
    uint64_t m_size = 0;
    int32_t m_fileType = 0;
    int32_t m_analyserType = 0xFFFF;
    std::string m_namePrefix;
    std::string m_extraText;
    IRawFileAnalyser* m_analyser = nullptr;
    bool m_endFound = false;
    bool m_cutAtLimit = false;
    bool m_damaged = false;
    bool m_failedOwnCheck = false;
    bool m_holdsNoFiles = false;
    bool m_checksPutOff = false;
    uint64_t m_foreignFrom = 0;
    uint64_t m_foreignTo = 0;
};
