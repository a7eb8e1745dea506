#pragma once

#include "Sync/Execution/SyncEvent.hpp"
#include "Sync/Model/File.hpp"

#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Sync {

// An item the local phase could not create on the server (it was there
// already: placed by both sides, or placed here before a crash took its
// record) that the remote phase then took into the stored state: what lies
// inside it can go up now, and the run is not done before it has. Both
// phases run once more, at most once per run. The refusal of an item bound
// to a server item (placed here, its record taken by a crash) waits: one the
// remote phase takes in as it lies is no failure, and only the refusals of
// items it did not take in are told, at the end of the run.
//
// One per run; touched only by the step under way.
class RefusedCreates {
public:
    // Notes an event of the local phase (`localPhase`) or of the remote one;
    // whether it waits (a create the local phase was refused, of an item
    // `bound` says is bound to a server item; asked of such refusals only).
    [[nodiscard]] bool note(const SyncEventPair& pair, bool localPhase, const std::function<bool(const File&)>& bound);
    // Whether both phases run once more; true at most once.
    [[nodiscard]] bool repeatOnce();
    // The refusals that waited for items the remote phase did not take in,
    // in their order; none wait afterwards.
    [[nodiscard]] std::vector<SyncEventPair> takeUnadopted();

private:
    // The paths (NFC, no trailing "/") of the creates the local phase was refused.
    std::unordered_set<std::string> m_refused;
    // The refusals waiting, with their paths; those of adopted paths go.
    std::vector<std::pair<std::string, SyncEventPair>> m_waiting;
    bool m_adopted { false };
    bool m_repeated { false };
};

} // namespace Sync
