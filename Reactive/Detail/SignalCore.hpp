#pragma once
// The serialising heart of every signal and every started producer.

#include "Reactive/Disposables/AnyDisposable.hpp"
#include "Reactive/Observer.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace Reactive::Detail {

// Accepts events from any thread and delivers them to its observers one at a
// time, in the order they were accepted, with no lock held while an observer
// runs. A thread that finds another delivering leaves its event in a queue
// and returns; the delivering thread drains the queue before it lets go. So
// an observer that sends into the same signal (re-entrantly) does not
// deadlock: its event follows once the current one is delivered.
// After the first terminal event is accepted every later event is dropped;
// once it is delivered the observers are released and the termination
// action runs. A signal destroyed before it terminated (nothing can send
// into it any more) interrupts its observers.
template<class V, class E>
class SignalCore final : public ObserverSink<V, E>, public std::enable_shared_from_this<SignalCore<V, E>> {
public:
    using EventType = Event<V, E>;
    // A queued event, or work that must run in order with the events
    // (a property starting a producer: current value first, then changes).
    using Item = std::variant<EventType, std::function<void()>>;

    struct Entry {
        explicit Entry(Observer<V, E> observer) : observer(std::move(observer)) {}
        Observer<V, E> observer;
        std::atomic<bool> active { true };
    };

    // `ending` is disposed once the signal has terminated (or is destroyed),
    // after `onTerminated` ran: kept as it is, since a function wrapping it
    // takes an allocation of its own, and every start of a producer ends one.
    explicit SignalCore(std::function<void()> onTerminated = {}, AnyDisposable ending = {})
        : m_onTerminated(std::move(onTerminated))
        , m_ending(std::move(ending))
    {
    }

    // Nothing can send into a signal that is being destroyed: its observers
    // are interrupted, so that work waiting on it ends instead of waiting forever.
    ~SignalCore() override
    {
        if (m_finished) {
            return;
        }
        m_terminated = true;
        m_finished = true;
        if (m_observers) {
            for (const auto& entry : m_observers) {
                if (entry->active.load(std::memory_order_acquire)) {
                    entry->observer.sendInterrupted();
                }
            }
        }
        if (m_onTerminated) {
            m_onTerminated();
        }
        m_ending.dispose();
    }
    SignalCore(const SignalCore&) = delete;
    SignalCore& operator=(const SignalCore&) = delete;

    // For derived signals, which their source reaches only weakly: the
    // signal keeps itself alive while it has observers, so that a derived
    // signal nobody observes or holds goes away (and stops its source work
    // through the termination action).
    void retainWhileObserved()
    {
        std::lock_guard lock(m_mutex);
        m_retainWhileObserved = true;
        updateSelfRetain();
    }

    // Sets the action that runs once the signal has terminated (or is
    // destroyed); runs it at once when that has happened already.
    void setOnTerminated(std::function<void()> action)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_finished) {
                m_onTerminated = std::move(action);
                return;
            }
        }
        action();
    }

    void receive(EventType&& event) override
    {
        ObserverList observers;
        {
            std::lock_guard lock(m_mutex);
            if (m_terminated) {
                return;
            }
            if (event.isTerminating()) {
                m_terminated = true;
                m_terminalAccepted = true;
            }
            if (m_delivering) {
                wait(Item(std::move(event)));
                return;
            }
            m_delivering = true;
            observers = m_observers;
        }
        deliver(std::move(event), observers);
        drain();
    }

    // Two-phase send for callers that must order their own state change with
    // the delivery (a property stores its value and enqueues under its own
    // lock, then delivers after releasing it). Returns the item when the
    // caller must deliver it through `deliverAndDrain`.
    std::optional<Item> enqueue(Item&& item)
    {
        std::lock_guard lock(m_mutex);
        if (auto* event = std::get_if<EventType>(&item)) {
            if (m_terminated) {
                return std::nullopt;
            }
            if (event->isTerminating()) {
                m_terminated = true;
                m_terminalAccepted = true;
            }
        }
        if (m_delivering) {
            wait(std::move(item));
            return std::nullopt;
        }
        m_delivering = true;
        return std::optional<Item>(std::move(item));
    }

    void deliverAndDrain(Item&& item)
    {
        deliverItem(std::move(item));
        drain();
    }

    // Adds an observer. On a signal that has terminated, the observer is sent
    // `interrupted` at once and the returned disposable is empty.
    AnyDisposable observe(Observer<V, E> observer)
    {
        auto entry = std::make_shared<Entry>(std::move(observer));
        if (!addEntry(entry)) {
            entry->observer.sendInterrupted();
            return {};
        }
        return removal(entry);
    }

    // Adds an observer from inside the delivery order (see `Item`).
    // Precondition: called while delivering.
    bool addEntry(const std::shared_ptr<Entry>& entry)
    {
        std::lock_guard lock(m_mutex);
        if (m_terminated || !entry->active.load(std::memory_order_acquire)) {
            return false;
        }
        m_observers = m_observers.adding(entry);
        updateSelfRetain();
        return true;
    }

    AnyDisposable removal(const std::shared_ptr<Entry>& entry)
    {
        return AnyDisposable(std::make_shared<Removal>(this->weak_from_this(), entry));
    }

private:
    // The handle that ends one observation. Its own kind rather than an
    // action: an action capturing both sides did not fit a function's inline
    // room, and every observation makes one. Weak on both sides: a pending
    // observation must keep neither the signal nor the observer alive.
    class Removal final : public DisposableState {
    public:
        Removal(std::weak_ptr<SignalCore> core, std::weak_ptr<Entry> entry)
            : m_core(std::move(core))
            , m_entry(std::move(entry))
        {
        }

        void dispose() override
        {
            if (m_disposed.exchange(true, std::memory_order_acq_rel)) {
                return;
            }
            // Let go of both at once, as an action would: a handle kept after
            // its disposal must not hold the signal's memory.
            auto core = std::exchange(m_core, {});
            auto entry = std::exchange(m_entry, {}).lock();
            if (!entry) {
                return;
            }
            entry->active.store(false, std::memory_order_release);
            if (auto strong = core.lock()) {
                strong->removeEntry(entry);
            }
        }

        bool isDisposed() const override { return m_disposed.load(std::memory_order_acquire); }

    private:
        std::atomic<bool> m_disposed { false };
        std::weak_ptr<SignalCore> m_core;
        std::weak_ptr<Entry> m_entry;
    };

public:
    // Stops the signal: later events are dropped, and so are queued values.
    // A terminal event already accepted is still delivered (a disposal queues
    // `interrupted` behind a delivery in progress, then stops the signal,
    // maybe just as the delivering thread takes it from the queue); without
    // one the observers are released at once.
    void terminateSilently()
    {
        std::shared_ptr<SignalCore> selfRelease;
        // Destroyed after the lock: a value's destructor may do anything.
        std::optional<std::deque<Item>> discarded;
        std::optional<Item> discardedNext;
        ObserverList released;
        {
            std::lock_guard lock(m_mutex);
            m_terminated = true;
            // Usually only the interruption of the disposal that stops the
            // signal waits there: nothing to take out, and no new queues made.
            const auto isValue = [](const Item& item) {
                const auto* event = std::get_if<EventType>(&item);
                return event && event->isValue();
            };
            if (m_next && isValue(*m_next)) {
                discardedNext = std::exchange(m_next, std::nullopt);
            }
            if (m_queue && std::ranges::any_of(*m_queue, isValue)) {
                discarded.emplace();
                std::deque<Item> kept;
                for (auto& item : *m_queue) {
                    auto* event = std::get_if<EventType>(&item);
                    if (event && event->isValue()) {
                        discarded->push_back(std::move(item));
                    } else {
                        kept.push_back(std::move(item));
                    }
                }
                m_queue->swap(kept);
            }
            // An accepted terminal event may be queued, or taken from the
            // queue by the delivering thread and not yet handed over: either
            // way it still needs the observers.
            if (!m_terminalAccepted) {
                released = std::exchange(m_observers, nullptr);
                selfRelease = updateSelfRetain();
            }
        }
    }

    bool hasTerminated() const
    {
        std::lock_guard lock(m_mutex);
        return m_terminated;
    }

private:
    // The observers present at one moment, never changed once made, so that
    // a delivery works on its own copy with no lock held. The list and its
    // entries are one allocation: every start of a producer makes a list.
    // Empty lists are null.
    class ObserverList {
    public:
        ObserverList() = default;
        ObserverList(std::nullptr_t) {} // NOLINT: as a pointer is reset.

        ObserverList adding(const std::shared_ptr<Entry>& added) const
        {
            ObserverList list;
            list.m_entries = std::make_shared<std::shared_ptr<Entry>[]>(m_size + 1);
            std::copy(begin(), end(), list.m_entries.get());
            list.m_entries[m_size] = added;
            list.m_size = m_size + 1;
            return list;
        }

        ObserverList without(const std::shared_ptr<Entry>& removed) const
        {
            const auto kept = m_size - static_cast<std::size_t>(std::count(begin(), end(), removed));
            if (kept == m_size) {
                return *this;
            }
            ObserverList list;
            if (kept == 0) {
                return list;
            }
            list.m_entries = std::make_shared<std::shared_ptr<Entry>[]>(kept);
            std::copy_if(begin(), end(), list.m_entries.get(), [&](const auto& entry) { return entry != removed; });
            list.m_size = kept;
            return list;
        }

        explicit operator bool() const { return m_size != 0; }
        std::size_t size() const { return m_size; }
        const std::shared_ptr<Entry>& operator[](std::size_t index) const { return m_entries[index]; }
        const std::shared_ptr<Entry>* begin() const { return m_entries.get(); }
        const std::shared_ptr<Entry>* end() const { return m_entries.get() + m_size; }

    private:
        std::shared_ptr<std::shared_ptr<Entry>[]> m_entries;
        std::size_t m_size = 0;
    };

    void removeEntry(const std::shared_ptr<Entry>& entry)
    {
        // Released after the lock, in this order: the list, then possibly the signal itself
        // (the caller holds a reference of its own, so this object outlives the call).
        std::shared_ptr<SignalCore> selfRelease;
        ObserverList previous;
        std::lock_guard lock(m_mutex);
        if (!m_observers) {
            return;
        }
        previous = std::exchange(m_observers, m_observers.without(entry));
        selfRelease = updateSelfRetain();
    }

    // Keeps or drops the self-reference of a derived signal; returns a
    // dropped one for the caller to release once its lock is gone.
    // Precondition: the lock is held.
    std::shared_ptr<SignalCore> updateSelfRetain()
    {
        const bool observed = m_observers && !m_finished;
        if (m_retainWhileObserved && observed && !m_self) {
            m_self = this->shared_from_this();
        } else if (!observed && m_self) {
            return std::exchange(m_self, nullptr);
        }
        return nullptr;
    }

    void deliverItem(Item&& item)
    {
        if (auto* event = std::get_if<EventType>(&item)) {
            ObserverList observers;
            {
                std::lock_guard lock(m_mutex);
                observers = m_observers;
            }
            deliver(std::move(*event), observers);
        } else {
            std::get<1>(item)();
        }
    }

    void deliver(EventType&& event, const ObserverList& observers)
    {
        const bool terminating = event.isTerminating();
        if (observers) {
            const auto count = observers.size();
            for (std::size_t index = 0; index + 1 < count; ++index) {
                const auto& entry = observers[index];
                if (entry->active.load(std::memory_order_acquire)) {
                    entry->observer.sendEvent(EventType(event));
                }
            }
            const auto& last = observers[count - 1];
            if (last->active.load(std::memory_order_acquire)) {
                last->observer.sendEvent(std::move(event));
            }
        }
        if (terminating) {
            std::shared_ptr<SignalCore> selfRelease;
            ObserverList released;
            std::function<void()> onTerminated;
            AnyDisposable ending;
            {
                std::lock_guard lock(m_mutex);
                m_finished = true;
                released = std::exchange(m_observers, nullptr);
                onTerminated = std::exchange(m_onTerminated, nullptr);
                ending = std::exchange(m_ending, {});
                selfRelease = updateSelfRetain();
            }
            if (onTerminated) {
                onTerminated();
            }
            ending.dispose();
        }
    }

    void drain()
    {
        for (;;) {
            std::optional<Item> item;
            {
                std::lock_guard lock(m_mutex);
                if (m_next) {
                    item = std::exchange(m_next, std::nullopt);
                } else if (m_queue && !m_queue->empty()) {
                    item.emplace(std::move(m_queue->front()));
                    m_queue->pop_front();
                } else {
                    m_delivering = false;
                    return;
                }
            }
            deliverItem(std::move(*item));
        }
    }

    // Under the lock. The first item to wait is kept in place, ahead of the
    // queue, which is made only when a second waits behind it: most signals
    // deliver every event at once, and the usual wait (a disposal meeting a
    // delivery) is one `interrupted`, where an empty deque took two allocations.
    void wait(Item&& item)
    {
        if (!m_next && (!m_queue || m_queue->empty())) {
            m_next.emplace(std::move(item));
            return;
        }
        if (!m_queue) {
            m_queue.emplace();
        }
        m_queue->push_back(std::move(item));
    }

    mutable std::mutex m_mutex;
    bool m_delivering = false;
    bool m_terminated = false;
    bool m_terminalAccepted = false;    // A terminal event was accepted: it is queued, under way or delivered.
    std::optional<Item> m_next;          // Waits ahead of everything in `m_queue`.
    std::optional<std::deque<Item>> m_queue;
    ObserverList m_observers;
    std::function<void()> m_onTerminated;
    AnyDisposable m_ending;
    bool m_finished = false;            // The terminal event has been delivered.
    bool m_retainWhileObserved = false;
    std::shared_ptr<SignalCore> m_self; // Set while a derived signal has observers.
};

}
