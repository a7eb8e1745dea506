#pragma once
// Operators that run the producers a producer sends: flatten, flatMap, merge.
// Included by SignalProducer.hpp; not meant to be included on its own.

#include "Reactive/Disposables/SerialDisposable.hpp"
#include "Reactive/SignalProducer.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Reactive {

namespace Detail {

// The error type of a flattened producer of producers: the inner error when
// the outer producer cannot fail, otherwise the outer one (inner producers
// must then fail with it or not at all).
template<class Outer, class Inner>
using FlattenedError = std::conditional_t<std::is_same_v<Outer, NoError>, Inner, Outer>;

// Each strategy is its own producer of the inner values; `outer` sends the
// inner producers and may fail with `F` or not at all.

// Latest: a new inner producer interrupts the one before it; the result
// completes once the outer producer and the inner one running then have.
template<class U, class F, class V, class E>
SignalProducer<U, F> flattenLatest(SignalProducer<V, E> outer)
{
    return SignalProducer<U, F>([outer](Observer<U, F> observer, Lifetime lifetime) {
        struct State {
            std::mutex mutex;
            std::uint64_t generation = 0;
            bool innerActive = false;
            bool outerCompleted = false;
        };
        auto state = std::make_shared<State>();
        SerialDisposable inner;
        lifetime += inner;
        lifetime += outer.template promoteError<F>().start(Observer<V, F>::make([state, inner, observer](Event<V, F>&& event) {
            if (!event.isValue()) {
                if (event.isCompleted()) {
                    std::unique_lock lock(state->mutex);
                    state->outerCompleted = true;
                    if (state->innerActive) {
                        return;
                    }
                }
                observer.sendEvent(std::move(event).template terminalAs<U>());
                return;
            }
            std::uint64_t generation;
            {
                std::lock_guard lock(state->mutex);
                generation = ++state->generation;
                state->innerActive = true;
            }
            // The previous inner producer goes first; its interruption carries an old generation and is dropped.
            inner.setInner({});
            inner.setInner(std::move(event).value().template promoteError<F>().start(
                Observer<U, F>::make([state, observer, generation](Event<U, F>&& innerEvent) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (generation != state->generation) {
                            return;
                        }
                        if (innerEvent.isCompleted()) {
                            state->innerActive = false;
                            if (!state->outerCompleted) {
                                return;
                            }
                        }
                    }
                    observer.sendEvent(std::move(innerEvent));
                })));
        }));
    });
}

// One start of a concatenation: the inner producers that wait, the one
// running, and what ends it. One object, and the disposable the start's
// lifetime ends, where a queue, a serial disposable, a shared driver and its
// keeper each cost their own allocations on every start (every uploaded file
// goes through one).
template<class U, class F, class Inner>
class ConcatState final : public DisposableState, public std::enable_shared_from_this<ConcatState<U, F, Inner>> {
public:
    ConcatState(Observer<U, F> observer, Lifetime lifetime)
        : m_observer(std::move(observer))
        , m_lifetime(std::move(lifetime))
    {
    }

    // Runs `arriving` after those before it, at once when none is left.
    void arrive(Inner&& arriving)
    {
        std::unique_lock lock(m_mutex);
        // Most starts get one producer, and nothing runs when it comes: it
        // goes without ever being queued.
        if (!m_driving && !m_innerActive && m_pending.empty() && !m_lifetime.hasEnded()) {
            m_driving = true;
            m_innerActive = true;
            lock.unlock();
            run(std::move(arriving));
            lock.lock();
            driveLocked(lock);
            return;
        }
        m_pending.push_back(std::move(arriving));
        lock.unlock();
        drive();
    }

    void outerCompleted()
    {
        {
            std::lock_guard lock(m_mutex);
            m_outerCompleted = true;
        }
        drive();
    }

    void fail(Event<U, F>&& terminal) const { m_observer.sendEvent(std::move(terminal)); }

    void dispose() override
    {
        AnyDisposable current;
        {
            std::lock_guard lock(m_mutex);
            if (m_disposed) {
                return;
            }
            m_disposed = true;
            current = std::move(m_current);
        }
        current.dispose();
    }

    bool isDisposed() const override
    {
        std::lock_guard lock(m_mutex);
        return m_disposed;
    }

private:
    void drive()
    {
        std::unique_lock lock(m_mutex);
        if (m_driving) {
            return;
        }
        m_driving = true;
        driveLocked(lock);
    }

    // Starts queued producers while none is active, as the one thread that
    // drives. A loop rather than recursion, so producers completing during
    // their start do not nest.
    void driveLocked(std::unique_lock<std::mutex>& lock)
    {
        while (!m_innerActive && !m_lifetime.hasEnded()) {
            if (m_pending.empty()) {
                const bool finished = m_outerCompleted;
                m_driving = false;
                lock.unlock();
                if (finished) {
                    m_observer.sendCompleted();
                }
                return;
            }
            auto next = std::move(m_pending.front());
            m_pending.pop_front();
            m_innerActive = true;
            lock.unlock();
            run(std::move(next));
            lock.lock();
        }
        m_driving = false;
    }

    void run(Inner&& inner)
    {
        auto handle = Detail::forwardUntilCompleted(inner, m_observer, [state = this->shared_from_this()] {
            {
                std::lock_guard lock(state->m_mutex);
                state->m_innerActive = false;
            }
            state->drive();
        });
        AnyDisposable previous;
        {
            std::lock_guard lock(m_mutex);
            if (!m_disposed) {
                previous = std::exchange(m_current, std::move(handle));
                handle = {};
            }
        }
        previous.dispose();
        handle.dispose();
    }

    const Observer<U, F> m_observer;
    const Lifetime m_lifetime;
    mutable std::mutex m_mutex;
    std::deque<Inner> m_pending;
    AnyDisposable m_current;
    bool m_innerActive = false;
    bool m_outerCompleted = false;
    bool m_driving = false; // A thread is in `drive`, starting inner producers one by one.
    bool m_disposed = false;
};

// Concat: inner producers run one after another in the order they came; the
// result completes once the outer producer has and no inner one is left.
// `transform` makes each inner producer of an outer value as it arrives.
template<class U, class F, class V, class E, class Transform>
SignalProducer<U, F> flattenConcat(SignalProducer<V, E> outer, Transform transform)
{
    using Inner = std::decay_t<std::invoke_result_t<Transform&, V&&>>;
    return SignalProducer<U, F>([outer, transform](Observer<U, F> observer, Lifetime lifetime) {
        auto state = std::make_shared<ConcatState<U, F, Inner>>(observer, lifetime);
        lifetime += AnyDisposable(std::shared_ptr<DisposableState>(state));
        lifetime += outer.template promoteError<F>().start(Observer<V, F>::make([state, transform](Event<V, F>&& event) mutable {
            if (event.isValue()) {
                state->arrive(transform(std::move(event).value()));
            } else if (event.isCompleted()) {
                state->outerCompleted();
            } else {
                state->fail(std::move(event).template terminalAs<U>());
            }
        }));
    });
}

// Starts `producer` into `observer` and keeps it in `inners` until it has
// completed; removes it from the set also when it completes before its start
// has returned. `onCompleted` runs once it is out.
template<class U, class G, class F, class OnCompleted>
void startInside(const CompositeDisposable& inners, const SignalProducer<U, G>& producer, Observer<U, F> observer,
    OnCompleted onCompleted)
{
    struct Slot {
        std::mutex mutex;
        bool finished = false;
        AnyDisposable removal;
    };
    auto slot = std::make_shared<Slot>();
    auto handle = Detail::forwardUntilCompleted(producer, observer, [onCompleted, slot] {
        AnyDisposable removal;
        {
            std::lock_guard lock(slot->mutex);
            slot->finished = true;
            removal = std::move(slot->removal);
        }
        removal.dispose();
        onCompleted();
    });
    auto removal = inners.add(handle);
    {
        std::lock_guard lock(slot->mutex);
        if (!slot->finished) {
            slot->removal = std::move(removal);
        }
    }
    removal.dispose();
}

// Merge: every inner producer runs as soon as it comes; the result completes
// once the outer producer and every inner one have.
template<class U, class F, class V, class E>
SignalProducer<U, F> flattenMerge(SignalProducer<V, E> outer)
{
    return SignalProducer<U, F>([outer](Observer<U, F> observer, Lifetime lifetime) {
        struct State {
            std::mutex mutex;
            std::size_t active = 0;
            bool outerCompleted = false;
        };
        auto state = std::make_shared<State>();
        CompositeDisposable inners;
        lifetime += inners;
        auto finishOne = [state, observer](bool outer) {
            std::lock_guard lock(state->mutex);
            if (outer) {
                state->outerCompleted = true;
            } else {
                --state->active;
            }
            return state->outerCompleted && state->active == 0;
        };
        lifetime += outer.template promoteError<F>().start(Observer<V, F>::make([state, inners, observer, finishOne](Event<V, F>&& event) {
            if (event.isValue()) {
                {
                    std::lock_guard lock(state->mutex);
                    ++state->active;
                }
                startInside(inners, std::move(event).value(), observer, [observer, finishOne] {
                    if (finishOne(false)) {
                        observer.sendCompleted();
                    }
                });
            } else if (event.isCompleted()) {
                if (finishOne(true)) {
                    observer.sendCompleted();
                }
            } else {
                observer.sendEvent(std::move(event).template terminalAs<U>());
            }
        }));
    });
}

}

template<class V, class E>
auto SignalProducer<V, E>::flatten(FlattenStrategy strategy) const
{
    static_assert(Detail::IsProducer<V>::value, "flatten needs a producer of producers");
    using U = typename V::Value;
    using InnerError = typename V::Error;
    using F = Detail::FlattenedError<E, InnerError>;
    static_assert(std::is_same_v<InnerError, F> || std::is_same_v<InnerError, NoError>,
        "inner producers must fail with the outer error or never");

    switch (strategy) {
    case FlattenStrategy::latest:
        return Detail::flattenLatest<U, F>(*this);
    case FlattenStrategy::concat:
        return Detail::flattenConcat<U, F>(*this, [](V&& inner) { return std::move(inner); });
    case FlattenStrategy::merge:
        break;
    }
    return Detail::flattenMerge<U, F>(*this);
}

template<class V, class E>
template<class F>
auto SignalProducer<V, E>::flatMap(FlattenStrategy strategy, F transform) const
{
    // Concatenation makes each producer where it takes the value, without a mapping step of its own.
    if (strategy == FlattenStrategy::concat) {
        using Inner = std::decay_t<std::invoke_result_t<F&, V&&>>;
        static_assert(Detail::IsProducer<Inner>::value, "flatMap's transform returns a producer");
        using InnerError = typename Inner::Error;
        using G = Detail::FlattenedError<E, InnerError>;
        static_assert(std::is_same_v<InnerError, G> || std::is_same_v<InnerError, NoError>,
            "inner producers must fail with the outer error or never");
        return Detail::flattenConcat<typename Inner::Value, G>(*this, std::move(transform));
    }
    return map(std::move(transform)).flatten(strategy);
}

// All values of all producers as they come; completes when all have completed.
template<class V, class E>
SignalProducer<V, E> merge(std::vector<SignalProducer<V, E>> producers)
{
    return SignalProducer<SignalProducer<V, E>, NoError>::fromValues(std::move(producers)).flatten(FlattenStrategy::merge);
}

template<class V, class E, class... Rest>
SignalProducer<V, E> merge(const SignalProducer<V, E>& first, const Rest&... rest)
{
    return merge(std::vector<SignalProducer<V, E>> { first, rest... });
}

}
