#include "Platform/Foundation/SchedulerSlice.hpp"

#include <algorithm>
#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// The kernel's own layout (the C library of Debian 12 has no wrapper for these calls).
struct SchedulerAttributes {
    std::uint32_t size = sizeof(SchedulerAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
    std::uint32_t utilizationMinimum = 0;
    std::uint32_t utilizationMaximum = 0;
};

// Unprivileged threads may set it but not clear it.
constexpr std::uint64_t resetOnFork = 0x01;

bool readAttributes(SchedulerAttributes& attributes)
{
    return ::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) == 0;
}

} // namespace

std::optional<std::chrono::nanoseconds> requestSchedulerSlice(std::chrono::nanoseconds slice)
{
    // Zero would not be refused: it hands the thread back the default turn.
    if (slice <= std::chrono::nanoseconds::zero())
        return std::nullopt;
    SchedulerAttributes attributes;
    if (!readAttributes(attributes))
        return std::nullopt;
    // A realtime or idle thread is left as it is: its turns are not this kind.
    if (attributes.policy != SCHED_OTHER && attributes.policy != SCHED_BATCH)
        return std::nullopt;
    const auto wanted = std::clamp(slice, shortestSchedulerSlice, longestSchedulerSlice);
    attributes.size = sizeof attributes;
    attributes.flags &= resetOnFork;
    attributes.runtime = std::uint64_t(wanted.count());
    if (::syscall(SYS_sched_setattr, 0, &attributes, 0) != 0)
        return std::nullopt;
    // Older kernels take the call and drop the runtime of a normal thread:
    // only what reads back was granted.
    SchedulerAttributes granted;
    if (!readAttributes(granted) || granted.runtime != attributes.runtime)
        return std::nullopt;
    return std::chrono::nanoseconds(granted.runtime);
}

std::optional<std::chrono::nanoseconds> currentSchedulerSlice()
{
    SchedulerAttributes attributes;
    if (!readAttributes(attributes))
        return std::nullopt;
    return std::chrono::nanoseconds(attributes.runtime);
}

} // namespace Platform
