/*
 * Builds StoredChange values: the two factories start a change that stores one record or removes
 * one by id, and the two chained methods add status-row keys to it, so a caller assembles a whole
 * change before it is written.
 */
#include "Sync/Store/StoredChange.hpp"

#include "Platform/Foundation/Log.hpp"

namespace Sync {

StoredChange StoredChange::storing(FileRef file)
{
    StoredChange change;
    change.record = std::move(file);
    return change;
}

StoredChange StoredChange::removing(SyncFileID id)
{
    StoredChange change;
    change.removedRecord = std::move(id);
    return change;
}

StoredChange& StoredChange::removeStatus(const File& file, const Platform::URL& cloudFolder)
{
    // A file whose realmIdentifierPath gives no key adds nothing to the change, so the change
    // still goes through without that row.
    if (auto key = realmIdentifierPath(file, cloudFolder))
        removedStatuses.push_back(std::move(*key));
    else
        Platform::Log::failure("Not removing the status of a file whose path leaves the cloud folder: " + file.path());
    return *this;
}

StoredChange& StoredChange::markUpToDate(const File& file, const Platform::URL& cloudFolder)
{
    if (auto key = realmIdentifierPath(file, cloudFolder))
        upToDate.push_back(std::move(*key));
    else
        Platform::Log::failure("Not marking a file whose path leaves the cloud folder: " + file.path());
    return *this;
}

} // namespace Sync
