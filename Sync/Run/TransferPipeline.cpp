/*
 * Starts the content exchanges that follow the change under way and keeps each by its list index
 * until that change's turn takes it. sendAhead walks forward through the matching executor; stop
 * swaps the kept exchanges out and disposes them. One mutex guards the map and the stopped flag.
 */
#include "Sync/Run/TransferPipeline.hpp"

#include <algorithm>
#include <utility>

namespace Sync {

TransferPipeline::TransferPipeline(RemoteChangeExecutor remoteExecutor, LocalChangeExecutor localExecutor)
    : m_remoteExecutor(std::move(remoteExecutor))
    , m_localExecutor(std::move(localExecutor))
{
}

void TransferPipeline::startList()
{
    std::lock_guard lock(m_mutex);
    m_sentAhead.clear();
}

std::shared_ptr<ExchangeAhead> TransferPipeline::sendAhead(const std::vector<Change>& changes, std::size_t index)
{
    // Removed from the map first, so the caller owns it and a later stop no longer disposes it.
    auto own = take(index);
    const auto direction = changes[index].kind();
    const auto inFlight = direction == Change::Kind::Local ? downloadsInFlight : transfersInFlight;
    // With transfersInFlight 8 and index 3 of 20 uploads, end is 11, so indices 4 to 10 may go
    // ahead.
    const auto end = std::min(changes.size(), index + inFlight);
    for (auto next = index; next < end; ++next) {
        const auto& change = changes[next];
        // The change at `index` is checked too: when it carries no content, nothing is sent ahead.
        if (!carriesContent(*change.fileOperation()) || change.kind() != direction) {
            break;
        }
        // Its own exchange starts with it, as every change's does.
        if (next == index) {
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped) {
                break;
            }
            // An earlier call already started it, and starting it again would run a second
            // exchange.
            if (m_sentAhead.contains(next)) {
                continue;
            }
        }
        auto started = start(change);
        if (!started || !keep(next, std::move(started))) {
            break;
        }
    }
    return own;
}

std::shared_ptr<ExchangeAhead> TransferPipeline::start(const Change& change)
{
    if (change.isRemote()) {
        return m_remoteExecutor.startTransfer(*change.fileOperation());
    }
    return m_localExecutor.startTransfer(*change.fileOperation());
}

void TransferPipeline::stop()
{
    std::map<std::size_t, std::shared_ptr<ExchangeAhead>> sentAhead;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Emptied under the lock and disposed outside it, so no dispose runs while m_mutex is
        // held.
        sentAhead = std::exchange(m_sentAhead, {});
    }
    for (const auto& [index, exchange] : sentAhead) {
        exchange->dispose();
    }
}

std::shared_ptr<ExchangeAhead> TransferPipeline::take(std::size_t index)
{
    std::lock_guard lock(m_mutex);
    auto found = m_sentAhead.find(index);
    if (found == m_sentAhead.end()) {
        return nullptr;
    }
    auto own = std::move(found->second);
    m_sentAhead.erase(found);
    return own;
}

bool TransferPipeline::keep(std::size_t index, std::shared_ptr<ExchangeAhead> started)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        // A stop that came between sendAhead's check and start never saw this exchange, so it is
        // disposed here.
        started->dispose();
        return false;
    }
    m_sentAhead.emplace(index, std::move(started));
    return true;
}

} // namespace Sync
