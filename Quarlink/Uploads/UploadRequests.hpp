#pragma once

#include "Quarlink/Coding/JSONEncoder.hpp"
#include "Quarlink/Coding/JSONValueReader.hpp"
#include "Quarlink/Files/File.hpp"
#include "Quarlink/Requests/RequestTraits.hpp"
#include "Quarlink/Uploads/Upload.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace Quarlink {

// The header that carries a transfer's request hash; running transfers are
// matched back to their records by it.
inline constexpr std::string_view requestHashKey = "Request-Hash";

// The service's answer to an announcement, from the top level of the body:
// whether it needs the content ("upload" present, whatever its value) and the
// file record it made or found ("data", required).
struct UploadInitResponse {
    bool shouldUpload { false };
    File file;

    [[nodiscard]] static std::expected<UploadInitResponse, DecodingError> decode(const JSONValueReader& reader);
    // The same from the text, without a tree of the file when it reads plainly.
    [[nodiscard]] static std::expected<UploadInitResponse, DecodingError> decodeDocument(std::string_view text,
        DateDecodingStrategy strategy);
};

// The outcome of an announcement: the content must be sent to the given file
// identifier, or the service has the file already. The record is the
// announcement's own, shared, not copied: it travels on to the transfer.
class UploadInitResult {
public:
    [[nodiscard]] static UploadInitResult upload(Upload record, std::int64_t fileID)
    {
        return upload(std::make_shared<const Upload>(std::move(record)), fileID);
    }
    [[nodiscard]] static UploadInitResult upload(std::shared_ptr<const Upload> record, std::int64_t fileID)
    {
        return UploadInitResult(Transfer { std::move(record), fileID });
    }
    [[nodiscard]] static UploadInitResult fileExists(File file) { return UploadInitResult(std::move(file)); }

    [[nodiscard]] bool needsUpload() const { return std::holds_alternative<Transfer>(m_outcome); }
    // The record to send, for `upload`.
    [[nodiscard]] const Upload* record() const;
    [[nodiscard]] std::shared_ptr<const Upload> sharedRecord() const;
    // The file the service reported, for `fileExists`.
    [[nodiscard]] const File* existingFile() const;
    // The identifier that receives the content, or that of the existing file.
    [[nodiscard]] std::int64_t fileID() const;

private:
    struct Transfer {
        std::shared_ptr<const Upload> record;
        std::int64_t fileID;
    };
    explicit UploadInitResult(std::variant<Transfer, File> outcome)
        : m_outcome(std::move(outcome))
    {
    }

    std::variant<Transfer, File> m_outcome;
};

// Announces a file: POST "files/init" with the record's facts. Eligible for
// low-bandwidth connections like every data request that parses its body.
class FileUploadInitRequest {
public:
    // The body, read from the record as it is encoded: "parentFileID",
    // "name", "mimeType", "created" and "modified" (whole seconds, cut toward
    // zero), "hash", "fileSize".
    struct Payload {
        const Upload& upload;

        void encode(JSONObjectWriter& writer) const;
    };

    using SuccessValue = UploadInitResult;
    static constexpr RequestTraits traits { .body = BodyKind::payloadJSON, .needsAuthentication = true,
        .answeredInPlace = true, .overrides = { RequestMember::method, RequestMember::parse } };

    explicit FileUploadInitRequest(Upload upload);

    [[nodiscard]] std::string path() const { return "files/init"; }
    [[nodiscard]] HTTPMethod method() const { return HTTPMethod::post; }
    [[nodiscard]] Payload payload() const { return Payload { *m_upload }; }
    [[nodiscard]] const Upload& upload() const { return *m_upload; }
    // The whole body as `UploadInitResponse` (no envelope): `upload` with the
    // announced record and the "data" file's identifier, or `fileExists`.
    [[nodiscard]] std::expected<UploadInitResult, Reactive::AnyError> parse(const DataResponse& response) const;

private:
    // Shared by every copy of the request and by the transfer that follows it.
    std::shared_ptr<const Upload> m_upload;
};

// Sends a file's content to the remote file that receives it: PUT
// "files/<id>/stream" as an upload task from the file, with the record's
// request hash in "Request-Hash" and its MIME type as content type. Keeps its
// own JSON form both ways (the method as the integer 2 and never read back), which
// the transfer never sends.
class FileUploadRequest {
public:
    using SuccessValue = CloudMetaPackage<File>;
    static constexpr RequestTraits traits { .taskKind = TaskKind::upload, .body = BodyKind::ownJSON, .needsAuthentication = true,
        .enveloped = true, .answeredInPlace = true, .overrides = { RequestMember::method, RequestMember::contentType, RequestMember::customHeaders } };

    FileUploadRequest(Upload upload, std::int64_t fileID);
    FileUploadRequest(std::shared_ptr<const Upload> upload, std::int64_t fileID);

    // Not copied: the request's URL reads it in place, once per transfer.
    [[nodiscard]] const std::string& path() const { return m_target->path; }
    [[nodiscard]] HTTPMethod method() const { return HTTPMethod::put; }
    [[nodiscard]] Platform::URL fileURL() const { return m_target->fileURL; }
    [[nodiscard]] std::string contentType() const { return m_target->contentType; }
    [[nodiscard]] HTTPHeaderFields customHeaders() const;
    [[nodiscard]] std::int64_t fileID() const { return m_target->fileID; }
    [[nodiscard]] const Upload& upload() const { return *m_target->upload; }
    // "FileUploadRequest(<name>)".
    [[nodiscard]] std::string debugDescription() const { return "FileUploadRequest(" + m_target->upload->fileName + ")"; }

    // "path", "method" (2), "fileURL", "contentType", "fileID", "upload".
    void encode(JSONObjectWriter& writer) const;
    // Reads everything but "method": a decoded request always sends PUT.
    [[nodiscard]] static std::expected<FileUploadRequest, DecodingError> decode(const JSONValueReader& reader);

private:
    struct Target {
        std::string path;
        Platform::URL fileURL;
        std::string contentType;
        std::int64_t fileID;
        std::shared_ptr<const Upload> upload;
    };
    explicit FileUploadRequest(std::shared_ptr<const Target> target)
        : m_target(std::move(target))
    {
    }

    // Shared by every copy, never changed: the request is copied on its way
    // to the transfer (the run's own, the gate's view), its texts with it.
    std::shared_ptr<const Target> m_target;
};

} // namespace Quarlink
