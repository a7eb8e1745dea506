#pragma once
// What each thread of this process has cost so far, as the kernel counts it:
// for telling, in a run whose threads hand work to each other, which of them
// does more per item as the input grows and which only waits more. Read
// from /proc, so it needs no cooperation from the threads, and a busy
// machine changes the figures far less than it changes wall time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct ThreadTimes {
    // As the kernel keeps it: at most 15 bytes, the program's name for threads that were never named.
    std::string name;
    // User and system time.
    double cpuSeconds = 0;
    // How often it gave up the processor to wait for something (a lock, a queue, a socket).
    std::uint64_t waits = 0;
};

// This process's threads now. Threads that end while they are read are left
// out; empty when /proc cannot be read.
[[nodiscard]] std::vector<ThreadTimes> processThreadTimes();

// The threads summed by name: the threads of one pool or one kind of queue share a name.
[[nodiscard]] std::map<std::string, ThreadTimes> threadTimesByName(const std::vector<ThreadTimes>& threads);

// One thread's name and time from its stat line ("<id> (<name>) <state> ..."),
// with `ticksPerSecond` clock ticks a second; nothing when the line does not read.
// The name may hold spaces and parentheses itself.
[[nodiscard]] std::optional<ThreadTimes> threadTimesFromStat(std::string_view stat, long ticksPerSecond);

// The voluntary switches from a thread's status text; nothing when absent.
[[nodiscard]] std::optional<std::uint64_t> waitsFromStatus(std::string_view status);

} // namespace Platform
