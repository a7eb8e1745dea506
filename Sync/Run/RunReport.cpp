/*
 * Forwards a run's events and failures to the manager's sinks and to the run's caller, and
 * collects findings that go out only in `completed`, which sends each non-empty one and then
 * completes the caller.
 */
#include "Sync/Run/RunReport.hpp"

#include "Sync/Changes/Change.hpp"

#include <utility>

namespace Sync {

RunReport::RunReport(RunOutputs outputs)
    : m_outputs(std::move(outputs))
{
}

void RunReport::event(const SyncEventPair& pair)
{
    // A restored event with a file operation notes the file's path for the list sent at
    // completion.
    if (pair.first.isRestored() && pair.second.fileOperation()) {
        m_contentRestored.push_back(pair.second.fileOperation()->file()->path());
    }
    // Manager's sinks first, so that status bookkeeping has seen each event before the caller
    // does.
    m_outputs.syncEvents.send(pair);
    m_outputs.caller.send(pair);
}

void RunReport::runFailure(const Reactive::AnyError& error)
{
    m_outputs.runFailures.send(error);
}

void RunReport::failure(Reactive::AnyError error)
{
    m_outputs.runFailures.send(error);
    m_outputs.checkErrors.send(std::move(error));
}

void RunReport::endUnread(Reactive::AnyError error)
{
    // No item is involved, so an invalid change carries the error; runFailures is not told.
    m_outputs.syncEvents.send({ SyncEvent::error(error), Change::invalid() });
    m_outputs.caller.send({ SyncEvent::error(error), Change::invalid() });
    m_outputs.checkErrors.send(std::move(error));
    m_outputs.caller.sendCompleted();
}

void RunReport::keptServerVersion(KeptServerVersion kept)
{
    m_serverVersionsKept.push_back(std::move(kept));
}

void RunReport::completed(std::size_t trashedForSafety)
{
    if (trashedForSafety > 0) {
        m_outputs.trashedForSafety.send(trashedForSafety);
    }
    if (!m_serverVersionsKept.empty()) {
        // Each finding is emptied as it goes out, so a second `completed` would not send it again.
        m_outputs.serverVersionsKept.send(std::exchange(m_serverVersionsKept, {}));
    }
    if (m_missingHere > 0) {
        m_outputs.missingHere.send(std::exchange(m_missingHere, 0));
    }
    if (!m_contentRestored.empty()) {
        m_outputs.contentRestored.send(std::exchange(m_contentRestored, {}));
    }
    m_outputs.caller.sendCompleted();
}

} // namespace Sync
