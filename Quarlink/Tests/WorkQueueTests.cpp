// The client's work queue: order of work and an end that may come from its own work.

#include "Quarlink/Client/WorkQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace Quarlink;
using namespace std::chrono_literals;

TEST(WorkQueue, runsWorkInOrderOnOneThread)
{
    // A queue one wide runs its items one after another, in the order they were added.
    std::vector<int> order;
    std::promise<void> done;
    {
        WorkQueue queue("order", 1);
        for (int index = 0; index < 5; ++index)
            queue.async([&order, index] { order.push_back(index); });
        queue.async([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    }
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST(WorkQueue, mayEndInsideItsOwnWork)
{
    // Work that drops the last reference to the queue ends it on the queue's own thread without stopping the
    // process, and the work waiting behind it still runs.
    auto queue = std::make_shared<WorkQueue>("self", 1);
    std::promise<void> ended;
    std::promise<void> laterRan;
    auto* raw = queue.get();
    auto release = std::make_shared<std::promise<void>>();
    raw->async([keep = std::move(queue), &ended, release]() mutable {
        release->get_future().wait();
        keep.reset();
        ended.set_value();
    });
    raw->async([&laterRan] { laterRan.set_value(); });
    release->set_value();
    EXPECT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(laterRan.get_future().wait_for(10s), std::future_status::ready);
}

TEST(WorkQueue, itemJoiningAWakeIsNeverLeftWaiting)
{
    // An item that joins a thread already woken must still run when that
    // thread takes other work first (here work that waits for the item), and
    // when every thread was busy as work arrived and went to sleep after.
    struct Case {
        const char* name;
        std::size_t width;
        bool firstWaitsForJoined;
    };
    const Case cases[] = {
        { "behind work that waits for it", 2, true },
        { "after every thread was busy", 1, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WorkQueue queue("join", testCase.width);
        std::promise<void> firstStarted;
        std::promise<void> release;
        auto joinedRan = std::make_shared<std::promise<void>>();
        auto joinedDone = joinedRan->get_future().share();
        std::promise<bool> firstSawJoined;
        queue.async([&, joinedDone] {
            firstStarted.set_value();
            if (testCase.firstWaitsForJoined) {
                // Bounded, so that a fault fails the test instead of hanging it.
                firstSawJoined.set_value(joinedDone.wait_for(5s) == std::future_status::ready);
                return;
            }
            release.get_future().wait();
        });
        if (testCase.firstWaitsForJoined) {
            queue.async([joinedRan] { joinedRan->set_value(); }, WorkQueue::Wake::joinPending);
            EXPECT_TRUE(firstSawJoined.get_future().get());
            continue;
        }
        ASSERT_EQ(firstStarted.get_future().wait_for(10s), std::future_status::ready);
        std::promise<void> secondRan;
        queue.async([&secondRan] { secondRan.set_value(); });
        release.set_value();
        ASSERT_EQ(secondRan.get_future().wait_for(10s), std::future_status::ready);
        // Gives the thread time to fall asleep before the joining item comes.
        std::this_thread::sleep_for(20ms);
        queue.async([joinedRan] { joinedRan->set_value(); }, WorkQueue::Wake::joinPending);
        EXPECT_EQ(joinedDone.wait_for(5s), std::future_status::ready);
    }
}
