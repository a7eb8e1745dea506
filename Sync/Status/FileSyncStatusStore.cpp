#include "Sync/Status/FileSyncStatusStore.hpp"

#include "Platform/Foundation/Unicode.hpp"

namespace Sync {

std::string realmIdentifierPath(const Platform::URL& url)
{
    auto path = url.standardized().path();
    // A folder's URL may end with "/"; its row is the same as without.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // ASCII is its own NFC form: the path as it is, not a copy, for nearly every row.
    if (Platform::isASCII(path))
        return path;
    return Platform::precomposed(path);
}

StoreResult<> FileSyncStatusStore::record(const StoredChange& change, FileStore& records)
{
    if (change.record) {
        if (auto stored = records.add(*change.record); !stored)
            return stored;
    } else if (change.removedRecord) {
        if (auto removed = records.setFile(*change.removedRecord, nullptr); !removed)
            return removed;
    }
    // A key is a standardized absolute path in NFC: its file URL has the same key.
    for (const auto& key : change.removedStatuses) {
        if (auto removed = remove(Platform::URL::fileURL(key)); !removed)
            return removed;
    }
    for (const auto& key : change.upToDate) {
        if (auto marked = setStatus(Platform::URL::fileURL(key), FileSyncStatus::upToDate); !marked)
            return marked;
    }
    return {};
}

} // namespace Sync
