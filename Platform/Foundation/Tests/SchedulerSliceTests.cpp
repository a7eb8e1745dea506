#include "Platform/Foundation/SchedulerSlice.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

using namespace Platform;
using namespace std::chrono_literals;

namespace {

// Custom slices of normal threads came with 6.12; older kernels keep the default.
bool kernelGrantsSlices()
{
    utsname name {};
    int major = 0;
    int minor = 0;
    return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2
        && (major > 6 || (major == 6 && minor >= 12));
}

} // namespace

// Each row on a fresh thread, so that none inherits another's slice.
TEST(SchedulerSliceTests, GrantsClampedSlicesToNormalThreadsOnlyAndKeepsTheirPolicyAndNice)
{
    struct Row {
        const char* name;
        int policy;
        int nice;
        std::chrono::nanoseconds asked;
        std::optional<std::chrono::nanoseconds> granted;
    };
    const Row rows[] = {
        { "normal", SCHED_OTHER, 0, 1ms, 1ms },
        { "niced, below the shortest", SCHED_OTHER, 5, 50us, shortestSchedulerSlice },
        { "the shortest itself", SCHED_OTHER, 0, shortestSchedulerSlice, shortestSchedulerSlice },
        { "batch, above the longest", SCHED_BATCH, 0, 200ms, longestSchedulerSlice },
        { "zero", SCHED_OTHER, 0, 0ns, std::nullopt },
        { "negative", SCHED_OTHER, 0, -1ms, std::nullopt },
        { "idle", SCHED_IDLE, 0, 1ms, std::nullopt },
    };
    const bool grants = kernelGrantsSlices();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::thread([&] {
            // Raised from whatever the tests run at: lowering needs privileges.
            const int nice = ::getpriority(PRIO_PROCESS, 0) + row.nice;
            sched_param parameters {};
            ASSERT_EQ(::sched_setscheduler(0, row.policy, &parameters), 0);
            ASSERT_EQ(::setpriority(PRIO_PROCESS, 0, nice), 0);
            const auto before = currentSchedulerSlice();
            ASSERT_TRUE(before);
            const auto result = requestSchedulerSlice(row.asked);
            EXPECT_EQ(result, grants ? row.granted : std::nullopt);
            EXPECT_EQ(currentSchedulerSlice(), result ? result : before);
            EXPECT_EQ(::sched_getscheduler(0), row.policy);
            EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), nice);
        }).join();
    }
}
