// A found file's name, in a build's arena or on the heap.
#include "filesystems/tree/FoundFileName.h"

#include "core/MemAlloc.h"

#include <cstdlib>
#include <cstring>

void FoundFileName::Free() noexcept
{
    if (m_size != 0) {
        if (m_inArena)
            BuildArena::ReleaseText(m_text);
        else
            std::free(m_text);
    }
    m_text = nullptr;
    m_size = 0;
    m_inArena = false;
}

void FoundFileName::Assign(std::string_view text, BuildArena* arena)
{
    if (text.size() > kMaxBytes) text = text.substr(0, kMaxBytes);
    // Copied before what was held is given back: text may be a piece of this very name.
    char* copy = nullptr;
    bool inArena = false;
    if (!text.empty()) {
        if (arena && (copy = arena->PlaceText(text.size() + 1)) != nullptr)
            inArena = true;
        else
            copy = static_cast<char*>(AllocOrRaise(text.size() + 1));
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    Free();
    m_text = copy;
    m_size = uint32_t(text.size());
    m_inArena = inArena;
}
