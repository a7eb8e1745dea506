#include "Sync/Changes/ServerEdits.hpp"

#include "Sync/Model/FileWrapperItem.hpp"

#include <unordered_map>

namespace Sync {

namespace {

bool knownHash(std::string_view hash)
{
    return !hash.empty() && hash != FileWrapperItem::missingFileHashKey;
}

// Whether the server's content differs from what the record knew of it; a
// record without a hash knows the date only.
bool serverContentChanged(const File& record, const File& listed)
{
    if (!knownHash(record.fileHash()))
        return record.lastModifiedDate().wholeSecondsSince1970() != listed.lastModifiedDate().wholeSecondsSince1970();
    return record.fileHash() != listed.fileHash();
}

} // namespace

bool isContentUpdate(const Change& change)
{
    if (change.kind() != Change::Kind::Remote)
        return false;
    const auto& operation = *change.fileOperation();
    return operation.kind() == FileOperation::Kind::Update && !isFolder(*operation.file())
        && operation.file()->syncFileID().isRemote();
}

bool holdsContentUpdate(const std::vector<Change>& changes)
{
    for (const auto& change : changes)
        if (isContentUpdate(change))
            return true;
    return false;
}

std::vector<ServerEdit> serverEditsBefore(const std::vector<Change>& changes, const std::vector<FileRef>& listing,
    const std::vector<FileRef>& stored)
{
    std::unordered_map<std::int64_t, const FileRef*> updated;
    for (const auto& change : changes)
        if (isContentUpdate(change))
            updated.emplace(*change.fileOperation()->file()->syncFileID().remoteID(), nullptr);
    if (updated.empty())
        return {};
    std::unordered_map<std::int64_t, const FileRef*> records;
    for (const auto& record : stored)
        if (auto id = record->syncFileID().remoteID(); id && updated.contains(*id))
            records.emplace(*id, &record);
    for (const auto& listed : listing)
        if (auto id = listed->syncFileID().remoteID(); id)
            if (auto found = updated.find(*id); found != updated.end() && !found->second)
                found->second = &listed;
    std::vector<ServerEdit> edits;
    for (const auto& change : changes) {
        if (!isContentUpdate(change))
            continue;
        const auto& local = *change.fileOperation()->file();
        const auto id = *local.syncFileID().remoteID();
        const auto* listed = updated.at(id);
        const auto record = records.find(id);
        // Gone on the server, or a folder there now: the upload fails and
        // nothing of the server's is replaced.
        if (!listed || isFolder(**listed) || record == records.end())
            continue;
        // Already the local content (an upload answered but not recorded).
        if (knownHash(local.fileHash()) && local.fileHash() == (*listed)->fileHash())
            continue;
        if (serverContentChanged(**record->second, **listed))
            edits.push_back({ change, *listed });
    }
    return edits;
}

} // namespace Sync
