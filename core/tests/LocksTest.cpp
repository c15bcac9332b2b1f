// The writer-preferring read-write lock and the event lock, across threads.
#include "core/CReadWriteLock.h"
#include "core/Locks.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Two readers hold the lock at the same time; a writer must wait until both have left.
TEST(CReadWriteLock, ReadersShareWritersExclude)
{
    CReadWriteLock rw;
    rw.LockRead();
    rw.LockRead();
    EXPECT_EQ(rw.Active(), 2);
    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        rw.LockWrite();
        wrote = true;
        rw.Unlock();
    });
    // WaitUntil polls until the writer is queued, so the unlocks below happen while it surely
    // waits; without this the check that wrote is false would pass even if the writer never tried.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rw.WaitingWriters() == 1; }));
    rw.Unlock();
    // One reader still holds the lock, so the writer has not run yet.
    EXPECT_FALSE(wrote.load());
    rw.Unlock();
    writer.join();
    EXPECT_TRUE(wrote.load());
    EXPECT_EQ(rw.Active(), 0);
    // Unlocking a free lock must leave the count at 0.
    rw.Unlock(); // releasing a free lock changes nothing
    EXPECT_EQ(rw.Active(), 0);
}

// Writer preference: a reader that arrives while a writer waits queues behind it, even though only
// a reader holds the lock.
TEST(CReadWriteLock, ReaderArrivingWhileWriterWaitsGoesAfterIt)
{
    CReadWriteLock rw;
    std::mutex orderLock;
    std::string order;
    auto note = [&](char c) {
        std::lock_guard<std::mutex> g(orderLock);
        order += c;
    };

    rw.LockRead(); // the first reader holds the lock
    std::thread writer([&] {
        rw.LockWrite();
        note('W');
        rw.Unlock();
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rw.WaitingWriters() == 1; }));
    std::thread reader([&] {
        rw.LockRead();
        note('R');
        rw.Unlock();
    });
    // The reader counts as waiting although only a read lock is held, which shows the waiting
    // writer blocks it; "WR" then confirms the writer runs first.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rw.WaitingReaders() == 1; }));
    rw.Unlock();
    writer.join();
    reader.join();
    EXPECT_EQ(order, "WR");
}

// When a write lock is released, a waiting writer is served before a reader that queued earlier.
TEST(CReadWriteLock, ReleasedWriteLockGoesToWaitingWriterFirst)
{
    CReadWriteLock rw;
    rw.LockWrite();
    std::string order;
    std::mutex orderLock;
    auto note = [&](char c) {
        std::lock_guard<std::mutex> g(orderLock);
        order += c;
    };
    std::thread r1([&] {
        rw.LockRead();
        note('r');
        rw.Unlock();
    });
    // r1 is queued before w starts, so the order "wr" shows preference, not arrival order.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rw.WaitingReaders() == 1; }));
    std::thread w([&] {
        rw.LockWrite();
        note('w');
        rw.Unlock();
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rw.WaitingWriters() == 1; }));
    rw.Unlock();
    r1.join();
    w.join();
    EXPECT_EQ(order, "wr");
}

TEST(CEventLock, LockIsHeldUntilUnlockedByAnyThread)
{
    CEventLock lock;
    // Lock fails until Create has been called.
    EXPECT_FALSE(lock.Lock()); // never created
    ASSERT_TRUE(lock.Create());
    ASSERT_TRUE(lock.Lock());
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.Lock();
        entered = true;
    });
    // The fixed 20 ms only shows that the other thread did not enter within that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    // The main thread releases the lock that it took itself, letting the other thread in; that
    // thread never unlocks it.
    lock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());

    // a and b are opened under one name and so share one lock: a takes it, b releases it, and a
    // can take it again.
    CEventLock a, b; // one name, one lock
    ASSERT_TRUE(a.Create("Test_EventLock"));
    ASSERT_TRUE(b.Create("Test_EventLock"));
    ASSERT_TRUE(a.Lock());
    std::thread([&] {
        CEventLock c;
        c.Create("Test_EventLock");
        EXPECT_TRUE(c.IsCreated());
    }).join();
    b.Unlock();
    EXPECT_TRUE(a.Lock());
    // Close leaves the object as if never created.
    a.Close();
    EXPECT_FALSE(a.IsCreated());
}

} // namespace
