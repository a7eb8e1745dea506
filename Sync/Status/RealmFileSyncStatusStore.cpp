/*
 * Keeps each file's sync status as a row keyed by its normalized path, in a database opened
 * through the factory on each call, and tracks a set of URLs whose statuses are streamed. Reads
 * turn stored numbers into statuses and let a syncing item make an up-to-date folder above it read
 * syncing. Writes go through storeWrite, one database write per call. The tracked set sits behind
 * a shared mutex, so the stream, which recomputes after every commit, sees the set as it is at
 * that commit. Database failures on reads are logged and give unknown, false or an empty map
 * rather than an error.
 */
#include "Sync/Status/RealmFileSyncStatusStore.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Sync/Status/FileStatus.hpp"
#include "Sync/Store/DatabaseChangeProducer.hpp"
#include "Sync/Store/StoreWrite.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace Sync {

using Platform::Database;
using Platform::DatabaseError;
using Platform::DatabaseQuery;

// Held by shared pointer so the stream's read closure keeps it; every read or change of `urls`
// takes `mutex`.
struct RealmFileSyncStatusStore::TrackedURLs {
    mutable std::mutex mutex;
    std::unordered_set<Platform::URL> urls;
};

namespace {

void logFailure(const DatabaseError& error)
{
    Platform::Log::failure(error.description());
}

// A stored number that names no status reads as unknown.
FileSyncStatus readStatus(std::int64_t stored)
{
    return fileSyncStatus(stored).value_or(FileSyncStatus::unknown);
}

// What lies below the item with `key`: its key followed by "/" (the root's
// key already ends with "/"). Case-sensitive, and a sibling whose name merely
// begins with the same letters is not below it.
std::string prefixBelow(const std::string& key)
{
    return key.ends_with('/') ? key : key + '/';
}

DatabaseQuery syncingRows()
{
    return DatabaseQuery::equal("status", rawValue(FileSyncStatus::syncing));
}

// The row's status, with an up-to-date folder reading syncing while anything below it is.
FileSyncStatus statusOf(Database& database, const FileStatus& row)
{
    auto status = readStatus(row.status);
    if (status != FileSyncStatus::upToDate)
        return status;
    // One prefix query looks for a syncing row below; if it fails, the failure is logged and the
    // folder keeps its up-to-date status.
    auto below = database.exists<FileStatus>(DatabaseQuery::hasPrefix("filePath", prefixBelow(row.filePath))
        && syncingRows());
    if (!below) {
        logFailure(below.error());
        return status;
    }
    return *below ? FileSyncStatus::syncing : FileSyncStatus::upToDate;
}

// Keeps only the success or the error of a database call, so calls that give counts or objects fit
// a write closure that gives nothing.
template<class Result>
std::expected<void, DatabaseError> asVoid(const std::expected<Result, DatabaseError>& result)
{
    if (!result)
        return std::unexpected(result.error());
    return {};
}

// The statuses of the tracked items that have rows, keyed by the tracked URL.
// Whether anything below an up-to-date folder is syncing comes from one
// indexed query of the syncing rows, however many items are tracked.
FileSyncStatuses trackedStatuses(Database& database, const RealmFileSyncStatusStore::TrackedURLs& tracked)
{
    // Several tracked URLs can share one key, such as a folder URL with and without a trailing
    // "/", so each key lists all of them and each gets the row's status.
    std::unordered_map<std::string, std::vector<Platform::URL>> urlsByKey;
    {
        std::lock_guard lock(tracked.mutex);
        for (const auto& url : tracked.urls)
            urlsByKey[realmIdentifierPath(url)].push_back(url);
    }
    std::vector<Platform::DatabaseValue> keys;
    keys.reserve(urlsByKey.size());
    for (const auto& entry : urlsByKey)
        keys.emplace_back(entry.first);
    // One query fetches the rows of every key; a failure is logged and gives an empty map, which
    // the stream still sends.
    auto rows = database.objects<FileStatus>(DatabaseQuery::isIn("filePath", std::move(keys)));
    if (!rows) {
        logFailure(rows.error());
        return {};
    }

    std::vector<std::string> syncingPaths;
    // The syncing paths are read only when some row is up-to-date, as only those rows can turn
    // syncing.
    bool anyUpToDate = std::any_of(rows->begin(), rows->end(),
        [](const FileStatus& row) { return readStatus(row.status) == FileSyncStatus::upToDate; });
    if (anyUpToDate) {
        auto read = database.forEachObject<FileStatus>(syncingRows(),
            [&](const FileStatus& row) { syncingPaths.push_back(row.filePath); });
        // A failed read is logged, and folders are judged from whatever paths it had collected.
        if (!read)
            logFailure(read.error());
        // Sorted so that each folder's check is one binary search.
        std::sort(syncingPaths.begin(), syncingPaths.end());
    }

    FileSyncStatuses statuses;
    for (const auto& row : *rows) {
        auto status = readStatus(row.status);
        if (status == FileSyncStatus::upToDate) {
            auto prefix = prefixBelow(row.filePath);
            // Every path beginning with the prefix sorts at or after it and before any other path
            // after it, so only the first path not less than the prefix needs checking. With
            // prefix "/a/" and syncing paths "/a", "/a/b", "/ab", the search lands on "/a/b",
            // which begins with the prefix, so the folder reads syncing.
            auto next = std::lower_bound(syncingPaths.begin(), syncingPaths.end(), prefix);
            if (next != syncingPaths.end() && next->starts_with(prefix))
                status = FileSyncStatus::syncing;
        }
        // Tracked URLs without a row get no entry in the map.
        for (const auto& url : urlsByKey[row.filePath])
            statuses[url] = status;
    }
    return statuses;
}

} // namespace

RealmFileSyncStatusStore::RealmFileSyncStatusStore(Platform::DatabaseFactory createRealm,
    Reactive::SchedulerPtr deliveryScheduler)
    : m_createRealm(std::move(createRealm))
    , m_deliveryScheduler(std::move(deliveryScheduler))
    , m_trackedURLs(std::make_shared<TrackedURLs>())
{
}

std::unordered_set<Platform::URL> RealmFileSyncStatusStore::trackedURLs() const
{
    std::lock_guard lock(m_trackedURLs->mutex);
    return m_trackedURLs->urls;
}

void RealmFileSyncStatusStore::setTrackedURLs(std::unordered_set<Platform::URL> urls)
{
    std::lock_guard lock(m_trackedURLs->mutex);
    m_trackedURLs->urls = std::move(urls);
}

// `change` runs under the lock, so it must not call trackedURLs or setTrackedURLs, which take the
// same non-recursive mutex.
void RealmFileSyncStatusStore::modifyTrackedURLs(
    const std::function<void(std::unordered_set<Platform::URL>&)>& change)
{
    std::lock_guard lock(m_trackedURLs->mutex);
    change(m_trackedURLs->urls);
}

// Any database failure is logged and reads as nothing syncing.
bool RealmFileSyncStatusStore::hasSyncingFiles() const
{
    auto database = m_createRealm();
    if (!database) {
        logFailure(database.error());
        return false;
    }
    auto syncing = database->exists<FileStatus>(syncingRows());
    if (!syncing) {
        logFailure(syncing.error());
        return false;
    }
    return *syncing;
}

Reactive::SignalProducer<FileSyncStatuses, Reactive::NoError> RealmFileSyncStatusStore::statusProducer() const
{
    auto tracked = m_trackedURLs;
    // With nothing sent at start, the first map arrives after the first commit; the tracked set is
    // read afresh at each commit, so changing it shows only at the next commit.
    return databaseChangeProducer<FileSyncStatuses>(m_createRealm, m_deliveryScheduler, false,
        [tracked](Database& database) -> std::optional<FileSyncStatuses> {
            return trackedStatuses(database, *tracked);
        });
}

StoreResult<> RealmFileSyncStatusStore::mark(const File& file, FileSyncStatus status,
    const Platform::URL& cloudFolder)
{
    // A file whose path leaves the cloud folder gives no key; it is logged and counted as success
    // without a write.
    auto key = realmIdentifierPath(file, cloudFolder);
    if (!key) {
        Platform::Log::failure("Not marking a file whose path leaves the cloud folder: " + file.path());
        return {};
    }
    return storeWrite(m_createRealm,
        [&](Database& database) { return database.add(FileStatus { std::move(*key), rawValue(status) }); });
}

StoreResult<> RealmFileSyncStatusStore::mark(const std::vector<FileRef>& files, FileSyncStatus status,
    const Platform::URL& cloudFolder)
{
    // An empty list makes no write at all.
    if (files.empty())
        return {};
    // Files outside the cloud folder are skipped; the first failed add ends the loop, and its
    // error is what the write closure returns.
    return storeWrite(m_createRealm, [&](Database& database) -> std::expected<void, DatabaseError> {
        for (const auto& file : files) {
            auto key = realmIdentifierPath(*file, cloudFolder);
            if (!key) {
                Platform::Log::failure("Not marking a file whose path leaves the cloud folder: " + file->path());
                continue;
            }
            if (auto written = database.add(FileStatus { std::move(*key), rawValue(status) }); !written)
                return written;
        }
        return {};
    });
}

StoreResult<> RealmFileSyncStatusStore::removeAll(FileSyncStatus matching)
{
    // Matching rows are not deleted: each row whose status equals `matching` is rewritten to
    // up-to-date.
    return storeWrite(m_createRealm, [&](Database& database) {
        return asVoid(database.update<FileStatus>("status", rawValue(FileSyncStatus::upToDate),
            DatabaseQuery::equal("status", rawValue(matching))));
    });
}

StoreResult<> RealmFileSyncStatusStore::remove(const Platform::URL& fileURL)
{
    return storeWrite(m_createRealm,
        [&](Database& database) { return asVoid(database.remove<FileStatus>(realmIdentifierPath(fileURL))); });
}

StoreResult<> RealmFileSyncStatusStore::remove(const File& file, const Platform::URL& cloudFolder)
{
    auto key = realmIdentifierPath(file, cloudFolder);
    if (!key) {
        Platform::Log::failure("Not removing the status of a file whose path leaves the cloud folder: " + file.path());
        return {};
    }
    return storeWrite(m_createRealm, [&](Database& database) { return asVoid(database.remove<FileStatus>(std::move(*key))); });
}

StoreResult<> RealmFileSyncStatusStore::record(const StoredChange& change, FileStore& records)
{
    // When the record store gives no rows write to join, the base class's separate writes are used
    // instead; otherwise records, removals and up-to-date marks go in one write. Keys are used as
    // given, removals before marks, so a key in both lists ends up up-to-date.
    auto recordRows = records.storedRowsWrite(change);
    if (!recordRows)
        return FileSyncStatusStore::record(change, records);
    return storeWrite(m_createRealm, [&](Database& database) -> std::expected<void, DatabaseError> {
        if (auto stored = recordRows(database); !stored)
            return stored;
        for (const auto& key : change.removedStatuses) {
            if (auto removed = database.remove<FileStatus>(key); !removed)
                return std::unexpected(removed.error());
        }
        for (const auto& key : change.upToDate) {
            if (auto written = database.add(FileStatus { key, rawValue(FileSyncStatus::upToDate) });
                !written)
                return written;
        }
        return {};
    });
}

StoreResult<> RealmFileSyncStatusStore::clean()
{
    return storeWrite(m_createRealm, [](Database& database) { return asVoid(database.removeAll<FileStatus>()); });
}

FileSyncStatus RealmFileSyncStatusStore::status(const Platform::URL& url) const
{
    auto database = m_createRealm();
    if (!database) {
        logFailure(database.error());
        return FileSyncStatus::unknown;
    }
    auto row = database->object<FileStatus>(realmIdentifierPath(url));
    if (!row) {
        logFailure(row.error());
        return FileSyncStatus::unknown;
    }
    // A missing row reads unknown; a present one goes through statusOf, so an up-to-date folder
    // with a syncing item below reads syncing.
    return *row ? statusOf(*database, **row) : FileSyncStatus::unknown;
}

StoreResult<> RealmFileSyncStatusStore::setStatus(const Platform::URL& url, FileSyncStatus status)
{
    return storeWrite(m_createRealm,
        [&](Database& database) { return database.add(FileStatus { realmIdentifierPath(url), rawValue(status) }); });
}

} // namespace Sync
