// The RAW type table. Rows 0..kRawTypeLastFixed are fixed, made from the list of types (core/RawTypeList.h); rows
// 1000..1999 are claimed once each and published through an atomic flag, so readers on other threads never see a
// half-written name.
#include "core/filetypes/RawTypeTable.h"

#include "core/filetypes/FixedText.h"

#include <atomic>
#include <iterator>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

// A row of the list of types, and the same by id.
struct FixedRow {
    int id = -1;
    const char* name = "";
    const char* description = "";
    const char* extensions = ""; // the usual one first (for the type's icon), then others in common use
    char extension[8] = {};      // the usual one alone
    RawTypeGroup group = RawTypeGroup::None;
    const char* label = "";
    int companion = 0;
};

constexpr FixedRow Row(int id, const char* name, const char* description, const char* extensions, RawTypeGroup group,
                       const char* label, int companion)
{
    FixedRow row{id, name, description, extensions, {}, group, label, companion};
    for (std::size_t i = 0; extensions[i] != '\0' && extensions[i] != ' ' && i + 1 < sizeof row.extension; ++i)
        row.extension[i] = extensions[i];
    return row;
}

// Names and descriptions are the program's own texts, kept exactly as they were first published.
using namespace RawType;
constexpr FixedRow kListRows[] = {
#define SALVIX_RAW_TYPE_ROW(name, id, description, extensions, group, label, companion, classes)                       \
    Row(id, #name, description, extensions, RawTypeGroup::group, label, companion),
    SALVIX_RAW_TYPES(SALVIX_RAW_TYPE_ROW)
#undef SALVIX_RAW_TYPE_ROW
};
static_assert(std::size(kListRows) == kRawTypeLastFixed + 1);

constexpr std::array<FixedRow, kRawTypeLastFixed + 1> ById()
{
    std::array<FixedRow, kRawTypeLastFixed + 1> rows{};
    for (const FixedRow& row : kListRows)
        if (row.id >= 0 && row.id <= kRawTypeLastFixed) rows[static_cast<std::size_t>(row.id)] = row;
    return rows;
}
constexpr std::array<FixedRow, kRawTypeLastFixed + 1> kFixedRows = ById();

constexpr bool Equal(const char* a, const char* b)
{
    for (; *a != '\0' || *b != '\0'; ++a, ++b)
        if (*a != *b) return false;
    return true;
}

// A row out of place or twice would give a type the name of its neighbour; a name longer than five characters
// would not fit the stored form; the usual extension is the name in lower case; a type shown in the Options tree
// has a group and a label, and one not shown neither.
constexpr bool RowsAreSound()
{
    for (int i = 0; i <= kRawTypeLastFixed; ++i) {
        const FixedRow& row = kFixedRows[static_cast<std::size_t>(i)];
        if (row.id != i) return false;
        std::size_t n = 0;
        while (row.name[n] != '\0') {
            const char c = row.name[n];
            if (i != RawType::kRaw && row.extension[n] != (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c))
                return false;
            ++n;
        }
        if (n >= kRawTypeNameSize || (i != RawType::kRaw && row.extension[n] != '\0')) return false;
        if ((row.group == RawTypeGroup::None) != Equal(row.label, "")) return false;
    }
    return true;
}
static_assert(RowsAreSound(), "SALVIX_RAW_TYPES: every id 0..kRawTypeLastFixed once, names of at most five "
                              "characters, the name in lower case first among the extensions, a label iff a group");

constexpr std::array<int, kRawTypeLastFixed + 1> kListOrder = [] {
    std::array<int, kRawTypeLastFixed + 1> ids{};
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kListRows[i].id;
    return ids;
}();

constexpr RawTypeGroupRow kGroups[] = {
#define SALVIX_RAW_TYPE_GROUP_ROW(group, key, icon) {RawTypeGroup::group, key, icon},
    SALVIX_RAW_TYPE_GROUPS(SALVIX_RAW_TYPE_GROUP_ROW)
#undef SALVIX_RAW_TYPE_GROUP_ROW
};

constexpr int kCustomCount = kRawTypeLastCustom - kRawTypeFirstCustom + 1;

struct CustomRow {
    char name[kRawTypeNameSize] = {};
    std::atomic<bool> published{false};
};

struct CustomRows {
    std::mutex claimLock; // serialises claims; readers go through the published flags only
    CustomRow rows[kCustomCount];
};

CustomRows& Custom()
{
    static CustomRows rows;
    return rows;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

const char* GetRawTypeName(int id)
{
    if (id >= 0 && id <= kRawTypeLastFixed) return kFixedRows[static_cast<std::size_t>(id)].name;
    if (id >= kRawTypeFirstCustom && id <= kRawTypeLastCustom) {
        const CustomRow& row = Custom().rows[id - kRawTypeFirstCustom];
        if (row.published.load(std::memory_order_acquire)) return row.name;
    }
    return "";
}

const char* GetRawTypeDescription(int id)
{
    if (id >= 0 && id <= kRawTypeLastFixed) return kFixedRows[static_cast<std::size_t>(id)].description;
    return "";
}

const char* GetRawTypeFileExtension(int id)
{
    if (id >= kRawTypeFirstFixed && id <= kRawTypeLastFixed) return kFixedRows[static_cast<std::size_t>(id)].extension;
    return "";
}

std::vector<std::string_view> GetRawTypeFileExtensions(int id)
{
    std::vector<std::string_view> out;
    if (id < kRawTypeFirstFixed || id > kRawTypeLastFixed) return out;
    std::string_view rest(kFixedRows[static_cast<std::size_t>(id)].extensions);
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view one = rest.substr(0, space);
        if (!one.empty()) out.push_back(one);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    return out;
}

int ClaimCustomRawType(const char* extension)
{
    if (extension == nullptr || *extension == '\0') return 0;
    // Compare in the stored (cut) form, so a long extension seen twice claims one row, not two.
    std::string_view ext(extension);
    ext = ext.substr(0, Utf8PrefixLength(ext, kRawTypeNameSize - 1));
    if (ext.empty()) return 0;

    CustomRows& custom = Custom();
    std::lock_guard<std::mutex> hold(custom.claimLock);
    int firstEmpty = -1;
    for (int i = 0; i < kCustomCount; ++i) {
        CustomRow& row = custom.rows[i];
        if (!row.published.load(std::memory_order_relaxed)) {
            if (firstEmpty < 0) firstEmpty = i;
            continue;
        }
        if (EqualsNoCase(row.name, ext)) return kRawTypeFirstCustom + i;
    }
    if (firstEmpty < 0) return 0;
    CustomRow& row = custom.rows[firstEmpty];
    CopyFixedText(row.name, ext);
    row.published.store(true, std::memory_order_release);
    return kRawTypeFirstCustom + firstEmpty;
}

std::vector<int> GetCustomRawTypeIds()
{
    std::vector<int> ids;
    const CustomRows& custom = Custom();
    for (int i = 0; i < kCustomCount; ++i)
        if (custom.rows[i].published.load(std::memory_order_acquire)) ids.push_back(kRawTypeFirstCustom + i);
    return ids;
}

void ResetCustomRawTypesForTest()
{
    CustomRows& custom = Custom();
    std::lock_guard<std::mutex> hold(custom.claimLock);
    for (CustomRow& row : custom.rows) {
        row.published.store(false, std::memory_order_relaxed);
        std::memset(row.name, 0, sizeof row.name);
    }
}

std::span<const RawTypeGroupRow> GetRawTypeGroups()
{
    return kGroups;
}

std::span<const int> GetRawTypeIdsInListOrder()
{
    return kListOrder;
}

RawTypeGroup GetRawTypeGroup(int id)
{
    if (id >= 0 && id <= kRawTypeLastFixed) return kFixedRows[static_cast<std::size_t>(id)].group;
    return RawTypeGroup::None;
}

const char* GetRawTypeOptionsLabel(int id)
{
    if (id >= 0 && id <= kRawTypeLastFixed) return kFixedRows[static_cast<std::size_t>(id)].label;
    return "";
}

int GetRawTypeCompanion(int id)
{
    if (id >= 0 && id <= kRawTypeLastFixed) return kFixedRows[static_cast<std::size_t>(id)].companion;
    return 0;
}
