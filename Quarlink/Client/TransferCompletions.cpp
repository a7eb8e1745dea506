#include "Quarlink/Client/TransferCompletions.hpp"

#include "Quarlink/Errors/TransportErrors.hpp"

#include <cstdio>
#include <filesystem>

namespace Quarlink {

namespace {

constexpr const char* illegalState = "illegal state: url session needs to return either a response or an error";

Reactive::AnyError cancellationError()
{
    return transportError(Platform::TransportError(Platform::TransportError::Code::cancelled, 0, "session was reset"));
}

} // namespace

void runOn(const std::weak_ptr<WorkQueue>& queue, std::function<void()> work)
{
    if (auto strong = queue.lock())
        strong->async(std::move(work));
    else
        work();
}

void TransferCompletion::completeData(std::expected<Platform::DataTaskResponse, Platform::TransportError>&& result) const
{
    if (lifetime.hasEnded())
        return;
    if (!result) {
        observer.sendFailed(transportError(result.error()));
        return;
    }
    auto response = httpURLResponse(result->response, *request);
    if (!response) {
        observer.sendFailed(Reactive::AnyError(TransportContractError(illegalState)));
        return;
    }
    // The transport's text is taken over, not copied: a listing's body of
    // many megabytes would otherwise be held twice for a moment.
    DataResponse value { Platform::Data(std::move(result->data)), std::move(*response) };
    if (!lifetime.hasEnded()) {
        observer.send(std::move(value));
        observer.sendCompleted();
    }
}

void TransferCompletion::deliver(std::expected<Platform::DataTaskResponse, Platform::TransportError>&& result,
    const std::weak_ptr<WorkQueue>& queue, AnswerDelivery delivery) const
{
    finish();
    // A refused or failed answer may renew the session, report the failure or
    // start another request: that belongs where nothing waits on it.
    const bool accepted = result && result->response->statusCode >= 200 && result->response->statusCode < 300;
    if (delivery == AnswerDelivery::inPlace && accepted && result->data.size() <= inPlaceLimit) {
        completeData(std::move(result));
        return;
    }
    // Without the finishing action, spent by now: its closure would be copied for nothing.
    runOn(queue, [completion = TransferCompletion { observer, lifetime, {}, request }, result = std::move(result)]() mutable {
        completion.completeData(std::move(result));
    });
}

void TransferCompletion::failCancelled() const
{
    if (!lifetime.hasEnded())
        observer.sendFailed(cancellationError());
    finish();
}

void DownloadCompletion::complete(Platform::URLSessionTask& task,
    std::expected<Platform::DownloadTaskResponse, Platform::TransportError> result, const std::weak_ptr<WorkQueue>& queue,
    AnswerDelivery delivery) const
{
    using Event = ProgressEvent<DownloadResponse>;
    auto observer = this->observer;
    auto lifetime = this->lifetime;
    const auto& finish = this->finish;
    if (result) {
        auto response = httpURLResponse(result->response, *request);
        // Only a usable response takes the file along; the session removes
        // what is left under its own name when this returns.
        // Names as text: the library's path type takes each name apart into
        // its components again, on every download.
        std::optional<std::string> kept;
        if (response && response->statusCode() < 400) {
            std::string renamed = result->location + ".delivering";
            if (::rename(result->location.c_str(), renamed.c_str()) == 0)
                kept = std::move(renamed);
        }
        // The transfer is over once its file has a name of its own: its place
        // in the request queue goes to the next one now, not after the
        // delivery and whatever the receiver does with the file.
        finish();
        // A refused answer may renew the session or report the failure, and
        // a file that could not be kept has nothing for the receiver to place:
        // those take a thread of their own, whatever the receiver asked for.
        const bool joining = delivery == AnswerDelivery::joiningWoken && kept && response->statusCode() >= 200
            && response->statusCode() < 300;
        auto handOver = [observer, lifetime, kept = std::move(kept), response = std::move(response)]() mutable {
            // The delivered file is the receiver's from the moment it is sent:
            // the event may wait behind another delivery or cross to another
            // thread, so nothing here may touch the file after sending it.
            if (lifetime.hasEnded()) {
                // Nobody is left to receive the file.
                if (kept) {
                    std::error_code ignored;
                    std::filesystem::remove(*kept, ignored);
                }
            } else if (response) {
                std::optional<Platform::URL> file;
                if (kept)
                    file = Platform::URL::fileURL(*kept);
                observer.send(Event::downloaded(DownloadResponse { std::move(file), std::move(*response) }));
                observer.sendCompleted();
            } else {
                observer.sendFailed(Reactive::AnyError(TransportContractError(illegalState)));
            }
        };
        if (auto strong = queue.lock(); strong && joining)
            strong->asyncJoining(std::move(handOver));
        else
            runOn(queue, std::move(handOver));
        return;
    }
    auto error = result.error();
    std::optional<HTTPURLResponse> response;
    if (error.code() != Platform::TransportError::Code::cancelled) {
        if (auto head = task.sharedResponse())
            response = httpURLResponse(head, *request);
    }
    finish();
    runOn(queue, [observer, error, response] {
        if (response) {
            observer.send(Event::downloaded(DownloadResponse { std::nullopt, *response }));
            observer.sendCompleted();
        } else {
            observer.sendFailed(transportError(error));
        }
    });
}

Reactive::AnyDisposable observeCancellation(const std::shared_ptr<Progress>& progress,
    const std::shared_ptr<Platform::URLSessionTask>& task)
{
    std::weak_ptr<Platform::URLSessionTask> weakTask = task;
    return progress->cancelledProducer().startWithValues([weakTask](const bool& cancelled) {
        if (!cancelled)
            return;
        if (auto strong = weakTask.lock())
            strong->cancel();
    });
}

Platform::URLSessionTask::ProgressHandler forwardFraction(std::int64_t totalUnitCount,
    Reactive::Observer<ProgressEvent<DownloadResponse>, Reactive::AnyError> observer, Reactive::Lifetime lifetime)
{
    observer.send(ProgressEvent<DownloadResponse>::progress(0.0));
    // The handler runs on the transport thread only, one call at a time.
    return [observer = std::move(observer), lifetime = std::move(lifetime), total = totalUnitCount, last = 0.0,
               active = true](Platform::URLSessionTask&, const Platform::TransferProgress& counts) mutable {
        if (!active || lifetime.hasEnded())
            return;
        if (total < 0 && counts.countOfBytesExpectedToReceive > 0)
            total = counts.countOfBytesExpectedToReceive;
        const double fraction = total > 0 ? double(counts.countOfBytesReceived) / double(total) : 0.0;
        if (fraction >= 1.0) {
            active = false;
            return;
        }
        if (fraction <= last)
            return;
        last = fraction;
        observer.send(ProgressEvent<DownloadResponse>::progress(fraction));
    };
}

} // namespace Quarlink
