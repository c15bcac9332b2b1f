// RIFF containers (WAV, AVI, ANI, CMX, CLK, CSL, CDR and others): the form names the type; the size is
// the RIFF length plus 8.
#pragma once

#include "raw/RawHeaderAnalyser.h"

class FileRIFFAnalyser : public RawHeaderAnalyser {
public:
    FileRIFFAnalyser() : RawHeaderAnalyser(RawType::kRIFF, RawSignature::FileRIFFAnalyser) {}

    // Checks the forms in order and takes the first that matches: the form at 8 and the chunk at
    // 12 choose the type, and a container whose form matches none keeps the plain RIFF type with
    // the same size.
    static bool MatchSignature(bytes::ByteReader r, RawSignatureMatch& out)
    {
        if (!r.matches(0, "RIFF")) return false;
        // Summed in 64 bits, so a length field of UINT32_MAX gives 4,294,967,303 without wrapping;
        // a field of 1000 gives 1008.
        const uint64_t size = uint64_t(r.u32le(4)) + 8;
        int type = RawType::kRIFF;
        if (rawsig::MatchesCi(r, 8, "WAVE") && rawsig::MatchesCi(r, 12, "fmt "))
            type = RawType::kWAV;
        else if (rawsig::MatchesCi(r, 8, "AVI ") && rawsig::MatchesCi(r, 12, "LIST"))
            type = RawType::kAVI;
        else if (rawsig::MatchesCi(r, 8, "ACON") &&
                 (rawsig::MatchesCi(r, 12, "LIST") || rawsig::MatchesCi(r, 12, "anih")))
            type = RawType::kANI;
        else if (r.matches(8, "CMX1") && r.matches(20, "{Corel Binary Meta File}"))
            type = RawType::kCMX;
        else if (rawsig::MatchesCi(r, 8, "CARC") && rawsig::MatchesCi(r, 12, "vrsn"))
            type = RawType::kCLK;
        else if (rawsig::MatchesCi(r, 8, "CSL2") && rawsig::MatchesCi(r, 12, "vrsn"))
            type = RawType::kCSL;
        else if (rawsig::MatchesCi(r, 12, "vrsn")) {
            // Any of these forms with "vrsn" at 12 gives CDR; the loop runs on after a match, but
            // each match sets the same type.
            for (const char* form : {"CDR7", "CDR8", "CDR9", "CDRA", "CDRB", "CDRC"})
                if (rawsig::MatchesCi(r, 8, form)) type = RawType::kCDR;
        }
        return rawsig::Found(out, type, size);
    }
    static constexpr RawSignatureTest kSignature{"RIFF", rawsig::Key({'R'}), &MatchSignature};
};
