#pragma once
// The state of one start of a producer, shared by its operator chain.

#include "Reactive/Disposables/AnyDisposable.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Reactive::Detail {

// Made by `SignalProducer::start` (as the gate in front of the caller's
// observer, see SignalProducer.hpp); it is also the disposable the start
// returns. The innermost generator attaches how to interrupt and how to end
// the started work; the gate ends the instance when a terminal event reaches
// it. Ending runs once.
class ProducerInstance : public DisposableState {
public:
    // How to interrupt and how to end the started work: one object for both,
    // as every start of every producer attaches them.
    class Attachment {
    public:
        virtual ~Attachment() = default;
        virtual void interrupt() = 0;
        virtual void end() = 0;
    };

    // Returns false (and ends `attachment` at once) when the instance has ended already.
    bool attach(std::shared_ptr<Attachment> attachment);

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
    std::shared_ptr<Attachment> m_attachment;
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
