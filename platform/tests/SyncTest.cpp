// Events, semaphores, mutexes and critical sections across threads, with timed waits.
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Event, AutoResetReleasesOneWaiterPerSet)
{
    plat::Event ev(false, false);
    // Atomic because the waiter threads increment it concurrently.
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // The 2000 ms limit lets the third waiter give up, so the joins return.
            if (ev.Wait(2000)) ++passed;
        });
    // A second Set before a waiter took the first one would be lost, as with any auto-reset event.
    ev.Set();
    while (passed.load() < 1) std::this_thread::yield();
    ev.Set();
    for (auto& t : waiters) t.join();
    // Two Sets with three waiters: exactly two pass.
    EXPECT_EQ(passed.load(), 2); // the third waiter timed out
    // The second waiter's pass cleared the automatic event again.
    EXPECT_FALSE(ev.IsSet());
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    plat::Event ev(true, true);
    // Waiting on a manual event does not consume the signal, so a second test still passes.
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.Wait(0));
    ev.Reset();
    // After Reset, a 20 ms wait times out.
    EXPECT_FALSE(ev.Wait(20));
    std::thread setter([&] { ev.Set(); });
    EXPECT_TRUE(ev.Wait(plat::kInfinite));
    setter.join();
}

TEST(Semaphore, CountsAndRespectsItsMaximum)
{
    plat::Semaphore sem(1, 3);
    int32_t prev = -1;
    // 1 + 2 reaches the maximum of 3 exactly, and prev receives the count before the release.
    EXPECT_TRUE(sem.Release(2, &prev));
    EXPECT_EQ(prev, 1);
    EXPECT_FALSE(sem.Release(1)); // would pass 3
    EXPECT_FALSE(sem.Release(0));
    // All three units are taken without blocking, leaving none.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(10));
    std::thread releaser([&] { sem.Release(1); });
    EXPECT_TRUE(sem.Wait());
    releaser.join();
    EXPECT_EQ(sem.Count(), 0);
}

TEST(Mutex, OwnerReentersOthersWaitAndCannotRelease)
{
    plat::Mutex m;
    ASSERT_TRUE(m.Wait());
    // The owner nests to depth 2.
    ASSERT_TRUE(m.Wait());
    std::thread([&] {
        // Another thread can neither release nor take the mutex while it is held.
        EXPECT_FALSE(m.Release());
        EXPECT_FALSE(m.Wait(20));
    }).join();
    EXPECT_TRUE(m.Release());
    EXPECT_TRUE(m.Release());
    // Two releases matched the two waits; a third finds depth 0 and fails.
    EXPECT_FALSE(m.Release());
    std::thread([&] {
        // Once free, another thread takes the mutex at once with a zero timeout.
        EXPECT_TRUE(m.Wait(0));
        EXPECT_TRUE(m.Release());
    }).join();
}

TEST(CriticalSection, RecursiveForOwnerExclusiveForOthers)
{
    plat::CriticalSection cs;
    {
        plat::ScopedLock outer(cs);
        plat::ScopedLock inner(cs);
        // TryEnter fails from another thread while both scoped locks are held.
        std::thread([&] { EXPECT_FALSE(cs.TryEnter()); }).join();
    }
    std::thread([&] {
        ASSERT_TRUE(cs.TryEnter());
        cs.Leave();
    }).join();
}

TEST(NamedObjects, OneObjectPerLiveName)
{
    bool existed = true;
    auto a = plat::CreateNamedEvent("Test_Named_Event", true, false, &existed);
    EXPECT_FALSE(existed);
    // The second create returns the same object; its own reset mode and initial state are ignored.
    auto b = plat::CreateNamedEvent("Test_Named_Event", false, true, &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(a, b);
    EXPECT_EQ(plat::OpenNamedEvent("Test_Named_Event"), a);
    a.reset();
    b.reset();
    // Once both holders drop the event, the name no longer opens.
    EXPECT_EQ(plat::OpenNamedEvent("Test_Named_Event"), nullptr);

    auto m = plat::CreateNamedMutex("Test_Named_Mutex", &existed);
    EXPECT_FALSE(existed);
    EXPECT_EQ(plat::OpenNamedMutex("Test_Named_Mutex"), m);
    EXPECT_EQ(plat::OpenNamedMutex("Other"), nullptr);
}

// The count follows the thread's affinity, as taskset narrows it, not the machine's CPUs.
TEST(UsableCpuCount, FollowsTheAffinityOfTheThread)
{
    EXPECT_GE(plat::UsableCpuCount(), 1u);
    unsigned narrowed = 0;
    std::thread worker([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // Only the worker thread is pinned, to the CPU it is running on, so the main thread keeps
        // its mask. If sched_setaffinity fails, narrowed stays 0 and the check fails.
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) narrowed = plat::UsableCpuCount();
    });
    worker.join();
    EXPECT_EQ(narrowed, 1u);
}

} // namespace
