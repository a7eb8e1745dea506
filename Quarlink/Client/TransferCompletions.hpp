#pragma once

// How the client ends its streams when a transfer completes. Used by
// `URLSessionAPIClient` only; kept apart so the client reads as its streams.

#include "Platform/Network/URLSession.hpp"
#include "Quarlink/Client/APIClient.hpp"
#include "Quarlink/Client/Progress.hpp"
#include "Quarlink/Client/WorkQueue.hpp"
#include "Quarlink/HTTP/TransferResponses.hpp"
#include "Quarlink/Transfer/ProgressEvent.hpp"
#include "Reactive/AnyError.hpp"
#include "Reactive/SignalProducer.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace Quarlink {

// Runs `work` on the queue, or at once when the queue is already gone (the
// client is being torn down), so that every operation still finishes.
void runOn(const std::weak_ptr<WorkQueue>& queue, std::function<void()> work);

// The end of a data or upload stream. `finish` runs on the transport thread
// as soon as the transfer is over, so that the request's place in the queue
// goes to the next one while the outcome crosses to the delegate queue and
// the subscriber works on it; `completeData` then sends the outcome there.
// A small answer asked for in place is sent on the transport thread itself.
struct TransferCompletion {
    // Up to this size (an item's metadata, many times over) an answer asked
    // for in place is decoded where it arrives: the crossing costs more than
    // the decoding, and an upload's two answers made two crossings a file.
    // A larger one crosses, so that other transfers do not wait for it.
    static constexpr std::size_t inPlaceLimit = 16 * 1024;

    Reactive::Observer<DataResponse, Reactive::AnyError> observer;
    Reactive::Lifetime lifetime;
    // Ends the transfer's operation; called on every path.
    std::function<void()> finish;
    // Shared, not its URL copied: a completion is copied into the transport's
    // handler and again to cross to the delegate queue.
    std::shared_ptr<const Platform::URLRequest> request;

    // Sends nothing once the stream's lifetime ended; a transport error fails
    // the stream as `transportError` wraps it.
    void completeData(std::expected<Platform::DataTaskResponse, Platform::TransportError>&& result) const;
    // On the transport thread: finishes, then completes there with a small
    // answer asked for in place, or on `queue` with anything else.
    void deliver(std::expected<Platform::DataTaskResponse, Platform::TransportError>&& result,
        const std::weak_ptr<WorkQueue>& queue, AnswerDelivery delivery) const;
    // Fails with the cancellation error (unless the stream already ended) and finishes.
    void failCancelled() const;
};

// The end of a download stream. `complete` runs on the transport thread,
// where the session's temporary file still exists, and finishes the
// transfer's operation there, before anything is delivered. A download that succeeded
// with a status below 400 keeps the file under another name in the same folder
// and delivers it with the `downloaded` event on the delegate queue: from then
// on the file belongs to the receiver, who moves or removes it (the transport
// never touches it again; the event may reach the receiver later, on another
// thread). A status of 400 or more delivers `downloaded` without a file (the
// file is removed), and so does a download that failed after its response head
// arrived (the request's validation turns that into the service's error or
// `invalidDownload`); a stream whose lifetime ended before the delivery gets
// nothing and its file is removed; cancellation always fails with the
// cancellation error. A receiver that asked for it
// (`AnswerDelivery::joiningWoken`) has its accepted file joined to a delegate
// thread already woken; everything else crosses as always.
struct DownloadCompletion {
    Reactive::Observer<ProgressEvent<DownloadResponse>, Reactive::AnyError> observer;
    Reactive::Lifetime lifetime;
    std::function<void()> finish;
    std::shared_ptr<const Platform::URLRequest> request;

    void complete(Platform::URLSessionTask& task, std::expected<Platform::DownloadTaskResponse, Platform::TransportError> result,
        const std::weak_ptr<WorkQueue>& queue, AnswerDelivery delivery) const;
};

// Cancels the task when the progress is cancelled.
[[nodiscard]] Reactive::AnyDisposable observeCancellation(const std::shared_ptr<Progress>& progress,
    const std::shared_ptr<Platform::URLSessionTask>& task);

// Sends a `progress` event of 0 at once and returns the task's progress
// handler that sends each later fraction of the bytes received, strictly
// growing and below 1.0, until the first of 1.0 or more or the end of
// `lifetime`. A negative `totalUnitCount` is unknown: the announced length
// stands in once there is one, and until then the fraction stays 0. No
// progress object stands between: no one else observes a download's.
[[nodiscard]] Platform::URLSessionTask::ProgressHandler forwardFraction(std::int64_t totalUnitCount,
    Reactive::Observer<ProgressEvent<DownloadResponse>, Reactive::AnyError> observer, Reactive::Lifetime lifetime);

} // namespace Quarlink
