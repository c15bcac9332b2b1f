// What the builds of a found-file tree passed over, kept in a recovery-state file beside the tree, so that a
// reopened scan tells the same losses at its save as the scan that built the tree: records or entries refused,
// directory blocks and tables of file records that could not be read, file records that could not be read,
// the files of those records that their folders still name, and maps of a table of file records cut short.
//
// Section {F7030F6E-3216-4F0F-B030-D1F042C21AC0}, little-endian:
//   u64 records or entries refused | u64 directory blocks lost | u64 tables of records lost | u64 records unread
//   | u32 maps cut short n (at most kMaxStoredMapCuts) | n u64 the last record each map reached
//   | u32 missing files m (at most kMaxStoredMissingFiles) | per file u32 length (at most kMaxStoredMissingName)
//   and its text's bytes ("d/f05.bin (5000 bytes)").
// Files written before the section have none: they read as a build that passed over nothing.
#pragma once

#include <cstdint>

#include "core/bytes/ParseStatus.h"
#include "core/rsdata/RSGuid.h"

class IRSData;

inline constexpr RSGuid kRSBuildLossesGuid{
    0xF7030F6E, 0x3216, 0x4F0F, {0xB0, 0x30, 0xD1, 0xF0, 0x42, 0xC2, 0x1A, 0xC0}};
constexpr uint32_t kMaxStoredMapCuts = 4096;
constexpr uint32_t kMaxStoredMissingFiles = 1u << 20;
constexpr uint32_t kMaxStoredMissingName = 8192;

// Writes the section (stream errors pass as CRSException). Counts past the limits above are not stored whole:
// the first of them are (a missing file's text is cut to kMaxStoredMissingName bytes on a character boundary).
void SaveBuildLosses(const bytes::ParseCounters& losses, IRSData* stream);
// The losses of the section, or none when the file has no such section. A count past its limit or past what
// the section holds is code 2, a section cut short code 5.
bytes::ParseCounters LoadBuildLosses(IRSData* stream);
