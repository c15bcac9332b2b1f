// Memory of one $MFT build for the objects it makes one per record (entries, properties): chunks of 2 MiB,
// marked for transparent huge pages, handed out in order and never reused, so that a build of a large $MFT
// faults its memory in a few large pages instead of a page at a time. An object keeps its chunk alive: a chunk
// goes back to the system when the arena has moved on or ended and the last object in it is deleted (on any
// thread). The classes whose objects may live here declare ArenaNew/ArenaDelete as their operators.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class NtfsBuildArena {
public:
    static constexpr size_t kChunkBytes = size_t(2) << 20;
    // Larger objects are not placed in the arena.
    static constexpr size_t kMaxObjectBytes = 4096;

    NtfsBuildArena() = default;
    // Lets go of the current chunk; objects still in it keep it.
    ~NtfsBuildArena();
    NtfsBuildArena(const NtfsBuildArena&) = delete;
    NtfsBuildArena& operator=(const NtfsBuildArena&) = delete;

    // Memory for an object of size bytes, 16-byte aligned, in the arena when it can be (else from the heap),
    // to be given back with Delete. Null arena: from the heap.
    static void* New(size_t size, NtfsBuildArena* arena);
    // Gives back memory of New, whichever way it came.
    static void Delete(void* p) noexcept;

    // Chunks obtained so far (tests).
    size_t ChunksMade() const { return m_chunksMade; }

private:
    struct Chunk;
    static constexpr size_t kHeaderBytes = 16; // before every object: its chunk, or null for the heap

    void* Place(size_t size);
    static void Release(Chunk* chunk) noexcept;

    Chunk* m_chunk = nullptr;
    size_t m_used = 0;
    size_t m_chunksMade = 0;
};

// The operators of a class whose objects may live in a build arena: new T(...) takes the heap,
// new (arena) T(...) the arena; delete, through a virtual destructor too, finds out which.
#define NTFS_BUILD_ARENA_OPERATORS                                                                                     \
    static void* operator new(size_t size)                                                                             \
    {                                                                                                                  \
        return NtfsBuildArena::New(size, nullptr);                                                                     \
    }                                                                                                                  \
    static void* operator new(size_t size, NtfsBuildArena& arena)                                                      \
    {                                                                                                                  \
        return NtfsBuildArena::New(size, &arena);                                                                      \
    }                                                                                                                  \
    static void operator delete(void* p) noexcept                                                                      \
    {                                                                                                                  \
        NtfsBuildArena::Delete(p);                                                                                     \
    }                                                                                                                  \
    static void operator delete(void* p, NtfsBuildArena&) noexcept                                                     \
    {                                                                                                                  \
        NtfsBuildArena::Delete(p);                                                                                     \
    }
