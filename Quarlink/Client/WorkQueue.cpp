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

void WorkQueue::async(std::function<void()> work, Wake wake)
{
    {
        std::lock_guard lock(m_state->mutex);
        auto& state = *m_state;
        // Only behind items of its own kind: the woken thread takes what is
        // ahead first, and an item that may wait on this queue must not hold
        // up one that nobody woke a thread for.
        const bool joins = wake == Wake::joinPending && state.wakePending && state.waitingOwn == 0;
        state.waiting.push_back(Item { std::move(work), wake });
        if (joins)
            return;
        if (wake == Wake::own)
            ++state.waitingOwn;
        if (state.idle < state.waiting.size() && m_threads.size() < m_width) {
            // Named, so that what the queue's threads cost can be told from the transport's in a profile.
            m_threads.emplace_back([state = m_state, threadName = m_name.substr(0, 15)] {
                pthread_setname_np(pthread_self(), threadName.c_str());
                run(state);
            });
            state.wakePending = true;
            return;
        }
        // Only a thread asleep is sure to come and look; with none, the busy
        // ones take the work as they finish, and nothing may wait for a wake.
        if (state.idle > 0)
            state.wakePending = true;
    }
    m_state->wake.notify_one();
}

void WorkQueue::run(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    state->wakePending = false;
    for (;;) {
        if (state->waiting.empty()) {
            if (state->stopping)
                return;
            ++state->idle;
            // Every return, even one not meant for this thread, has looked at
            // the waiting work: what joined a pending wake is not left behind.
            state->wake.wait(lock);
            --state->idle;
            state->wakePending = false;
            continue;
        }
        auto item = std::move(state->waiting.front());
        state->waiting.pop_front();
        if (item.wake == Wake::own)
            --state->waitingOwn;
        lock.unlock();
        item.work();
        item.work = nullptr;
        lock.lock();
    }
}

} // namespace Quarlink
