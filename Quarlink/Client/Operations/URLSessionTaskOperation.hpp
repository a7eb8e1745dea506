#pragma once

#include "Quarlink/Client/Operations/Operation.hpp"
#include "Platform/Network/URLSessionTask.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace Quarlink {

// An operation around a transfer's task (uploads and downloads make theirs at
// stream start, so that progress can be tied to it). The task is held weakly;
// the operation stays executing until the task's completion says it is over.
class URLSessionTaskOperation final : public Operation,
                                      public std::enable_shared_from_this<URLSessionTaskOperation> {
public:
    using TaskState = Platform::URLSessionTaskState;

    // Makes the operation first and then its task, whose completion reports
    // the end by calling `finish` (on every path): a transfer then starts no
    // observation of its state.
    // `createTask(finish)` must return the task.
    template<typename CreateTask>
    [[nodiscard]] static std::shared_ptr<URLSessionTaskOperation> makeFinishing(CreateTask&& createTask)
    {
        auto operation = std::shared_ptr<URLSessionTaskOperation>(new URLSessionTaskOperation());
        std::weak_ptr<URLSessionTaskOperation> weakOperation = operation;
        operation->m_task = createTask(std::function<void()>([weakOperation] {
            if (auto strong = weakOperation.lock())
                strong->store(TaskState::completed);
        }));
        return operation;
    }
    // Resumes the task when it still exists and the operation is not
    // cancelled; otherwise finishes. A task that completed before the start
    // finishes the operation at once.
    void start() override;
    // Cancels the task when it still exists.
    void cancel() override;

    // The task's state as last observed; suspended at first.
    [[nodiscard]] TaskState state() const;

private:
    URLSessionTaskOperation() = default;
    void store(TaskState state);

    std::weak_ptr<Platform::URLSessionTask> m_task;
    mutable std::mutex m_stateMutex;
    TaskState m_state = TaskState::suspended;
    bool m_started = false;
};

} // namespace Quarlink
