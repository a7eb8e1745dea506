/*
 * Holds one started producer's attachment under a mutex and ends it at most once. `attach` stores
 * the attachment unless ending has already happened, and in that case it ends the attachment
 * itself. `dispose` sends an interruption into the attached signal outside the lock, then calls
 * `end`. `end` takes the attachment out under the lock, stops its signal if it still exists, and
 * disposes its lifetime.
 */
#include "Reactive/Detail/ProducerInstance.hpp"

#include <utility>

namespace Reactive::Detail {

namespace {

    void endAttachment(ProducerInstance::Attachment& attachment)
    {
        // A signal that is already gone needs no stop; the lifetime is disposed either way.
        if (auto signal = attachment.signal.lock()) {
            attachment.stop(signal.get());
        }
        attachment.ended.dispose();
    }

}

bool ProducerInstance::attach(Attachment attachment)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_ended) {
            m_attachment.emplace(std::move(attachment));
            return true;
        }
    }
    endAttachment(attachment);
    return false;
}

void ProducerInstance::dispose()
{
    // Second and later disposals return at once.
    if (m_disposed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Nothing to interrupt once ended: ending let go of the attachment.
    {
        std::shared_ptr<void> signal;
        void (*interrupt)(void*) = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_attachment) {
                signal = m_attachment->signal.lock();
                interrupt = m_attachment->interrupt;
            }
        }
        if (signal) {
            // Called outside the lock, because the interruption may run observers that call back
            // into this instance.
            interrupt(signal.get());
        }
    }
    // Ends upstream now even when the interruption is still queued behind
    // another thread's delivery.
    end();
}

void ProducerInstance::end()
{
    std::optional<Attachment> attachment;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended) {
            return;
        }
        m_ended = true;
        // The attachment is taken out under the lock but ended after it is released, so stop and
        // the lifetime's disposal run with no lock held.
        attachment = std::exchange(m_attachment, std::nullopt);
    }
    if (attachment) {
        endAttachment(*attachment);
    }
}

bool ProducerInstance::hasEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

}
