// The outcome of a saving job or of one saved file, and the counts a folder job keeps.
#pragma once

#include <cstdint>
#include <string>

enum : int {
    kRecoverSaved = 0,
    kRecoverFailed = 1,
    kRecoverCancelled = 2,
    // The job ran to its end but some files failed or came back with unreadable parts.
    kRecoverPartial = 3,
};

class RecoverResult {
public:
    int Get() const { return m_code; }
    void Set(int code) { m_code = code; }
    void Reset() { m_code = kRecoverSaved; }

private:
    int m_code = kRecoverSaved;
};

// What a folder job did, file by file.
struct RecoverCounts {
    int filesSaved = 0; // partial ones included
    // Saved, but some bytes could not be read from the source (zeros) or lie past where its runs end (missing).
    int filesPartial = 0;
    // Saved, but some clusters of the (deleted) file belong to live files now: saved as zeros. In filesPartial too
    // when it also has unreadable parts.
    int filesOverwritten = 0;
    // Saved as found, but what held the (deleted) file was given to another file since, which may have written
    // over it: not vouched for. Not in filesOverwritten; in filesPartial too when it also has unreadable parts.
    int filesMayBeOverwritten = 0;
    // Of filesPartial, those also in one of the two counts above (a file is saved whole when in none of the three).
    int filesPartialAndTold = 0;
    int filesFailed = 0; // not saved (a file of a folder that could not be made included)
    int foldersFailed = 0;
    // Device files, FIFOs and sockets: found and listed, with nothing to save, so neither saved nor failed.
    int filesListedOnly = 0;
    // Files that claim bytes none of which lies on the disk (every run a hole): listed, not saved, counted apart.
    int filesNoData = 0;
    uint64_t unreadableBytes = 0;
    // Why the first file or folder that failed was not saved ("No space left on device", ...); empty when none
    // failed.
    std::string firstReason;

    // Counts a failure with its reason (the first reason is kept).
    void NoteReason(const std::string& reason)
    {
        if (firstReason.empty()) firstReason = reason;
    }
    // Adds the counts of another job (its reason counts when this one has none yet).
    void Add(const RecoverCounts& other)
    {
        filesSaved += other.filesSaved;
        filesPartial += other.filesPartial;
        filesOverwritten += other.filesOverwritten;
        filesMayBeOverwritten += other.filesMayBeOverwritten;
        filesPartialAndTold += other.filesPartialAndTold;
        filesFailed += other.filesFailed;
        foldersFailed += other.foldersFailed;
        filesListedOnly += other.filesListedOnly;
        filesNoData += other.filesNoData;
        unreadableBytes += other.unreadableBytes;
        NoteReason(other.firstReason);
    }
};
