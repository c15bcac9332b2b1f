// fuzz-target: salvix_raw
// FileSWFAnalyser on a fuzzed device: the first bytes choose the sector size, the hit's start sector, the maximal
// RAW file size and whether a compressed movie's header (version 10, a zlib header) is written over the start;
// zlib inflates whatever follows. An uncompressed movie's stated size is held to the device's end only. Then the signature test and the measurement on the raw bytes.
#include "raw/FileSWFAnalyser.h"

#include "fuzz/raw/RawAnalyserHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > fuzz::kMaxRawInput) return -1;
    fuzz::RawDeviceCase c = fuzz::ReadRawDeviceCase(data, size);
    // Without the compressed header written the start may hold an uncompressed movie, whose size is the one its
    // header states: only the device's end bounds it, not the maximal RAW file size option (that bounds walks).
    if (!c.signature) c.maxSize = CRecoverySettings::kDefaultMaxRawFileSize;
    static const uint8_t kSignature[] = {'C', 'W', 'S', 10, 0x00, 0x10, 0x00, 0x00, 0x78, 0x9C};
    FileSWFAnalyser analyser;
    fuzz::AnalyseRawDeviceCase(analyser, c, kSignature);
    fuzz::MatchAndAnalyseInput(analyser, c.rest);
    return 0;
}
