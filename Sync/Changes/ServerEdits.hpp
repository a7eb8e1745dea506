#pragma once

#include "Sync/Changes/Change.hpp"
#include "Sync/Model/File.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace Sync {

// An upload of local content over a server file that another client changed
// since the stored record: the server's version is kept beside the local file
// before the upload replaces it.
struct ServerEdit {
    // The update as the local phase computed it (the local file and its path).
    Change update;
    // The server's file as the listing holds it now.
    FileRef server;
};

// Whether `change` uploads new content for a known server file, which
// serverEditsBefore checks; whether `changes` holds one.
[[nodiscard]] bool isContentUpdate(const Change& change);
[[nodiscard]] bool holdsContentUpdate(const std::vector<Change>& changes);

// The content updates of `changes` whose server file, in `listing`, is a file
// with content that is neither the stored record's (`stored`) nor the local
// one: what the upload would overwrite that nobody here has seen. Linear in
// the three sizes.
[[nodiscard]] std::vector<ServerEdit> serverEditsBefore(const std::vector<Change>& changes,
    const std::vector<FileRef>& listing, const std::vector<FileRef>& stored);

} // namespace Sync
