#pragma once

#include "Platform/FileSystem/ExtendedAttributes.hpp"
#include "Sync/Execution/SyncCollaborators.hpp"
#include "Sync/Store/StoreError.hpp"

#include <optional>
#include <string>

namespace Sync {

// Whether the cloud folder is still the directory its records were synced
// with. An unmounted disk leaves an empty folder at its path: scanned, every
// record would read as the user's delete, and the server would lose them all.
//
// The folder carries a random marker in an extended attribute
// (`markerName`), and the stored state keeps it with the folder's device and
// inode (FileStore::cloudFolderIdentity):
// - nothing kept and no records (a first sync, or the records were emptied
//   because the account or the folder setting changed): the identity is
//   written, the marker first;
// - nothing kept but records (kept by a version before the marker): written
//   only when the folder plausibly is the synced one, i.e. an item of the top
//   level the records name is there; an empty folder is a missing disk first;
// - kept with a marker: the folder's marker must be that one (the device
//   and inode are brought up to date: a remount may number them anew);
// - kept without one (the file system had no user attributes): the device
//   and inode must match, or the folder must plausibly be the synced one.
// A folder that passes is pinned (Platform::PathResolver::pin): from then on
// nothing the engine does on disk follows its path into another directory.
class CloudFolderGuard {
public:
    struct Verdict {
        bool same { false };
        std::optional<StoreError> storeFailure;
    };

    [[nodiscard]] static Verdict confirm(const SyncCollaborators& collaborators,
        const Platform::ExtendedAttributes& attributes = *Platform::ExtendedAttributes::system());
    // Whether the folder's path still leads to the directory `confirm` pinned.
    [[nodiscard]] static bool stillPinned(const SyncCollaborators& collaborators);
    // The attribute's name: beside the items' bindings, in the application's namespace.
    [[nodiscard]] static std::string markerName();
};

} // namespace Sync
