#pragma once

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Sync/Model/FileType.hpp"
#include "Sync/Model/SyncFileID.hpp"
#include "Sync/Sharing/PublicShareInfo.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Sync {

// What the engine needs to know about one item of the cloud folder, wherever
// it comes from: disk scan, stored state or server listing. Implementations
// answer the same values on every call while the engine holds them (the
// engine's own FileWrapperItem changes only when its owner writes to it);
// references returned stay valid until the file changes or is destroyed.
//
// Files are shared by reference (`FileRef`): the change computation writes
// identifiers and hashes into the very FileWrapperItem objects the stores
// produced. No implementation is required to be thread-safe; whoever holds a
// file confines it to one thread at a time.
class File {
public:
    virtual ~File() = default;

    // The server's file id once the server knows the item, else a local placeholder.
    [[nodiscard]] virtual const SyncFileID& syncFileID() const = 0;
    // Slash-separated path below the cloud folder's root, with a leading "/"
    // ("/Docs/a.txt"); the engine's own records end folder paths with "/".
    [[nodiscard]] virtual const std::string& path() const = 0;
    // The last path component. A view: the engine's own records keep no text
    // of it apart from the path unless the two disagree.
    [[nodiscard]] virtual std::string_view fileName() const = 0;
    // The identity of the containing folder.
    [[nodiscard]] virtual const SyncFileID& syncParentID() const = 0;
    // Content modification time, to the nanosecond for disk items.
    [[nodiscard]] virtual Platform::Date lastModifiedDate() const = 0;
    [[nodiscard]] virtual const FileType& type() const = 0;
    // Whether type() is a folder, without the rest of the type: a scanned
    // file's MIME type is looked up from its name only when first asked for.
    [[nodiscard]] virtual bool isFolderItem() const { return type().isFolder(); }
    // The server's entity tag; absent for items from disk. A view into the
    // file, valid as long as the returned references of the other values.
    [[nodiscard]] virtual std::optional<std::string_view> syncEtag() const = 0;
    [[nodiscard]] virtual bool hasPublicShare() const = 0;
    [[nodiscard]] virtual bool hasPrivateShares() const = 0;
    // The public link's details where the file carries them (the engine's
    // stored records do); nullptr where they are unknown, whatever the flag says.
    [[nodiscard]] virtual const std::shared_ptr<const PublicShareInfo>& publicShareInfo() const;
    // When the public link stops being valid, as the file knows it: a
    // listing's item from the listing, otherwise the link's details; none for
    // a link without an expiry, or one whose details are unknown.
    [[nodiscard]] virtual std::optional<Platform::Date> publicShareExpirationDate() const;
    // SHA-1 of the content as 40 lower-case hex digits; empty for folders and
    // unreadable files, or FileWrapperItem::missingFileHashKey.
    [[nodiscard]] virtual std::string_view fileHash() const = 0;

    // The text of this file in operation descriptions. By default the
    // module-qualified name of the concrete type ("Sync.FileWrapperItem").
    [[nodiscard]] virtual std::string description() const;
};

using FileRef = std::shared_ptr<File>;

// `path` with its last component removed: "/Docs/a.txt" gives "/Docs", "/a.txt" gives "/".
[[nodiscard]] std::string parentPath(const File& file);

[[nodiscard]] inline bool isFolder(const File& file) { return file.isFolderItem(); }

// The longest name a disk takes, in bytes.
inline constexpr std::size_t longestFileName = 255;

// A name the engine makes beside a file (a kept copy, the other version of a
// conflict): `stem`, `tail` and `extension` in this order, within
// longestFileName bytes. The tail stays whole; the stem is shortened first,
// and an extension longer than half the room the tail leaves is shortened
// too, so that neither takes the whole name; nothing is cut inside a UTF-8
// sequence.
[[nodiscard]] std::string fittedName(std::string_view stem, std::string_view tail, std::string_view extension);

// The name under which the other version of `fileName` is kept:
// "Bericht (Konflikt 2026-12-10 10.42).txt" for "Bericht.txt" at that local
// time, with " (2)", " (3)" … before the extension for a later `number`. The
// extension is what follows the last dot of the name unless the dot leads
// the name (".profile") or nothing follows it; shortened by fittedName.
[[nodiscard]] std::string conflictName(std::string_view fileName, Platform::Date when, int number = 1);

// Whether `candidate` is a name conflictName made for `fileName` (any time, any number).
[[nodiscard]] bool isConflictNameOf(std::string_view candidate, std::string_view fileName);

// A path without its trailing "/": a folder's record and a scanned folder
// may or may not carry one, and nothing else tells two paths apart. "/" stays.
[[nodiscard]] inline std::string_view withoutTrailingSlash(std::string_view path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    return path;
}

// Where the file lies below `base` (the cloud folder's URL). The path must
// stay inside the base: a path with a ".." or "." component, an empty
// component (a single trailing "/" of a folder excepted) or a NUL byte gives
// no URL, and callers treat that as an error. "/" gives the base itself.
[[nodiscard]] std::optional<Platform::URL> fileURL(const File& file, const Platform::URL& base);
// The key of `file`'s status row below `base`: the path of `fileURL(file,
// base)` standardized, without a trailing "/" (the root's aside), in NFC, as
// the status store's `realmIdentifierPath` of that URL, made without the URL;
// none where that gives no URL.
[[nodiscard]] std::optional<std::string> realmIdentifierPath(const File& file, const Platform::URL& base);
// Whether `fileURL` gives the file a URL, without making one.
[[nodiscard]] bool hasFileURL(const File& file);

// Field-by-field equality in this order, stopping at the first difference:
// syncFileID, syncParentID, path, fileName, lastModifiedDate (exact to the
// nanosecond), type, syncEtag (absent differs from empty), the two share
// flags, fileHash. Texts compare by canonical equivalence. The concrete types
// play no part.
[[nodiscard]] bool operator==(const File& left, const File& right);
// The same with only the types' folder flags compared, not their MIME texts.
[[nodiscard]] bool sameApartFromMimeType(const File& left, const File& right);

// True when `left` is absent, otherwise !(left == right).
[[nodiscard]] bool differs(const File* left, const File& right);

// Same count and equal at every index, in order. No element may be null.
[[nodiscard]] bool sameFiles(const std::vector<FileRef>& left, const std::vector<FileRef>& right);

} // namespace Sync
