/*
 * Operators that wrap a producer in a new generator whose start function starts a captured copy of
 * the upstream. `on` runs hooks around the start and for each event, `startOn` moves the upstream
 * start onto a scheduler, `observeOn` hands each event to a scheduler, and `takeDuring` completes
 * when another lifetime ends. Each adds the upstream start handle to the new start's lifetime, so
 * ending the outer start disposes the inner one.
 */
#pragma once
// Operators on when and where a producer starts, delivers and ends.
// Included by SignalProducer.hpp; not meant to be included on its own.

#include "Reactive/SignalProducer.hpp"

namespace Reactive {

template<class V, class E>
SignalProducer<V, E> SignalProducer<V, E>::on(ProducerHooks<V, E> hooks) const
{
    auto upstream = *this;
    return SignalProducer<V, E>([upstream, hooks = std::move(hooks)](Observer<V, E> observer, Lifetime lifetime) {
        if (hooks.disposed) {
            // Registered before anything starts, so `disposed` runs whenever this start's lifetime
            // ends, by termination or by disposal.
            lifetime.onEnded(hooks.disposed);
        }
        if (hooks.starting) {
            hooks.starting();
        }
        // For each event the order is the `event` hook, then the hook for its kind, then
        // `terminated`, and only then the downstream observer.
        lifetime += upstream.start(Observer<V, E>::make([observer, hooks](Event<V, E>&& event) {
            if (hooks.event) hooks.event(event);
            switch (event.kind()) {
            case Event<V, E>::Kind::value:
                if (hooks.value) hooks.value(event.value());
                break;
            case Event<V, E>::Kind::failed:
                if (hooks.failed) hooks.failed(event.error());
                break;
            case Event<V, E>::Kind::completed:
                if (hooks.completed) hooks.completed();
                break;
            case Event<V, E>::Kind::interrupted:
                if (hooks.interrupted) hooks.interrupted();
                break;
            }
            if (event.isTerminating() && hooks.terminated) {
                hooks.terminated();
            }
            observer.sendEvent(std::move(event));
        }));
        // Runs after `upstream.start` returns. For `value(1)` upstream, whose events are sent
        // inside `start`, `started` comes after the value and the completion.
        if (hooks.started) {
            hooks.started();
        }
    });
}

template<class V, class E>
SignalProducer<V, E> SignalProducer<V, E>::startOn(SchedulerPtr scheduler) const
{
    auto upstream = *this;
    return SignalProducer<V, E>([upstream, scheduler](Observer<V, E> observer, Lifetime lifetime) {
        lifetime += scheduler->schedule([upstream, observer, lifetime] {
            // If the outer start was disposed before the scheduler ran this block, the upstream is
            // never started.
            if (!lifetime.hasEnded()) {
                lifetime += upstream.start(observer);
            }
        });
    });
}

template<class V, class E>
SignalProducer<V, E> SignalProducer<V, E>::observeOn(SchedulerPtr scheduler) const
{
    return lift<V, E>([scheduler](Observer<V, E> down) {
        return Observer<V, E>::makeTransform([down = std::move(down), scheduler](Event<V, E>&& event) {
            // The event is moved into the scheduled block, so downstream gets it when the
            // scheduler runs the block, not on the sending thread.
            scheduler->schedule([down, event = std::move(event)]() mutable { down.sendEvent(std::move(event)); });
        });
    });
}

template<class V, class E>
SignalProducer<V, E> SignalProducer<V, E>::takeDuring(Lifetime ending) const
{
    auto upstream = *this;
    return SignalProducer<V, E>([upstream, ending](Observer<V, E> observer, Lifetime lifetime) {
        lifetime += ending.observeEnded([observer] { observer.sendCompleted(); });
        // If the start has already ended by the time the completion hook is registered, the source
        // is not started.
        if (!lifetime.hasEnded()) {
            lifetime += upstream.start(observer);
        }
    });
}

}
