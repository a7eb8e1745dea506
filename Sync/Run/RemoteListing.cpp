#include "Sync/Run/RemoteListing.hpp"

#include <utility>

namespace Sync {

void listRemote(const SyncCollaborators& collaborators, RunWork& work, std::optional<std::vector<FileRef>> unchanged,
    std::int64_t rootFolderID, std::function<void(RemoteListing)> done)
{
    // Read only once the listing is in: the answer's text is gone by then,
    // and the records need not sit beside it (after a first sync up, the
    // text, the listed files and the records at once were the client's peak).
    work.awaitFirst(collaborators.apiClient->syncRemoteFiles(),
        [store = collaborators.fileStore, unchanged = std::move(unchanged), rootFolderID, done = std::move(done)](
            Reactive::Event<std::vector<FileRef>, Reactive::AnyError>&& answer) mutable {
            RemoteListing listed;
            if (answer.isFailed()) {
                listed.failure = std::move(answer).error();
            }
            if (!answer.isValue()) {
                done(std::move(listed));
                return;
            }
            auto listing = std::move(answer).value();
            std::vector<FileRef> stored;
            if (unchanged) {
                stored = std::move(*unchanged);
            } else if (auto loaded = store->loadFiles()) {
                stored = std::move(*loaded);
            } else {
                listed.storeFailure = std::move(loaded.error());
                done(std::move(listed));
                return;
            }
            listed.plan = planListing(std::move(listing), std::move(stored), rootFolderID);
            done(std::move(listed));
        });
}

} // namespace Sync
