#include "Sync/Changes/IdentityResolution.hpp"

#include "Platform/Foundation/Unicode.hpp"
#include "Sync/Tables/FlatTable.hpp"
#include "Sync/Changes/IDTable.hpp"
#include "Sync/Changes/ViewScreening.hpp"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

namespace Sync {

namespace {

// The folder `path` lies in, without a trailing "/"; empty for a top-level item.
std::string_view parentOf(std::string_view path)
{
    path = withoutTrailingSlash(path);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Asks the bindings once per path: the scan lists a folder before its
// contents, so the folder's own answer serves as its children's parent.
// Only answers that may be asked for again are kept: a folder's (its
// children ask for it) and a path's that is not ASCII (a twin in another
// normal form asks under the same key). Another file's path is unique on
// disk, and keeping its answer too made the table, one slot per item, the
// largest thing the local phase held beside both trees.
class Bindings {
public:
    Bindings(const BindingLookup& bound, const IDSet& storedIDs, std::size_t kept)
        : m_bound(bound)
        , m_storedIDs(storedIDs)
        , m_room(bound ? kept : 0)
        , m_known(m_room)
    {
    }

    [[nodiscard]] std::optional<SyncFileID> at(std::string_view path, const Platform::ChangeStamp* stamp, bool folder)
    {
        if (!m_bound)
            return std::nullopt;
        path = withoutTrailingSlash(path);
        // Only a key the table keeps needs a lasting copy.
        std::string normalised;
        std::string_view key = path;
        const bool ascii = Platform::isASCII(path);
        if (!ascii)
            key = normalised = Platform::precomposed(path);
        const bool keeps = folder || !ascii;
        // Most items are files with ASCII paths, asked for once: no answer
        // kept for them, so no probe either.
        if (keeps)
            if (auto known = m_known.find(key))
                return *known != unbound ? std::optional(SyncFileID::remote(*known)) : std::nullopt;
        auto remote = m_bound(path, stamp);
        // A binding to an item the stored state does not know binds nothing.
        if (remote && !m_storedIDs.contains(*remote))
            remote.reset();
        // The room counted for the scan holds every answer kept; were it
        // short, an answer not kept would only be asked for again.
        if (keeps && m_kept < m_room) {
            m_known.insert(m_keys.key(path), remote.value_or(unbound));
            ++m_kept;
        }
        return remote ? std::optional(SyncFileID::remote(*remote)) : std::nullopt;
    }

    // A hint that `at(path)` is coming: the table is probed in no order, and
    // each first probe for a path would otherwise wait on memory.
    void prefetch(std::string_view path, bool folder) const
    {
        path = withoutTrailingSlash(path);
        if (m_bound && folder && Platform::isASCII(path))
            m_known.prefetch(decltype(m_known)::hash(path));
    }

private:
    const BindingLookup& m_bound;
    const IDSet& m_storedIDs;
    TwinKeys m_keys;
    std::size_t m_room;
    std::size_t m_kept = 0;
    // A slot takes a fifth less room with a plain number than with an
    // optional one. Kept answers are ids of stored records, which are at
    // least 1: the smallest number says the path is unbound.
    static constexpr std::int64_t unbound = std::numeric_limits<std::int64_t>::min();
    FlatTable<std::string_view, std::int64_t> m_known;
};

} // namespace

ResolvedViews resolveIdentities(std::vector<std::shared_ptr<FileWrapperItem>> scanned,
    const std::vector<FileRef>& storedFiles, std::int64_t rootFolderID, const BindingLookup& bound,
    std::vector<Platform::ChangeStamp> stamps, std::optional<std::size_t> revisitedPaths)
{
    if (stamps.size() != scanned.size())
        stamps.clear();

    // Bindings first: they survive renames and moves, and they decide which
    // of two twins keeps its place.
    // What the bindings gave each item, so that no later walk reads the items again.
    enum Found : std::uint8_t { nothing = 0, ownID = 1, parentID = 2 };
    std::vector<std::uint8_t> found;
    found.reserve(scanned.size());
    {
        // Only the bindings need the stored ids: they go with them.
        IDSet storedIDs(bound ? storedFiles.size() : 0);
        if (bound)
            for (const auto& file : storedFiles)
                if (auto id = file->syncFileID().remoteID())
                    storedIDs.insert(*id);
        // Every parent an item asks for is a folder of the scan, but with
        // what the scan counted unknown, room for an answer per item.
        Bindings bindings(bound, storedIDs, revisitedPaths.value_or(scanned.size()));
        for (std::size_t index = 0; index < scanned.size(); ++index) {
            if (index + prefetchDistance < scanned.size())
                prefetchFile(scanned[index + prefetchDistance].get());
            if (index + prefetchDistance / 2 < scanned.size())
                prefetchPath(*scanned[index + prefetchDistance / 2]);
            if (index + prefetchDistance / 4 < scanned.size())
                bindings.prefetch(scanned[index + prefetchDistance / 4]->path(), isFolder(*scanned[index + prefetchDistance / 4]));
            const auto& item = scanned[index];
            std::uint8_t given = nothing;
            auto parent = parentOf(item->path());
            if (parent.empty()) {
                item->setSyncParentID(SyncFileID::remote(rootFolderID));
                given |= parentID;
            }
            if (auto own = bindings.at(item->path(), stamps.empty() ? nullptr : &stamps[index], isFolder(*item))) {
                item->setSyncFileID(*own);
                given |= ownID;
            }
            if (!parent.empty())
                if (auto id = bindings.at(parent, nullptr, true)) {
                    item->setSyncParentID(*id);
                    given |= parentID;
                }
            found.push_back(given);
        }
        // Only the bindings need the stamps: they go with them too.
        std::vector<Platform::ChangeStamp>().swap(stamps);
    }
    // The items by address, for the walks below once the list is screened;
    // made only now, as nothing beside the bindings' tables may grow.
    std::vector<FileWrapperItem*> items;
    items.reserve(scanned.size());
    for (const auto& item : scanned)
        items.push_back(item.get());
    // Each item's key, for every table below. A walk of its own, once the
    // bindings' tables and the stamps are gone: taken in the same walk, the
    // keys stood beside those, and with both trees whole that was the
    // highest the local phase of a run in step went.
    TwinKeys keys;
    std::vector<TwinKey> itemKeys;
    itemKeys.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index + prefetchDistance < items.size())
            prefetchFile(items[index + prefetchDistance]);
        if (index + prefetchDistance / 2 < items.size())
            prefetchPath(*items[index + prefetchDistance / 2]);
        itemKeys.push_back(keys.keyed(items[index]->path()));
    }

    std::vector<FileRef> diskFiles(std::make_move_iterator(scanned.begin()), std::make_move_iterator(scanned.end()));
    // The emptied list would stay until the caller's statement ends, beside the tables below.
    std::vector<std::shared_ptr<FileWrapperItem>>().swap(scanned);
    auto screened = screenDiskFiles(std::move(diskFiles), itemKeys);
    // The kept items stand in scan order, so a walk along the scan finds
    // each one's index.
    std::vector<std::size_t> keptIndices;
    keptIndices.reserve(screened.files.size());
    for (std::size_t index = 0; const auto& file : screened.files) {
        while (items[index] != file.get())
            ++index;
        keptIndices.push_back(index);
    }
    std::size_t wantedCount = 0;
    for (auto index : keptIndices)
        wantedCount += found[index] != (ownID | parentID) ? 1 : 0;

    // Then the paths, for the kept items the bindings left without an
    // identity. A record another item is bound to moved away with that item
    // (a file renamed and a new one saved under the old name): its id is not
    // taken twice, or two items would act on one item of the server and
    // neither the rename nor the new content would arrive.
    struct Wanted {
        FileWrapperItem* item;
        TwinKey key;
    };
    std::vector<Wanted> wanted;
    wanted.reserve(wantedCount);
    for (auto index : keptIndices)
        if (found[index] != (ownID | parentID))
            wanted.push_back({ items[index], itemKeys[index] });
    // What every item needed ends here, before the records' tables are
    // made: in a tree that is in step nearly every item found all it needs
    // in its bindings, and these lists were a fifth of what the step held
    // beside both trees. The keys of the wanted items stay valid: they look
    // into the items' paths, or into `keys`.
    std::vector<FileWrapperItem*>().swap(items);
    std::vector<TwinKey>().swap(itemKeys);
    std::vector<std::uint8_t>().swap(found);
    std::vector<std::size_t>().swap(keptIndices);
    // The ids the kept items are bound to, asked for only where records
    // share a path or an item looks for its identity by path: in a tree in
    // step neither happens, and the set, one slot per item, was the largest
    // thing the records' step held beside both trees. Made before any item
    // takes an id by path: until then every kept item's remote id is its
    // binding's, as the scan gives fresh local ids.
    std::optional<IDSet> boundIDs;
    auto collectBoundIDs = [&] {
        if (boundIDs)
            return;
        std::size_t count = 0;
        for (const auto& file : screened.files)
            count += file->syncFileID().remoteID() ? 1 : 0;
        boundIDs.emplace(count);
        for (const auto& file : screened.files)
            if (auto remote = file->syncFileID().remoteID())
                boundIDs->insert(*remote);
    };
    auto isBound = [&](std::int64_t id) {
        collectBoundIDs();
        return boundIDs->contains(id);
    };
    if (!wanted.empty())
        collectBoundIDs();
    auto records = screenStoredRecords(storedFiles, rootFolderID, {}, isBound);
    auto unbound = [&](const File* stored, bool folder) -> const File* {
        return stored && isFolder(*stored) == folder && !isBound(*stored->syncFileID().remoteID())
            ? stored
            : nullptr;
    };
    // The records lie anywhere in memory: the loop asks for each one's slot,
    // entry and record in steps three items apart, and keeps the positions
    // the slots named for the later steps. Not far ahead: each item asks for
    // a dozen lines, and at a million items lines asked for much further
    // ahead left the cache again before their turn.
    constexpr std::size_t distance = prefetchDistance / 2;
    constexpr std::size_t step = 3;
    // Read only for items whose slot was probed, or before any was: then it
    // must name no entry.
    std::array<std::uint32_t, 16> positionOf {};
    positionOf.fill(ScreenedRecords::noPosition);
    static_assert(positionOf.size() > 3 * step);
    auto ahead = [&](std::size_t position, std::size_t steps, auto&& ask) {
        if (position + steps * step < wanted.size())
            ask(position + steps * step);
    };
    for (std::size_t position = 0; position < wanted.size(); ++position) {
        ahead(position, 4, [&](std::size_t item) { records.prefetchSlot(wanted[item].key); });
        ahead(position, 3, [&](std::size_t item) {
            positionOf[item % positionOf.size()] = records.prefetchEntry(wanted[item].key);
        });
        ahead(position, 2, [&](std::size_t item) { records.prefetchKey(positionOf[item % positionOf.size()]); });
        ahead(position, 1, [&](std::size_t item) { records.prefetchRecord(positionOf[item % positionOf.size()]); });
        if (position + distance < wanted.size())
            prefetchFile(wanted[position + distance].item);
        if (position + distance / 2 < wanted.size())
            prefetchPath(*wanted[position + distance / 2].item);
        auto& kept = *wanted[position].item;
        if (kept.syncFileID().isLocal())
            if (auto stored = unbound(records.at(wanted[position].key), isFolder(kept))) {
                kept.setSyncFileID(stored->syncFileID());
                kept.setSyncParentID(stored->syncParentID());
            }
        if (kept.syncParentID().isLocal())
            if (auto folder = unbound(records.at(keys.keyed(parentOf(kept.path()))), true))
                kept.setSyncParentID(folder->syncFileID());
    }
    // An item bound to a record left out beside another at its path (that
    // one's path stale: its folder moved, and the user made a new item of
    // the old name) has nothing to be compared with. Compared with nothing
    // it read as deleted on the server, and the user's new folder went with
    // what he had put in it.
    if (!records.twinIDs.empty()) {
        const std::unordered_set<std::int64_t> twinIDs(records.twinIDs.begin(), records.twinIDs.end());
        std::erase_if(screened.files, [&](const FileRef& file) {
            auto id = file->syncFileID().remoteID();
            return id && twinIDs.contains(*id);
        });
    }
    return { std::move(screened.files), std::move(screened.twins), std::move(records.files) };
}

} // namespace Sync
