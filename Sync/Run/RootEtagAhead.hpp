#pragma once

#include "Reactive/AnyError.hpp"
#include "Reactive/Disposables/AnyDisposable.hpp"
#include "Reactive/SignalProducer.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Sync {

// The root etag asked as a run's scan begins, answered while the local phase
// scans and compares, so that the remote phase of a run whose local phase
// changed nothing need not wait for a round trip to the server first. The answer
// stands for the server as it was when asked, before any listing the run
// fetches, which is all the remote phase needs of it (see ListingEtag); a
// local phase that changed anything makes the remote phase ask again, so
// that the etag it keeps already holds its own changes.
//
// Threading: `ask` and `take` come from the run's steps, the answer from the
// request's thread, `stop` from any thread at any time.
class RootEtagAhead final : public std::enable_shared_from_this<RootEtagAhead> {
public:
    // The answer: the etag, or none when the request failed or was given up.
    using Answer = std::optional<std::string>;

    // Starts the request, once; nothing after `stop`.
    void ask(const Reactive::SignalProducer<std::string, Reactive::AnyError>& request);
    // Hands the answer to `then`, at once when it is in, else on the
    // request's thread when it comes; false (and `then` never called) when
    // nothing was asked or the answer was taken, or after `stop`.
    [[nodiscard]] bool take(std::function<void(Answer)> then);
    // Gives the request and any waiting `then` up.
    void stop();

private:
    void answered(Answer answer);

    std::mutex m_mutex;
    bool m_asked { false };
    bool m_taken { false };
    bool m_stopped { false };
    std::optional<Answer> m_answer;
    std::function<void(Answer)> m_then;
    Reactive::AnyDisposable m_request;
};

} // namespace Sync
