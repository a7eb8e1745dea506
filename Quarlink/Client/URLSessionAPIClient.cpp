/*
 * Turns each request into a reactive producer whose start queues an operation on the request
 * queue, so a transfer runs only once that queue lets its operation through. Data tasks are made
 * lazily when their operation starts and first check that the session taken at stream start is
 * still valid; upload and download tasks are made at stream start, so their progress can be wired,
 * and are queued through `schedule`. The session is read through `currentSession` under a mutex
 * and swapped by `cancelRequestsAndResetSession`, which also points the task collector at the new
 * one. Completion objects carry each operation's finishing action and deliver outcomes through the
 * weakly held delegate queue. User infos form a separate mutex-guarded map.
 */
#include "Quarlink/Client/URLSessionAPIClient.hpp"

#include "Quarlink/Client/Operations/LazyURLSessionTaskOperation.hpp"
#include "Quarlink/Client/Operations/OperationQueue.hpp"
#include "Quarlink/Client/Operations/URLSessionTaskOperation.hpp"
#include "Quarlink/Client/TransferCompletions.hpp"
#include "Quarlink/Client/WorkQueue.hpp"
#include "Quarlink/Reachability/NetworkReachabilityObserver.hpp"
#include "Quarlink/TalvernAPIClient/SessionTaskDelegates/DistributingBackgroundSessionDelegate.hpp"
#include "Quarlink/TalvernAPIClient/SessionTaskDelegates/TaskCollector.hpp"

namespace Quarlink {

using Reactive::AnyError;
using Reactive::Lifetime;
using Reactive::NoError;
using Reactive::Observer;
using Reactive::SignalProducer;

namespace {

// Both of `create`'s failures report this same message, whether the host is missing or the
// observer could not be built.
constexpr const char* reachabilityFailure = "reachability observer couldn't be instantiated";

std::uint16_t portOf(const Platform::URL& url)
{
    if (auto port = url.port())
        return static_cast<std::uint16_t>(*port);
    return url.scheme() == "http" ? 80 : 443;
}

} // namespace

// The constructor is private, so `new` is used rather than `make_shared`. A failure returns after
// the client is built, so its destructor then runs with no reachability observer, which the
// destructor's null check allows for. The endpoint is read once, so a later endpoint change does
// not move what reachability watches.
std::expected<std::shared_ptr<URLSessionAPIClient>, URLSessionAPIClient::CreationError> URLSessionAPIClient::create(
    Platform::URLSessionConfiguration sessionConfiguration, std::shared_ptr<CredentialStore> credentialStore,
    std::shared_ptr<APIEndpointStore> endpointStore, std::unique_ptr<Platform::ReachabilityMonitor> reachabilityMonitor)
{
    auto client = std::shared_ptr<URLSessionAPIClient>(
        new URLSessionAPIClient(std::move(sessionConfiguration), std::move(credentialStore), std::move(endpointStore)));

    // Reachability watches the host of the endpoint in force now, for the client's whole life.
    auto baseURL = client->m_endpointStore->currentEndpoint()->baseURL();
    const auto& host = baseURL.host();
    if (!host || host->empty())
        return std::unexpected(CreationError { reachabilityFailure });
    // An injected monitor is wrapped directly and cannot fail; only the host-and-port probe can.
    if (reachabilityMonitor) {
        client->m_reachabilityObserver = NetworkReachabilityObserver::create(std::move(reachabilityMonitor));
    } else {
        auto observer = NetworkReachabilityObserver::create(*host, portOf(baseURL));
        if (!observer)
            return std::unexpected(CreationError { reachabilityFailure });
        client->m_reachabilityObserver = std::move(*observer);
    }
    client->m_reachabilityObserver->startObservation();
    // At most two request operations run at once.
    client->m_requestOperationQueue->setMaxConcurrentOperationCount(2);
    return client;
}

URLSessionAPIClient::URLSessionAPIClient(Platform::URLSessionConfiguration sessionConfiguration,
    std::shared_ptr<CredentialStore> credentialStore, std::shared_ptr<APIEndpointStore> endpointStore)
    : m_credentialStore(std::move(credentialStore))
    , m_endpointStore(std::move(endpointStore))
    , m_sessionConfiguration(std::move(sessionConfiguration))
    , m_requestOperationQueue(std::make_shared<OperationQueue>("API Client Request Queue"))
    , m_taskCollector(TaskCollector::make())
    , m_delegateQueue(std::make_shared<WorkQueue>("API Client Delegate Queue", 25))
    , m_backgroundDelegate(DistributingBackgroundSessionDelegate::make())
{
    // Made in the body, not the initializer list: `m_session` is declared before
    // `m_taskCollector`, so it would be initialized while the collector is still empty.
    m_session = Platform::URLSession::create(m_sessionConfiguration, m_taskCollector);
    m_taskCollector->setSession(m_session);
}

URLSessionAPIClient::~URLSessionAPIClient()
{
    if (m_reachabilityObserver)
        m_reachabilityObserver->stopObservation();
    // Running transfers end as cancelled; requests still waiting then start
    // on the dead session and end the same way, so every stream ends.
    currentSession()->invalidateAndCancel();
    m_requestOperationQueue.reset();
    // The lock keeps a concurrent `currentSession` from reading the pointer while it is being
    // reset.
    std::lock_guard lock(m_sessionMutex);
    m_session.reset();
}

std::shared_ptr<Platform::URLSession> URLSessionAPIClient::currentSession() const
{
    // Returns a copy under the lock, so a caller keeps its session alive even if a reset swaps it
    // right after.
    std::lock_guard lock(m_sessionMutex);
    return m_session;
}

SignalProducer<DataResponse, AnyError> URLSessionAPIClient::dataProducer(Platform::URLRequest request, QueuePriority priority,
    AnswerDelivery delivery)
{
    // Held weakly so a stored producer does not keep the client alive; a start after the client is
    // gone only sends interrupted.
    std::weak_ptr<URLSessionAPIClient> weakSelf = weak_from_this();
    // Shared by every start and closure: the task takes the one copy it keeps.
    auto shared = std::make_shared<const Platform::URLRequest>(std::move(request));
    return SignalProducer<DataResponse, AnyError>([weakSelf, shared, priority, delivery](
                                                      Observer<DataResponse, AnyError> observer, Lifetime lifetime) {
        auto self = weakSelf.lock();
        if (!self) {
            observer.sendInterrupted();
            return;
        }
        // This session is captured at stream start. If a reset happens before the operation
        // starts, the `isInvalidated` check below catches it.
        auto session = self->currentSession();
        // Held weakly: `runOn` runs the work at once when the queue is already gone, so the
        // completion still runs during teardown.
        std::weak_ptr<WorkQueue> delegateQueue = self->m_delegateQueue;
        auto operation = LazyURLSessionTaskOperation::make(
            [session, shared, observer, lifetime, delegateQueue, delivery](std::function<void()> finish)
                -> std::shared_ptr<Platform::URLSessionTask> {
                TransferCompletion completion { observer, lifetime, std::move(finish), shared };
                // Made for a session that a reset replaced: no task on a dead session.
                if (session->isInvalidated()) {
                    runOn(delegateQueue, [completion] { completion.failCancelled(); });
                    return nullptr;
                }
                // Moved in, not copied: copying takes the finishing action's
                // closure along, an allocation a request.
                return session->dataTask(shared,
                    [completion = std::move(completion), delegateQueue, delivery](Platform::URLSessionTask&,
                        std::expected<Platform::DataTaskResponse, Platform::TransportError> result) {
                        completion.deliver(std::move(result), delegateQueue, delivery);
                    });
            });
        operation->setQueuePriority(priority);
        self->m_requestOperationQueue->addOperation(operation);
        // Held weakly, so the lifetime does not keep a finished operation alive; ending it early
        // cancels an operation that is still alive.
        std::weak_ptr<LazyURLSessionTaskOperation> weakOperation = operation;
        lifetime.onEnded([weakOperation] {
            if (auto strong = weakOperation.lock())
                strong->cancel();
        });
    });
}

SignalProducer<DataResponse, AnyError> URLSessionAPIClient::uploadProducer(Platform::URLRequest request,
    Platform::URL file, QueuePriority priority, AnswerDelivery delivery)
{
    // Only a progress current here can see or cancel the upload's: without
    // one, the upload goes without.
    std::shared_ptr<Progress> progress;
    // The progress is made when the producer is made, not when it starts, so it attaches to the
    // progress current at call time and is shared by every start. If the size cannot be read, the
    // total stays -1, meaning unknown.
    if (Progress::current()) {
        progress = Progress::makeWithCurrentParent(-1);
        progress->setCancellable(true);
        std::error_code sizeError;
        auto size = std::filesystem::file_size(file.path(), sizeError);
        if (!sizeError)
            progress->setTotalUnitCount(static_cast<std::int64_t>(size));
    }

    std::weak_ptr<URLSessionAPIClient> weakSelf = weak_from_this();
    auto shared = std::make_shared<const Platform::URLRequest>(std::move(request));
    return SignalProducer<DataResponse, AnyError>([weakSelf, shared, file, priority, progress, delivery](
                                                      Observer<DataResponse, AnyError> observer, Lifetime lifetime) {
        auto self = weakSelf.lock();
        if (!self) {
            observer.sendInterrupted();
            return;
        }
        std::weak_ptr<WorkQueue> delegateQueue = self->m_delegateQueue;
        // Filled in by the closure below, which captures by reference. The lines after it use
        // `task`, so `makeFinishing` must call the closure before it returns.
        std::shared_ptr<Platform::URLSessionTask> task;
        // The completion finishes the operation itself: a property of the
        // task's state and its observation cost a few dozen allocations a file.
        auto operation = URLSessionTaskOperation::makeFinishing([&](std::function<void()> finish) {
            TransferCompletion completion { observer, lifetime, std::move(finish), shared };
            task = self->currentSession()->uploadTask(shared, file.path(),
                [completion = std::move(completion), delegateQueue, delivery](Platform::URLSessionTask&,
                    std::expected<Platform::DataTaskResponse, Platform::TransportError> result) {
                    completion.deliver(std::move(result), delegateQueue, delivery);
                });
            return task;
        });
        if (progress) {
            // Only bytes sent are reported. The progress is captured strongly, so it lives as long
            // as the task's handler.
            task->setProgressHandler([progress](Platform::URLSessionTask&, const Platform::TransferProgress& counts) {
                progress->setCompletedUnitCount(counts.countOfBytesSent);
            });
            // Added to the lifetime, so ending the stream also drops the cancellation observation.
            lifetime += observeCancellation(progress, task);
        }
        lifetime += self->schedule(operation, task, priority);
    });
}

SignalProducer<ProgressEvent<DownloadResponse>, AnyError> URLSessionAPIClient::downloadProgressProducer(
    Platform::URLRequest request, QueuePriority priority, std::optional<std::int64_t> expectedSize, AnswerDelivery delivery)
{
    // An absent expected size becomes -1, which `forwardFraction` treats as unknown until the
    // response announces a length.
    return downloadEvents(std::move(request), priority, expectedSize.value_or(-1), delivery);
}

SignalProducer<DownloadResponse, AnyError> URLSessionAPIClient::downloadProducer(Platform::URLRequest request,
    QueuePriority priority, AnswerDelivery delivery)
{
    // Only `downloaded` events pass. Progress events are dropped, so the total is left unknown
    // (-1).
    return downloadEvents(std::move(request), priority, -1, delivery).filterMap([](const ProgressEvent<DownloadResponse>& event) {
        return event.downloadedValue();
    });
}

SignalProducer<ProgressEvent<DownloadResponse>, AnyError> URLSessionAPIClient::downloadEvents(Platform::URLRequest request,
    QueuePriority priority, std::int64_t totalUnitCount, AnswerDelivery delivery)
{
    using Event = ProgressEvent<DownloadResponse>;
    std::weak_ptr<URLSessionAPIClient> weakSelf = weak_from_this();
    auto shared = std::make_shared<const Platform::URLRequest>(std::move(request));
    return SignalProducer<Event, AnyError>([weakSelf, shared, priority, totalUnitCount, delivery](
                                               Observer<Event, AnyError> observer, Lifetime lifetime) {
        auto self = weakSelf.lock();
        if (!self) {
            observer.sendInterrupted();
            return;
        }
        std::weak_ptr<WorkQueue> delegateQueue = self->m_delegateQueue;
        std::shared_ptr<Platform::URLSessionTask> task;
        auto operation = URLSessionTaskOperation::makeFinishing([&](std::function<void()> finish) {
            DownloadCompletion completion { observer, lifetime, std::move(finish), shared };
            task = self->currentSession()->downloadTask(shared,
                [completion = std::move(completion), delegateQueue, delivery](Platform::URLSessionTask& transfer,
                    std::expected<Platform::DownloadTaskResponse, Platform::TransportError> result) {
                    completion.complete(transfer, std::move(result), delegateQueue, delivery);
                });
            return task;
        });
        // The handler is set before the operation is queued, so it is in place before the task can
        // be started.
        task->setProgressHandler(forwardFraction(totalUnitCount, observer, lifetime));
        lifetime += self->schedule(operation, task, priority);
    });
}

// The disposable cancels the operation first, then the task. Both are held weakly, so it keeps
// neither alive; either one that is already gone is skipped.
Reactive::AnyDisposable URLSessionAPIClient::schedule(const std::shared_ptr<URLSessionTaskOperation>& operation,
    const std::shared_ptr<Platform::URLSessionTask>& task, QueuePriority priority)
{
    operation->setQueuePriority(priority);
    m_requestOperationQueue->addOperation(operation);
    std::weak_ptr<URLSessionTaskOperation> weakOperation = operation;
    std::weak_ptr<Platform::URLSessionTask> weakTask = task;
    return Reactive::AnyDisposable([weakOperation, weakTask] {
        if (auto strong = weakOperation.lock())
            strong->cancel();
        if (auto strong = weakTask.lock())
            strong->cancel();
    });
}

SignalProducer<std::vector<std::shared_ptr<Platform::URLSessionTask>>, NoError> URLSessionAPIClient::uploadTasks() const
{
    // Maps each snapshot of the collector's tasks to its upload list only.
    return m_taskCollector->allTasks().producer().map([](const SessionTasks& tasks) { return tasks.upload; });
}

std::map<std::string, std::any> URLSessionAPIClient::userInfos() const
{
    // Returns a copy, so the caller can read it after the lock is released.
    std::lock_guard lock(m_userInfosMutex);
    return m_userInfos;
}

std::any URLSessionAPIClient::userInfo(const std::string& key) const
{
    std::lock_guard lock(m_userInfosMutex);
    auto found = m_userInfos.find(key);
    return found == m_userInfos.end() ? std::any() : found->second;
}

// `read` runs while the lock is held, and the pointer (null when the key is missing) is valid only
// during that call. Because `std::mutex` is not recursive, `read` must not call back into the
// user-info methods of this client.
void URLSessionAPIClient::readUserInfo(const std::string& key, const std::function<void(const std::any*)>& read) const
{
    std::lock_guard lock(m_userInfosMutex);
    auto found = m_userInfos.find(key);
    read(found == m_userInfos.end() ? nullptr : &found->second);
}

void URLSessionAPIClient::setUserInfo(const std::string& key, std::any value)
{
    std::lock_guard lock(m_userInfosMutex);
    // An empty `std::any` removes the key, so the map holds no empty values. `userInfo` returns an
    // empty `std::any` for a missing key either way.
    if (value.has_value())
        m_userInfos[key] = std::move(value);
    else
        m_userInfos.erase(key);
}

SignalProducer<ReachabilityStatus, NoError> URLSessionAPIClient::reachabilityStatus() const
{
    return m_reachabilityObserver->statusProducer();
}

SignalProducer<APIClientStatus, NoError> URLSessionAPIClient::status() const
{
    return reachabilityStatus()
        .combineLatestWith(m_requestOperationQueue->numberOfOperations())
        .map([](const std::pair<ReachabilityStatus, std::int64_t>& latest) {
            // Not reachable wins over everything else. When reachable, any queued or running
            // operation means busy; for example, reachable with 3 operations gives busy, and
            // reachable with 0 gives idle.
            if (latest.first == ReachabilityStatus::notReachable)
                return APIClientStatus::notConnected;
            return latest.second > 0 ? APIClientStatus::busy : APIClientStatus::idle;
        });
}

void URLSessionAPIClient::cancelRequestsAndResetSession()
{
    // The new session is in force before the old one is torn down, so no
    // request can pick the dead one from here on.
    auto fresh = Platform::URLSession::create(m_sessionConfiguration, m_taskCollector);
    std::shared_ptr<Platform::URLSession> old;
    {
        std::lock_guard lock(m_sessionMutex);
        old = std::exchange(m_session, fresh);
    }
    // The collector follows the new session before the old one's tasks are cancelled.
    m_taskCollector->setSession(fresh);
    old->invalidateAndCancel();
    // The old session's cookies are cleared too, after its transfers were cancelled.
    old->clearCookies();
}

void URLSessionAPIClient::clearCookies()
{
    // Only the session in force; a session already replaced by a reset is not touched here.
    currentSession()->clearCookies();
}

std::function<void()> URLSessionAPIClient::backgroundSessionDidFinish() const
{
    return m_backgroundDelegate->backgroundSessionDidFinish();
}

void URLSessionAPIClient::setBackgroundSessionDidFinish(std::function<void()> handler)
{
    m_backgroundDelegate->setBackgroundSessionDidFinish(std::move(handler));
}

} // namespace Quarlink
