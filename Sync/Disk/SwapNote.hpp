#pragma once

#include "Platform/FileSystem/FileOperations.hpp"
#include "Platform/FileSystem/ItemStat.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace Sync {

// What a placement that swaps a staged download with a file of the user's
// writes beside the staged download, durably, before the swap: a process
// that ends before it looked at what the swap displaced leaves at the staged
// name either the download (not swapped yet, or swapped back) or the user's
// file, and only this note tells the two apart. The next scan keeps the
// user's file when it differs from what the last look found (see
// `changedSince`), and removes the note with whatever it names.
struct SwapNote {
    // Where the download was to go, relative to the cloud folder.
    std::string destination;
    // The staged download's inode: while the staged name holds it, nothing was displaced.
    std::uint64_t download = 0;
    // The user's file as the last look found it, and the content it may
    // hold and still count as unchanged (empty when unknown).
    Platform::ItemStat looked;
    std::string hash;

    // The note's name for the staged download named `stagedName`.
    [[nodiscard]] static std::string nameFor(std::string_view stagedName);
    // The staged download's name a note named `name` is for; empty for any other name.
    [[nodiscard]] static std::string stagedNameOf(std::string_view name);

    // Writes the note at `path` (a new file) and makes it durable with its
    // folder's entry before it returns.
    [[nodiscard]] std::expected<void, Platform::FileSystemError> write(const std::string& path,
        const Platform::DiskSync& diskSync) const;
    // The note at `path`; none when it cannot be read or was cut short.
    [[nodiscard]] static std::optional<SwapNote> read(const std::string& path);

    // Whether what lies at `displaced` is other than the regular file the
    // last look found and holds other bytes than `hash`. Compared without
    // the change time, which the swap itself sets.
    [[nodiscard]] bool changedSince(const std::string& displaced) const;
};

// Whether the file at `path` holds other bytes than `hash` (also when the
// hash is unknown or the file cannot be read).
[[nodiscard]] bool holdsOtherThan(const std::string& path, std::string_view hash);

} // namespace Sync
