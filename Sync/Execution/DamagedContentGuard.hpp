#pragma once

#include "Sync/Execution/ChangeEvents.hpp"
#include "Sync/Execution/SyncCollaborators.hpp"

#include <memory>
#include <string>

namespace Sync {

// A local file whose content changed in a way no edit does is never
// uploaded over the server's copy. A power cut leaves a file's name, its
// date and its record, and may take its data: the content is then gone,
// zero-filled or rolled back to older bytes, while the date is the recorded
// one or older (an edit dates the file later; a cut does not). Such a file
// is damaged, not edited. A later date is the user's edit and goes up as it
// is, whatever it holds (an empty file too).
//
// `damagedRecord` is the whole rule: the stored record of `file` (a scanned
// file of the remote phase) when the file is damaged against it, else null.
// Dates compare in whole seconds, as records keep them. Reads the stored
// record only.
[[nodiscard]] FileRef damagedRecord(const SyncCollaborators& collaborators, const File& file);

// The work of the change `change` about the damaged `file` instead of its
// upload: the server's version of `record` is downloaded; the local bytes,
// unless they are only zeros, are kept beside as a new file of the user's
// (FileSystemFileStore::keepCopy, uploaded by a later phase like any new
// file); then the server's version replaces the file durably and is
// recorded. Nothing is sent to the server but the download; the log says
// what was done, and the change's last event is `restored`. A failure at any
// step leaves the file as it was. A save of the user's after the download
// arrived keeps the file as saved: the server's version goes beside it as a
// conflict copy, and the change fails as a local edit conflict.
[[nodiscard]] SyncEventProducer restoreServerVersion(const std::shared_ptr<const SyncCollaborators>& collaborators,
    const Change& change, const FileRef& file, const FileRef& record);

} // namespace Sync
