/*
 * Implements the scheduler's test doubles. The cloud-folder preparator and the root-etag provider
 * change their outcome through atomic flags the test sets. The sync executor keeps each run open
 * until the test sends events, errors or completion into the newest one, and the local trigger
 * fires by hand. The executor records every started run with its observer under m_mutex. A run
 * counts as disposed only when its lifetime ends while it is still open, so a run the test
 * completed is not counted. Observers are copied out under the lock and sent to after it is
 * released.
 */
#include "Sync/Tests/SchedulerTestDoubles.hpp"

#include "Sync/Model/FileWrapperItem.hpp"

namespace Sync::Testing {

std::expected<void, Reactive::AnyError> TestCloudFolderPreparator::prepareCloudFolder()
{
    ++calls;
    if (fails) {
        return std::unexpected(Reactive::AnyError(std::string("cloud folder cannot be made")));
    }
    return {};
}

Reactive::SignalProducer<std::string, Reactive::NoError> TestRootEtagProvider::rootEtag()
{
    ++calls;
    // hangs is checked before fails. A hanging request never sends or completes; it only raises
    // abandoned once its lifetime ends, when the subscriber disposes it.
    if (hangs) {
        return Reactive::SignalProducer<std::string, Reactive::NoError>([this](auto observer, Reactive::Lifetime lifetime) {
            lifetime.observeEnded([this, observer] { ++abandoned; });
        });
    }
    // An empty producer completes without a value, so the asker gets no etag.
    if (fails) {
        return Reactive::SignalProducer<std::string, Reactive::NoError>::empty();
    }
    // The lock pairs with setEtag, so the etag copied into the producer is never read while it is
    // being replaced.
    std::lock_guard lock(m_mutex);
    return Reactive::SignalProducer<std::string, Reactive::NoError>::value(m_etag);
}

void TestRootEtagProvider::setEtag(std::string etag)
{
    std::lock_guard lock(m_mutex);
    m_etag = std::move(etag);
}

TestSyncExecutor::TestSyncExecutor() : m_runFailures(Reactive::Signal<Reactive::AnyError, Reactive::NoError>::pipe()) {}

Reactive::SignalProducer<SyncEventPair, Reactive::NoError> TestSyncExecutor::performSync()
{
    return Reactive::SignalProducer<SyncEventPair, Reactive::NoError>(
        [this](Reactive::Observer<SyncEventPair, Reactive::NoError> observer, Reactive::Lifetime lifetime) {
            // The run stays in m_runs after it ends, so runCount counts every start.
            auto run = std::make_shared<Run>(Run { observer, true });
            {
                std::lock_guard lock(m_mutex);
                m_runs.push_back(run);
            }
            // open is turned false here only if complete has not already closed the run, so
            // disposedCount counts only runs given up before completion.
            lifetime.observeEnded([this, run] {
                std::lock_guard lock(m_mutex);
                if (run->open) {
                    run->open = false;
                    ++m_disposed;
                }
            });
        });
}

std::size_t TestSyncExecutor::runCount() const
{
    std::lock_guard lock(m_mutex);
    return m_runs.size();
}

bool TestSyncExecutor::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return !m_runs.empty() && m_runs.back()->open;
}

std::size_t TestSyncExecutor::disposedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_disposed;
}

void TestSyncExecutor::sendEvent()
{
    // Precondition: at least one run has started, because back() on an empty vector is undefined.
    // The observer is sent to outside the lock, so a reaction that reaches the lifetime-end
    // handler, which takes m_mutex, does not block on it.
    Reactive::Observer<SyncEventPair, Reactive::NoError> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_runs.back()->observer;
    }
    observer.send(SyncEventPair(SyncEvent::started(), Change::invalid()));
}

void TestSyncExecutor::sendError()
{
    Reactive::Observer<SyncEventPair, Reactive::NoError> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_runs.back()->observer;
    }
    auto file = std::make_shared<FileWrapperItem>(FileWrapperItem::Fields { .path = "/a.txt", .fileName = "a.txt" });
    observer.send(SyncEventPair(SyncEvent::error(Reactive::AnyError(std::string("upload failed"))),
        Change::remote(FileOperation::create(file))));
}

void TestSyncExecutor::complete()
{
    Reactive::Observer<SyncEventPair, Reactive::NoError> observer;
    {
        std::lock_guard lock(m_mutex);
        // open is cleared before completing, so the end of the run's lifetime is not counted as a
        // disposal.
        m_runs.back()->open = false;
        observer = m_runs.back()->observer;
    }
    observer.sendCompleted();
}

TestFileSystemTrigger::TestFileSystemTrigger() : m_pipe(Reactive::Signal<Reactive::Unit, Reactive::NoError>::pipe()) {}

Reactive::SignalProducer<Reactive::Unit, Reactive::NoError> TestFileSystemTrigger::cloudFolderChanged() const
{
    return Reactive::SignalProducer<Reactive::Unit, Reactive::NoError>(m_pipe.first);
}

} // namespace Sync::Testing
