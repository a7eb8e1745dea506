/*
 * Operators that run one producer after another inside a single start: a follow-up producer is
 * started from within the first producer's event callback and its handle is added to the same
 * lifetime. `concat` and `prefix` continue after completion, `then` does so after dropping values,
 * `flatMapError` continues after failure, and `retry` starts the same source again. `takeUntil`
 * starts a trigger first and completes the output when it fires. Each follow-up start first checks
 * that the outer lifetime has not ended, so a disposed start launches nothing new.
 */
#pragma once
// Operators that run producers one after another: concat, prefix, then,
// takeUntil, flatMapError, retry.
// Included by SignalProducer.hpp; not meant to be included on its own.

#include "Reactive/SignalProducer.hpp"

#include <functional>
#include <memory>

namespace Reactive {

namespace Detail {

// Starts `producer` and forwards its events to `observer`, except that its
// completion calls `onCompleted` instead.
template<class U, class F, class G, class OnCompleted>
AnyDisposable forwardUntilCompleted(const SignalProducer<U, G>& producer, Observer<U, F> observer, OnCompleted onCompleted)
{
    // `promoteError<F>` lets a producer with another error type feed `observer`. Failed and
    // interrupted events pass through, but completion is swallowed and replaced by the callback.
    return producer.template promoteError<F>().start(Observer<U, F>::make(
        [observer = std::move(observer), onCompleted = std::move(onCompleted)](Event<U, F>&& event) mutable {
            if (event.isCompleted()) {
                onCompleted();
            } else {
                observer.sendEvent(std::move(event));
            }
        }));
}

}

template<class V, class E>
SignalProducer<V, E> SignalProducer<V, E>::concat(SignalProducer next) const
{
    auto first = *this;
    return SignalProducer<V, E>([first, next](Observer<V, E> observer, Lifetime lifetime) {
        // Both starts go into the lifetime: the second may begin before the
        // first start has even returned.
        lifetime += Detail::forwardUntilCompleted(first, observer, [next, observer, lifetime] {
            // For `value(1).concat(value(2))`, the first completion starts `next`, which sends 2.
            // Its own completion reaches the observer as the real one.
            if (!lifetime.hasEnded()) {
                lifetime += next.start(observer);
            }
        });
    });
}

template<class V, class E>
SignalProducer<V, E> SignalProducer<V, E>::prefix(V value) const
{
    // `prefix(0)` on a producer of 1, 2 gives 0, 1, 2, then completed.
    return SignalProducer<V, E>::value(std::move(value)).concat(*this);
}

template<class V, class E>
template<class U>
SignalProducer<U, E> SignalProducer<V, E>::then(SignalProducer<U, E> next) const
{
    auto first = *this;
    return SignalProducer<U, E>([first, next](Observer<U, E> observer, Lifetime lifetime) {
        lifetime += first.start(Observer<V, E>::make([next, observer, lifetime](Event<V, E>&& event) {
            switch (event.kind()) {
            case Event<V, E>::Kind::value: break;
            case Event<V, E>::Kind::completed:
                // After disposal, `next` is not started even though `first` completed.
                if (!lifetime.hasEnded()) {
                    lifetime += next.start(observer);
                }
                break;
            // Covers failed and interrupted; `terminalAs<U>` retypes the terminal event to
            // `next`'s value type.
            default: observer.sendEvent(std::move(event).template terminalAs<U>()); break;
            }
        }));
    });
}

template<class V, class E>
template<class U, class F>
SignalProducer<V, E> SignalProducer<V, E>::takeUntil(SignalProducer<U, F> trigger) const
{
    auto source = *this;
    return SignalProducer<V, E>([source, trigger](Observer<V, E> observer, Lifetime lifetime) {
        // Only a value or a completion of the trigger ends the output; its failures and
        // interruptions are ignored.
        lifetime += trigger.start(Observer<U, F>::make([observer](Event<U, F>&& event) {
            if (event.isValue() || event.isCompleted()) {
                observer.sendCompleted();
            }
        }));
        // The trigger is started before the source. A trigger that sends at once completes this
        // start, and then the source is never started.
        if (!lifetime.hasEnded()) {
            lifetime += source.start(observer);
        }
    });
}

template<class V, class E>
template<class F>
auto SignalProducer<V, E>::flatMapError(F handler) const
{
    using Replacement = std::decay_t<std::invoke_result_t<F&, E&&>>;
    static_assert(Detail::IsProducer<Replacement>::value, "flatMapError needs a function returning a producer");
    static_assert(std::is_same_v<typename Replacement::Value, V>, "the replacement producer must send the same values");
    using G = typename Replacement::Error;
    auto source = *this;
    return SignalProducer<V, G>([source, handler](Observer<V, G> observer, Lifetime lifetime) {
        lifetime += source.start(Observer<V, E>::make([handler, observer, lifetime](Event<V, E>&& event) {
            if (event.isFailed()) {
                if (!lifetime.hasEnded()) {
                    // The handler's producer replaces the failed source; its events, including its
                    // own failure of type `G`, reach `observer` directly.
                    lifetime += handler(std::move(event).error()).start(observer);
                }
                return;
            }
            // Failures returned above, so this lambda never runs; only values, completion and
            // interruption reach here.
            observer.sendEvent(std::move(event).mapError([](E&&) -> G { std::unreachable(); }));
        }));
    });
}

template<class V, class E>
SignalProducer<V, E> SignalProducer<V, E>::retry(std::size_t count) const
{
    auto source = *this;
    return SignalProducer<V, E>([source, count](Observer<V, E> observer, Lifetime lifetime) {
        // Each failure with retries left starts the source again. Every
        // attempt's handle goes into the lifetime (at most count + 1).
        auto attempt = std::make_shared<std::function<void(std::size_t)>>();
        // The retry function holds itself only weakly; a strong capture would form a cycle. The
        // closure registered on the lifetime below is the strong owner.
        std::weak_ptr<std::function<void(std::size_t)>> weakAttempt = attempt;
        *attempt = [source, observer, lifetime, weakAttempt](std::size_t remaining) {
            lifetime += source.start(Observer<V, E>::make([observer, lifetime, weakAttempt, remaining](Event<V, E>&& event) {
                // With `count` = 2, failures call attempt(1), then attempt(0). The third failure
                // has no retries left and is forwarded, after three starts in all.
                if (event.isFailed() && remaining > 0 && !lifetime.hasEnded()) {
                    if (auto again = weakAttempt.lock()) {
                        (*again)(remaining - 1);
                        return;
                    }
                }
                // Values, completion, interruption and the final failure pass through. A failure
                // also passes when the retry function can no longer be locked.
                observer.sendEvent(std::move(event));
            }));
        };
        lifetime.onEnded([attempt] {}); // Keeps the retry function as long as the start.
        (*attempt)(count);
    });
}

}
