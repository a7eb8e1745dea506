/*
 * Turns an event into text: each kind other than an error gives a fixed word, and an error adds
 * its failure's description.
 */
#include "Sync/Execution/SyncEvent.hpp"

namespace Sync {

std::string SyncEvent::description() const
{
    switch (m_kind) {
    case Kind::Started:
        return "started";
    case Kind::Finished:
        return "finished";
    case Kind::Restored:
        return "restored";
    case Kind::Error:
        break;
    }
    return "error: " + m_error->description();
}

} // namespace Sync
