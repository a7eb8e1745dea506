#include "Reactive/Detail/ProducerInstance.hpp"

namespace Reactive::Detail {

bool ProducerInstance::attach(std::shared_ptr<Attachment> attachment)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_ended) {
            m_attachment = std::move(attachment);
            return true;
        }
    }
    attachment->end();
    return false;
}

void ProducerInstance::dispose()
{
    if (m_disposed.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Nothing to interrupt once ended: ending let go of the attachment.
    std::shared_ptr<Attachment> attachment;
    {
        std::lock_guard lock(m_mutex);
        attachment = m_attachment;
    }
    if (attachment) {
        attachment->interrupt();
    }
    // Ends upstream now even when the interruption is still queued behind
    // another thread's delivery.
    end();
}

void ProducerInstance::end()
{
    std::shared_ptr<Attachment> attachment;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended) {
            return;
        }
        m_ended = true;
        attachment = std::move(m_attachment);
    }
    if (attachment) {
        attachment->end();
    }
}

bool ProducerInstance::hasEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

}
