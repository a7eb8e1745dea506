#pragma once

#include "Reactive/MutableProperty.hpp"
#include "Reactive/Property.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Orvella {

// What the popover's state line must say beyond the sync state, because a
// desktop notification may never have been shown (notifications switched off,
// no notification server):
// - why the cloud folder cannot be read (the engine's own German text, with
//   the folder's path), while runs fail; gone once a run succeeds (the
//   popover, which follows the sync state, says so);
// - every notice of what the engine did to the user's files (a large deletion
//   moved to the Trash, a conflict's other version kept beside the file, …),
//   each until the user has seen the popover with it.
// Fed from the sync engine's thread; read anywhere.
class SyncNotices {
public:
    SyncNotices() = default;
    SyncNotices(const SyncNotices&) = delete;
    SyncNotices& operator=(const SyncNotices&) = delete;

    // The reason the last run found the cloud folder unreadable.
    [[nodiscard]] Reactive::Property<std::optional<std::string>> unreadableCloudFolder() const { return m_unreadableCloudFolder; }
    void setUnreadableCloudFolder(std::string reason) { m_unreadableCloudFolder.set(std::move(reason)); }
    // A run succeeded (the state is all in sync again).
    void clearUnreadableCloudFolder()
    {
        if (m_unreadableCloudFolder.value())
            m_unreadableCloudFolder.set(std::nullopt);
    }

    // The newest notice the user has not seen yet.
    [[nodiscard]] Reactive::Property<std::optional<std::string>> notice() const { return m_notice; }
    // A notice of the engine ("<title>: <text>"); the same text again while
    // it is unseen stays one notice.
    void tell(std::string text)
    {
        std::scoped_lock lock(m_mutex);
        std::erase(m_unseen, text);
        m_unseen.push_back(std::move(text));
        m_notice.set(m_unseen.back());
    }
    // The user saw the popover saying `seen`: the notice before it, if any,
    // is the next one shown.
    void acknowledge(const std::string& seen)
    {
        std::scoped_lock lock(m_mutex);
        if (std::erase(m_unseen, seen) == 0)
            return;
        m_notice.set(m_unseen.empty() ? std::nullopt : std::optional<std::string>(m_unseen.back()));
    }

private:
    Reactive::MutableProperty<std::optional<std::string>> m_unreadableCloudFolder { std::nullopt };
    std::mutex m_mutex;
    std::vector<std::string> m_unseen;
    Reactive::MutableProperty<std::optional<std::string>> m_notice { std::nullopt };
};

} // namespace Orvella
