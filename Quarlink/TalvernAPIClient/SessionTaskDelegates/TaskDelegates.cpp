/*
 * Implements the per-task delegates: UploadTaskDelegate buffers the response head and body bytes
 * until completion, while DownloadTaskDelegate reports its file when the download finishes and
 * later reports only a failure. Each turns a transport error into a presentable error with
 * transportError and hands a Result to the handler given at construction. A wrong task kind at
 * completion stops the process through preconditionFailure.
 */
#include "Quarlink/TalvernAPIClient/SessionTaskDelegates/TaskDelegates.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Quarlink/Errors/APIClientError.hpp"
#include "Quarlink/Errors/TransportErrors.hpp"

#include <cstdlib>
#include <iostream>

namespace Quarlink {

using Kind = Platform::URLSessionTask::Kind;

void preconditionFailure(const char* message)
{
    // std::endl flushes the message before abort ends the process without unwinding.
    std::cerr << "❗️ " << message << std::endl;
    std::abort();
}

UploadTaskDelegate::UploadTaskDelegate(CompletionHandler completionHandler)
    : m_completionHandler(std::move(completionHandler))
{
}

ResponseDisposition UploadTaskDelegate::didReceiveResponse(Platform::URLSessionTask&,
    std::optional<Platform::HTTPResponseHead> response)
{
    // A later head replaces an earlier one, and an absent head clears the kept one.
    m_receivedResponse = std::move(response);
    return ResponseDisposition::allow;
}

void UploadTaskDelegate::didReceiveData(Platform::URLSessionTask&, std::string_view bytes)
{
    m_receivedData.append(bytes);
}

void UploadTaskDelegate::didComplete(Platform::URLSessionTask& task, const std::optional<Platform::TransportError>& error)
{
    if (task.kind() == Kind::download)
        preconditionFailure("UploadTaskDelegate only supports URLSessionDataTasks or URLSessionUploadTasks");
    // The task's head shared, as a download's is; the head this delegate kept
    // stands in only when the task has none.
    std::optional<HTTPURLResponse> response;
    if (auto head = task.sharedResponse())
        response = httpURLResponse(head, task.originalRequest());
    else if (m_receivedResponse)
        response = httpURLResponse(*m_receivedResponse, task.originalRequest());
    using Outcome = Reactive::Result<DataResponse, Reactive::AnyError>;
    // A transport error wins even when a response and body were collected; without an error, a
    // response with no data gives an empty body.
    if (error) {
        m_completionHandler(task, Outcome(std::unexpect, transportError(*error)));
    } else if (response) {
        m_completionHandler(task,
            Outcome(DataResponse { Platform::Data(m_receivedData.data(), m_receivedData.size()), std::move(*response) }));
    } else {
        m_completionHandler(task, Outcome(std::unexpect, Reactive::AnyError(TransportContractError())));
    }
}

DownloadTaskDelegate::DownloadTaskDelegate(CompletionHandler completionHandler)
    : m_completionHandler(std::move(completionHandler))
{
}

void DownloadTaskDelegate::didFinishDownloading(Platform::URLSessionTask& task, const std::string& location)
{
    using Outcome = Reactive::Result<DownloadResponse, Reactive::AnyError>;
    std::optional<HTTPURLResponse> response;
    // Only the task's shared head counts here; this delegate keeps no head of its own.
    if (auto head = task.sharedResponse())
        response = httpURLResponse(head, task.originalRequest());
    if (response)
        m_completionHandler(task, Outcome(DownloadResponse { Platform::URL::fileURL(location), std::move(*response) }));
    else
        m_completionHandler(task, Outcome(std::unexpect, Reactive::AnyError(APIClientError::invalidDownload())));
}

void DownloadTaskDelegate::didComplete(Platform::URLSessionTask& task, const std::optional<Platform::TransportError>& error)
{
    if (task.kind() != Kind::download)
        preconditionFailure("DownloadTaskDelegate only works with URLSessionDownloadTasks");
    // No error means success, already reported by didFinishDownloading, so nothing is sent twice.
    if (!error)
        return;
    m_completionHandler(task, Reactive::Result<DownloadResponse, Reactive::AnyError>(std::unexpect, transportError(*error)));
}

} // namespace Quarlink
