#include "Platform/Foundation/ProcessMemory.hpp"

#include <malloc.h>

namespace Platform {

namespace {

    // One heap: with a second one, what the transfer threads freed stayed
    // resident there while the engine's queue grew the first, and a first
    // sync of 50,000 files peaked 5 to 14 MiB higher. The lock the threads
    // then share showed no steady cost in processor time per file, though
    // downloads of 50,000 on a busy machine varied by up to a fifth.
    constexpr int allocatorArenas = 1;

} // namespace

void limitAllocatorArenas()
{
    ::mallopt(M_ARENA_MAX, allocatorArenas);
}

} // namespace Platform
