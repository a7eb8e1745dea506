#include "Platform/Foundation/ProcessMemory.hpp"

#include <malloc.h>

namespace Platform {

namespace {

    // Four heaps: the threads that allocate most (the engine's queue and
    // the transfer threads) seldom wait for each other on one lock, and
    // freed memory stays where the next allocation looks for it. With two,
    // which heap each thread landed on decided from run to run whether an
    // upload's threads queued on one heap's lock, about three times a file;
    // four cost 1-3 MiB more at the peak of a first sync of 10,000 files and
    // 1 MiB more of each idle run's share at 200,000. One heap for all
    // peaked 10 MiB lower in a first sync of 50,000 files down, but cost a
    // fifth more processor time per file and a quarter of the rate, in
    // downloads and uploads alike.
    constexpr int allocatorArenas = 4;

} // namespace

void limitAllocatorArenas()
{
    ::mallopt(M_ARENA_MAX, allocatorArenas);
}

} // namespace Platform
