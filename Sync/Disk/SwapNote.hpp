#pragma once

#include "Platform/FileSystem/FileOperations.hpp"
#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/FileSystem/OwnChangeRegistry.hpp"
#include "Platform/Foundation/Date.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// What a removal writes into the staging folder, durably, before it takes
// an item there out of the user's reach (see FileSystemFileStore::deleteItem):
// a process that ends before the item is gone leaves it there, and only this
// note says where it came from. The next scan puts the item back (see
// `putBackTaken`) and the next run decides about it again; it is never
// removed unseen.
struct RemovalNote {
    // Where the item lay, relative to the cloud folder.
    std::string place;

    // A fresh name in the staging folder for an item taken for removal.
    [[nodiscard]] static std::string freshTakenName();
    // The note's name for the taken item named `takenName`.
    [[nodiscard]] static std::string nameFor(std::string_view takenName);
    // The taken item's name a note named `name` is for; empty for any other name.
    [[nodiscard]] static std::string takenNameOf(std::string_view name);

    // As SwapNote's.
    [[nodiscard]] std::expected<void, Platform::FileSystemError> write(const std::string& path,
        const Platform::DiskSync& diskSync) const;
    [[nodiscard]] static std::optional<RemovalNote> read(const std::string& path);
};

// `name` in `folder` ("/" the cloud folder's relative path, or a disk path).
[[nodiscard]] std::string joinedPath(std::string_view folder, std::string_view name);

// The folder nearest to `relativeFolder` below the cloud folder at `root`
// that is still a folder: the folder itself, or the first of its parents;
// the cloud folder at last. Its relative path and its path on disk.
[[nodiscard]] std::pair<std::string, std::string> nearestFolder(const std::string& root, std::string relativeFolder);

// Puts the item at `taken` back at `place` (relative to the cloud folder at
// `root`), never over anything: where the place was taken meanwhile, or its
// folder went, under the first free conflict name (of `when`) in the nearest
// folder still there. Durable there before it returns. The relative path it
// went to; none when it could not be put back (logged; it stays where it is).
[[nodiscard]] std::optional<std::string> putBackTaken(const std::string& root, const std::string& taken,
    const std::string& place, Platform::Date when, Platform::OwnChangeRegistry* ownChanges,
    const Platform::DiskSync& diskSync);

// Whether the file at `path` holds other bytes than `hash` (also when the
// hash is unknown or the file cannot be read).
[[nodiscard]] bool holdsOtherThan(const std::string& path, std::string_view hash);

} // namespace Sync
