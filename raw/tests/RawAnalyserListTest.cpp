// The analyser list and the factory: every class of the list, default order, rows by RAW type id, rebuilding,
// lookups.
#include "raw/RawAnalyserFactory.h"
#include "raw/RawAnalyserList.h"
#include "core/RawTypeList.h"
#include "core/filetypes/RawTypeTable.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <map>
#include <set>

namespace {

using C = RawAnalyserClass;

// The own type id of each class: the id of the row of the list of types that names it Own(<Class>) (the custom
// analyser keeps -1).
std::array<int, kRawAnalyserClassCount> OwnTypes()
{
    std::array<int, kRawAnalyserClassCount> own;
    own.fill(-1);
#define Own(c) own[size_t(C::c)] = rowId;
#define By(c)
#define SALVIX_RAW_TYPE_OWN(name, id, description, extensions, group, label, companion, classes)                       \
    {                                                                                                                  \
        [[maybe_unused]] const int rowId = id;                                                                         \
        classes                                                                                                        \
    }
    SALVIX_RAW_TYPES(SALVIX_RAW_TYPE_OWN)
#undef SALVIX_RAW_TYPE_OWN
#undef By
#undef Own
    return own;
}

std::vector<std::string> Names(const RawAnalyserList& list)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < list.Size(); ++i) {
        const IRawFileAnalyser& listed = *list.At(i);
        for (size_t c = 0; c < kRawAnalyserClassCount; ++c) {
            const auto probe = CreateRawAnalyserOfClass(C(c));
            if (!probe) continue;
            const IRawFileAnalyser& made = *probe;
            if (typeid(made) == typeid(listed)) out.push_back(GetRawAnalyserClassName(C(c)));
        }
    }
    return out;
}

TEST(RawAnalyserListTest, EveryClassOfTheListIsMadeUnderItsOwnName)
{
    // Each row makes an object of the class it names (a row pointing at a neighbour's class would carve that
    // format twice and the named one never).
    for (size_t c = 0; c < kRawAnalyserClassCount; ++c) {
        const auto analyser = CreateRawAnalyserOfClass(C(c));
        ASSERT_NE(analyser, nullptr) << GetRawAnalyserClassName(C(c));
        const IRawFileAnalyser& object = *analyser;
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> made(
            abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status), std::free);
        ASSERT_EQ(status, 0);
        EXPECT_STREQ(made.get(), GetRawAnalyserClassName(C(c)));
    }
}

TEST(RawAnalyserListTest, EveryAnalyserHeaderOfTheFolderIsAClassOfTheList)
{
    // An analyser written but not named in the list of types would never search: each raw/File<Name>Analyser.h
    // names a class of the list.
    std::set<std::string> classes;
    for (size_t c = 0; c < kRawAnalyserClassCount; ++c) classes.insert(GetRawAnalyserClassName(C(c)));
    size_t headers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(SALVIX_SOURCE_DIR) / "raw")) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".h" || !stem.starts_with("File") || !stem.ends_with("Analyser")) continue;
        ++headers;
        EXPECT_EQ(classes.count(stem), 1u) << stem << " is named in no row of the list of types";
    }
    EXPECT_EQ(headers + 1, kRawAnalyserClassCount); // and the custom analyser
}

TEST(RawAnalyserListTest, EveryClassCarriesItsOwnTypeAndSignature)
{
    for (size_t c = 0; c < kRawAnalyserClassCount; ++c) {
        const auto analyser = CreateRawAnalyserOfClass(C(c));
        SCOPED_TRACE(GetRawAnalyserClassName(C(c)));
        EXPECT_EQ(analyser->GetType(), OwnTypes()[c]);
        // Signatures are numbered in list order, after None (the custom analyser's).
        const RawSignature expected = C(c) == C::CustomFileAnalyser ? RawSignature::None : RawSignature(c + 1);
        EXPECT_EQ(analyser->GetSignature(), expected);
    }
}

TEST(RawAnalyserListTest, FactoryRows)
{
    EXPECT_TRUE(GetRawAnalyserClassesForType(20).empty());
    EXPECT_TRUE(GetRawAnalyserClassesForType(26).empty());
    EXPECT_EQ(GetRawAnalyserClassesForType(21), (std::vector<C>{C::FileOLEAnalyser, C::FileLowDocAnalyser}));
    EXPECT_EQ(GetRawAnalyserClassesForType(31), (std::vector<C>{C::FileHTMAnalyser, C::FileUnicodeHTMAnalyser}));
    EXPECT_EQ(GetRawAnalyserClassesForType(64), (std::vector<C>{C::FileOLEAnalyser, C::FileWPDAnalyser}));
    // Access projects are compound documents: measured by the compound-document analyser.
    EXPECT_EQ(GetRawAnalyserClassesForType(3), (std::vector<C>{C::FileOLEAnalyser}));
    EXPECT_EQ(GetRawAnalyserClassesForType(55), (std::vector<C>{C::FileRIFFAnalyser}));
    EXPECT_EQ(GetRawAnalyserClassesForType(18), (std::vector<C>{C::FileICOAnalyser}));
    EXPECT_EQ(GetRawAnalyserClassesForType(73), (std::vector<C>{C::FileTIFAnalyser}));
    // HEIF and AVIF pictures are ISO base-media files, measured by the QuickTime class.
    EXPECT_EQ(GetRawAnalyserClassesForType(74), (std::vector<C>{C::FileMOVAnalyser}));
    EXPECT_EQ(GetRawAnalyserClassesForType(75), (std::vector<C>{C::FileMOVAnalyser}));
    // M4A sounds and M4B audiobooks are MP4 files of their own brands.
    EXPECT_EQ(GetRawAnalyserClassesForType(76), (std::vector<C>{C::FileMP4Analyser}));
    EXPECT_EQ(GetRawAnalyserClassesForType(77), (std::vector<C>{C::FileMP4Analyser}));
    for (int id : {0, -5, kRawTypeLastFixed + 1, 999, 1000, 1999, 5000})
        EXPECT_EQ(GetRawAnalyserClassesForType(id), (std::vector<C>{C::CustomFileAnalyser})) << id;

    // Every fixed id that is not a special row is served by the one class whose own id it is.
    const std::set<int> special = {3,  4,  5,  8,  11, 13, 14, 17, 18, 20, 21, 26, 31, 35, 39, 43, 48,
                                   49, 53, 57, 62, 63, 64, 65, 67, 69, 70, 71, 72, 73, 74, 75, 76, 77};
    std::map<C, int> counts;
    size_t specialTotal = 0;
    for (int id = 1; id <= kRawTypeLastFixed; ++id) {
        const auto classes = GetRawAnalyserClassesForType(id);
        for (C c : classes) ++counts[c];
        if (special.count(id)) {
            specialTotal += classes.size();
            continue;
        }
        ASSERT_EQ(classes.size(), 1u) << id;
        EXPECT_EQ(OwnTypes()[size_t(classes[0])], id);
    }
    EXPECT_EQ(specialTotal, 37u);
    EXPECT_EQ(counts[C::FileRIFFAnalyser], 8);
    EXPECT_EQ(counts[C::FileOLEAnalyser], 14);
    EXPECT_EQ(counts[C::FileWPDAnalyser], 3);
    EXPECT_EQ(counts[C::FileZIPAnalyser], 4);
    EXPECT_EQ(counts[C::FileONEAnalyser], 1);
    EXPECT_EQ(counts.count(C::CustomFileAnalyser), 0u);
}

TEST(RawAnalyserListTest, TypeRowsAgreeWithTheListOfTypesAndTheClasses)
{
    auto serves = [](int id, C c) {
        const auto classes = GetRawAnalyserClassesForType(id);
        return std::find(classes.begin(), classes.end(), c) != classes.end();
    };
    // Each signature class is made for its own type id.
    for (size_t c = 0; c + 1 < kRawAnalyserClassCount; ++c) {
        const auto analyser = CreateRawAnalyserOfClass(C(c));
        EXPECT_TRUE(serves(analyser->GetType(), C(c))) << GetRawAnalyserClassName(C(c));
    }
    for (int id = kRawTypeFirstFixed; id <= kRawTypeLastFixed; ++id) {
        SCOPED_TRACE(GetRawTypeName(id));
        const auto classes = GetRawAnalyserClassesForType(id);
        // A type the Options page offers is searched by some class (DLL and EXE, which none searches, are not
        // offered; the compound document, PUB and RIFF are searched without being offered).
        if (GetRawTypeGroup(id) != RawTypeGroup::None) {
            EXPECT_FALSE(classes.empty());
        }
        // A type's companion is the own type of a class that finds it (the compound-document analyser for the
        // compound documents).
        if (const int companion = GetRawTypeCompanion(id)) {
            bool found = false;
            for (C c : classes) found |= CreateRawAnalyserOfClass(c)->GetType() == companion;
            EXPECT_TRUE(found) << "companion " << GetRawTypeName(companion);
        }
    }
}

TEST(RawAnalyserListTest, CreateAppendsTheClassesOfTheRow)
{
    for (int id : {-5, 0, 1, 3, 20, 21, 26, 31, 55, 57, 63, 72, 1000}) {
        RawAnalyserList list;
        CreateRawAnalysers(id, list);
        const auto expected = GetRawAnalyserClassesForType(id);
        ASSERT_EQ(list.Size(), expected.size()) << id;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(Names(list)[i], GetRawAnalyserClassName(expected[i])) << id;
    }
}

TEST(RawAnalyserListTest, ResetFromTypeIds)
{
    RawAnalyserList list;
    CreateRawAnalysers(9, list);
    const std::vector<int> ids = {8, 63};
    list.ResetFromTypeIds(&ids);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_NE(list.At(0), list.At(1));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"FileRIFFAnalyser", "FileRIFFAnalyser"}));

    const std::vector<int> none;
    list.ResetFromTypeIds(&none);
    EXPECT_TRUE(list.Empty());
    CreateRawAnalysers(9, list);
    list.ResetFromTypeIds(nullptr);
    EXPECT_TRUE(list.Empty());

    std::vector<int> all;
    for (int id = 1; id <= kRawTypeLastFixed; ++id) all.push_back(id);
    list.ResetFromTypeIds(&all);
    size_t expected = 0;
    for (int id : all) expected += GetRawAnalyserClassesForType(id).size();
    EXPECT_EQ(list.Size(), expected);
}

TEST(RawAnalyserListTest, DefaultListAndLookupByAnalyserType)
{
    RawAnalyserList& list = GetRawAnalyserList();
    EXPECT_EQ(&list, &GetRawAnalyserList());
    // Every class once, by name with letters compared without case, the custom analyser last.
    std::vector<std::string> expected;
    for (size_t c = 0; c + 1 < kRawAnalyserClassCount; ++c) expected.push_back(GetRawAnalyserClassName(C(c)));
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    });
    expected.push_back("CustomFileAnalyser");
    const std::vector<std::string> names = Names(list);
    EXPECT_EQ(names, expected);
    auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(at("File3DSAnalyser"), 0);
    EXPECT_EQ(at("FileLowDocAnalyser") + 1, at("FileLZHAnalyser"));
    EXPECT_EQ(at("FileMDBAnalyser") + 1, at("FileMIDAnalyser"));
    EXPECT_EQ(at("FileTTFAnalyser") + 1, at("FileUnicodeHTMAnalyser"));
    EXPECT_EQ(at("FileUnicodeHTMAnalyser") + 1, at("FileWMFAnalyser"));
    EXPECT_EQ(at("FileWMFAnalyser") + 1, at("FileWPDAnalyser"));

    RawAnalyserList scan;
    const std::vector<int> ids = {9, 63, 55};
    scan.ResetFromTypeIds(&ids);
    EXPECT_EQ(scan.FindByAnalyserType(55), scan.At(1)); // the first RIFF analyser serves every RIFF hit
    EXPECT_EQ(scan.FindByAnalyserType(9), scan.At(0));
    EXPECT_EQ(scan.FindByAnalyserType(9 + 65536), scan.At(0)); // compared as 16-bit values
    EXPECT_EQ(scan.FindByAnalyserType(40), nullptr);
}

} // namespace
