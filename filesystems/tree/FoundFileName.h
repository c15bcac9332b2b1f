// The name a found file's properties keep: a copy of the text, zero-terminated, in a build's arena when one is
// given (a volume of a hundred thousand files then keeps its names in a few large pages, not one heap block
// each), else on the heap.
#pragma once

#include "filesystems/tree/BuildArena.h"

#include <cstdint>
#include <string>
#include <string_view>

class FoundFileName {
public:
    // Names longer than this are cut (no file system gives one near it).
    static constexpr size_t kMaxBytes = UINT32_MAX - 1;

    FoundFileName() = default;
    ~FoundFileName() { Free(); }
    FoundFileName(const FoundFileName&) = delete;
    FoundFileName& operator=(const FoundFileName&) = delete;

    // A copy of text, in arena when one is given and has room for it, else on the heap; what was held before is
    // given back. An empty text takes no memory.
    void Assign(std::string_view text, BuildArena* arena = nullptr);
    FoundFileName& operator=(std::string_view text)
    {
        Assign(text);
        return *this;
    }
    void clear() { Assign({}); }

    const char* c_str() const { return m_size != 0 ? m_text : ""; }
    const char* data() const { return c_str(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {c_str(), m_size}; }
    operator std::string_view() const { return view(); }
    // Whether the text lies in an arena (tests).
    bool InArena() const { return m_inArena; }

private:
    void Free() noexcept;

    char* m_text = nullptr;
    uint32_t m_size = 0;
    bool m_inArena = false;
};
