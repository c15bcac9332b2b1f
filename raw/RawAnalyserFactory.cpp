// The factory of RAW analysers and the signature dispatch table: one row per class (made from the class list,
// raw/RawAnalyserClasses.h) and the classes of each fixed RAW type id (made from the list of types,
// core/filetypes/RawTypeList.h). Every class of the list has its header included here, in list order.
#include "raw/RawAnalyserFactory.h"

#include "raw/File3DSAnalyser.h"
#include "raw/File3GPAnalyser.h"
#include "raw/FileASFAnalyser.h"
#include "raw/FileAUAnalyser.h"
#include "raw/FileBMPAnalyser.h"
#include "raw/FileCABAnalyser.h"
#include "raw/FileCHMAnalyser.h"
#include "raw/FileCPTAnalyser.h"
#include "raw/FileCRWAnalyser.h"
#include "raw/FileDBXAnalyser.h"
#include "raw/FileDWGAnalyser.h"
#include "raw/FileDXFAnalyser.h"
#include "raw/FileEMFAnalyser.h"
#include "raw/FileEPSAnalyser.h"
#include "raw/FileFH11Analyser.h"
#include "raw/FileGIFAnalyser.h"
#include "raw/FileGZAnalyser.h"
#include "raw/FileHLPAnalyser.h"
#include "raw/FileHTMAnalyser.h"
#include "raw/FileICOAnalyser.h"
#include "raw/FileJPGAnalyser.h"
#include "raw/FileLowDocAnalyser.h"
#include "raw/FileLZHAnalyser.h"
#include "raw/FileMDBAnalyser.h"
#include "raw/FileMIDAnalyser.h"
#include "raw/FileMNYAnalyser.h"
#include "raw/FileMOVAnalyser.h"
#include "raw/FileMP3Analyser.h"
#include "raw/FileMP4Analyser.h"
#include "raw/FileOLEAnalyser.h"
#include "raw/FileONEAnalyser.h"
#include "raw/FilePDFAnalyser.h"
#include "raw/FilePNGAnalyser.h"
#include "raw/FilePSDAnalyser.h"
#include "raw/FilePSPAnalyser.h"
#include "raw/FilePSTAnalyser.h"
#include "raw/FileRARAnalyser.h"
#include "raw/FileRIFFAnalyser.h"
#include "raw/FileRTFAnalyser.h"
#include "raw/FileSWFAnalyser.h"
#include "raw/FileTARAnalyser.h"
#include "raw/FileTIFAnalyser.h"
#include "raw/FileTTFAnalyser.h"
#include "raw/FileUnicodeHTMAnalyser.h"
#include "raw/FileWMFAnalyser.h"
#include "raw/FileWPDAnalyser.h"
#include "raw/FileZIPAnalyser.h"
#include "raw/CustomFileAnalyser.h"
#include "raw/RawAnalyserList.h"
#include "core/filetypes/RawTypeList.h"
#include "core/filetypes/RawTypeTable.h"

#include <array>
#include <initializer_list>

namespace {

template <class T>
std::unique_ptr<IRawFileAnalyser> Make()
{
    return std::make_unique<T>();
}

using MakeFn = std::unique_ptr<IRawFileAnalyser> (*)();

struct ClassRow {
    const char* name;
    MakeFn make;
};

const std::array<ClassRow, kRawAnalyserClassCount> kClasses = {
#define SALVIX_RAW_ANALYSER_ROW(c) ClassRow{#c, &Make<c>},
    SALVIX_RAW_ANALYSER_CLASSES(SALVIX_RAW_ANALYSER_ROW)
#undef SALVIX_RAW_ANALYSER_ROW
};

using C = RawAnalyserClass;

template <class T>
constexpr RawSignatureTest SignatureTestOf()
{
    static_assert(
        requires { T::kSignature; }, "a class of SALVIX_RAW_SIGNATURE_CLASSES declares its kSignature");
    static_assert(T::kSignature.match != nullptr && T::kSignature.key.count >= 1 && T::kSignature.key.count <= 4 &&
                      T::kSignature.key.offset < kRawMatchBytes,
                  "a signature test has a match function and one to four key bytes within the sector's first 512");
    return T::kSignature;
}

// The classes of one fixed RAW type id, in the order they are appended.
struct TypeRow {
    int typeId;
    uint8_t count;
    C classes[2];
};

// A row of the list of types: its classes in the order given; more than two fail the build.
constexpr TypeRow RowOf(int typeId, std::initializer_list<C> classes)
{
    TypeRow row{typeId, 0, {C::CustomFileAnalyser, C::CustomFileAnalyser}};
    for (C c : classes) row.classes[row.count++] = c;
    return row;
}

// The classes of each fixed type id, indexed by the id, from the classes column of the list of types.
constexpr std::array<TypeRow, kRawTypeLastFixed + 1> kTypeRows = [] {
    std::array<TypeRow, kRawTypeLastFixed + 1> rows{};
#define By(cls) C::cls,
#define SALVIX_RAW_TYPE_CLASSES(name, id, description, extensions, group, label, companion, classes)                   \
    rows[id] = RowOf(id, {classes});
    SALVIX_RAW_TYPES(SALVIX_RAW_TYPE_CLASSES)
#undef SALVIX_RAW_TYPE_CLASSES
#undef By
    return rows;
}();

constexpr bool TypeRowsInIdOrder()
{
    for (size_t i = 0; i < kTypeRows.size(); ++i)
        if (kTypeRows[i].typeId != static_cast<int>(i)) return false;
    return true;
}
static_assert(TypeRowsInIdOrder(), "every fixed RAW type id has its row in the list of types");

const ClassRow& Row(RawAnalyserClass cls)
{
    return kClasses[static_cast<size_t>(cls)];
}

} // namespace

constexpr std::array<RawSignatureTest, kRawSignatureCount> kRawSignatureTests = {
    RawSignatureTest{},
#define SALVIX_RAW_SIGNATURE_ROW(c) SignatureTestOf<c>(),
    SALVIX_RAW_SIGNATURE_CLASSES(SALVIX_RAW_SIGNATURE_ROW)
#undef SALVIX_RAW_SIGNATURE_ROW
};

const char* GetRawAnalyserClassName(RawAnalyserClass cls)
{
    return Row(cls).name;
}

std::unique_ptr<IRawFileAnalyser> CreateRawAnalyserOfClass(RawAnalyserClass cls)
{
    return Row(cls).make();
}

std::vector<RawAnalyserClass> GetRawAnalyserClassesForType(int typeId)
{
    if (typeId < kRawTypeFirstFixed || typeId > kRawTypeLastFixed) return {C::CustomFileAnalyser};
    const TypeRow& row = kTypeRows[static_cast<size_t>(typeId)];
    return std::vector<RawAnalyserClass>(row.classes, row.classes + row.count);
}

void BuildAllRawAnalysers(RawAnalyserList& list)
{
    for (size_t i = 0; i < kRawAnalyserClassCount; ++i)
        list.Append(CreateRawAnalyserOfClass(static_cast<RawAnalyserClass>(i)));
}

void CreateRawAnalysers(int typeId, RawAnalyserList& list)
{
    for (RawAnalyserClass cls : GetRawAnalyserClassesForType(typeId)) list.Append(CreateRawAnalyserOfClass(cls));
}
