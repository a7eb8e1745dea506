/*
 * Keeps the server double's tree as items keyed by id in m_items, with m_children indexing each
 * parent's children by the NFC form of their names, and implements the controls the tests use on
 * it. A path is resolved from the root (id 100) one component at a time through child, and pathOf
 * rebuilds a path by walking parent links back up. Each change to the tree calls nextEtag, which
 * bumps m_version and stamps the root with the new etag. Public methods take m_mutex and then call
 * the lock-held helpers, while persist and load carry the counters and each item's tree, content,
 * hash, date and etag fields through a JSON file.
 */
#include "Sync/TestSupport/InMemorySyncServer.hpp"

#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/Unicode.hpp"

#include "Platform/Foundation/Base64.hpp"
#include "Platform/Foundation/Data.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

// The server double's tree and the controls the tests use.
namespace Sync::Testing {

using Reactive::AnyError;
using Reactive::Result;

namespace {

// A path that PathResolver cannot split yields no components, so findPath answers the root for it,
// ensureFolder answers rootID, and addFile and moveItem refuse it.
std::vector<std::string> componentsOf(const std::string& path)
{
    auto components = Platform::PathResolver::components(path);
    return components ? *components : std::vector<std::string>();
}

} // namespace

// Collects name pointers from the item up to the root, then joins them in reverse. For example,
// "b.txt" in folder "a" under the root gives "/a/b.txt", and the folder "a" itself gives "/a/".
// The root is handled first because the loop stops at it.
std::string InMemorySyncServer::pathOf(const Item& item) const
{
    if (item.id == rootID) {
        return "/";
    }
    std::vector<const std::string*> names;
    for (const Item* current = &item; current->id != rootID; current = &m_items.at(current->parentID)) {
        names.push_back(&current->name);
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        path += '/';
        path += **name;
    }
    if (item.folder) {
        path += '/';
    }
    return path;
}

InMemorySyncServer::Item* InMemorySyncServer::find(std::int64_t id)
{
    auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : &found->second;
}

// The lookup uses the NFC form of `name`, so a decomposed spelling finds the precomposed entry. A
// parent that never had children has no map and answers nullptr.
InMemorySyncServer::Item* InMemorySyncServer::child(std::int64_t parentID, const std::string& name)
{
    auto children = m_children.find(parentID);
    if (children == m_children.end()) {
        return nullptr;
    }
    auto found = children->second.find(Platform::precomposed(name));
    return found == children->second.end() ? nullptr : find(found->second);
}

// Once a component is missing, current stays nullptr for the rest of the walk, so "/a/x/y" with no
// "x" answers nullptr. A path with no components answers the root item.
InMemorySyncServer::Item* InMemorySyncServer::findPath(const std::string& path)
{
    Item* current = find(rootID);
    for (const auto& name : componentsOf(path)) {
        current = current ? child(current->id, name) : nullptr;
    }
    return current;
}

// Builds a new RemoteFile from a copy of the item's fields, so later changes to the item do not
// show in an answer already given.
std::shared_ptr<RemoteFile> InMemorySyncServer::answer(const Item& item) const
{
    RemoteFile::Fields fields;
    fields.id = item.id;
    fields.parentID = item.parentID;
    fields.path = pathOf(item);
    fields.fileName = item.name;
    fields.lastModifiedDate = item.modified;
    fields.type = FileType(item.mimeType);
    fields.etag = item.etag;
    // A link past its expiry is listed as none, and nothing else changes with it (no etag).
    fields.hasPublicShare = item.publicShare != nullptr && isValid(*item.publicShare);
    if (fields.hasPublicShare)
        fields.publicShareExpirationDate = item.publicShare->expirationDate();
    fields.hasPrivateShares = !item.privateShares.empty();
    fields.fileHash = item.hash;
    return std::make_shared<RemoteFile>(std::move(fields));
}

// Takes the next id and a fresh etag, which also moves the root etag, then registers the item
// under its parent by NFC name. An existing entry with that name would be overwritten in
// m_children, so addFile and ensureFolder look the name up with child first.
std::int64_t InMemorySyncServer::insert(Item item)
{
    item.id = m_nextID++;
    item.etag = nextEtag();
    m_children[item.parentID][Platform::precomposed(item.name)] = item.id;
    const auto id = item.id;
    m_items.emplace(id, std::move(item));
    return id;
}

// Removes the subtree depth-first. The child map is copied before the loop because each recursive
// erase removes its own entry from this same map while it is being walked. No etag changes here;
// removeItem calls nextEtag once afterwards.
void InMemorySyncServer::erase(std::int64_t id)
{
    auto children = m_children.find(id);
    if (children != m_children.end()) {
        auto ids = children->second;
        for (const auto& [name, childID] : ids) {
            erase(childID);
        }
        m_children.erase(id);
    }
    auto* item = find(id);
    m_children[item->parentID].erase(Platform::precomposed(item->name));
    m_items.erase(id);
}

// The old name is unregistered from the old parent before parentID and name change, since that
// lookup needs the old values. Everything below the item moves with it unchanged, because paths
// are derived from parent links.
void InMemorySyncServer::reparent(Item& item, std::int64_t parentID, std::string name)
{
    m_children[item.parentID].erase(Platform::precomposed(item.name));
    item.parentID = parentID;
    item.name = std::move(name);
    item.etag = nextEtag();
    m_children[parentID][Platform::precomposed(item.name)] = item.id;
}

// Both the root and the caller get the same string. For example, when m_version is 4 it becomes 5,
// and both read "etag-5". The root item must already be in m_items.
std::string InMemorySyncServer::nextEtag()
{
    ++m_version;
    m_items.at(rootID).etag = "etag-" + std::to_string(m_version);
    return "etag-" + std::to_string(m_version);
}

// Follows or creates each component from the root and answers the id of the last one. An existing
// child of that name is followed whatever its kind. A new folder's time is a fixed base plus
// m_nextID, which is the id insert then gives it, so each new folder gets a distinct time.
std::int64_t InMemorySyncServer::ensureFolder(const std::string& path)
{
    std::int64_t current = rootID;
    for (const auto& name : componentsOf(path)) {
        if (auto* existing = child(current, name)) {
            current = existing->id;
            continue;
        }
        Item folder;
        folder.parentID = current;
        folder.name = Platform::precomposed(name);
        folder.folder = true;
        folder.mimeType = std::string(FileType::folderMimeType);
        folder.modified = Platform::Date::fromWholeSecondsSince1970(1'760'000'000 + m_nextID);
        current = insert(std::move(folder));
    }
    return current;
}

// Resolves the file by its remote id, never by its path. The root is refused in the same way as an
// unknown id.
Result<InMemorySyncServer::Item*, AnyError> InMemorySyncServer::requireItem(const File& file)
{
    auto id = file.syncFileID().remoteID();
    if (!id) {
        return std::unexpected(AnyError(ServerError { "no remote id for " + file.path() }));
    }
    auto* item = find(*id);
    if (!item || *id == rootID) {
        return std::unexpected(AnyError(ServerError { "no such item: " + file.path() }));
    }
    return item;
}

std::int64_t InMemorySyncServer::addFolder(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    return ensureFolder(path);
}

std::int64_t InMemorySyncServer::addFile(const std::string& path, const std::string& content,
    std::optional<Platform::Date> modified)
{
    std::lock_guard lock(m_mutex);
    auto components = componentsOf(path);
    if (components.empty()) {
        return -1;
    }
    // Everything up to and including the last '/' is the parent folder; for example, "/a/b.txt"
    // gives "/a/". Those folders are created even when the name turns out to be taken and -1 is
    // answered.
    auto folderPath = path.substr(0, path.rfind('/') + 1);
    Item item;
    item.parentID = ensureFolder(folderPath);
    item.name = Platform::precomposed(components.back());
    if (child(item.parentID, item.name)) {
        return -1;
    }
    item.mimeType = "text/plain";
    item.content = content;
    item.hash = Platform::sha1Hex(content);
    // A given date is cut to whole seconds. Without one, the time is the fixed base plus the id
    // the item is about to get.
    item.modified = modified ? Platform::Date::fromWholeSecondsSince1970(modified->wholeSecondsSince1970())
                             : Platform::Date::fromWholeSecondsSince1970(1'760'000'000 + m_nextID);
    return insert(std::move(item));
}

std::int64_t InMemorySyncServer::setContent(const std::string& path, const std::string& content,
    std::optional<Platform::Date> modified)
{
    std::lock_guard lock(m_mutex);
    auto* item = findPath(path);
    if (!item || item->folder) {
        return -1;
    }
    item->content = content;
    item->hash = Platform::sha1Hex(content);
    // Without a date, the time moves 60 seconds past the item's current one, so each rewrite reads
    // as newer than the last.
    item->modified = modified ? Platform::Date::fromWholeSecondsSince1970(modified->wholeSecondsSince1970())
                              : Platform::Date::fromWholeSecondsSince1970(item->modified.wholeSecondsSince1970() + 60);
    item->etag = nextEtag();
    return item->id;
}

bool InMemorySyncServer::removeItem(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    auto* item = findPath(path);
    // The root cannot be removed. Removing a whole subtree changes the root etag only once.
    if (!item || item->id == rootID) {
        return false;
    }
    erase(item->id);
    nextEtag();
    return true;
}

bool InMemorySyncServer::moveItem(const std::string& path, const std::string& newPath)
{
    std::lock_guard lock(m_mutex);
    auto* item = findPath(path);
    auto components = componentsOf(newPath);
    if (!item || item->id == rootID || components.empty()) {
        return false;
    }
    // Trailing slashes are trimmed so that a folder target such as "/a/b/" gives the parent "/a/"
    // rather than "/a/b/". Missing parent folders are created before the name is checked, so they
    // remain even when the move is refused.
    std::string trimmed = newPath;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) {
        trimmed.pop_back();
    }
    auto parentID = ensureFolder(trimmed.substr(0, trimmed.rfind('/') + 1));
    if (child(parentID, components.back())) {
        return false;
    }
    reparent(*item, parentID, Platform::precomposed(components.back()));
    return true;
}

bool InMemorySyncServer::setShares(const std::string& path, PublicShare publicShare, PrivateShares privateShares)
{
    std::lock_guard lock(m_mutex);
    auto* item = findPath(path);
    if (!item) {
        return false;
    }
    // The item gets a new etag, and the root gets the same one, even when the shares are
    // unchanged.
    item->publicShare = std::move(publicShare);
    item->privateShares = std::move(privateShares);
    item->etag = nextEtag();
    return true;
}

std::optional<std::int64_t> InMemorySyncServer::idAt(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    // findPath is non-const only because it answers a mutable pointer, and it changes nothing, so
    // this const query can use it under the lock.
    auto* item = const_cast<InMemorySyncServer*>(this)->findPath(path);
    return item ? std::optional(item->id) : std::nullopt;
}

std::optional<std::string> InMemorySyncServer::contentAt(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto* item = const_cast<InMemorySyncServer*>(this)->findPath(path);
    return item && !item->folder ? std::optional(item->content) : std::nullopt;
}

std::shared_ptr<RemoteFile> InMemorySyncServer::fileAt(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto* item = const_cast<InMemorySyncServer*>(this)->findPath(path);
    // The root has no RemoteFile form and answers nullptr, as an unknown path does.
    return item && item->id != rootID ? answer(*item) : nullptr;
}

std::vector<std::string> InMemorySyncServer::paths() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> paths;
    for (const auto& [id, item] : m_items) {
        if (id != rootID) {
            paths.push_back(pathOf(item));
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string InMemorySyncServer::rootEtag() const
{
    std::lock_guard lock(m_mutex);
    return m_items.at(rootID).etag;
}

void InMemorySyncServer::addListingEntry(FileRef file)
{
    std::lock_guard lock(m_mutex);
    m_extraEntries.push_back(std::move(file));
    // The listing changed, so the root etag says so, as any server's would.
    nextEtag();
}

// The path is kept in NFC form together with its count. The root etag is left as it is.
void InMemorySyncServer::hideFromListings(const std::string& path, int count)
{
    std::lock_guard lock(m_mutex);
    m_hidden.emplace_back(Platform::precomposed(path), count);
}

void InMemorySyncServer::setUploadsBesideTakenNames(bool beside)
{
    std::lock_guard lock(m_mutex);
    m_uploadsBesideTakenNames = beside;
}

void InMemorySyncServer::failNext(Call call, int count, std::optional<std::string> path)
{
    std::lock_guard lock(m_mutex);
    m_failures.push_back({ call, count, std::move(path) });
}

void InMemorySyncServer::failAlways(Call call)
{
    std::lock_guard lock(m_mutex);
    // A remaining count of -1 marks this as the unending kind of entry, apart from failNext
    // entries.
    m_failures.push_back({ call, -1, std::nullopt });
}

void InMemorySyncServer::clearFailures()
{
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

int InMemorySyncServer::callCount(Call call) const
{
    std::lock_guard lock(m_mutex);
    return m_calls[static_cast<std::size_t>(call)];
}

// Takes no lock itself, because callCount locks once for each of the six counters it sums.
int InMemorySyncServer::mutationCount() const
{
    using enum Call;
    int count = 0;
    for (auto call : { upload, reupload, createFolder, deleteItem, rename, move }) {
        count += callCount(call);
    }
    return count;
}

void InMemorySyncServer::resetCounts()
{
    std::lock_guard lock(m_mutex);
    m_calls.fill(0);
}

void InMemorySyncServer::setDeliveryScheduler(Reactive::SchedulerPtr scheduler)
{
    std::lock_guard lock(m_mutex);
    m_delivery = std::move(scheduler);
}

void InMemorySyncServer::setDownloadSchedulers(std::vector<Reactive::SchedulerPtr> schedulers)
{
    std::lock_guard lock(m_mutex);
    m_downloadDelivery = std::move(schedulers);
}

void InMemorySyncServer::setStepHook(std::function<void(std::string_view)> hook)
{
    std::lock_guard lock(m_mutex);
    m_stepHook = std::move(hook);
}

// The hook is copied under the lock and called after the lock is released, so a hook may call back
// into the server, which takes m_mutex, without blocking on itself.
void InMemorySyncServer::step(std::string_view name) const
{
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_stepHook;
    }
    if (hook) {
        hook(name);
    }
}

// The file is set in its own scope because persist takes m_mutex itself.
void InMemorySyncServer::persistTo(std::string file)
{
    {
        std::lock_guard lock(m_mutex);
        m_persistentFile = std::move(file);
    }
    persist();
}

void InMemorySyncServer::persist() const
{
    std::lock_guard lock(m_mutex);
    if (m_persistentFile.empty()) {
        return;
    }
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [id, item] : m_items) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(item.content.data());
        items.push_back({ { "id", item.id }, { "parentID", item.parentID }, { "name", item.name },
            { "folder", item.folder }, { "mimeType", item.mimeType },
            { "content", Platform::base64Encoded(std::span(bytes, item.content.size())) }, { "hash", item.hash },
            { "modified", item.modified.nanosecondsSince1970() }, { "etag", item.etag } });
    }
    nlohmann::json state { { "nextID", m_nextID }, { "version", m_version }, { "items", std::move(items) } };
    const auto temporary = m_persistentFile + ".new";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << state.dump();
    }
    std::rename(temporary.c_str(), m_persistentFile.c_str());
}

std::shared_ptr<InMemorySyncServer> InMemorySyncServer::load(const std::string& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return nullptr;
    }
    // Parsing with exceptions turned off answers a discarded value on malformed JSON, and this
    // becomes nullptr.
    auto state = nlohmann::json::parse(stream, nullptr, false);
    if (state.is_discarded()) {
        return nullptr;
    }
    auto server = std::make_shared<InMemorySyncServer>();
    std::lock_guard lock(server->m_mutex);
    // The root made by the constructor is dropped; every item, the root included, comes from the
    // file.
    server->m_items.clear();
    server->m_children.clear();
    server->m_nextID = state.at("nextID").get<std::int64_t>();
    server->m_version = state.at("version").get<std::int64_t>();
    for (const auto& entry : state.at("items")) {
        Item item;
        item.id = entry.at("id").get<std::int64_t>();
        item.parentID = entry.at("parentID").get<std::int64_t>();
        item.name = entry.at("name").get<std::string>();
        item.folder = entry.at("folder").get<bool>();
        item.mimeType = entry.at("mimeType").get<std::string>();
        // Content that does not decode as base64 leaves the item's content empty.
        if (auto content = Platform::base64Decoded(entry.at("content").get<std::string>())) {
            item.content.assign(content->bytes().begin(), content->bytes().end());
        }
        item.hash = entry.at("hash").get<std::string>();
        item.modified = Platform::Date::fromNanosecondsSince1970(entry.at("modified").get<std::int64_t>());
        item.etag = entry.at("etag").get<std::string>();
        // The root has no parent entry, so only non-root items are indexed under their parents by
        // NFC name.
        if (item.id != rootID) {
            server->m_children[item.parentID][Platform::precomposed(item.name)] = item.id;
        }
        server->m_items.emplace(item.id, std::move(item));
    }
    return server;
}

} // namespace Sync::Testing
