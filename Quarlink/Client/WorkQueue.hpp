#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quarlink {

// Runs work items on up to `width` threads of its own, started in the order
// they were added; threads are made only when work is waiting and every
// existing thread is busy. The client's delegate queue ("API Client Delegate
// Queue") is one: transfer completions are handled here, off the transport
// thread, so that parsing one response never holds up other transfers.
//
// Threading: `async` may be called from any thread, also from work running
// here. The destructor runs the work still waiting, then joins the threads.
// It may also run on one of them (work that drops the last reference to the
// queue's owner): that thread is then left to finish the waiting work on its
// own instead of joining itself.
class WorkQueue {
public:
    // Whether an item may wait for a thread already woken for the items ahead
    // of it instead of waking one of its own.
    enum class Wake {
        // A thread of its own when one is idle or may be made: work that may
        // take long or wait on other work of this queue.
        own,
        // Behind the items a woken thread has yet to take, when one is on its
        // way: short work that never waits on this queue, such as handing over
        // a finished download. What a transport finishes in one turn then costs
        // one wake, not one a file; an item that arrives once that thread has
        // begun still wakes another, so long steps (a file's sync) overlap.
        joinPending,
    };

    WorkQueue(std::string name, std::size_t width);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    [[nodiscard]] const std::string& name() const { return m_name; }
    void async(std::function<void()> work, Wake wake = Wake::own);

private:
    // What the threads share; it outlives the queue while a thread still runs.
    struct Item {
        std::function<void()> work;
        Wake wake;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Item> waiting;
        std::size_t idle = 0;
        // Items waiting that asked for a thread of their own.
        std::size_t waitingOwn = 0;
        // A thread was woken or made and has not yet looked at the waiting work.
        bool wakePending = false;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::string m_name;
    std::size_t m_width;
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
};

} // namespace Quarlink
