#pragma once

// Quarlink/Client: the one connection of the library to the service: the
// URL-session client, the queue its transfers wait in, and their operations.

#include "Platform/Foundation/URL.hpp"
#include "Platform/Network/URLRequest.hpp"
#include "Platform/Network/URLSessionTask.hpp"
#include "Quarlink/Client/Operations/Operation.hpp"
#include "Quarlink/Environment/APIEndpoint.hpp"
#include "Quarlink/Environment/ClientStates.hpp"
#include "Quarlink/HTTP/TransferResponses.hpp"
#include "Quarlink/Identity/Credentials.hpp"
#include "Quarlink/Transfer/ProgressEvent.hpp"
#include "Reactive/AnyError.hpp"
#include "Reactive/SignalProducer.hpp"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quarlink {

// Where a data or upload stream hands on a small answer: on the delegate
// queue like everything else, or on the transport thread it arrived on
// (`inPlace`, for requests whose subscribers take it in a moment and move
// whatever blocks elsewhere). Failures and large answers always cross.
// `joiningWoken` is for a download whose receiver puts the file in place at
// once and never waits on the delegate queue: its accepted file crosses to a
// delegate thread already woken for other such work, when there is one,
// instead of waking a thread of its own (data and upload streams take it as
// `delegateQueue`).
enum class AnswerDelivery { delegateQueue, inPlace, joiningWoken };

// The interface through which every request of the library reaches the
// service. `URLSessionAPIClient` is its only implementation; everything else
// takes a client as an argument and never makes one.
//
// Every stream is lazy (nothing happens until it is started; each start
// sends the request anew), delivers one value and completes, or fails with
// one `AnyError`. HTTP statuses are not judged here: validation belongs to
// the request. Streams hold the client weakly: one started after the client
// is gone ends as interrupted.
class APIClient {
public:
    virtual ~APIClient() = default;

    [[nodiscard]] virtual std::shared_ptr<CredentialStore> credentialStore() const = 0;
    // The endpoint in force at each call.
    [[nodiscard]] virtual std::shared_ptr<const APIEndpoint> endpoint() const = 0;

    // The response body in memory and the response head.
    [[nodiscard]] virtual Reactive::SignalProducer<DataResponse, Reactive::AnyError> dataProducer(
        Platform::URLRequest request, QueuePriority priority, AnswerDelivery delivery = AnswerDelivery::delegateQueue) = 0;
    // The body streamed from the local file `file` (a file URL). Progress is
    // reported only through the progress current on the calling thread when the
    // stream is made (see `Progress`).
    [[nodiscard]] virtual Reactive::SignalProducer<DataResponse, Reactive::AnyError> uploadProducer(Platform::URLRequest request,
        Platform::URL file, QueuePriority priority, AnswerDelivery delivery = AnswerDelivery::delegateQueue) = 0;
    // The finished download only. A status below 400 hands over the file the
    // body was written to, and the receiver owns it from then on (moves or
    // removes it; the client never does, however late the value is handled).
    // A status of 400 or more, or a body cut after the head, hands over no file.
    [[nodiscard]] virtual Reactive::SignalProducer<DownloadResponse, Reactive::AnyError> downloadProducer(
        Platform::URLRequest request, QueuePriority priority, AnswerDelivery delivery = AnswerDelivery::delegateQueue) = 0;
    // `progress` events with a growing fraction below 1.0 (the first is sent
    // at start), then one `downloaded` event, as `downloadProducer` delivers it.
    [[nodiscard]] virtual Reactive::SignalProducer<ProgressEvent<DownloadResponse>, Reactive::AnyError>
    downloadProgressProducer(Platform::URLRequest request, QueuePriority priority,
        std::optional<std::int64_t> expectedSize, AnswerDelivery delivery = AnswerDelivery::delegateQueue) = 0;

    // The session's unfinished upload tasks: the current list, then every change.
    [[nodiscard]] virtual Reactive::SignalProducer<std::vector<std::shared_ptr<Platform::URLSessionTask>>, Reactive::NoError>
    uploadTasks() const = 0;

    // Per-client settings other parts keep under fixed keys ("worldID",
    // "refresher", "requestFilter"); the client itself reads none of them.
    // Safe to read and write from any thread.
    [[nodiscard]] virtual std::map<std::string, std::any> userInfos() const = 0;
    [[nodiscard]] virtual std::any userInfo(const std::string& key) const = 0;
    // The entry under `key` handed to `read` where it is kept (null without
    // one), not copied: every request looks up its filter. `read` must not
    // call back into the client's user infos.
    virtual void readUserInfo(const std::string& key, const std::function<void(const std::any*)>& read) const
    {
        auto value = userInfo(key);
        read(value.has_value() ? &value : nullptr);
    }
    virtual void setUserInfo(const std::string& key, std::any value) = 0;

    // The service host's reachability: the current value, then every assessment.
    [[nodiscard]] virtual Reactive::SignalProducer<ReachabilityStatus, Reactive::NoError> reachabilityStatus() const = 0;
    // `notConnected` while the host is not reachable, else `busy` while the
    // request queue holds an operation, else `idle`; a value for every change
    // of either (equal values may repeat).
    [[nodiscard]] virtual Reactive::SignalProducer<APIClientStatus, Reactive::NoError> status() const = 0;

    // Cancels every transfer, clears the cookies and continues on a new session.
    virtual void cancelRequestsAndResetSession() = 0;

    // Another name for `endpoint()`.
    [[nodiscard]] std::shared_ptr<const APIEndpoint> environment() const { return endpoint(); }
};

} // namespace Quarlink
