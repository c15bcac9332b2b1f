// Memory of one tree build for what it makes one per record or file (entries, properties, nodes, names): chunks
// of 2 MiB, marked for transparent huge pages, handed out in order and never reused, so that a build of a large
// volume faults its memory in a few large pages instead of a page at a time. An object or text keeps its chunk
// alive: a chunk goes back to the system when the arena has moved on or ended and the last object or text in it
// is given back (on any thread). The classes whose objects may live here declare BUILD_ARENA_OPERATORS.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class BuildArena {
public:
    static constexpr size_t kChunkBytes = size_t(2) << 20;
    // Larger objects and texts are not placed in the arena.
    static constexpr size_t kMaxObjectBytes = 4096;

    BuildArena() = default;
    // Lets go of the current chunk; objects and texts still in it keep it.
    ~BuildArena();
    BuildArena(const BuildArena&) = delete;
    BuildArena& operator=(const BuildArena&) = delete;

    // Memory for an object of size bytes, in the arena when it can be (16-byte aligned, with nothing before it),
    // else from the heap (8-byte aligned: the classes placed here ask no more), to be given back with Delete.
    // Null arena: from the heap.
    static void* New(size_t size, BuildArena* arena);
    // Gives back memory of New, whichever way it came.
    static void Delete(void* p) noexcept;

    // Room for size bytes of text in the arena, packed behind the text before (no alignment, no header): null
    // when size is 0, above kMaxObjectBytes or no chunk can be had, and the caller takes the heap instead.
    char* PlaceText(size_t size);
    // Gives back room of PlaceText (never null), or of an object New placed in a chunk.
    static void ReleaseText(const char* text) noexcept;

    // Chunks obtained so far (tests).
    size_t ChunksMade() const { return m_chunksMade; }

private:
    struct Chunk;
    // size bytes at the given alignment in the current chunk or a new one; null when no chunk can be had.
    uint8_t* Take(size_t size, size_t alignment);
    void* Place(size_t size);
    static void Release(Chunk* chunk) noexcept;

    Chunk* m_chunk = nullptr;
    size_t m_used = 0;
    size_t m_chunksMade = 0;
};

// The operators of a class whose objects may live in a build arena: new T(...) takes the heap,
// new (arena) T(...) the arena; delete, through a virtual destructor too, finds out which.
#define BUILD_ARENA_OPERATORS                                                                                          \
    static void* operator new(size_t size)                                                                             \
    {                                                                                                                  \
        return BuildArena::New(size, nullptr);                                                                         \
    }                                                                                                                  \
    static void* operator new(size_t size, BuildArena& arena)                                                          \
    {                                                                                                                  \
        return BuildArena::New(size, &arena);                                                                          \
    }                                                                                                                  \
    static void operator delete(void* p) noexcept                                                                      \
    {                                                                                                                  \
        BuildArena::Delete(p);                                                                                         \
    }                                                                                                                  \
    static void operator delete(void* p, BuildArena&) noexcept                                                         \
    {                                                                                                                  \
        BuildArena::Delete(p);                                                                                         \
    }
