/*
 * Gives FileStore its shared helpers, built only on the virtual reads and on modifyOrCreate: a
 * prefix filter over every record, two share setters that write inside one transaction, and a walk
 * that rebuilds a folder's current path from its recorded ancestors. The share setters raise flags
 * on a copy of the decoded record, which is then written back.
 */
#include "Sync/Store/FileStore.hpp"

#include "Platform/Foundation/Unicode.hpp"

namespace Sync {

namespace {

// A record with `raise` applied to a fresh copy: the record read inside the
// transaction is the store's, and the flags are the stored item's own.
void raiseFlag(FileRef& record, void (FileWrapperItem::*raise)(bool))
{
    // No record leaves the file null, so modifyOrCreate stores nothing for it.
    if (!record)
        return;
    auto item = std::make_shared<FileWrapperItem>(*record);
    (item.get()->*raise)(true);
    record = std::move(item);
}

} // namespace

StoreResult<std::vector<FileRef>> FileStore::loadFilesBelow(const std::string& prefix) const
{
    auto files = loadFiles();
    if (!files)
        return files;
    const auto wanted = Platform::precomposed(prefix);
    // Both sides are made NFC, so a decomposed stored path still matches a precomposed prefix.
    std::erase_if(*files, [&](const FileRef& file) { return !Platform::precomposed(file->path()).starts_with(wanted); });
    return files;
}

StoreResult<> FileStore::storePublicShare(const SyncFileID& id, PublicShare link)
{
    return modifyOrCreate(id, [&link](FileRef& record, PublicShare& publicShare, PrivateShares&) {
        publicShare = std::move(link);
        raiseFlag(record, &FileWrapperItem::setHasPublicShare);
    });
}

StoreResult<> FileStore::storePrivateShares(const SyncFileID& id, PrivateShares shares)
{
    return modifyOrCreate(id, [&shares](FileRef& record, PublicShare&, PrivateShares& privateShares) {
        // Read before the move, which may leave `shares` empty.
        const bool any = !shares.empty();
        privateShares = std::move(shares);
        if (any)
            raiseFlag(record, &FileWrapperItem::setHasPrivateShares);
    });
}

std::optional<std::string> currentFolderPath(const FileStore& store, const SyncFileID& id)
{
    auto walk = [&store](const SyncFileID& folderID, int depth, auto& self) -> std::optional<std::string> {
        auto folder = store.file(folderID);
        if (!folder || !isFolder(*folder))
            return std::nullopt;
        // The depth cap stops a cycle of parents from recursing forever.
        if (folder->path() == "/" || depth > 256)
            return folder->path();
        auto above = self(folder->syncParentID(), depth + 1, self);
        // A parent at "/A/" and a name "b" give "/A/b/". An unknown parent keeps this folder's
        // stored path.
        return above ? *above + std::string(folder->fileName()) + "/" : folder->path();
    };
    return walk(id, 0, walk);
}

} // namespace Sync
