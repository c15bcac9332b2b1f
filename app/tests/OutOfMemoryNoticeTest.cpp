// The out-of-memory message: shown at once on the user-interface thread, handed over to it from a worker,
// which waits until the box is closed.
#include "app/OutOfMemoryNotice.h"
#include "app/tests/AppTestSupport.h"

#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

TEST(OutOfMemoryNotice, ShownOnTheInterfaceThreadFromAnyThread)
{
    RecordingResponder boxes;
    ShowOutOfMemoryMessage(307);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text.toStdString(),
              "Salvix has encountered a memory problem and needs to close.\nWe are sorry for the inconvenience.\n"
              "You can enlarge your virtual memory and try again.");
    EXPECT_EQ(boxes.boxes[0].type & 0xF0, MB_ICONWARNING);
    EXPECT_EQ(boxes.boxes[0].owner, nullptr);

    // The interface thread takes the box up while it runs its events, until the worker is back. A minute only
    // keeps a fault from hanging the run: a worker still waiting then is left to itself (its flag is its own)
    // and the test fails.
    const auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([returned] {
        ShowOutOfMemoryMessage(61240);
        *returned = true;
    });
    const bool back = QTest::qWaitFor([&] { return returned->load(); }, 60000);
    if (back)
        worker.join();
    else
        worker.detach();
    ASSERT_TRUE(back) << "the worker still waits for the box to close";
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text.toStdString(), "Failed to allocate the memory. Please untick \"Recover RAW file\" in "
                                                 "RAW of \"Option\" and try again. ");
}

} // namespace
