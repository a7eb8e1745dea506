/*
 * Runs a transfer's task as a queue operation that finishes only once the task's completion is
 * stored. `start` and `store` share `m_started` and `m_state` under one mutex, so whichever of the
 * two runs second sees the other's mark and finishes the operation, in either order.
 */
#include "Quarlink/Client/Operations/URLSessionTaskOperation.hpp"

namespace Quarlink {

void URLSessionTaskOperation::start()
{
    auto task = m_task.lock();
    // A task that is gone or an operation already cancelled still finishes, so the queue frees its
    // place.
    if (!task || isCancelled()) {
        setFinished(true);
        return;
    }
    setExecuting(true);
    bool completed;
    {
        std::lock_guard lock(m_stateMutex);
        m_started = true;
        completed = m_state == TaskState::completed;
    }
    // The completion may have come while the operation waited; then no
    // later state change would ever finish it.
    if (completed) {
        setExecuting(false);
        setFinished(true);
        return;
    }
    task->resume();
}

void URLSessionTaskOperation::cancel()
{
    Operation::cancel();
    if (auto task = m_task.lock())
        task->cancel();
}

URLSessionTaskOperation::TaskState URLSessionTaskOperation::state() const
{
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

void URLSessionTaskOperation::store(TaskState state)
{
    bool finishes;
    {
        std::lock_guard lock(m_stateMutex);
        m_state = state;
        finishes = state == TaskState::completed && m_started;
    }
    if (finishes) {
        setExecuting(false);
        setFinished(true);
    }
}

} // namespace Quarlink
