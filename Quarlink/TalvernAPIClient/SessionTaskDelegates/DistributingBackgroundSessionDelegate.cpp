/*
 * Routes a session's task callbacks to per-task delegates, kept in a map under the task
 * identifier, and republishes each finished transfer on one of two streams made as pipes at
 * construction. uploadDelegate and downloadDelegate find or create the entry under the mutex, and
 * the callback methods then call the returned delegate outside the lock. didComplete hands the end
 * to the matching delegate and only then erases the entry. The destructor completes both streams,
 * so observers see them end with the object.
 */
#include "Quarlink/TalvernAPIClient/SessionTaskDelegates/DistributingBackgroundSessionDelegate.hpp"

namespace Quarlink {

using Kind = Platform::URLSessionTask::Kind;

std::shared_ptr<DistributingBackgroundSessionDelegate> DistributingBackgroundSessionDelegate::make()
{
    // The constructor is private, so std::make_shared cannot reach it; make is the only way to get
    // an instance, always owned by a shared_ptr.
    return std::shared_ptr<DistributingBackgroundSessionDelegate>(new DistributingBackgroundSessionDelegate());
}

DistributingBackgroundSessionDelegate::DistributingBackgroundSessionDelegate()
    : m_uploads(Reactive::Signal<FinishedUpload, Reactive::NoError>::pipe())
    , m_downloads(Reactive::Signal<FinishedDownload, Reactive::NoError>::pipe())
{
}

DistributingBackgroundSessionDelegate::~DistributingBackgroundSessionDelegate()
{
    m_uploads.second.sendCompleted();
    m_downloads.second.sendCompleted();
}

std::shared_ptr<UploadTaskDelegate> DistributingBackgroundSessionDelegate::uploadDelegate(Platform::URLSessionTask& task)
{
    std::lock_guard lock(m_mutex);
    // operator[] inserts a default variant for a new identifier, which holds an empty upload
    // pointer; the null test below treats that like no entry and fills it. An entry holding a
    // download delegate is replaced.
    auto& entry = m_delegates[task.identifier()];
    if (auto* existing = std::get_if<std::shared_ptr<UploadTaskDelegate>>(&entry); existing && *existing)
        return *existing;
    // The handler captures a copy of the observer, not this, so each delegate sends to the stream
    // without referring back to this object.
    auto sink = m_uploads.second;
    auto delegate = std::make_shared<UploadTaskDelegate>(
        [sink](Platform::URLSessionTask& finished, Reactive::Result<DataResponse, Reactive::AnyError> result) {
            sink.send(FinishedUpload { finished.identifier(), std::move(result) });
        });
    entry = delegate;
    return delegate;
}

std::shared_ptr<DownloadTaskDelegate> DistributingBackgroundSessionDelegate::downloadDelegate(Platform::URLSessionTask& task)
{
    std::lock_guard lock(m_mutex);
    auto& entry = m_delegates[task.identifier()];
    if (auto* existing = std::get_if<std::shared_ptr<DownloadTaskDelegate>>(&entry); existing && *existing)
        return *existing;
    auto sink = m_downloads.second;
    auto delegate = std::make_shared<DownloadTaskDelegate>(
        [sink](Platform::URLSessionTask& finished, Reactive::Result<DownloadResponse, Reactive::AnyError> result) {
            sink.send(FinishedDownload { finished.identifier(), std::move(result) });
        });
    entry = delegate;
    return delegate;
}

void DistributingBackgroundSessionDelegate::removeDelegate(Platform::URLSessionTask::Identifier identifier)
{
    std::lock_guard lock(m_mutex);
    m_delegates.erase(identifier);
}

ResponseDisposition DistributingBackgroundSessionDelegate::didReceiveResponse(Platform::URLSessionTask& task,
    std::optional<Platform::HTTPResponseHead> response)
{
    return uploadDelegate(task)->didReceiveResponse(task, std::move(response));
}

void DistributingBackgroundSessionDelegate::didReceiveData(Platform::URLSessionTask& task, std::string_view bytes)
{
    uploadDelegate(task)->didReceiveData(task, bytes);
}

void DistributingBackgroundSessionDelegate::didFinishDownloading(Platform::URLSessionTask& task,
    const std::string& location)
{
    // For a download, success is published here, synchronously, while the file at location still
    // exists; didComplete later publishes only a failure.
    downloadDelegate(task)->didFinishDownloading(task, location);
}

void DistributingBackgroundSessionDelegate::didComplete(Platform::URLSessionTask& task,
    const std::optional<Platform::TransportError>& error)
{
    switch (task.kind()) {
    case Kind::download:
        downloadDelegate(task)->didComplete(task, error);
        break;
    case Kind::upload:
        uploadDelegate(task)->didComplete(task, error);
        break;
    case Kind::data:
        // A plain data task's result has no stream: only its entry goes.
        break;
    }
    // Erasing comes after the delegate's call, so the completion sees the collected response and
    // data; erasing first would make that call create a fresh, empty delegate and leave its entry
    // behind.
    removeDelegate(task.identifier());
}

bool DistributingBackgroundSessionDelegate::hasDelegate(Platform::URLSessionTask::Identifier identifier) const
{
    std::lock_guard lock(m_mutex);
    return m_delegates.contains(identifier);
}

std::function<void()> DistributingBackgroundSessionDelegate::backgroundSessionDidFinish() const
{
    std::lock_guard lock(m_mutex);
    // A copy is returned so the caller can run the handler without holding the mutex.
    return m_backgroundSessionDidFinish;
}

void DistributingBackgroundSessionDelegate::setBackgroundSessionDidFinish(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_backgroundSessionDidFinish = std::move(handler);
}

} // namespace Quarlink
