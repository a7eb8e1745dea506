/*
 * Decides at the start of a run whether the cloud folder's path still leads to the directory the
 * stored records describe, and pins the path when it does. confirm compares the kept identity with
 * the folder's marker attribute, or with its device and inode. It falls back to checking that a
 * recorded top-level item exists, then stores the refreshed identity and pins the path.
 * stillPinned later asks the path resolver whether that pin holds.
 */
#include "Sync/Run/CloudFolderGuard.hpp"

#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Sync/References/ExtendedAttributes.hpp"

#include <cstdint>
#include <sys/stat.h>

namespace Sync {

namespace {

// Whether an item of the top level that `records` name is in `folder`, or
// they name none the disk store would place.
bool holdsRecordedItem(const std::string& folder, const std::vector<FileRef>& records)
{
    bool expected = false;
    for (const auto& record : records) {
        const auto& path = record->path();
        // Only top-level records count: "/a/" gives end 2 with size 3 and is checked as "a", while
        // "/a/b" is skipped.
        const auto end = path.find('/', 1);
        if ((end != std::string::npos && end + 1 != path.size())
            || FileSystemFileStore::isIgnoredName(std::string_view(path).substr(1, end == std::string::npos ? end : end - 1))) {
            continue;
        }
        expected = true;
        struct stat status {};
        // lstat does not follow a link, so a link bearing a record's name counts as present.
        if (::lstat((folder + path).c_str(), &status) == 0) {
            return true;
        }
    }
    // When no record counts, the folder is not refused.
    return !expected;
}

} // namespace

std::string CloudFolderGuard::markerName()
{
    auto name = extendedAttributeName();
    // Keeps everything up to and including the last dot; a name without a dot becomes empty, since
    // npos + 1 is 0.
    name.erase(name.rfind('.') + 1);
    return name + "cloudfolder";
}

CloudFolderGuard::Verdict CloudFolderGuard::confirm(const SyncCollaborators& collaborators,
    const Platform::ExtendedAttributes& attributes)
{
    const auto folder = collaborators.cloudFolder().path();
    struct stat status {};
    // A missing path or a non-directory refuses, with same false and no store failure.
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return {};
    }
    const auto device = static_cast<std::uint64_t>(status.st_dev);
    const auto inode = static_cast<std::uint64_t>(status.st_ino);
    const auto& store = *collaborators.fileStore;
    auto kept = store.cloudFolderIdentity();
    auto plausible = [&]() -> std::optional<Verdict> {
        auto records = store.loadFiles();
        if (!records) {
            return Verdict { .storeFailure = std::move(records.error()) };
        }
        if (!records->empty() && !holdsRecordedItem(folder, *records)) {
            return Verdict {};
        }
        return std::nullopt;
    };
    if (kept && !kept->marker.empty()) {
        auto marker = attributes.value(folder, markerName());
        if (!marker || !*marker || std::string((*marker)->begin(), (*marker)->end()) != kept->marker) {
            return {};
        }
    } else if (kept && (kept->device != device || kept->inode != inode)) {
        if (auto refused = plausible()) {
            return *refused;
        }
    } else if (!kept) {
        if (auto refused = plausible()) {
            return *refused;
        }
        // The marker first: a run ended in between finds no identity kept, and writes it anew.
        kept = CloudFolderIdentity { Platform::UUID().uuidString(), device, inode };
        const auto& marker = kept->marker;
        if (auto written = attributes.setValue(folder, markerName(),
                { reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size() }); !written) {
            Platform::Log::line("The cloud folder keeps no marker, its device and inode stand for it: "
                + written.error().description());
            // Stored with an empty marker, the identity sends later runs through the
            // device-and-inode branch.
            kept->marker.clear();
        }
    }
    // Every accepted branch rewrites the identity with the current device and inode.
    if (auto stored = collaborators.fileStore->setCloudFolderIdentity({ kept->marker, device, inode }); !stored) {
        return Verdict { .storeFailure = std::move(stored.error()) };
    }
    Platform::PathResolver::pin(folder, device, inode);
    return { .same = true, .storeFailure = std::nullopt };
}

bool CloudFolderGuard::stillPinned(const SyncCollaborators& collaborators)
{
    auto canonical = Platform::PathResolver(collaborators.cloudFolder()).canonicalFolder();
    // Only a folderReplaced error refuses; any other resolution error still counts as pinned.
    return canonical || canonical.error().code != Platform::FileSystemErrorCode::folderReplaced;
}

} // namespace Sync
