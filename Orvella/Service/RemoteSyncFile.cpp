/*
 * Turns the API client's remote file values into sync-engine files, fixing their shape on the way
 * in. A `Quarlink::File` is first split into its fields, and the private constructor moves those
 * fields into members. On the way it lower-cases the hash and gives a folder's path exactly one
 * trailing slash. Every `make` overload and both `ListedItem` decoders end in the single-value
 * `make`, so each engine file passes through that one constructor. The overloads that take a
 * vector by rvalue also free that vector's storage before returning.
 */
#include "Orvella/Service/RemoteSyncFile.hpp"

#include <algorithm>
#include <cctype>

namespace Orvella {

namespace {

// A folder's path with exactly one trailing "/", whatever the service sent.
std::string enginePath(std::string path, bool isFolder)
{
    // Nothing to do for a file, or for a folder path longer than one character that already ends
    // in exactly one slash. For example "/Docs/" returns as it is, while "/Docs//" fails the "//"
    // test and falls through.
    if (!isFolder || (path.size() > 1 && path.ends_with('/') && !path.ends_with("//")))
        return path;
    // Strips every trailing slash but stops at one character, so "/" and "///" end as "/" rather
    // than empty. For example "/Docs//" becomes "/Docs".
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    // Adds the single slash back; the root "/" already ends with one and is left alone. An empty
    // folder path skips the loop and becomes "/".
    if (!path.ends_with('/'))
        path += '/';
    return path;
}

std::string lowerCase(std::string text)
{
    // Each byte goes through unsigned char because std::tolower is undefined for negative values
    // other than EOF. For example "AB12CD" becomes "ab12cd".
    std::ranges::transform(text, text.begin(), [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

// The remote value's texts, taken over when no other value shares its storage, else copied.
Quarlink::File::Fields takenFields(Quarlink::File&& remote)
{
    Quarlink::File::Fields fields;
    // The lambda moves whatever `modify` hands over into the local. The remote's texts may be
    // moved-from afterwards, so `remote` is not read again.
    remote.modify([&](Quarlink::File::Fields& held) { fields = std::move(held); });
    return fields;
}

} // namespace

// Delegates to the Fields constructor, so both ways in share one normalisation.
RemoteSyncFile::RemoteSyncFile(Quarlink::File remote)
    : RemoteSyncFile(takenFields(std::move(remote)))
{
}

RemoteSyncFile::RemoteSyncFile(Quarlink::File::Fields remote)
    : m_fileID(Sync::SyncFileID::remote(remote.fileID))
    , m_parentID(Sync::SyncFileID::remote(remote.parentID))
    , m_fileName(std::move(remote.fileName))
    , m_lastModifiedDate(remote.lastModifiedDate)
    , m_type(remote.mimeType)
    , m_etag(std::move(remote.etag))
    , m_fileHash(lowerCase(std::move(remote.fileHash)))
    , m_hasPublicShare(remote.hasPublicShare)
    , m_hasPrivateShares(remote.hasPrivateShares)
    , m_publicShareExpirationDate(remote.publicShareExpirationDate)
{
    // Set in the body rather than the initializer list because the folder test reads `m_type`,
    // which is declared after `m_path`. An initializer there would read `m_type` before it exists.
    m_path = enginePath(std::move(remote.path), m_type.isFolder());
}

Sync::FileRef RemoteSyncFile::make(Quarlink::File remote)
{
    return std::make_shared<RemoteSyncFile>(std::move(remote));
}

std::vector<Sync::FileRef> RemoteSyncFile::make(const std::vector<Quarlink::File>& remotes)
{
    std::vector<Sync::FileRef> files;
    files.reserve(remotes.size());
    // The input is const, so each element is copied into the by-value `make`.
    for (const auto& remote : remotes)
        files.push_back(make(remote));
    return files;
}

std::vector<Sync::FileRef> RemoteSyncFile::make(std::vector<Quarlink::File>&& remotes)
{
    std::vector<Sync::FileRef> files;
    files.reserve(remotes.size());
    for (auto& remote : remotes)
        files.push_back(make(std::move(remote)));
    // Swapping with an empty vector gives its capacity back, which `clear()` would keep; the
    // elements are already moved-from at this point.
    std::vector<Quarlink::File>().swap(remotes);
    return files;
}

namespace {

// A decoding error passes through unchanged; only a decoded file is wrapped into an item.
std::expected<RemoteSyncFile::ListedItem, Quarlink::DecodingError> listed(std::expected<Quarlink::File, Quarlink::DecodingError>&& remote)
{
    if (!remote)
        return std::unexpected(std::move(remote.error()));
    return RemoteSyncFile::ListedItem { RemoteSyncFile::make(std::move(*remote)) };
}

} // namespace

std::expected<RemoteSyncFile::ListedItem, Quarlink::DecodingError> RemoteSyncFile::ListedItem::decode(
    const Quarlink::JSONValueReader& reader)
{
    return listed(Quarlink::File::decode(reader));
}

std::expected<RemoteSyncFile::ListedItem, Quarlink::DecodingError> RemoteSyncFile::ListedItem::decodeFlat(
    const Quarlink::FlatObjectReader& object)
{
    return listed(Quarlink::File::decodeFlat(object));
}

std::vector<Sync::FileRef> RemoteSyncFile::files(std::vector<ListedItem>&& items)
{
    std::vector<Sync::FileRef> files;
    files.reserve(items.size());
    for (auto& item : items)
        files.push_back(std::move(item.file));
    // Frees the moved-from items' storage in the same way as the rvalue `make`.
    std::vector<ListedItem>().swap(items);
    return files;
}

} // namespace Orvella
