// The memory of a tree build's per-record objects and names.
#include "filesystems/tree/BuildArena.h"

#include "core/MemAlloc.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Sanitizer builds take the chunks from the heap, where the leak checker looks for the pointers the objects
// hold, and leave the pages as they are.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NTFS_ARENA_HEAP_CHUNKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NTFS_ARENA_HEAP_CHUNKS 1
#endif
#endif

struct BuildArena::Chunk {
    // Objects placed in the chunk and not yet deleted, plus one while it is the arena's current chunk.
    std::atomic<size_t> users{1};
};

namespace {

constexpr size_t kChunkHead = 64; // the Chunk, then the objects

// A chunk of kChunkBytes aligned on kChunkBytes (so that the huge pages can cover it whole), or null.
void* MapChunk()
{
#ifdef NTFS_ARENA_HEAP_CHUNKS
    return std::aligned_alloc(BuildArena::kChunkBytes, BuildArena::kChunkBytes);
#else
    const size_t span = 2 * BuildArena::kChunkBytes;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + BuildArena::kChunkBytes - 1) & ~uintptr_t(BuildArena::kChunkBytes - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const uintptr_t end = aligned + BuildArena::kChunkBytes;
    if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
    void* chunk = reinterpret_cast<void*>(aligned);
    ::madvise(chunk, BuildArena::kChunkBytes, MADV_HUGEPAGE); // only advice: without it the pages are small
    return chunk;
#endif
}

void UnmapChunk(void* chunk)
{
#ifdef NTFS_ARENA_HEAP_CHUNKS
    std::free(chunk);
#else
    ::munmap(chunk, BuildArena::kChunkBytes);
#endif
}

} // namespace

BuildArena::~BuildArena()
{
    if (m_chunk) Release(m_chunk);
}

void BuildArena::Release(Chunk* chunk) noexcept
{
    if (chunk->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~Chunk();
        UnmapChunk(chunk);
    }
}

uint8_t* BuildArena::Take(size_t size, size_t alignment)
{
    size_t at = (m_used + alignment - 1) & ~(alignment - 1);
    if (!m_chunk || at + size > kChunkBytes) {
        void* memory = MapChunk();
        if (!memory) return nullptr;
        if (m_chunk) Release(m_chunk);
        m_chunk = new (memory) Chunk();
        at = kChunkHead;
        ++m_chunksMade;
    }
    m_used = at + size;
    m_chunk->users.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<uint8_t*>(m_chunk) + at;
}

void* BuildArena::Place(size_t size)
{
    return Take((size + 15) & ~size_t(15), 16);
}

char* BuildArena::PlaceText(size_t size)
{
    if (size == 0 || size > kMaxObjectBytes) return nullptr;
    return reinterpret_cast<char*>(Take(size, 1));
}

void BuildArena::ReleaseText(const char* text) noexcept
{
    // Every chunk starts on a multiple of its size, and a text lies inside one.
    const auto at = reinterpret_cast<uintptr_t>(text);
    Release(reinterpret_cast<Chunk*>(at & ~uintptr_t(kChunkBytes - 1)));
}

void* BuildArena::New(size_t size, BuildArena* arena)
{
    if (arena && size <= kMaxObjectBytes)
        if (void* p = arena->Place(size)) return p;
    // From the heap, 8 bytes past a multiple of 16, which no object in a chunk is; the byte before the object
    // says how far the block starts before it.
    auto* block = static_cast<uint8_t*>(AllocOrRaise(size + 16));
    const uint8_t offset = reinterpret_cast<uintptr_t>(block) % 16 == 0 ? 8 : 16;
    uint8_t* p = block + offset;
    p[-1] = offset;
    return p;
}

void BuildArena::Delete(void* p) noexcept
{
    if (!p) return;
    auto* at = static_cast<uint8_t*>(p);
    if (reinterpret_cast<uintptr_t>(at) % 16 != 0)
        std::free(at - at[-1]);
    else
        ReleaseText(static_cast<const char*>(p));
}
