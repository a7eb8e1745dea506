#include "Platform/Foundation/ThreadTimes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>
#include <unistd.h>

using namespace Platform;
using namespace std::chrono_literals;

namespace {

double threadCPUSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Whether the thread `id` of this process is asleep (waiting), as its stat line says.
bool isAsleep(pid_t id)
{
    std::ifstream stream("/proc/self/task/" + std::to_string(id) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(stream)), {});
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Until the thread `id` waits, so that what releases it ends a real wait; false after a long while.
bool awaitSleep(pid_t id)
{
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!isAsleep(id)) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

// A name may hold spaces and ")" of its own: the time is still read from the
// fields after the last ")", user and system time together.
TEST(ThreadTimesTests, ReadsTheTimeAfterANameWithParentheses)
{
    const auto times = threadTimesFromStat(
        "4711 (a) b) c) S 1 4711 4711 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 1 0 300 0 0\n", 100);
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(times->name, "a) b) c");
    EXPECT_DOUBLE_EQ(times->cpuSeconds, 3.0);
}

TEST(ThreadTimesTests, RefusesLinesThatDoNotRead)
{
    // Cut before the system time.
    EXPECT_FALSE(threadTimesFromStat("4711 (worker) S 1 4711 4711 0 -1 4194560 100 0 0 0 250", 100).has_value());
    // No name.
    EXPECT_FALSE(threadTimesFromStat("4711 worker S 1 4711 4711 0 -1 4194560 100 0 0 0 250 50 0", 100).has_value());
    // A user time that is not a number.
    EXPECT_FALSE(threadTimesFromStat("4711 (worker) S 1 4711 4711 0 -1 4194560 100 0 0 0 2x0 50 0", 100).has_value());
    EXPECT_FALSE(threadTimesFromStat("4711 (worker) S 1 4711 4711 0 -1 4194560 100 0 0 0 250 50 0", 0).has_value());
}

// The involuntary switches (the processor taken away) are not waits.
TEST(ThreadTimesTests, CountsOnlyTheVoluntarySwitches)
{
    EXPECT_EQ(waitsFromStatus("Name:\tworker\nnonvoluntary_ctxt_switches:\t99\nvoluntary_ctxt_switches:\t17\n"), 17u);
    EXPECT_FALSE(waitsFromStatus("Name:\tworker\nnonvoluntary_ctxt_switches:\t99\n").has_value());
    EXPECT_FALSE(waitsFromStatus("voluntary_ctxt_switches:\t\n").has_value());
}

// A thread of this process, found by its name, with the processor time it
// spent and at least as many waits as it blocked.
TEST(ThreadTimesTests, FindsANamedThreadWithItsTimeAndWaits)
{
    constexpr int blocks = 5;
    std::promise<pid_t> named;
    std::vector<std::promise<void>> releases(blocks);
    std::promise<void> measured;
    std::thread worker([&] {
        pthread_setname_np(pthread_self(), "times-worker");
        const double start = threadCPUSeconds();
        // Several clock ticks, whatever the tick.
        while (threadCPUSeconds() - start < 0.06) {
        }
        named.set_value(::gettid());
        for (auto& release : releases)
            release.get_future().wait();
        measured.get_future().wait();
    });
    const pid_t id = named.get_future().get();
    bool slept = true;
    for (auto& release : releases) {
        slept = awaitSleep(id) && slept;
        release.set_value();
    }
    slept = awaitSleep(id) && slept;
    const auto threads = processThreadTimes();
    measured.set_value();
    worker.join();

    const auto found = std::find_if(threads.begin(), threads.end(),
        [](const ThreadTimes& thread) { return thread.name == "times-worker"; });
    ASSERT_TRUE(slept);
    ASSERT_NE(found, threads.end());
    EXPECT_GE(found->cpuSeconds, 0.03);
    EXPECT_LT(found->cpuSeconds, 10.0);
    EXPECT_GE(found->waits, std::uint64_t(blocks));
    EXPECT_GE(threads.size(), 2u);
}

TEST(ThreadTimesTests, SumsThreadsOfOneName)
{
    const auto byName = threadTimesByName({ { "pool", 1.5, 3 }, { "other", 0.25, 1 }, { "pool", 0.5, 4 } });
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_DOUBLE_EQ(byName.at("pool").cpuSeconds, 2.0);
    EXPECT_EQ(byName.at("pool").waits, 7u);
    EXPECT_EQ(byName.at("pool").name, "pool");
    EXPECT_DOUBLE_EQ(byName.at("other").cpuSeconds, 0.25);
}

// Threads that end while their files are read (as a run's helpers end while a
// benchmark reads the process's threads) are left out; reading never throws.
TEST(ThreadTimesTests, ThreadsEndingWhileReadAreLeftOut)
{
    std::atomic<bool> done { false };
    std::vector<std::thread> spawners;
    for (int spawner = 0; spawner < 4; ++spawner) {
        spawners.emplace_back([&done] {
            while (!done)
                std::thread([] { }).join();
        });
    }
    const auto until = std::chrono::steady_clock::now() + 3s;
    std::size_t reads = 0;
    std::string failure;
    while (std::chrono::steady_clock::now() < until) {
        try {
            const auto threads = processThreadTimes();
            if (threads.empty())
                failure = "no thread read";
        } catch (const std::exception& error) {
            failure = error.what();
            break;
        }
        ++reads;
    }
    done = true;
    for (auto& spawner : spawners)
        spawner.join();
    EXPECT_EQ(failure, "");
    EXPECT_GT(reads, 0u);
}
