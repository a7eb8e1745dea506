#include "Sync/Changes/ChangeComputation.hpp"

#include "Platform/Foundation/Unicode.hpp"
#include "Sync/Changes/ChangeFactories.hpp"
#include "Sync/Changes/ChangeOrdering.hpp"
#include "Sync/Changes/FilePrefetch.hpp"
#include "Sync/Changes/IDTable.hpp"
#include "Sync/Model/FileWrapperItem.hpp"

#include <cstdlib>
#include <limits>
#include <optional>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Sync {

namespace {

// Two expiry dates of a public link as a record keeps them: whole seconds.
bool sameSecond(std::optional<Platform::Date> left, std::optional<Platform::Date> right)
{
    if (!left || !right)
        return !left && !right;
    return left->wholeSecondsSince1970() == right->wholeSecondsSince1970();
}

std::optional<Change> changeForMatchedFile(const FileRef& local, const FileRef& remote, bool localWins)
{
    // Only ever called for files of one identity; anything else is a bug in
    // the caller that must not be turned into changes.
    if (!(local->syncFileID() == remote->syncFileID()))
        std::abort();

    // A link made or changed elsewhere under an unchanged flag: its details
    // hold the expiry by which the idle skip knows that a listing would say
    // more (the service lists an expired link as none, under the same etag).
    const bool linkDetailsDiffer = !localWins && remote->hasPublicShare()
        && !sameSecond(local->publicShareExpirationDate(), remote->publicShareExpirationDate());
    // Which MIME text either holds decides nothing below, and a scanned
    // file's is looked up from its name when asked for: not asked.
    if (sameApartFromMimeType(*local, *remote) && !linkDetailsDiffer)
        return std::nullopt;
    if (!Platform::canonicallyEqual(local->path(), remote->path())) {
        // Same parent and same name: only a folder above it moved, and the
        // folder's own move takes it along on the server.
        const bool carriedAlong = localWins && local->syncParentID().isRemote()
            && local->syncParentID() == remote->syncParentID()
            && Platform::canonicallyEqual(local->fileName(), remote->fileName());
        if (!carriedAlong)
            return localWins ? remoteMove(remote, local) : localMove(local, remote);
    }

    if (localWins && !isFolder(*remote) && remote->fileHash() == FileWrapperItem::missingFileHashKey) {
        // Stored records keep whole seconds, so only the whole seconds can tell.
        if (local->lastModifiedDate().wholeSecondsSince1970() != remote->lastModifiedDate().wholeSecondsSince1970())
            return remoteUpdate(local);
        auto stored = std::dynamic_pointer_cast<FileWrapperItem>(remote);
        if (!stored)
            return std::nullopt;
        stored->setFileHash(local->fileHash());
        return localUpdateMetaData(remote);
    }

    if (!isFolder(*remote) && !Platform::canonicallyEqual(local->fileHash(), remote->fileHash()))
        return localWins ? remoteUpdate(local) : localUpdate(remote);

    if (localWins)
        return std::nullopt;
    if (local->hasPublicShare() != remote->hasPublicShare() || local->hasPrivateShares() != remote->hasPrivateShares()
        || linkDetailsDiffer)
        return localUpdateMetaData(remote);
    return std::nullopt;
}

// Several disk items bound to one record: the file the user renamed while a
// download put the server's version back at its old name, or a copy that
// took the binding along. Each would move the record to its own path, one run
// after the other for ever. The one at the record's path keeps the identity
// (else the first scanned); the others are new items. `sharing` names the
// items after the first of their identity; the first one's change is in
// `pairs`, or it has none.
void settleSharedIdentities(const std::vector<FileRef>& localView, const std::vector<FileRef>& remoteView,
    const IDTable<std::size_t>& byID, const std::vector<std::size_t>& sharing, std::vector<Change>& pairs,
    std::vector<Change>& newLocal)
{
    std::unordered_set<std::int64_t> shared;
    for (auto index : sharing)
        shared.insert(*localView[index]->syncFileID().remoteID());
    std::unordered_map<std::int64_t, std::vector<std::size_t>> holders;
    for (std::size_t index = 0; index < localView.size(); ++index)
        if (auto id = localView[index]->syncFileID().remoteID(); id && shared.contains(*id))
            holders[*id].push_back(index);
    for (auto& [id, indices] : holders) {
        const auto& partner = remoteView[*byID.find(id)];
        // The first one gave its identity up already (a folder where the
        // record's file was): none of the others takes it.
        const bool firstHoldsIt = std::ranges::find(sharing, indices.front()) == sharing.end();
        auto keeper = std::ranges::find_if(indices, [&](std::size_t index) {
            return isFolder(*localView[index]) == isFolder(*partner)
                && Platform::canonicallyEqual(localView[index]->path(), partner->path());
        });
        const auto kept = !firstHoldsIt ? localView.size() : keeper == indices.end() ? indices.front() : *keeper;
        if (firstHoldsIt && kept != indices.front()) {
            // The first one's change goes: it was made for the identity it gives up.
            const auto* first = localView[indices.front()].get();
            std::erase_if(pairs, [&](const Change& change) {
                const auto& operation = change.fileOperation();
                return operation && operation->file().get() == first;
            });
            if (auto change = changeForMatchedFile(localView[kept], partner, true))
                pairs.push_back(std::move(*change));
        }
        for (auto index : indices) {
            if (index == kept)
                continue;
            if (auto item = std::dynamic_pointer_cast<FileWrapperItem>(localView[index])) {
                item->setSyncFileID(SyncFileID());
                newLocal.push_back(remoteCreate(item));
            }
        }
    }
}

} // namespace

std::vector<Change> computeChanges(const std::vector<FileRef>& localView, const std::vector<FileRef>& remoteView,
    MergePolicy policy)
{
    const bool localWins = policy == MergePolicy::TakeLocal;
    // Identifier tables hold remote numbers only. A local id never names a
    // known item: every scanned item gets a fresh one, so matching one local
    // id against another would pair unrelated items.
    //
    // The index of the first remote-view file of each identifier, and for
    // every remote-view file the first of its identifier: a local file that
    // matches the first one accounts for all of them.
    constexpr auto noIndex = std::numeric_limits<std::size_t>::max();
    IDTable<std::size_t> byID(remoteView.size());
    std::vector<std::size_t> firstOf(remoteView.size(), noIndex);
    for (std::size_t index = 0; index < remoteView.size(); ++index) {
        if (index + 2 * prefetchDistance < remoteView.size())
            prefetchIdentity(remoteView[index + 2 * prefetchDistance].get());
        if (index + prefetchDistance < remoteView.size())
            if (auto ahead = remoteView[index + prefetchDistance]->syncFileID().remoteID())
                byID.prefetch(*ahead);
        if (auto id = remoteView[index]->syncFileID().remoteID())
            firstOf[index] = *byID.insert(*id, index).first;
    }
    std::vector<bool> matched(remoteView.size(), false);

    // The partners lie anywhere in memory: each is asked for some files
    // ahead, first its slot, then where its pointer is kept, then the file.
    auto matchAhead = [&](std::size_t distance, std::size_t index) -> const std::size_t* {
        if (index + distance >= localView.size())
            return nullptr;
        auto ahead = localView[index + distance]->syncFileID().remoteID();
        return ahead ? byID.find(*ahead) : nullptr;
    };
    std::vector<Change> pairs, goneFromRemote, onlyRemote, newLocal;
    // Local items matching a record another one matched already: as a rule none.
    std::vector<std::size_t> sharing;
    for (std::size_t index = 0; index < localView.size(); ++index) {
        if (index + prefetchDistance < localView.size())
            if (auto ahead = localView[index + prefetchDistance]->syncFileID().remoteID())
                byID.prefetch(*ahead);
        if (auto ahead = matchAhead(prefetchDistance / 2, index))
            __builtin_prefetch(&remoteView[*ahead]);
        if (auto ahead = matchAhead(prefetchDistance / 4, index))
            prefetchFile(remoteView[*ahead].get());
        if (auto ahead = matchAhead(prefetchDistance / 8, index))
            prefetchTexts(*remoteView[*ahead]);
        if (index + prefetchDistance < localView.size())
            prefetchFile(localView[index + prefetchDistance].get());
        if (index + prefetchDistance / 2 < localView.size())
            prefetchTexts(*localView[index + prefetchDistance / 2]);
        const auto& file = localView[index];
        auto id = file->syncFileID().remoteID();
        if (!id) {
            newLocal.push_back(remoteCreate(file));
        } else if (auto match = byID.find(*id); !match) {
            goneFromRemote.push_back(localDelete(file));
        } else {
            if (localWins && matched[*match]) {
                sharing.push_back(index);
                continue;
            }
            matched[*match] = true;
            const auto& partner = remoteView[*match];
            if (isFolder(*file) != isFolder(*partner)) {
                // One identity, two kinds of item: not the same item moved
                // or edited, but one gone and another new in its place.
                if (!localWins) {
                    goneFromRemote.push_back(localDelete(file));
                    onlyRemote.push_back(localCreate(partner));
                } else if (auto item = std::dynamic_pointer_cast<FileWrapperItem>(file)) {
                    onlyRemote.push_back(remoteDelete(partner));
                    item->setSyncFileID(SyncFileID());
                    newLocal.push_back(remoteCreate(file));
                }
                continue;
            }
            if (auto change = changeForMatchedFile(file, partner, localWins))
                pairs.push_back(std::move(*change));
        }
    }
    if (!sharing.empty())
        settleSharedIdentities(localView, remoteView, byID, sharing, pairs, newLocal);
    for (std::size_t index = 0; index < remoteView.size(); ++index)
        if (firstOf[index] == noIndex || !matched[firstOf[index]])
            onlyRemote.push_back(localWins ? remoteDelete(remoteView[index]) : localCreate(remoteView[index]));

    std::vector<Change> assembled;
    assembled.reserve(pairs.size() + goneFromRemote.size() + onlyRemote.size() + newLocal.size());
    for (auto* list : { &pairs, &goneFromRemote, &onlyRemote, &newLocal })
        for (auto& change : *list)
            assembled.push_back(std::move(change));
    return orderedChanges(std::move(assembled));
}

std::vector<Change> resolvingNestedDeletes(const std::vector<Change>& changes)
{
    std::unordered_set<std::int64_t> deleted;
    for (const auto& change : changes) {
        const auto& operation = change.fileOperation();
        if (operation && operation->isDelete())
            if (auto id = operation->file()->syncFileID().remoteID())
                deleted.insert(*id);
    }

    std::vector<Change> result;
    result.reserve(changes.size());
    for (const auto& change : changes) {
        const auto& operation = change.fileOperation();
        if (operation && operation->isDelete()) {
            auto parent = operation->file()->syncParentID().remoteID();
            if (parent && deleted.contains(*parent)) {
                result.push_back(localDelete(operation->file()));
                continue;
            }
        }
        result.push_back(change);
    }
    return result;
}

} // namespace Sync
