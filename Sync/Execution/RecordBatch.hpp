#pragma once

#include "Sync/Execution/SyncCollaborators.hpp"
#include "Sync/Store/StoreError.hpp"
#include "Sync/Store/StoredChange.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace Sync {

// What several changes carried out one after another store, held back and
// written in one write transaction when the batch is committed: each write
// transaction costs a sync of the database file, and a first sync of many
// small files would otherwise spend more time syncing records than files.
//
// A change whose record went into the batch is recorded only once `commit`
// answered: whoever hands a batch to changes reports none of their events
// before that. A record that comes after `commit` (a change that went on
// past it) is written at once, alone, as without a batch. Any thread may call.
class RecordBatch {
public:
    // Holds `change` while the batch is open; otherwise writes it at once.
    [[nodiscard]] StoreResult<> record(const SyncCollaborators& collaborators, StoredChange change);
    // Closes the batch and writes what it holds, in order, in one write
    // transaction (nothing for none); a failure writes none of them.
    [[nodiscard]] StoreResult<> commit(const SyncCollaborators& collaborators);

private:
    std::mutex m_mutex;
    std::vector<StoredChange> m_held;
    bool m_committed { false };
};

// Records `change` into `batch`, or at once when there is none.
[[nodiscard]] StoreResult<> recordIn(const std::shared_ptr<RecordBatch>& batch, const SyncCollaborators& collaborators,
    StoredChange change);

} // namespace Sync
