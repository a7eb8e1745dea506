/*
 * Holds StoredChanges under a mutex until commit closes the batch and hands everything held to the
 * status store in one call. Records arriving after that go straight to the collaborators, as they
 * do when recordIn gets no batch.
 */
#include "Sync/Execution/RecordBatch.hpp"

#include <utility>

namespace Sync {

StoreResult<> RecordBatch::record(const SyncCollaborators& collaborators, StoredChange change)
{
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock, so a record racing commit either lands in the list before the
        // swap or is written directly.
        if (!m_committed) {
            m_held.push_back(std::move(change));
            return {};
        }
    }
    return collaborators.record(change);
}

StoreResult<> RecordBatch::commit(const SyncCollaborators& collaborators)
{
    std::vector<StoredChange> held;
    {
        std::lock_guard lock(m_mutex);
        m_committed = true;
        held = std::exchange(m_held, {});
    }
    return collaborators.fileSyncStatusStore->record(held, *collaborators.fileStore);
}

StoreResult<> recordIn(const std::shared_ptr<RecordBatch>& batch, const SyncCollaborators& collaborators,
    StoredChange change)
{
    if (!batch)
        return collaborators.record(change);
    return batch->record(collaborators, std::move(change));
}

} // namespace Sync
