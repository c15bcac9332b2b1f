// Events, semaphores and mutexes on std::mutex + std::condition_variable, and the process-local name table.
#include "platform/Sync.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace plat {

namespace {

// Waits on cond until ready() holds or the time is up; lock must be held.
template <class Ready>
bool WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready)
{
    // A plain wait with the predicate never times out. The timed form returns the predicate's
    // value when time runs out, so spurious wake-ups are absorbed. A timeout of 0 tests ready()
    // once without blocking.
    if (timeoutMs == kInfinite) {
        cond.wait(lock, ready);
        return true;
    }
    return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

} // namespace

Event::Event(bool manualReset, bool initialState) : m_manual(manualReset), m_signalled(initialState) {}

// Set stores the signal under the lock and notifies only after releasing it. A manual event wakes
// every waiter because the signal stays. An automatic one wakes one waiter because only one can
// take it.
void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    if (m_manual)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool Event::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate guards against spurious wake-ups: a waiter returns only while m_signalled is
    // true, or false on timeout.
    if (!WaitFor(m_cond, lock, timeoutMs, [this] { return m_signalled; })) return false;
    // The automatic reset happens under the same lock that saw the signal, so only one waiter
    // passes per Set even when several were woken.
    if (!m_manual) m_signalled = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_signalled;
}

// Arguments are clamped rather than refused: a negative start becomes 0 and a maximum below 1
// becomes 1. For example, Semaphore(5, 3) ends with count 3.
Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : m_count(initialCount < 0 ? 0 : initialCount), m_maximum(maximumCount < 1 ? 1 : maximumCount)
{
    if (m_count > m_maximum) m_count = m_maximum;
}

bool Semaphore::Release(int32_t count, int32_t* previous)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The check is written as count > m_maximum - m_count so that m_count + count is never
        // computed when it could overflow. With count 1 and maximum 3, Release(2) reaches 3 and a
        // further Release(1) is refused.
        if (count <= 0 || count > m_maximum - m_count) return false;
        if (previous) *previous = m_count;
        m_count += count;
    }
    // Releasing more than one unit may satisfy several waiters, each taking one, so all are woken.
    if (count == 1)
        m_cond.notify_one();
    else
        m_cond.notify_all();
    return true;
}

bool Semaphore::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!WaitFor(m_cond, lock, timeoutMs, [this] { return m_count > 0; })) return false;
    --m_count;
    return true;
}

int32_t Semaphore::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

bool Mutex::Wait(uint32_t timeoutMs)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Re-entry is checked before waiting; otherwise the owner would wait for depth 0 on itself
    // forever.
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return true;
    }
    // A thread waits until no one owns the mutex, then takes ownership at depth 1 under the same
    // lock.
    if (!WaitFor(m_cond, lock, timeoutMs, [this] { return m_depth == 0; })) return false;
    m_owner = self;
    m_depth = 1;
    return true;
}

bool Mutex::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Release is refused when the mutex is unowned or owned by another thread; the count is
        // left unchanged.
        if (m_depth == 0 || m_owner != std::this_thread::get_id()) return false;
        // A nested release only lowers the depth; ownership stays until the outermost release.
        if (--m_depth > 0) return true;
        // Setting m_owner to the default id, which matches no running thread, keeps a stale owner
        // from passing the re-entry check.
        m_owner = std::thread::id();
    }
    // Only one thread can take ownership, so waking one waiter is enough.
    m_cond.notify_one();
    return true;
}

namespace {

// The table holds weak_ptrs, so it never keeps an object alive. An expired entry lingers until
// Open erases it or Create refills its slot.
template <class T>
struct NameTable {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<T>> objects;

    template <class Make>
    std::shared_ptr<T> Create(const std::string& name, bool* existed, Make make)
    {
        std::lock_guard<std::mutex> guard(lock);
        // For a new name, operator[] inserts an empty weak_ptr, whose lock() yields null.
        auto& slot = objects[name];
        std::shared_ptr<T> obj = slot.lock();
        // An expired slot counts as unused. When the object does exist, the make function is not
        // called, so the caller's creation arguments are ignored.
        if (existed) *existed = bool(obj);
        if (!obj) {
            obj = make();
            slot = obj;
        }
        return obj;
    }

    std::shared_ptr<T> Open(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = objects.find(name);
        if (it == objects.end()) return nullptr;
        std::shared_ptr<T> obj = it->second.lock();
        // Open prunes an expired entry it finds; Create never erases and reuses the slot instead.
        if (!obj) objects.erase(it);
        return obj;
    }
};

NameTable<Event>& Events()
{
    static auto* table = new NameTable<Event>; // outlives every static holding a named object
    return *table;
}

NameTable<Mutex>& Mutexes()
{
    static auto* table = new NameTable<Mutex>;
    return *table;
}

} // namespace

std::shared_ptr<Event> CreateNamedEvent(const std::string& name, bool manualReset, bool initialState, bool* existed)
{
    // The by-reference capture is sound because Create calls the lambda only before it returns.
    return Events().Create(name, existed, [&] { return std::make_shared<Event>(manualReset, initialState); });
}

std::shared_ptr<Event> OpenNamedEvent(const std::string& name)
{
    return Events().Open(name);
}

std::shared_ptr<Mutex> CreateNamedMutex(const std::string& name, bool* existed)
{
    return Mutexes().Create(name, existed, [] { return std::make_shared<Mutex>(); });
}

std::shared_ptr<Mutex> OpenNamedMutex(const std::string& name)
{
    return Mutexes().Open(name);
}

unsigned UsableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's mask. The fallback hardware_concurrency may return 0,
    // hence the max with 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace plat
