/*
 * Applies a run's deletion safeguards to its change lists. weighListing switches the run to Trash
 * removal once a remote phase crosses the mass-deletion bound, removal hands that choice to the
 * local executor, and noteFinished with takeTrashed counts what went to the Trash.
 * keepBelowUnreadable drops deletes at or below folders the scan could not read, checking both a
 * record's own path and the place a moved folder put it. checkServerDeletes holds back or guards
 * deletes against the server listing, and forgetRecords removes the records a guard gave up.
 */
#include "Sync/Run/DeleteSafety.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Sync/Changes/ViewScreening.hpp"
#include "Sync/Execution/ChangeExecutionError.hpp"
#include "Sync/Store/StoredChange.hpp"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Sync {

void DeleteSafety::weighListing(std::size_t deleted, std::size_t storedCount)
{
    // Once set, the flag stays for the rest of the run, so the failure is logged only once. With
    // 120 stored items, 61 deletes cross the bound (61 > 50 and 122 > 120), but 60 do not.
    if (m_deletesToTrash || !beyondBound(deleted, storedCount)) {
        return;
    }
    Platform::Log::failure("The listing leaves out " + std::to_string(deleted) + " of " + std::to_string(storedCount)
        + " stored items: this run moves every item it deletes to the Trash");
    m_deletesToTrash = true;
}

LocalChangeExecutor::Removal DeleteSafety::removal() const
{
    return m_deletesToTrash ? LocalChangeExecutor::Removal::toTrash : LocalChangeExecutor::Removal::asConfigured;
}

void DeleteSafety::noteFinished(const Change& change)
{
    const auto& operation = change.fileOperation();
    // Deletes that finished before the bound was crossed are not counted.
    if (m_deletesToTrash && change.isLocal() && operation && operation->isDelete()) {
        ++m_trashed;
    }
}

std::size_t DeleteSafety::takeTrashed()
{
    return std::exchange(m_trashed, 0);
}

bool DeleteSafety::isReadableFolder(const Platform::URL& folder)
{
    if (!folder.isFileURL()) {
        return false;
    }
    auto path = folder.path();
    struct stat status {};
    // stat follows links, so a link to a folder passes; read and execute permission are both
    // needed to list the folder and enter it.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

namespace {

    // The folders this run moves, from where to where, without their trailing slash.
    using FolderMove = std::pair<std::string_view, std::string_view>;

    std::vector<FolderMove> folderMoves(const std::vector<Change>& changes)
    {
        std::vector<FolderMove> moves;
        for (const auto& change : changes) {
            const auto& operation = change.fileOperation();
            // Only folder moves matter here, since a moved file has nothing below it.
            if (operation && operation->isMove() && isFolder(*operation->from()))
                moves.emplace_back(withoutTrailingSlash(operation->from()->path()),
                    withoutTrailingSlash(operation->file()->path()));
        }
        return moves;
    }

    // Where `path`, a record's, lies on the disk the scan saw: a folder above
    // it moved by the same run was scanned at its new place.
    std::string scannedPath(std::string_view path, const std::vector<FolderMove>& moves)
    {
        std::string_view longest;
        std::string_view to;
        for (const auto& [from, destination] : moves) {
            // The '/' check keeps "/a" from matching "/ab/c", and for nested moves the longest
            // matching folder wins.
            if (from.size() > longest.size() && path.starts_with(from) && path.size() > from.size()
                && path[from.size()] == '/') {
                longest = from;
                to = destination;
            }
        }
        // With a move from "/a" to "/b", "/a/x" becomes "/b/x"; when nothing matches, both views
        // stay empty and the path comes back unchanged.
        return std::string(to).append(path.substr(longest.size()));
    }

} // namespace

std::vector<SyncEventPair> DeleteSafety::keepBelowUnreadable(std::vector<Change>& changes,
    const FileSystemFileStore::Scan& scan)
{
    if (scan.unreadable.empty() && scan.vanished.empty()) {
        return {};
    }
    // What the scan could not see is not gone: no delete of it, on either side.
    const auto moves = folderMoves(changes);
    std::vector<bool> kept(changes.size(), false);
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const auto& operation = changes[index].fileOperation();
        if (operation && operation->isDelete()) {
            const auto& path = operation->file()->path();
            kept[index] = scan.unreadableAbove(path) || (!moves.empty() && scan.unreadableAbove(scannedPath(path, moves)));
        }
    }
    std::size_t index = 0;
    // The counter pairs each change with its flag from the loop above, in the same order.
    std::erase_if(changes, [&](const Change&) { return kept[index++]; });
    // Vanished folders alone drop deletes but raise no event; the exchange limits reporting to the
    // first call that meets an unreadable folder.
    if (scan.unreadable.empty() || std::exchange(m_reportedUnreadable, true)) {
        return {};
    }
    std::vector<SyncEventPair> events;
    for (const auto& path : scan.unreadable) {
        events.emplace_back(
            SyncEvent::error(Reactive::AnyError(ChangeExecutionError { ChangeExecutionError::Code::unreadableFolder, path, {} })),
            Change::invalid());
    }
    return events;
}

void DeleteSafety::holdBackDeletes(std::vector<Change>& changes)
{
    std::erase_if(changes, [](const Change& change) { return change.fileOperation() && change.fileOperation()->isDelete(); });
}

GuardedDeletes DeleteSafety::checkServerDeletes(std::vector<Change> changes,
    const std::optional<std::vector<FileRef>>& listing, const std::vector<FileRef>& stored)
{
    if (!listing) {
        // Without a listing no record is given up, so the forgotten list stays empty.
        holdBackDeletes(changes);
        return { std::move(changes), {} };
    }
    return guardServerDeletes(std::move(changes), *listing, stored);
}

StoreResult<> DeleteSafety::forgetRecords(const SyncCollaborators& collaborators, const std::vector<FileRef>& records)
{
    const auto cloudFolder = collaborators.cloudFolder();
    for (const auto& record : records) {
        auto forget = StoredChange::removing(record->syncFileID());
        // Each removal is written on its own, so the records before a failed write stay forgotten.
        if (auto written = collaborators.record(forget.removeStatus(*record, cloudFolder)); !written) {
            return written;
        }
    }
    return {};
}

bool DeleteSafety::deletesCloudFolder(const Change& change, std::optional<std::int64_t> rootFolderID)
{
    // The kind and the delete are checked first, and rootFolderID is dereferenced only after its
    // presence is tested.
    return change.kind() == Change::Kind::Remote && change.fileOperation()->isDelete() && rootFolderID
        && namesCloudFolder(*change.fileOperation()->file(), *rootFolderID);
}

} // namespace Sync
