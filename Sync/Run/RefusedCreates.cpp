/*
 * Tracks the creates the local phase was refused, keyed by precomposed path without a trailing
 * slash, so that a finished remote-phase event at the same path counts as an adoption and drops
 * that path's waiting refusals; `takeUnadopted` hands on what is left and `repeatOnce` grants one
 * more pass after an adoption.
 */
#include "Sync/Run/RefusedCreates.hpp"

#include "Platform/Foundation/Unicode.hpp"
#include "Sync/Changes/FileOperation.hpp"
#include "Sync/Model/File.hpp"

#include <utility>

namespace Sync {

bool RefusedCreates::note(const SyncEventPair& pair, bool localPhase, const std::function<bool(const File&)>& bound)
{
    const auto& [event, change] = pair;
    const auto& operation = change.fileOperation();
    if (!operation || operation->kind() != FileOperation::Kind::Create) {
        return false;
    }
    // Normalizing the key lets a local path and another spelling of the same name (decomposed
    // letters, a folder's trailing slash) match.
    auto key = Platform::precomposed(withoutTrailingSlash(operation->file()->path()));
    if (localPhase && event.isError()) {
        // Recorded even when not bound, so that a later remote finish on this path still counts as
        // an adoption; only bound refusals wait.
        m_refused.insert(key);
        if (!bound(*operation->file())) {
            return false;
        }
        m_waiting.emplace_back(std::move(key), pair);
        return true;
    }
    if (!localPhase && event.isFinished() && m_refused.contains(key)) {
        m_adopted = true;
        // Every waiting entry with this key goes, duplicates included.
        std::erase_if(m_waiting, [&](const auto& waiting) { return waiting.first == key; });
    }
    return false;
}

std::vector<SyncEventPair> RefusedCreates::takeUnadopted()
{
    std::vector<SyncEventPair> unadopted;
    unadopted.reserve(m_waiting.size());
    for (auto& waiting : std::exchange(m_waiting, {})) {
        unadopted.push_back(std::move(waiting.second));
    }
    return unadopted;
}

bool RefusedCreates::repeatOnce()
{
    if (!m_adopted || m_repeated) {
        return false;
    }
    m_repeated = true;
    // Cleared so that the repeated phases note their refusals afresh; the waiting refusals stay.
    m_refused.clear();
    return true;
}

} // namespace Sync
