#include "Platform/Foundation/ProcessMemory.hpp"

#include <malloc.h>

namespace Platform {

namespace {

    // Two heaps: the threads that allocate most (the engine's queue and a
    // transfer thread) seldom wait for each other on one lock, and freed
    // memory stays where the next allocation looks for it. One heap for all
    // peaked 10 MiB lower in a first sync of 50,000 files down, but cost a
    // fifth more processor time per file and a quarter of the rate, in
    // downloads and uploads alike.
    constexpr int allocatorArenas = 2;

} // namespace

void limitAllocatorArenas()
{
    ::mallopt(M_ARENA_MAX, allocatorArenas);
}

} // namespace Platform
