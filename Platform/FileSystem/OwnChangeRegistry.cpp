/*
 * Keeps a time-limited record of registered paths, so contains can tell whether a path, or an
 * ancestor registered as a subtree, is covered. registerChange counts the path in m_paths and
 * returns a move-only Registration. When that Registration ends, by hand or on destruction, an end
 * time goes into m_ended, and the path stays counted for m_window after it. contains and
 * forgetExpired prune expired ends first; forget lowers a count and drops the path at zero. One
 * mutex guards all the shared state.
 */
#include "Platform/FileSystem/OwnChangeRegistry.hpp"

#include <algorithm>
#include <utility>

namespace Platform {

OwnChangeRegistry::Registration::Registration(std::weak_ptr<OwnChangeRegistry> registry, std::uint64_t identifier)
    : m_registry(std::move(registry)), m_identifier(identifier)
{
}

// The moved-from side gets identifier 0, which end treats as already ended, so only one of the two
// reports the end.
OwnChangeRegistry::Registration::Registration(Registration&& other) noexcept
    : m_registry(std::move(other.m_registry)), m_identifier(std::exchange(other.m_identifier, 0))
{
}

OwnChangeRegistry::Registration& OwnChangeRegistry::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        end();
        m_registry = std::move(other.m_registry);
        m_identifier = std::exchange(other.m_identifier, 0);
    }
    return *this;
}

OwnChangeRegistry::Registration::~Registration()
{
    end();
}

// Through the weak pointer, ending after the registry is gone does nothing.
void OwnChangeRegistry::Registration::end()
{
    if (m_identifier == 0) {
        return;
    }
    if (auto registry = m_registry.lock()) {
        registry->end(m_identifier, Clock::now());
    }
    m_identifier = 0;
}

std::shared_ptr<OwnChangeRegistry> OwnChangeRegistry::create(Clock::duration window)
{
    // Instances come from here so that m_self is set before registerChange hands it to a
    // Registration.
    std::shared_ptr<OwnChangeRegistry> registry(new OwnChangeRegistry(window));
    registry->m_self = registry;
    return registry;
}

OwnChangeRegistry::OwnChangeRegistry(Clock::duration window) : m_window(window) {}

OwnChangeRegistry::Registration OwnChangeRegistry::registerChange(std::string path, Scope scope)
{
    return Registration(m_self, begin(std::move(path), scope, Clock::now()));
}

std::uint64_t OwnChangeRegistry::begin(std::string path, Scope scope, TimePoint now)
{
    std::lock_guard lock(m_mutex);
    prune(now);
    auto const identifier = m_nextIdentifier++;
    // Entry keeps a pointer to the path's element, so forget reaches its counts without hashing.
    // This needs elements of m_paths to stay put while others are added or erased.
    auto counted = m_paths.try_emplace(std::move(path)).first;
    ++(scope == Scope::subtree ? counted->second.subtrees : counted->second.items);
    m_entries.emplace(identifier, Entry{&*counted, scope, false});
    return identifier;
}

void OwnChangeRegistry::end(std::uint64_t identifier, TimePoint now)
{
    std::lock_guard lock(m_mutex);
    auto const entry = m_entries.find(identifier);
    // An unknown or already ended identifier is ignored, so a second end keeps the first end time.
    if (entry == m_entries.end() || entry->second.ended) {
        return;
    }
    entry->second.ended = true;
    // After every end of the same time, as a sorted table of several keys would put it.
    auto const later = std::upper_bound(m_ended.begin(), m_ended.end(), now,
        [](TimePoint time, const auto& ended) { return time < ended.first; });
    m_ended.emplace(later, now, identifier);
}

bool OwnChangeRegistry::contains(std::string_view path, TimePoint now)
{
    std::lock_guard lock(m_mutex);
    prune(now);
    // A path still in m_paths always has a nonzero count, since forget erases it at zero; either
    // scope covers the path itself.
    if (m_paths.find(path) != m_paths.end()) {
        return true;
    }
    // A subtree registration covers the path when it names one of its ancestors: every
    // prefix that ends right before a '/'.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        auto const ancestor = m_paths.find(path.substr(0, slash));
        if (ancestor != m_paths.end() && ancestor->second.subtrees > 0) {
            return true;
        }
    }
    return false;
}

std::size_t OwnChangeRegistry::forgetExpired(TimePoint now)
{
    std::lock_guard lock(m_mutex);
    auto const forgotten = prune(now);
    if (m_entries.empty()) {
        // Made anew: clearing keeps the buckets.
        m_entries = decltype(m_entries)();
        m_paths = PathCounts();
        m_ended = decltype(m_ended)();
    }
    return forgotten;
}

std::size_t OwnChangeRegistry::prune(TimePoint now)
{
    std::size_t forgotten = 0;
    // Registrations still in progress are never in m_ended, so only ended ones expire. With a
    // 2-second window, an end at 10 s is forgotten from just after 12 s.
    while (!m_ended.empty() && now > m_ended.front().first + m_window) {
        forget(m_ended.front().second);
        m_ended.pop_front();
        ++forgotten;
    }
    return forgotten;
}

void OwnChangeRegistry::forget(std::uint64_t identifier)
{
    auto const entry = m_entries.find(identifier);
    if (entry == m_entries.end()) {
        return;
    }
    auto& count = entry->second.path->second;
    --(entry->second.scope == Scope::subtree ? count.subtrees : count.items);
    if (count.items == 0 && count.subtrees == 0) {
        m_paths.erase(m_paths.find(std::string_view(entry->second.path->first)));
    }
    m_entries.erase(entry);
}

}  // namespace Platform
