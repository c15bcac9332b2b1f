// Which ext2-family features the reader does not follow.
#include "filesystems/ext2/Ext2Features.h"

#include "core/devices/IStorageDevice.h"

#include <cstdio>
#include <vector>

namespace {

struct Feature {
    uint32_t bit;
    const char* name;
};

// Incompatible features the reader follows: entry file types, a journal awaiting replay (the data is read as
// it lies), multi-mount protection, inode-held attributes, a checksum seed, larger and case-folded folders
// (their entries are walked block by block all the same).
constexpr uint32_t kFollowedIncompat = 0x0002 | 0x0004 | 0x0100 | 0x0400 | 0x2000 | 0x4000 | 0x20000;
constexpr Feature kIncompat[] = {
    {0x0001, "compression"}, {0x0008, "journal_dev"}, {0x0010, "meta_bg"},     {0x0040, "extent"},   {0x0080, "64bit"},
    {0x0200, "flex_bg"},     {0x1000, "dirdata"},     {0x8000, "inline_data"}, {0x10000, "encrypt"},
};
// Read-only compatible features that change how blocks are counted.
constexpr Feature kReadOnlyCompat[] = {{0x0200, "bigalloc"}};

} // namespace

std::string Ext2UnreadFeatures(const ext2_super_block& superBlock)
{
    if (superBlock.s_rev_level == 0) return {}; // the first revision has no feature fields
    std::vector<std::string> names;
    uint32_t incompat = superBlock.s_feature_incompat & ~kFollowedIncompat;
    for (const Feature& f : kIncompat)
        if (incompat & f.bit) {
            names.emplace_back(f.name);
            incompat &= ~f.bit;
        }
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
        if (incompat & bit) {
            char text[32];
            std::snprintf(text, sizeof text, "incompat 0x%x", bit);
            names.emplace_back(text);
        }
    for (const Feature& f : kReadOnlyCompat)
        if (superBlock.s_feature_ro_compat & f.bit) names.emplace_back(f.name);
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string ReadExt2UnreadFeatures(IStorageDevice* device, uint64_t firstSector)
{
    if (!device) return {};
    IStorageDevice* view = device->GetAs512SectorDevice();
    const int32_t sectorSize = device->GetSectorSize();
    const uint64_t ratio = sectorSize >= 512 ? uint64_t(sectorSize) / 512 : 1;
    if (!view || firstSector > (UINT64_MAX - 2) / ratio) return {};
    uint8_t bytes[ext2::kSuperBlockSize];
    if (!view->ReadSectors(bytes, firstSector * ratio + 2, 2)) return {};
    ext2_super_block superBlock;
    if (!ext2_super_block::Decode(bytes, superBlock) || superBlock.s_magic != ext2::kMagic) return {};
    return Ext2UnreadFeatures(superBlock);
}
