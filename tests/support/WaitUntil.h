// Waiting on a thread outside the interface thread's event loop (a worker's read hook, a test thread) until a
// condition holds. On a loaded machine or under a sanitizer a thread may take its time to get there: the guard
// only keeps a fault from hanging the run. It is kept on the clock, since a machine that slows the awaited thread
// stretches each short sleep too.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// A minute from its making. Waits that share one (each read of a held file, say) give up together once it has
// passed, instead of a minute each.
class HangGuard {
public:
    explicit HangGuard(std::chrono::steady_clock::duration length = std::chrono::seconds(60))
        : m_end(std::chrono::steady_clock::now() + length)
    {
    }
    bool Passed() const { return std::chrono::steady_clock::now() >= m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};

// True once cond holds; false when it still does not after the guard.
template <class Cond>
bool WaitUntil(Cond cond, const HangGuard& guard)
{
    while (!cond()) {
        if (guard.Passed()) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <class Cond>
bool WaitUntil(Cond cond)
{
    return WaitUntil(cond, HangGuard());
}

} // namespace testsupport
