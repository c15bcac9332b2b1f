// The memory of a $MFT build's per-record objects: objects of one arena over several chunks, objects that
// outlive their arena and are deleted in any order, objects too large for it, and properties deleted through
// their interface.
#include "filesystems/ntfs/CNTFSFileProperties.h"
#include "filesystems/ntfs/NtfsBuildArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

struct Counted {
    NTFS_BUILD_ARENA_OPERATORS

    explicit Counted(int& liveCount) : live(liveCount) { ++live; }
    ~Counted() { --live; }
    int& live;
    uint8_t payload[200] = {};
};

struct Large {
    NTFS_BUILD_ARENA_OPERATORS

    uint8_t payload[NtfsBuildArena::kMaxObjectBytes + 1] = {};
};

TEST(NtfsBuildArena, ObjectsOutliveTheArenaAndAreFreedInAnyOrder)
{
    int live = 0;
    std::vector<Counted*> objects;
    size_t chunks = 0;
    {
        NtfsBuildArena arena;
        // Enough objects for several chunks.
        const size_t count = 3 * NtfsBuildArena::kChunkBytes / sizeof(Counted);
        std::set<uintptr_t> seen;
        for (size_t i = 0; i < count; ++i) {
            Counted* c = new (arena) Counted(live);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(c) % 16, 0u);
            ASSERT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(c)).second);
            std::memset(c->payload, int(i & 0xFF), sizeof c->payload);
            objects.push_back(c);
        }
        chunks = arena.ChunksMade();
        // No object overlaps the next: each still holds what was written into it.
        for (size_t i = 0; i < objects.size(); ++i)
            ASSERT_EQ(objects[i]->payload[sizeof objects[i]->payload - 1], uint8_t(i & 0xFF)) << i;
    }
    EXPECT_GE(chunks, 3u);
    EXPECT_EQ(live, int(objects.size()));
    // The arena is gone; its objects are still whole and are deleted in a shuffled order (the sanitizer build
    // sees any chunk given back while an object in it lives).
    std::shuffle(objects.begin(), objects.end(), std::mt19937(7));
    for (Counted* c : objects) {
        EXPECT_EQ(&c->live, &live);
        delete c;
    }
    EXPECT_EQ(live, 0);
}

TEST(NtfsBuildArena, HeapObjectsAndLargeOnesMixWithArenaOnes)
{
    int live = 0;
    NtfsBuildArena arena;
    auto* fromHeap = new Counted(live);
    auto* fromArena = new (arena) Counted(live);
    auto* large = new (arena) Large();
    EXPECT_EQ(arena.ChunksMade(), 1u); // the large one did not take a chunk of its own
    large->payload[sizeof large->payload - 1] = 1;
    delete large;
    delete fromArena;
    delete fromHeap;
    EXPECT_EQ(live, 0);
    Counted* none = nullptr;
    delete none;
}

TEST(NtfsBuildArena, PropertiesAreDeletedThroughTheirInterface)
{
    std::vector<IFileProperties*> properties;
    {
        NtfsBuildArena arena;
        for (int i = 0; i < 1000; ++i) {
            auto* p = i % 3 == 0 ? new CNTFSFileProperties() : new (arena) CNTFSFileProperties();
            p->SetBuiltName("a name long enough to live on the heap " + std::to_string(i));
            properties.push_back(p);
        }
    }
    for (size_t i = 0; i < properties.size(); ++i)
        EXPECT_EQ(properties[i]->GetName(), "a name long enough to live on the heap " + std::to_string(i));
    for (IFileProperties* p : properties) delete p;
}

} // namespace
