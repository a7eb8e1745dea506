#pragma once
// A thread that hands each item on to another wakes and sleeps many times a
// second. On a machine whose cores are all taken, each wake waits for the
// running thread's turn to end (about 3 ms by default); a thread that asks
// for a shorter turn is run sooner when it wakes and gives the processor up
// sooner when it runs long, so its share stays the same.

#include <chrono>
#include <optional>

namespace Platform {

// The shortest and longest turns the kernel grants; a request outside them is moved to the nearer end.
inline constexpr std::chrono::nanoseconds shortestSchedulerSlice = std::chrono::microseconds(100);
inline constexpr std::chrono::nanoseconds longestSchedulerSlice = std::chrono::milliseconds(100);

// Asks for turns of `slice` for the calling thread, keeping its policy and
// nice value. The turn the kernel now gives it, or nothing when the thread
// keeps the default: a slice not above zero, a thread outside the normal and
// batch policies, or a kernel that refuses the request or takes it without
// granting it (before 6.12). Needs no privileges.
std::optional<std::chrono::nanoseconds> requestSchedulerSlice(std::chrono::nanoseconds slice);

// The calling thread's turn as the kernel reports it: nothing when it cannot
// be read, zero for kernels that do not report the turn of a normal thread.
std::optional<std::chrono::nanoseconds> currentSchedulerSlice();

} // namespace Platform
