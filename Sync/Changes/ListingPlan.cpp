/*
 * Turns the server listing and the stored records into a plan of changes that bring the stored
 * state in line with the listing. The listing is screened first, against the ids the stored
 * records have. The stored records are then screened against the ids the screened listing holds
 * and the ids it withheld. The changes are computed under TakeRemote, and the stored records those
 * changes take away are counted. comparesEqual repeats the same stored screening to tell whether
 * anything is still left to change.
 */
#include "Sync/Changes/ListingPlan.hpp"

#include "Sync/Changes/ChangeComputation.hpp"
#include "Sync/Changes/IDTable.hpp"
#include "Sync/Changes/ViewScreening.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace Sync {

namespace {

bool isLocalDelete(const Change& change)
{
    return change.kind() == Change::Kind::Local && change.fileOperation()->isDelete();
}

std::size_t storedItemsDeleted(const std::vector<Change>& changes, const std::vector<FileRef>& stored)
{
    std::size_t count = 0;
    forEachStoredItemDeleted(changes, stored, Change::Kind::Local, [&](const FileRef&) { ++count; });
    return count;
}

IDSet remoteIDsOf(const std::vector<FileRef>& listedFiles)
{
    IDSet ids(listedFiles.size());
    // Every screened entry has a remote id, because screenListing leaves out the entries without
    // one, so this dereference holds.
    for (const auto& file : listedFiles)
        ids.insert(*file->syncFileID().remoteID());
    return ids;
}

} // namespace

// A delete's file is the stored record itself, so the paths compare as they are.
void forEachStoredItemDeleted(const std::vector<Change>& changes, const std::vector<FileRef>& stored, Change::Kind kind,
    const std::function<void(const FileRef&)>& each)
{
    // The views point into the paths of the changes' files, so they stay valid only while
    // `changes` lives.
    std::unordered_set<std::string_view> deleted;
    for (const auto& change : changes) {
        if (change.kind() == kind && change.fileOperation() && change.fileOperation()->isDelete()) {
            deleted.insert(change.fileOperation()->file()->path());
        }
    }
    if (deleted.empty()) {
        return;
    }
    const auto takenAway = [&](std::string_view path) {
        while (!path.empty()) {
            if (deleted.contains(path)) {
                return true;
            }
            // The path steps up one folder at a time. For example, "/a/b/c.txt" is checked, then
            // "/a/b/", then "/a/", and it stops there because a slash at 0 means the parent is the
            // root.
            auto trimmed = path.ends_with('/') ? path.substr(0, path.size() - 1) : path;
            const auto slash = trimmed.rfind('/');
            if (slash == std::string_view::npos || slash == 0) {
                return false;
            }
            path = trimmed.substr(0, slash + 1);
        }
        return false;
    };
    for (const auto& file : stored) {
        if (takenAway(file->path())) {
            each(file);
        }
    }
}

ListingPlan planListing(std::vector<FileRef> listing, std::vector<FileRef> stored, std::int64_t rootFolderID)
{
    ListingPlan plan;
    // This is counted before screening, so it includes records that the screening leaves out.
    plan.storedCount = stored.size();
    // Flat id sets, each gone when its step is: they live beside both views.
    auto screened = [&] {
        IDSet storedIDs(stored.size());
        for (const auto& file : stored)
            if (auto id = file->syncFileID().remoteID())
                storedIDs.insert(*id);
        return screenListing(std::move(listing), rootFolderID, [&](std::int64_t id) { return storedIDs.contains(id); });
    }();
    {
        auto listedIDs = remoteIDsOf(screened.files);
        // The withheld ids keep records of items the server still has from being taken as deletes.
        stored = screenStoredFiles(stored, rootFolderID, screened.withheldIDs,
            [&](std::int64_t id) { return listedIDs.contains(id); });
    }
    plan.changes = resolvingNestedDeletes(computeChanges(stored, screened.files, MergePolicy::TakeRemote));
    // The count is taken over the screened records, the same ones the changes were computed from.
    plan.storedItemsDeleted = storedItemsDeleted(plan.changes, stored);
    plan.deletesOnDisk = std::ranges::any_of(plan.changes, isLocalDelete);
    plan.twins = std::move(screened.twins);
    plan.orphans = std::move(screened.orphans);
    plan.duplicates = std::move(screened.duplicates);
    plan.misplaced = std::move(screened.misplaced);
    // When nothing changes, the screened listing and its ids are released on return.
    if (!plan.changes.empty()) {
        plan.listedFiles = std::move(screened.files);
        plan.withheldIDs = std::move(screened.withheldIDs);
    }
    return plan;
}

bool comparesEqual(const std::vector<FileRef>& stored, const std::vector<FileRef>& listedFiles,
    const std::unordered_set<std::int64_t>& withheldIDs, std::int64_t rootFolderID)
{
    auto listedIDs = remoteIDsOf(listedFiles);
    auto screened = screenStoredFiles(stored, rootFolderID, withheldIDs, [&](std::int64_t id) { return listedIDs.contains(id); });
    return computeChanges(screened, listedFiles, MergePolicy::TakeRemote).empty();
}

} // namespace Sync
