#include "Quarlink/Client/WorkQueue.hpp"

#include <algorithm>
#include <pthread.h>

namespace Quarlink {

WorkQueue::WorkQueue(std::string name, std::size_t width)
    : m_name(std::move(name))
    , m_width(std::max<std::size_t>(1, width))
    , m_state(std::make_shared<State>())
{
}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    for (auto& thread : m_threads) {
        // A thread cannot join itself; it ends on its own once the waiting work is done.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void WorkQueue::async(std::function<void()> work)
{
    add({ std::move(work), true });
}

void WorkQueue::asyncJoining(std::function<void()> work)
{
    add({ std::move(work), false });
}

void WorkQueue::add(Item item)
{
    {
        std::lock_guard lock(m_state->mutex);
        const bool mayWait = item.mayWait;
        m_state->waiting.push_back(std::move(item));
        if (mayWait)
            ++m_state->mayWait;
        // A thread on its way takes everything before this in turn; nothing
        // there holds it up for long.
        else if (m_state->woken > 0 && m_state->mayWait == 0)
            return;
        if (m_state->idle < m_state->waiting.size() && m_threads.size() < m_width) {
            // Named, so that what the queue's threads cost can be told from the transport's in a profile.
            m_threads.emplace_back([state = m_state, threadName = m_name.substr(0, 15)] {
                pthread_setname_np(pthread_self(), threadName.c_str());
                run(state);
            });
            return;
        }
        // Counted now, told below: a thread counted idle is in its wait, so
        // one comes back for this (told under the lock, it would wake only to
        // sleep again on the lock).
        if (m_state->idle <= m_state->woken)
            return;
        ++m_state->woken;
    }
    m_state->wake.notify_one();
}

void WorkQueue::run(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->waiting.empty()) {
            if (state->stopping)
                return;
            ++state->idle;
            // Every return counts, a spurious one too: `woken` may fall short
            // (a wake too many later), never stay above the threads to come.
            state->wake.wait(lock);
            --state->idle;
            if (state->woken > 0)
                --state->woken;
            continue;
        }
        auto work = std::move(state->waiting.front().work);
        if (state->waiting.front().mayWait)
            --state->mayWait;
        state->waiting.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        lock.lock();
    }
}

} // namespace Quarlink
