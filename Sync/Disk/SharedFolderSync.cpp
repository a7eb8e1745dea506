/*
 * Merges concurrent folder syncs of one path into shared rounds, while file syncs go straight to
 * the inner sync. Each caller counts itself into the path's entry and joins the pending round. It
 * waits on the condition variable while another round runs. The first caller to find none running
 * starts the pending round outside the lock, stores its result and wakes all waiters. The last
 * caller to leave erases the entry, so callers() answers zero for idle paths.
 */
#include "Sync/Disk/SharedFolderSync.hpp"

#include <utility>

namespace Sync {

SharedFolderSync::SharedFolderSync(std::shared_ptr<const Platform::DiskSync> inner)
    : m_inner(std::move(inner))
{
}

std::expected<void, Platform::FileSystemError> SharedFolderSync::syncFile(const std::string& path) const
{
    return m_inner->syncFile(path);
}

std::expected<void, Platform::FileSystemError> SharedFolderSync::syncFolder(const std::string& path) const
{
    std::unique_lock lock(m_mutex);
    auto& folder = m_folders[path];
    ++folder.callers;
    if (!folder.next)
        folder.next = std::make_shared<Round>();
    auto mine = folder.next;
    while (!mine->finished) {
        if (folder.running) {
            m_finished.wait(lock);
            continue;
        }
        // Rounds begin in the order they were opened: the one not under way
        // and not finished is the next one, and so ours.
        folder.running = std::exchange(folder.next, nullptr);
        // The lock is released during the inner sync so new callers can open and join the next
        // round meanwhile.
        lock.unlock();
        auto result = m_inner->syncFolder(path);
        lock.lock();
        mine->result = std::move(result);
        mine->finished = true;
        folder.running = nullptr;
        m_finished.notify_all();
    }
    auto result = mine->result;
    if (--folder.callers == 0)
        m_folders.erase(path);
    return result;
}

std::size_t SharedFolderSync::callers(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_folders.find(path);
    return found == m_folders.end() ? 0 : found->second.callers;
}

} // namespace Sync
