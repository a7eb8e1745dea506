#pragma once
// The state of one start of a producer, shared by its operator chain.

#include "Reactive/Disposables/AnyDisposable.hpp"
#include "Reactive/Disposables/CompositeDisposable.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Reactive::Detail {

// Made by `SignalProducer::start` (as the gate in front of the caller's
// observer, see SignalProducer.hpp); it is also the disposable the start
// returns. The innermost generator attaches how to interrupt and how to end
// the started work; the gate ends the instance when a terminal event reaches
// it. Ending runs once.
class ProducerInstance : public DisposableState {
public:
    // How to interrupt and how to end the started work: its signal, reached
    // weakly (a start nothing can send into any more must be let go), with
    // the two functions that know the signal's type, and the lifetime that
    // ends with it. Kept in the instance itself: every start of a generator
    // attaches one.
    struct Attachment {
        std::weak_ptr<void> signal;
        void (*interrupt)(void* signal) = nullptr; // Sends `interrupted` into the signal.
        void (*stop)(void* signal) = nullptr;      // Stops the signal without a terminal event of its own.
        CompositeDisposable ended;
    };

    // Returns false (and ends `attachment` at once) when the instance has ended already.
    bool attach(Attachment attachment);

    // Interrupts the started work, then ends it.
    void dispose() override;
    bool isDisposed() const override { return m_disposed.load(std::memory_order_acquire); }

    // Ends the started work: its signal stops and its lifetime ends.
    void end();
    bool hasEnded() const;

private:
    std::atomic<bool> m_disposed { false };
    mutable std::mutex m_mutex;
    bool m_ended = false;
    std::optional<Attachment> m_attachment;
};

// What `SignalProducer::start` returns: disposes the instance, and keeps the
// started signal alive so that a disposal can still deliver `interrupted`
// when nothing else holds the signal any more.
class StartHandle final : public DisposableState {
public:
    StartHandle(std::shared_ptr<ProducerInstance> instance, std::shared_ptr<void> keepAlive)
        : m_instance(std::move(instance))
        , m_keepAlive(std::move(keepAlive))
    {
    }
    void dispose() override { m_instance->dispose(); }
    bool isDisposed() const override { return m_instance->isDisposed(); }

private:
    std::shared_ptr<ProducerInstance> m_instance;
    std::shared_ptr<void> m_keepAlive;
};

}
