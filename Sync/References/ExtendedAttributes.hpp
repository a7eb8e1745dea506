#pragma once

#include "Platform/FileSystem/ExtendedAttributes.hpp"
#include "Platform/FileSystem/OwnChangeRegistry.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Sync/References/QVCloudExtendedAttributes.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Sync {

// The name of the extended attribute that binds items to remote file ids:
// "user." (the only namespace open to users on Linux), the application
// identifier, then ".attributes". Made once, on first use, and the same for
// the whole process afterwards. Thread-safe.
[[nodiscard]] const std::string& extendedAttributeName();

// The application identifier the name is made from ("Orvella" unless set).
// Only takes effect before the name is first used; answers whether it did.
bool setExtendedAttributeApplicationIdentifier(std::string applicationIdentifier);

// Asked about a binding whose bookmark cannot tell whether it leads to its
// item: the bookmark names another device number than the item's (its volume
// came back from a remount numbered anew), and the file system tells no
// birth times. Answers whether the binding to `remoteID`, written for the
// path whose hash is `writtenFor`, still is the item's. Called on the
// reading thread.
using RemountedBindingCheck = std::function<bool(std::int64_t remoteID, const Platform::Data& writtenFor)>;

// Asked about a binding to `remoteID` read through a name of a file with
// more than one (hard links) whose bookmark leads here though it was written
// for another path: answers whether the item bound to `remoteID` sits at
// its own place as this very file, which makes this name a second one and
// not where the item moved. Called on the reading thread.
using SecondNameCheck = std::function<bool(std::int64_t remoteID)>;

// The binding the attribute `key` on the item at `url` (a file URL) holds
// for the item's relative path `filePath`; nothing when there is none. The
// attribute is accepted when its path hash matches `filePath`, or when its
// bookmark leads to this very item (also under another device number, where
// the file system tells the item's birth time: a volume mounted again keeps
// inodes and birth times), or, where the bookmark cannot tell, when
// `remounted` accepts it; one that is not accepted, holds no remote id or
// cannot be decoded is removed (registered with `ownChanges` first, when
// given). A second name of a bound file (see SecondNameCheck) gives nothing
// and keeps the attribute: it is the other name's. Never fails: every
// problem, a file system without user attributes included, gives nothing.
// Synchronous; symbolic links are never followed.
[[nodiscard]] std::optional<QVCloudExtendedAttributes> QVExtendedAttributeValueForKey(std::string_view filePath,
    const std::string& key, const Platform::URL& url,
    const Platform::ExtendedAttributes& attributes = *Platform::ExtendedAttributes::system(),
    Platform::OwnChangeRegistry* ownChanges = nullptr, const RemountedBindingCheck& remounted = {},
    const SecondNameCheck& secondName = {});

// The same for the item at the absolute disk path `path`.
[[nodiscard]] std::optional<QVCloudExtendedAttributes> QVExtendedAttributeValueAtPath(std::string_view filePath,
    const std::string& key, const std::string& path, const Platform::ExtendedAttributes& attributes,
    Platform::OwnChangeRegistry* ownChanges = nullptr, const RemountedBindingCheck& remounted = {},
    const SecondNameCheck& secondName = {});

// Writes the binding `value` as the attribute `key` of the item at `url`,
// with the item's bookmark and the hash of `value->filePath`; with no value,
// removes the attribute. Answers whether the attribute was written or
// removed: false for a URL that is not a file URL, a missing item, an item
// without identity or a write the file system refuses.
bool QVSetExtendedAttributeValue(const QVCloudExtendedAttributes* value, const std::string& key,
    const Platform::URL& url, const Platform::ExtendedAttributes& attributes = *Platform::ExtendedAttributes::system(),
    Platform::OwnChangeRegistry* ownChanges = nullptr);

// Writes the binding of the relative path `filePath` to `remoteFileId` as
// the attribute `key` of the item at the absolute disk path `path`, as
// QVSetExtendedAttributeValue does.
bool QVSetExtendedAttributeValueAtPath(std::string_view filePath, std::int64_t remoteFileId, const std::string& key,
    const std::string& path, const Platform::ExtendedAttributes& attributes,
    Platform::OwnChangeRegistry* ownChanges = nullptr);

// The 32-byte SHA-256 digest. For no data, logs
// "Could not create sha256 digest from data with length 0." and answers empty data.
[[nodiscard]] Platform::Data sha256(const Platform::Data* data);
[[nodiscard]] Platform::Data sha256(const Platform::Data& data);

// The hash an attribute records for a relative path: SHA-256 of its UTF-8 in
// NFC, without a folder's trailing "/", so the stored, the server's and the
// scanned spelling of one path agree.
[[nodiscard]] Platform::Data pathHash(std::string_view filePath);

} // namespace Sync
