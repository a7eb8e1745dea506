/*
 * Builds an upload record from a local file's status and content, derives the digest that ties a
 * content transfer to its record, and converts records to and from JSON. `create` reads the item's
 * status once and falls back instead of failing for everything after that. A missing birth time
 * falls back to the current time, and a failed hash falls back to an empty string. `requestHash`
 * builds its text again at each call. `encode` and `decode` use the same nine keys, and `decode`
 * reads them in the order `encode` writes them.
 */
#include "Quarlink/Uploads/Upload.hpp"

#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/Foundation/Hashing.hpp"
#include "Platform/Foundation/PathString.hpp"
#include "Quarlink/Files/URLContentProperties.hpp"

namespace Quarlink {

namespace {

// Treats the file time's tick count as nanoseconds since 1970, so the file clock must use that
// epoch and tick for the dates to be right.
Platform::Date dateFrom(Platform::FileTime time)
{
    return Platform::Date::fromNanosecondsSince1970(time.time_since_epoch().count());
}

} // namespace

std::expected<Upload, Platform::FileSystemError> Upload::create(std::int64_t folderID, const Platform::URL& fileURL)
{
    // The path decoded and the item looked at once for all the fields: every
    // uploaded file makes a record.
    const auto path = fileURL.path();
    auto status = Platform::ItemStat::ofTarget(path);
    // A failed status read is the only error `create` returns.
    if (!status)
        return std::unexpected(status.error());
    // Taken before hashing, so a file with no creation time gets the moment its record was begun,
    // not the moment hashing ended.
    auto now = Platform::Date::now();

    // Read in blocks: memory stays flat however large the file is.
    auto fileHash = Platform::hashed(fileURL);
    auto fileName = Platform::lastPathComponent(path);
    // Only a file URL has its type looked up from its name and status; any other URL gets the
    // default type.
    auto mimeType = fileURL.isFileURL() ? contentTypeOrDefault(fileName, *status) : std::string(defaultContentType);
    // A directory counts as zero bytes whatever size its status reports.
    return Upload {
        .fileURL = fileURL,
        .parentID = folderID,
        .fileName = std::move(fileName),
        .createdDate = status->creationTime ? dateFrom(*status->creationTime) : now,
        .lastModifiedDate = dateFrom(status->modificationTime),
        .mimeType = std::move(mimeType),
        .numberOfBytes = status->isDirectory() ? 0 : static_cast<std::int64_t>(status->size),
        .fileHash = fileHash.value_or(std::string()),
        .lastAttemptFailed = false,
    };
}

std::string Upload::requestHash() const
{
    // Every transfer asks for it: the text is put together in one piece of room and hashed where it lies.
    std::string text = std::to_string(parentID);
    // Room for both '/' separators: for parentID 42, fileName "a.txt" and hash h, the text is
    // "42/a.txt/h".
    text.reserve(text.size() + fileName.size() + fileHash.size() + 2);
    text.append(1, '/').append(fileName).append(1, '/').append(fileHash);
    // Hashes the text's bytes as they are, so a name that differs only in case or Unicode
    // normalisation gives a different digest.
    return Platform::QVStringByApplyingSha1ToData(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// These keys must match the ones `decode` reads.
void Upload::encode(JSONObjectWriter& writer) const
{
    writer.encode("fileURL", fileURL);
    writer.encode("parentID", parentID);
    writer.encode("fileName", fileName);
    writer.encode("createdDate", createdDate);
    writer.encode("lastModifiedDate", lastModifiedDate);
    writer.encode("mimeType", mimeType);
    writer.encode("numberOfBytes", numberOfBytes);
    writer.encode("fileHash", fileHash);
    writer.encode("lastAttemptFailed", lastAttemptFailed);
}

std::expected<Upload, DecodingError> Upload::decode(const JSONValueReader& reader)
{
    auto object = reader.object();
    if (!object)
        return std::unexpected(object.error());
    // The URL is decoded on its own first, then the record is built around it with zero values
    // that the reads below overwrite.
    auto fileURL = object->decode<Platform::URL>("fileURL");
    if (!fileURL)
        return std::unexpected(fileURL.error());
    Upload upload { .fileURL = *fileURL, .parentID = 0, .fileName = {}, .createdDate = {}, .lastModifiedDate = {},
        .mimeType = {}, .numberOfBytes = 0, .fileHash = {}, .lastAttemptFailed = false };
    std::optional<DecodingError> error;
    // The && chain stops at the first key that fails, leaving that read's error in `error`; fields
    // after it keep their zero values but are never returned.
    bool complete = object->read("parentID", upload.parentID, error) && object->read("fileName", upload.fileName, error)
        && object->read("createdDate", upload.createdDate, error) && object->read("lastModifiedDate", upload.lastModifiedDate, error)
        && object->read("mimeType", upload.mimeType, error) && object->read("numberOfBytes", upload.numberOfBytes, error)
        && object->read("fileHash", upload.fileHash, error) && object->read("lastAttemptFailed", upload.lastAttemptFailed, error);
    if (!complete)
        return std::unexpected(std::move(*error));
    return upload;
}

} // namespace Quarlink
