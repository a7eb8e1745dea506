/*
 * Decodes the service's answer to an announcement, holds its outcome, and builds the two requests
 * of an upload. The announcement's body is read from the record. The content transfer carries a
 * path, file URL, content type and identifier derived from the record and the target file. One
 * const shared record passes from the announcement request into its result and on into the
 * transfer, so announcing and then sending never copies it. The transfer keeps its fields in one
 * immutable Target, so copies of the request are cheap, and it can be written to JSON and read
 * back.
 */
#include "Quarlink/Uploads/UploadRequests.hpp"

#include "Quarlink/Coding/JSONDecoder.hpp"
#include "Quarlink/Coding/JSONElementStream.hpp"

#include <array>
#include <optional>

namespace Quarlink {

std::expected<UploadInitResponse, DecodingError> UploadInitResponse::decode(const JSONValueReader& reader)
{
    auto object = reader.object();
    if (!object)
        return std::unexpected(object.error());
    bool shouldUpload = object->contains("upload");
    auto file = object->decode<File>("data");
    if (!file)
        return std::unexpected(file.error());
    return UploadInitResponse { shouldUpload, std::move(*file) };
}

std::expected<UploadInitResponse, DecodingError> UploadInitResponse::decodeDocument(std::string_view text,
    DateDecodingStrategy strategy)
{
    // Every upload gets this answer: its file is read from slots, not from a
    // tree of it, and of the rest only whether "upload" is there.
    static constexpr std::array<std::string_view, 1> kept { "upload" };
    // The callback gets the decoded "data" file and a document that, by `kept`, needs to hold only
    // "upload"; it always returns a value.
    return decodeWithFlatMember<UploadInitResponse, File>(text, "data", kept, strategy, [](File&& file, const JSON& document) {
        return std::optional(UploadInitResponse { document.contains("upload"), std::move(file) });
    });
}

const Upload* UploadInitResult::record() const
{
    // The result owns the record, so the pointer outlives the shared copy.
    return sharedRecord().get();
}

std::shared_ptr<const Upload> UploadInitResult::sharedRecord() const
{
    const auto* transfer = std::get_if<Transfer>(&m_outcome);
    // Null for a fileExists outcome, so `record()` is null there as well.
    return transfer ? transfer->record : nullptr;
}

const File* UploadInitResult::existingFile() const
{
    return std::get_if<File>(&m_outcome);
}

std::int64_t UploadInitResult::fileID() const
{
    if (const auto* transfer = std::get_if<Transfer>(&m_outcome))
        return transfer->fileID;
    // Cannot throw: the variant holds either a Transfer or a File, and the Transfer case has
    // already returned.
    return std::get<File>(m_outcome).fileID();
}

void FileUploadInitRequest::Payload::encode(JSONObjectWriter& writer) const
{
    writer.encode("parentFileID", upload.parentID);
    writer.encode("name", upload.fileName);
    writer.encode("mimeType", upload.mimeType);
    // Dates go out as whole seconds since 1970, so the body drops sub-second parts that the record
    // keeps.
    writer.encode("created", upload.createdDate.wholeSecondsSince1970());
    writer.encode("modified", upload.lastModifiedDate.wholeSecondsSince1970());
    writer.encode("hash", upload.fileHash);
    writer.encode("fileSize", upload.numberOfBytes);
}

// The record moves into shared storage once, and `parse` passes that same pointer on to its
// result.
FileUploadInitRequest::FileUploadInitRequest(Upload upload)
    : m_upload(std::make_shared<const Upload>(std::move(upload)))
{
}

std::expected<UploadInitResult, Reactive::AnyError> FileUploadInitRequest::parse(const DataResponse& response) const
{
    // The whole body is decoded with the default decoder, and any decoding error becomes the
    // producer's error.
    auto decoded = JSONDecoder::makeDefault().decode<UploadInitResponse>(response.data);
    if (!decoded)
        return std::unexpected(Reactive::AnyError(std::move(decoded.error())));
    // When content is wanted, only the identifier of the "data" file is kept. Otherwise that file
    // is returned whole as the existing one.
    if (decoded->shouldUpload)
        return UploadInitResult::upload(m_upload, decoded->file.fileID());
    return UploadInitResult::fileExists(std::move(decoded->file));
}

FileUploadRequest::FileUploadRequest(Upload upload, std::int64_t fileID)
    : FileUploadRequest(std::make_shared<const Upload>(std::move(upload)), fileID)
{
}

// The path and content type are fixed here from fileID and the record; for fileID 7 the path is
// "files/7/stream". The record must not be null, because it is dereferenced.
FileUploadRequest::FileUploadRequest(std::shared_ptr<const Upload> upload, std::int64_t fileID)
    : m_target(std::make_shared<const Target>(
          Target { "files/" + std::to_string(fileID) + "/stream", upload->fileURL, upload->mimeType, fileID, upload }))
{
}

HTTPHeaderFields FileUploadRequest::customHeaders() const
{
    // Emplaced: a field from a braced list is copied, its hash text included.
    HTTPHeaderFields fields;
    fields.emplace(requestHashKey, m_target->upload->requestHash());
    return fields;
}

void FileUploadRequest::encode(JSONObjectWriter& writer) const
{
    writer.encode("path", m_target->path);
    writer.encode("method", rawValue(HTTPMethod::put));
    writer.encode("fileURL", m_target->fileURL);
    writer.encode("contentType", m_target->contentType);
    writer.encode("fileID", m_target->fileID);
    writer.encode("upload", *m_target->upload);
}

std::expected<FileUploadRequest, DecodingError> FileUploadRequest::decode(const JSONValueReader& reader)
{
    auto object = reader.object();
    if (!object)
        return std::unexpected(object.error());
    std::optional<DecodingError> error;
    std::string path;
    // Keys are read one at a time, and the first failure returns at once.
    if (!object->read("path", path, error))
        return std::unexpected(std::move(*error));
    auto fileURL = object->decode<Platform::URL>("fileURL");
    if (!fileURL)
        return std::unexpected(fileURL.error());
    std::string contentType;
    std::int64_t fileID = 0;
    if (!object->read("contentType", contentType, error) || !object->read("fileID", fileID, error))
        return std::unexpected(std::move(*error));
    auto upload = object->decode<Upload>("upload");
    if (!upload)
        return std::unexpected(upload.error());
    // The path and content type come from the stored JSON rather than from fileID and the record.
    // So a decoded request keeps the values it was written with, even if they no longer agree.
    return FileUploadRequest(std::make_shared<const Target>(Target { std::move(path), std::move(*fileURL),
        std::move(contentType), fileID, std::make_shared<const Upload>(std::move(*upload)) }));
}

} // namespace Quarlink
