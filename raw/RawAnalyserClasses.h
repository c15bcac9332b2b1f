// The one list of RAW analyser classes, in the order of the default list (alphabetical by format, the custom
// analyser last). Everything per class is made from it: the class enum, names and factory
// (raw/RawAnalyserFactory.cpp, which includes each class's header raw/<ClassName>.h, so a class named here that
// does not exist fails the build) and the signature enum and dispatch table (raw/RawSignatures.h), which take
// each class's own signature test (its static member kSignature).
#pragma once

// The classes with a signature test of their own; a class listed here without kSignature fails the build.
// clang-format off
#define SALVIX_RAW_SIGNATURE_CLASSES(X) \
    X(File3DSAnalyser) \
    X(File3GPAnalyser) \
    X(FileASFAnalyser) \
    X(FileAUAnalyser) \
    X(FileBMPAnalyser) \
    X(FileCABAnalyser) \
    X(FileCHMAnalyser) \
    X(FileCPTAnalyser) \
    X(FileCRWAnalyser) \
    X(FileDBXAnalyser) \
    X(FileDWGAnalyser) \
    X(FileDXFAnalyser) \
    X(FileEMFAnalyser) \
    X(FileEPSAnalyser) \
    X(FileFH11Analyser) \
    X(FileGIFAnalyser) \
    X(FileGZAnalyser) \
    X(FileHLPAnalyser) \
    X(FileHTMAnalyser) \
    X(FileICOAnalyser) \
    X(FileJPGAnalyser) \
    X(FileLowDocAnalyser) \
    X(FileLZHAnalyser) \
    X(FileMDBAnalyser) \
    X(FileMIDAnalyser) \
    X(FileMNYAnalyser) \
    X(FileMOVAnalyser) \
    X(FileMP3Analyser) \
    X(FileMP4Analyser) \
    X(FileOLEAnalyser) \
    X(FileONEAnalyser) \
    X(FilePDFAnalyser) \
    X(FilePNGAnalyser) \
    X(FilePSDAnalyser) \
    X(FilePSPAnalyser) \
    X(FilePSTAnalyser) \
    X(FileRARAnalyser) \
    X(FileRIFFAnalyser) \
    X(FileRTFAnalyser) \
    X(FileSWFAnalyser) \
    X(FileTARAnalyser) \
    X(FileTIFAnalyser) \
    X(FileTTFAnalyser) \
    X(FileUnicodeHTMAnalyser) \
    X(FileWMFAnalyser) \
    X(FileWPDAnalyser) \
    X(FileZIPAnalyser)

// Every class: the signature classes, then the custom analyser (header scripts, asked for every sector).
#define SALVIX_RAW_ANALYSER_CLASSES(X) \
    SALVIX_RAW_SIGNATURE_CLASSES(X) \
    X(CustomFileAnalyser)
// clang-format on
