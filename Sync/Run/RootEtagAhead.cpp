/*
 * Starts one root-etag request early and hands its single answer to whichever side comes second:
 * the answer is parked in `m_answer` when no taker waits, or the taker is parked in `m_then` when
 * no answer is in. A mutex guards the flags because the answer arrives on the request's thread
 * while `stop` may come from any thread; callbacks and disposal run outside the lock.
 */
#include "Sync/Run/RootEtagAhead.hpp"

#include <utility>

namespace Sync {

void RootEtagAhead::ask(const Reactive::SignalProducer<std::string, Reactive::AnyError>& request)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_asked || m_stopped) {
            return;
        }
        m_asked = true;
    }
    // Held weakly: the answer may come after the run is gone.
    std::weak_ptr<RootEtagAhead> weakSelf = weak_from_this();
    auto handle = request.start(Reactive::Observer<std::string, Reactive::AnyError>::make(
        [weakSelf, received = false](Reactive::Event<std::string, Reactive::AnyError>&& event) mutable {
            // Only the first event counts: a value followed by completion would otherwise answer
            // twice.
            if (std::exchange(received, true)) {
                return;
            }
            if (auto self = weakSelf.lock()) {
                // Anything but a value, such as a failure or completion without a value, answers
                // with an empty etag.
                self->answered(event.isValue() ? Answer(std::move(event).value()) : Answer());
            }
        }));
    std::unique_lock lock(m_mutex);
    // The answer may have come during `start`, or `stop` may have come in meanwhile; either way
    // the handle is no longer needed and is disposed outside the lock.
    if (!m_stopped && !m_answer) {
        m_request = std::move(handle);
        return;
    }
    lock.unlock();
    handle.dispose();
}

bool RootEtagAhead::take(std::function<void(Answer)> then)
{
    std::unique_lock lock(m_mutex);
    if (!m_asked || m_taken || m_stopped) {
        return false;
    }
    m_taken = true;
    if (!m_answer) {
        m_then = std::move(then);
        return true;
    }
    auto answer = std::move(*m_answer);
    lock.unlock();
    then(std::move(answer));
    return true;
}

void RootEtagAhead::stop()
{
    Reactive::AnyDisposable request;
    std::function<void(Answer)> then;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        request = std::exchange(m_request, Reactive::AnyDisposable());
        // A waiting `then` is dropped uncalled, and destroyed only after the lock is released.
        then = std::exchange(m_then, nullptr);
    }
    request.dispose();
}

void RootEtagAhead::answered(Answer answer)
{
    std::function<void(Answer)> then;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return;
        }
        // The request has answered, so its handle is dropped; when the answer comes during `start`
        // the handle is not stored yet, and `ask` disposes it.
        m_request = Reactive::AnyDisposable();
        if (!m_then) {
            m_answer = std::move(answer);
            return;
        }
        then = std::exchange(m_then, nullptr);
    }
    then(std::move(answer));
}

} // namespace Sync
