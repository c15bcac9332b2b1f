// Found files' names kept in a build's arena or on the heap: every kind of name comes back as given and
// zero-terminated, names outlive their arena and are given back in any order, and objects placed between names
// keep their alignment.
#include "filesystems/tree/BuildArena.h"
#include "filesystems/tree/FoundFileName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct StoredNameCase {
    const char* what;
    std::string text;
    bool fitsArena; // placed in the arena when one is given
};

std::vector<StoredNameCase> StoredNameCases()
{
    return {
        {"empty", "", false},
        {"one byte", "a", true},
        {"one past a short string's buffer", "file_0000010.dat", true},
        {"non-ASCII",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x93\xB7.jpg",
         true},
        {"longest name a file system gives", std::string(765, 'n'), true},
        {"as large as the arena places", std::string(BuildArena::kMaxObjectBytes - 1, 'x'), true},
        {"larger than the arena places", std::string(BuildArena::kMaxObjectBytes, 'y'), false},
        {"a zero byte inside", std::string("a\0b", 3), true},
    };
}

TEST(FoundFileName, EveryNameComesBackInTheArenaAndOnTheHeap)
{
    BuildArena arena;
    for (const StoredNameCase& c : StoredNameCases()) {
        for (BuildArena* where : {static_cast<BuildArena*>(nullptr), &arena}) {
            SCOPED_TRACE(std::string(c.what) + (where ? " in the arena" : " on the heap"));
            FoundFileName name;
            name.Assign(c.text, where);
            EXPECT_EQ(name.view(), c.text);
            EXPECT_EQ(name.size(), c.text.size());
            EXPECT_EQ(name.c_str()[c.text.size()], '\0');
            EXPECT_EQ(name.InArena(), where != nullptr && c.fitsArena);
        }
    }
    FoundFileName none;
    EXPECT_STREQ(none.c_str(), "");
    EXPECT_TRUE(none.empty());
}

TEST(FoundFileName, ReassignedFromItselfAndBetweenArenaAndHeap)
{
    BuildArena arena;
    FoundFileName name;
    name.Assign("folder/picture.jpeg", &arena);
    name.Assign(name.view().substr(7), &arena); // a piece of the name it replaces
    EXPECT_EQ(name.view(), "picture.jpeg");
    name = name.view().substr(0, 7); // onto the heap
    EXPECT_FALSE(name.InArena());
    EXPECT_EQ(name.view(), "picture");
    name.Assign(name.view(), &arena);
    EXPECT_TRUE(name.InArena());
    EXPECT_EQ(name.view(), "picture");
    name.clear();
    EXPECT_STREQ(name.c_str(), "");
}

struct ArenaObject {
    BUILD_ARENA_OPERATORS
    uint64_t value = 0;
};

TEST(FoundFileName, ManyNamesAcrossChunksOutliveTheArenaInAnyOrder)
{
    std::vector<std::unique_ptr<FoundFileName>> names;
    std::vector<std::string> texts;
    std::vector<ArenaObject*> objects;
    std::mt19937 random(11);
    size_t chunks = 0;
    {
        BuildArena arena;
        // Names of 1 to 64 bytes, an object after every hundredth, until three chunks are full.
        for (size_t i = 0; arena.ChunksMade() < 4; ++i) {
            std::string text = "n" + std::to_string(i);
            text.resize(1 + random() % 64, char('a' + i % 26));
            auto name = std::make_unique<FoundFileName>();
            name->Assign(text, &arena);
            ASSERT_TRUE(name->InArena());
            names.push_back(std::move(name));
            texts.push_back(std::move(text));
            if (i % 100 == 0) {
                auto* object = new (arena) ArenaObject();
                ASSERT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
                object->value = i;
                objects.push_back(object);
            }
        }
        chunks = arena.ChunksMade();
    }
    EXPECT_EQ(chunks, 4u);
    // No name overlaps another, and each still reads whole once the arena is gone.
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(names[i]->view(), texts[i]) << i;
    for (size_t i = 0; i < objects.size(); ++i) ASSERT_EQ(objects[i]->value, i * 100);
    // Given back shuffled, names and objects of one chunk mixed (the sanitizer build sees a chunk given back
    // while a name in it is still read).
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
        ASSERT_EQ(names[i]->view(), texts[i]);
        names[i].reset();
        if (k < objects.size()) delete objects[k];
    }
}

} // namespace
