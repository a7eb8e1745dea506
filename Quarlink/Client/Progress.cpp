/*
 * Keeps a tree of progress objects whose fractions are recomputed upward: every setter and
 * `addChild` calls `update`, which adds the completed units to each child's fraction times its
 * share, sets the fraction, then calls the parent's `update` in turn. A thread-local stack records
 * which progress is current, and `makeWithCurrentParent` attaches new progresses to its top.
 */
#include "Quarlink/Client/Progress.hpp"

#include <algorithm>

namespace Quarlink {

namespace {

// Each thread's current progresses, newest last; only `becomeCurrent` and `resignCurrent` change
// it.
thread_local std::vector<std::shared_ptr<Progress>> currentStack;

} // namespace

Progress::Progress(std::int64_t totalUnitCount)
    : m_total(totalUnitCount)
{
}

std::shared_ptr<Progress> Progress::make(std::int64_t totalUnitCount)
{
    return std::shared_ptr<Progress>(new Progress(totalUnitCount));
}

std::shared_ptr<Progress> Progress::makeWithCurrentParent(std::int64_t totalUnitCount)
{
    auto progress = make(totalUnitCount);
    if (auto parent = current()) {
        std::int64_t pending;
        {
            std::lock_guard lock(parent->m_mutex);
            // The pending count is spent on the first child: a second child made while the same
            // progress is current gets a share of 0.
            pending = std::exchange(parent->m_pendingForCurrent, 0);
        }
        parent->addChild(progress, pending);
    }
    return progress;
}

std::shared_ptr<Progress> Progress::current()
{
    return currentStack.empty() ? nullptr : currentStack.back();
}

void Progress::becomeCurrent(std::int64_t pendingUnitCount)
{
    {
        std::lock_guard lock(m_mutex);
        m_pendingForCurrent = pendingUnitCount;
    }
    currentStack.push_back(shared_from_this());
}

void Progress::resignCurrent()
{
    // Searched from the top, so only the latest entry of this progress goes; without one, the
    // stack stays as it is.
    auto found = std::find(currentStack.rbegin(), currentStack.rend(), shared_from_this());
    if (found != currentStack.rend())
        currentStack.erase(std::next(found).base());
    std::lock_guard lock(m_mutex);
    m_pendingForCurrent = 0;
}

void Progress::addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount)
{
    {
        std::lock_guard lock(m_mutex);
        m_children.push_back({ child, pendingUnitCount });
    }
    {
        std::lock_guard lock(child->m_mutex);
        child->m_parent = weak_from_this();
    }
    // The child's changes reach the parent from its own `update` from now on;
    // its share so far counts at once.
    update();
    if (isCancelled())
        child->cancel();
}

std::int64_t Progress::totalUnitCount() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

void Progress::setTotalUnitCount(std::int64_t count)
{
    {
        std::lock_guard lock(m_mutex);
        m_total = count;
    }
    update();
}

std::int64_t Progress::completedUnitCount() const
{
    std::lock_guard lock(m_mutex);
    return m_completed;
}

void Progress::setCompletedUnitCount(std::int64_t count)
{
    {
        std::lock_guard lock(m_mutex);
        m_completed = count;
    }
    update();
}

bool Progress::isCancellable() const
{
    std::lock_guard lock(m_mutex);
    return m_cancellable;
}

void Progress::setCancellable(bool cancellable)
{
    std::lock_guard lock(m_mutex);
    m_cancellable = cancellable;
}

void Progress::cancel()
{
    std::vector<Child> children;
    {
        std::lock_guard lock(m_mutex);
        children = m_children;
    }
    // The children are copied first, so each child's cancel runs with this lock released; a
    // progress already cancelled returns here without reaching its children again.
    if (m_cancelled.swap(true))
        return;
    for (const auto& child : children)
        child.progress->cancel();
}

void Progress::update()
{
    double fraction = 0.0;
    std::shared_ptr<Progress> parent;
    {
        std::lock_guard lock(m_mutex);
        // With total 10, completed 2 and one child of share 4 at fraction 0.5, units are 2 + 0.5 ×
        // 4 = 4, so the fraction is 0.4; a child's fraction counts at most 1, and a total of 0 or
        // below leaves the fraction 0.
        if (m_total > 0) {
            double units = static_cast<double>(m_completed);
            for (const auto& child : m_children)
                units += std::min(1.0, child.progress->fractionCompleted()) * static_cast<double>(child.pendingUnitCount);
            fraction = units / static_cast<double>(m_total);
        }
        parent = m_parent.lock();
    }
    m_fraction.set(fraction);
    // Called directly rather than through an observation of the fraction:
    // every request makes a child or two, and an observation costs each of
    // them a signal, a subscription and their teardown.
    if (parent)
        parent->update();
}

} // namespace Quarlink
