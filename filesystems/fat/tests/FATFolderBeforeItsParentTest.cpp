// The complete build of a FAT16 made with mkfs.fat and mtools whose folders lie at lower clusters than the folder
// naming them, so that a walk by sectors reads their entries first: every file and folder is listed live or
// deleted as The Sleuth Kit's fls lists it, under its own path.
#include "filesystems/fat/CFATSearchController.h"
#include "filesystems/fat/CFATSearchedPartitionInfo.h"
#include "filesystems/tree/CFileSystemNode.h"
#include "filesystems/tree/IFileProperties.h"
#include "core/devices/CImageFileDevice.h"
#include "tests/support/DamagedTreeChecks.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// Path (as fls -p prints it) to whether it is deleted, files and folders of the volume only.
using States = std::map<std::string, bool>;

void CollectStates(CFileNode* node, const std::string& prefix, States& out)
{
    for (CFileNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        const IFileProperties* p = child->GetProperties();
        if (!p || !p->GetName()) continue;
        std::string name = p->GetName();
        // A deleted short name lost its first character: fls shows it as '_', the tree as '#'.
        if ((p->GetState() & kFileStateDeleted) && !name.empty() && name[0] == '#') name[0] = '_';
        const std::string path = prefix + name;
        out[path] = (p->GetState() & kFileStateDeleted) != 0;
        CollectStates(child, path + "/", out);
    }
}

States FlsStates(const std::string& image)
{
    States out;
    FILE* pipe = popen(("fls -r -p '" + image + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t tab = text.find('\t');
        if (tab == std::string::npos) continue;
        const std::string path = text.substr(tab + 1);
        if (path.empty() || path[0] == '$') continue; // the tool's own entries
        out[path] = text.find(" * ") != std::string::npos;
    }
    pclose(pipe);
    return out;
}

} // namespace

TEST(FATFolderBeforeItsParent, FilesAndFoldersAreListedLiveOrDeletedAsFlsListsThem)
{
    // Clusters of 512 bytes from 2 on, as mtools hands them out: F.BIN 2-3, P 4; F.BIN deleted; P/Q 2, P/Q/R 3 (both
    // before P, R after Q); then files in R and Q, an empty one, a deleted one and a folder removed with its file.
    const testsupport::TempDir dir;
    const std::string img = (dir / "v.img").string();
    const std::string m = " -i '" + img + "' ";
    const std::string make = "cd '" + dir.path().string() +
                             "' && head -c 1000 /dev/urandom > f && head -c 700 /dev/urandom > a && "
                             "head -c 1300 /dev/urandom > b && : > e && truncate -s 16M v.img && "
                             "mkfs.fat -F 16 -s 1 v.img && export MTOOLS_SKIP_CHECK=1 && mcopy" +
                             m + "f ::/F.BIN && mmd" + m + "::/P && mdel" + m + "::/F.BIN && mmd" + m +
                             "::/P/Q && mmd" + m + "::/P/Q/R && mcopy" + m + "a ::/P/Q/R/A.BIN && mcopy" + m +
                             "e ::/P/Q/R/E.TXT && mcopy" + m + "b ::/P/Q/B.BIN && mcopy" + m +
                             "a ::/P/Q/X.BIN && mdel" + m + "::/P/Q/X.BIN && mmd" + m + "::/P/Q/DD && mcopy" + m +
                             "a ::/P/Q/DD/Y.BIN && mdeltree" + m + "::/P/Q/DD";
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "mkfs.fat or mtools is missing";
    const States fls = FlsStates(img);
    if (fls.empty()) GTEST_SKIP() << "fls is missing";
    ASSERT_FALSE(fls.at("P/Q/R/A.BIN")) << "the layout is not the one meant";

    CImageFileDevice device(img);
    ASSERT_TRUE(device.IsOpen());
    CFATSearchController scan;
    scan.SetDevice(&device);
    scan.BeginSearch();
    scan.AnalyzeBlock(0, device.GetSectorCount(), nullptr);
    CSearchedPartitionList found;
    scan.GetSearchedPartitions(found);
    CFATSearchedPartitionInfo* volume = nullptr;
    for (CSearchedPartitionInfo* p : found)
        if (auto* fat = static_cast<CFATSearchedPartitionInfo*>(p); !volume && (fat->GetFlags() & kFATFlagsAnyBoot))
            volume = fat;
    ASSERT_NE(volume, nullptr);
    testsupport::TreePtr tree(scan.BuildDirectoryTree(volume, &device, 0, nullptr, nullptr));
    for (CSearchedPartitionInfo* p : found) delete p;
    ASSERT_TRUE(tree);

    States listed;
    CollectStates(tree.get(), "", listed);
    for (const auto& [path, deleted] : fls) {
        SCOPED_TRACE(path);
        const auto it = listed.find(path);
        ASSERT_NE(it, listed.end()) << "not listed";
        EXPECT_EQ(it->second, deleted) << (deleted ? "listed live, fls: deleted" : "listed deleted, fls: live");
    }
}
