/*
 * Holds the state an extension shares with the file manager and tells observers once it has
 * changed. Each setter updates its state first and then calls notify. notify iterates a copy of
 * one observer map and skips ids removed during the loop. Observer ids come from one counter
 * shared by all four maps, so removeObserver can erase an id without knowing its kind.
 */
#include "Glimmerd/FinderSyncKit/FinderSyncController.hpp"

#include <algorithm>

namespace FinderSyncKit {

namespace {

// Observers may remove themselves or others while they run: call a copy, and
// skip those removed on the way.
template<class Observers, class... Arguments>
void notify(const Observers& observers, const Arguments&... arguments)
{
    // Iterating the copy keeps the loop valid when an observer erases from the real map; observers
    // added meanwhile are not called in this round.
    auto snapshot = observers;
    for (const auto& [id, observer] : snapshot) {
        if (observers.contains(id))
            observer(arguments...);
    }
}

} // namespace

void FinderSyncController::setDirectoryURLs(std::set<Platform::URL> urls)
{
    if (urls == m_directoryURLs)
        return;
    m_directoryURLs = std::move(urls);
    // Observers receive the stored set, because the argument has been moved from.
    notify(m_directoriesObservers, m_directoryURLs);
}

void FinderSyncController::setBadgeImage(std::string image, std::string label, std::string identifier)
{
    // The search must come before the new entry is built, because identifier is moved into it
    // afterwards.
    auto existing = std::find_if(m_badgeImages.begin(), m_badgeImages.end(),
        [&](const BadgeImage& badge) { return badge.identifier == identifier; });
    BadgeImage badge { std::move(identifier), std::move(image), std::move(label) };
    // Replacing in place keeps the badge at the position of its first registration.
    if (existing != m_badgeImages.end())
        *existing = std::move(badge);
    else
        m_badgeImages.push_back(std::move(badge));
}

std::vector<BadgeImage> FinderSyncController::badgeImages() const
{
    return m_badgeImages;
}

void FinderSyncController::setBadgeIdentifier(const std::string& identifier, const Platform::URL& url)
{
    auto existing = m_badges.find(url);
    // A missing entry counts as empty, so clearing an item that has no badge compares "" with ""
    // and does not reach badge observers.
    std::string previous = existing != m_badges.end() ? existing->second : std::string();
    if (identifier.empty())
        m_badges.erase(url);
    else
        m_badges[url] = identifier;
    // Request observers run first, before the change check and whether or not anything changed.
    notify(m_badgeRequestObservers, url, identifier);
    if (previous != identifier)
        notify(m_badgeObservers, url, identifier);
}

std::optional<std::string> FinderSyncController::badgeIdentifier(const Platform::URL& url) const
{
    auto existing = m_badges.find(url);
    if (existing == m_badges.end())
        return std::nullopt;
    return existing->second;
}

void FinderSyncController::setSelection(std::vector<Platform::URL> selectedItemURLs,
    std::optional<Platform::URL> targetedURL)
{
    m_selectedItemURLs = std::move(selectedItemURLs);
    m_targetedURL = std::move(targetedURL);
}

FinderSyncController::ObserverID FinderSyncController::observeBadges(BadgeObserver observer)
{
    // Ids start at 1 and are shared by all four kinds, so no two observers of any kind get the
    // same id.
    auto id = m_nextObserverID++;
    m_badgeObservers.emplace(id, std::move(observer));
    return id;
}

FinderSyncController::ObserverID FinderSyncController::observeBadgeRequests(BadgeObserver observer)
{
    auto id = m_nextObserverID++;
    m_badgeRequestObservers.emplace(id, std::move(observer));
    return id;
}

FinderSyncController::ObserverID FinderSyncController::observeDirectories(DirectoriesObserver observer)
{
    auto id = m_nextObserverID++;
    m_directoriesObservers.emplace(id, std::move(observer));
    return id;
}

void FinderSyncController::menuDidChange(const Platform::URL& url)
{
    notify(m_menuObservers, url);
}

FinderSyncController::ObserverID FinderSyncController::observeMenus(MenuObserver observer)
{
    auto id = m_nextObserverID++;
    m_menuObservers.emplace(id, std::move(observer));
    return id;
}

// Erasing from every map lets callers pass an id without its kind; an unknown id does nothing.
void FinderSyncController::removeObserver(ObserverID id)
{
    m_badgeObservers.erase(id);
    m_badgeRequestObservers.erase(id);
    m_directoriesObservers.erase(id);
    m_menuObservers.erase(id);
}

} // namespace FinderSyncKit
