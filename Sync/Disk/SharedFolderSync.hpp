#pragma once

#include "Platform/FileSystem/FileOperations.hpp"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Sync {

// The disk store's syncs, with the syncs of one folder shared among the
// placements that wait for it at once: downloads placed side by side into
// one folder each need their name durable, and one sync that began after a
// name was made covers it as well as a sync of its own would. A caller
// joins the next sync of its folder that has not begun yet (never one under
// way: it may have read the folder before the caller's change), and the
// first of them to find no sync of that folder under way runs it for all;
// each gets that sync's answer. File syncs go straight through.
//
// Folders are told apart by the path as given, as the syncs below them open
// them. Safe from any thread.
class SharedFolderSync final : public Platform::DiskSync {
public:
    explicit SharedFolderSync(std::shared_ptr<const Platform::DiskSync> inner);

    [[nodiscard]] std::expected<void, Platform::FileSystemError> syncFile(const std::string& path) const override;
    [[nodiscard]] std::expected<void, Platform::FileSystemError> syncFolder(const std::string& path) const override;

    // How many callers are in `syncFolder(path)` now, waiting or syncing.
    [[nodiscard]] std::size_t callers(const std::string& path) const;

private:
    struct Round {
        bool finished = false;
        std::expected<void, Platform::FileSystemError> result;
    };
    struct Folder {
        std::shared_ptr<Round> running;
        std::shared_ptr<Round> next;
        std::size_t callers = 0;
    };

    std::shared_ptr<const Platform::DiskSync> m_inner;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finished;
    mutable std::map<std::string, Folder, std::less<>> m_folders;
};

} // namespace Sync
