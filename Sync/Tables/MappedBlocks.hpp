#pragma once

// Large blocks straight from the system. The heap maps a block apart only
// below a threshold that rises with every large block freed (up to 32 MiB),
// so after a first sync has freed its big lists the tables that live
// between runs land in a heap: replaced in one piece (grown, or given back
// their room) they stay resident there, freed, where the next run's thread
// may not even take from, until something trims that heap. A block of its
// own goes back to the system the moment it is freed, and comes from it
// zeroed.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace Sync {

// From this size on a block is a mapping of its own: a table for a few
// tens of thousands of items. Smaller ones would only add system calls.
inline constexpr std::size_t mappedBlockBytes = std::size_t(1) << 20;

// `bytes` of memory; all zero when `zeroed`.
[[nodiscard]] inline void* allocateBlock(std::size_t bytes, bool zeroed)
{
    if (bytes >= mappedBlockBytes) {
        void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        return block;
    }
    void* block = zeroed ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
    if (!block)
        throw std::bad_alloc();
    return block;
}

// Frees what allocateBlock gave for the same `bytes`.
inline void freeBlock(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes >= mappedBlockBytes)
        ::munmap(block, bytes);
    else
        std::free(block);
}

// For the lists that live between runs.
template<class T>
struct MappedAllocator {
    using value_type = T;

    MappedAllocator() noexcept = default;
    template<class Other>
    MappedAllocator(const MappedAllocator<Other>&) noexcept
    {
    }

    [[nodiscard]] T* allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocateBlock(count * sizeof(T), false));
    }
    void deallocate(T* block, std::size_t count) noexcept { freeBlock(block, count * sizeof(T)); }

    template<class Other>
    friend bool operator==(const MappedAllocator&, const MappedAllocator<Other>&) noexcept
    {
        return true;
    }
};

} // namespace Sync
