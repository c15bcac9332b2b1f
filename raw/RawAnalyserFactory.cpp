// The factory of RAW analysers and the signature dispatch table: one row per class and the classes of each fixed
// RAW type id, both made from the list of types (core/RawTypeList.h, through raw/RawAnalyserClasses.h).
#include "raw/RawAnalyserFactory.h"

#include "raw/CustomFileAnalyser.h"
#include "raw/RawAnalyserHeaders.h" // made by raw/module.cmake: raw/<Class>.h of every Own(<Class>) of the list
#include "raw/RawAnalyserList.h"
#include "core/RawTypeList.h"
#include "core/filetypes/RawTypeTable.h"

#include <algorithm>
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

using C = RawAnalyserClass;

// By RawAnalyserClass.
// clang-format off
constexpr std::array<ClassRow, kRawAnalyserClassCount> kClasses = {
#define Own(c) ClassRow{#c, &Make<c>},
#define By(c)
    SALVIX_RAW_TYPES(SALVIX_RAW_ROW_CLASSES)
#undef By
#undef Own
    ClassRow{"CustomFileAnalyser", &Make<CustomFileAnalyser>},
};
// clang-format on

// A class's signature is numbered one above the class, as both enums follow the rows.
#define Own(c) static_assert(static_cast<size_t>(RawSignature::c) == static_cast<size_t>(C::c) + 1);
#define By(c)
SALVIX_RAW_TYPES(SALVIX_RAW_ROW_CLASSES)
#undef By
#undef Own

// Letters compared without case: "FileLowDocAnalyser" before "FileLZHAnalyser".
constexpr bool NameBefore(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
        if (x != y || x == '\0') return x < y;
    }
}

// The default list: every class in the order of its name, the custom analyser last. A new class takes its place
// by its name, and the order of the others stays.
constexpr std::array<C, kRawAnalyserClassCount> kDefaultOrder = [] {
    std::array<C, kRawAnalyserClassCount> order{};
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<C>(i);
    std::sort(order.begin(), order.end() - 1, [](C a, C b) {
        return NameBefore(kClasses[static_cast<size_t>(a)].name, kClasses[static_cast<size_t>(b)].name);
    });
    return order;
}();

template <class T>
constexpr RawSignatureTest SignatureTestOf()
{
    static_assert(
        requires { T::kSignature; }, "a class named Own(<Class>) in the list of types declares its kSignature");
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
#define Own(c) C::c,
#define By(c) C::c,
#define SALVIX_RAW_TYPE_CLASSES(name, id, description, extensions, group, label, companion, classes)                   \
    rows[id] = RowOf(id, {classes});
    SALVIX_RAW_TYPES(SALVIX_RAW_TYPE_CLASSES)
#undef SALVIX_RAW_TYPE_CLASSES
#undef By
#undef Own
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
#define Own(c) SignatureTestOf<c>(),
#define By(c)
    SALVIX_RAW_TYPES(SALVIX_RAW_ROW_CLASSES)
#undef By
#undef Own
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
    for (RawAnalyserClass cls : kDefaultOrder) list.Append(CreateRawAnalyserOfClass(cls));
}

void CreateRawAnalysers(int typeId, RawAnalyserList& list)
{
    for (RawAnalyserClass cls : GetRawAnalyserClassesForType(typeId)) list.Append(CreateRawAnalyserOfClass(cls));
}
