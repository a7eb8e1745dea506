/*
 * Renders file records as JSON and registers the file routes of a signed-in account. Each route is
 * added through `addAccountRoute`, which turns the session cookie into an account name, or answers
 * 401 and discards the body, before the handler runs. Handlers check query parameters or a JSON
 * body, call `tree` to list, select, create, rename, store, delete or move items, and answer
 * through `respondForAccount`, which adds the account's quota as meta. An upload takes two calls:
 * "files/init" announces the file and may ask for content with "upload":true, then the "stream"
 * route receives the bytes within the account's free space.
 */
#include "LocalCloud/Server/LocalCloudServerImplementation.hpp"

#include "Platform/Foundation/JSONText.hpp"
#include "LocalCloud/Server/RequestParsing.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/DocumentTypes.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <set>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace LocalCloud {

namespace {

using Handler = LocalCloudServer::Implementation::Handler;

void appendQuoted(std::string& out, const std::string& text)
{
    Platform::appendJSONString(out, text);
}

// Whether an "Accept-Encoding" value ("gzip, deflate;q=0.5") takes `coding`; a q of 0 refuses it.
bool acceptsCoding(const std::string& header, const std::string& coding)
{
    // The loop runs while `position <= header.size()`, so the last item, which has no comma after
    // it, is still examined; `position` then passes the end and the loop stops.
    std::size_t position = 0;
    while (position <= header.size()) {
        auto end = header.find(',', position);
        if (end == std::string::npos)
            end = header.size();
        std::string_view item(header.data() + position, end - position);
        position = end + 1;
        auto semicolon = item.find(';');
        auto name = item.substr(0, semicolon);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        // Names are trimmed of spaces and compared without regard to case, so " Deflate" matches
        // "deflate".
        if (name.size() != coding.size() || ::strncasecmp(name.data(), coding.data(), coding.size()) != 0)
            continue;
        // Only the first item with a matching name decides the answer.
        if (semicolon == std::string_view::npos)
            return true;
        auto q = item.find("q=", semicolon);
        if (q == std::string_view::npos)
            return true;
        double weight = 1;
        // For "gzip, deflate;q=0.5" this parses 0.5 and accepts; "deflate;q=0" refuses. If the
        // number cannot be parsed, `weight` stays 1 and the coding is accepted.
        std::from_chars(item.data() + q + 2, item.data() + item.size(), weight);
        return weight > 0;
    }
    return false;
}

} // namespace

namespace {

void appendNumber(std::string& out, std::int64_t number)
{
    // 24 characters hold any 64-bit value, since the longest is 19 digits and a minus sign.
    char digits[24];
    auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    out.append(digits, end);
}

void appendBoolean(std::string& out, bool value)
{
    out += value ? "true" : "false";
}

} // namespace

// Writes a single JSON object with a fixed field order; the two sharable flags come from the
// caller and are not read from the record.
void appendFileJSON(std::string& out, const ItemRecord& record, const std::string& path, bool privatelySharable,
    bool publiclySharable)
{
    out += "{\"id\":";
    appendNumber(out, record.id);
    out += ",\"parent_file_id\":";
    appendNumber(out, record.parentID);
    out += ",\"path\":";
    appendQuoted(out, path);
    out += ",\"name\":";
    appendQuoted(out, record.name);
    out += ",\"has_private_shares\":";
    appendBoolean(out, record.privateShares > 0);
    out += ",\"has_public_shares\":";
    appendBoolean(out, record.shared != 0);
    out += ",\"is_share_allowed_private\":";
    appendBoolean(out, privatelySharable);
    out += ",\"is_share_allowed_public\":";
    appendBoolean(out, publiclySharable);
    out += ",\"share_valid_to\":";
    // A validity time appears only for a publicly shared item with a positive time; otherwise the
    // field is null.
    if (record.shared && record.publicValidTo > 0)
        appendNumber(out, record.publicValidTo);
    else
        out += "null";
    out += ",\"share_with\":";
    appendNumber(out, record.privateShares);
    out += ",\"created\":";
    appendNumber(out, record.created);
    out += ",\"modified\":";
    appendNumber(out, record.modified);
    out += ",\"mime_type\":";
    appendQuoted(out, record.mimeType);
    out += ",\"file_size\":";
    appendNumber(out, record.size);
    out += ",\"file_hash\":";
    appendQuoted(out, record.hash);
    out += ",\"etag\":";
    appendQuoted(out, record.etag);
    out += '}';
}

void appendFileJSON(std::string& out, const FileView& file)
{
    appendFileJSON(out, file.record, file.path, file.privatelySharable, file.publiclySharable);
}

std::string fileJSON(const FileView& file)
{
    std::string out;
    appendFileJSON(out, file);
    return out;
}

std::string filesJSON(const std::vector<FileView>& files)
{
    std::string out;
    // Reserves about 320 characters per file as an estimate, so most lists are built without
    // reallocating.
    out.reserve(files.size() * 320 + 2);
    out += '[';
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (index > 0)
            out += ',';
        appendFileJSON(out, files[index]);
    }
    out += ']';
    return out;
}

std::optional<std::string> LocalCloudServer::Implementation::sessionAccount(const httplib::Request& request,
    httplib::Response& response)
{
    // On failure the 401 answer is already written, and the caller must return without writing
    // another.
    if (auto user = accounts.sessionUser(request.get_header_value("Cookie")))
        return user;
    respondWithError(response, 401, ServiceErrors::authenticationRequiredCode, "Authentication required");
    return std::nullopt;
}

std::string LocalCloudServer::Implementation::quotaJSON(const std::string& account)
{
    auto stored = accounts.account(account);
    // An unknown account is reported with a total quota of 0, while usage still comes from the
    // tree.
    return quotaJSON(account, stored ? stored->quotaBytes : 0);
}

std::string LocalCloudServer::Implementation::quotaJSON(const std::string& account, std::int64_t totalBytes)
{
    return "{\"quota\":{\"total\":" + std::to_string(totalBytes) + ",\"used\":"
        + std::to_string(tree->usedBytes(account)) + "}}";
}

void LocalCloudServer::Implementation::respondForAccount(httplib::Response& response, const std::string& account,
    const std::string& dataJSON)
{
    respondWithEnvelope(response, dataJSON, quotaJSON(account));
}

void LocalCloudServer::Implementation::respondForAccount(httplib::Response& response, const std::string& account,
    std::int64_t totalBytes, const std::string& dataJSON)
{
    respondWithEnvelope(response, dataJSON, quotaJSON(account, totalBytes));
}

void LocalCloudServer::Implementation::addAccountRoute(const char* method, const char* pattern,
    std::function<void(const std::string&, const httplib::Request&, httplib::Response&, const RequestBody&,
        const std::smatch&)>
        serve,
    std::size_t bodyBytes)
{
    // `bodyBytes` is stored with the route so that the body can be limited per route.
    routes.push_back({ method, std::regex(pattern),
        [this, serve = std::move(serve)](const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch& match) {
            auto account = sessionAccount(request, response);
            if (!account) {
                // The unread body is consumed so that it is not taken for the next request on the
                // connection.
                body.discard(request);
                return;
            }
            serve(*account, request, response, body, match);
        },
        bodyBytes });
}

void LocalCloudServer::Implementation::installFileRoutes()
{
    // Routes that read a JSON body pass `objectBytes` or `listBytes`; the others keep the
    // `SIZE_MAX` default.
    auto route = [this](const char* method, const char* pattern, auto serve, std::size_t bodyBytes = SIZE_MAX) {
        addAccountRoute(method, pattern, std::move(serve), bodyBytes);
    };
    auto answerFiles = [this](httplib::Response& response, const std::string& account,
                           const std::expected<std::vector<FileView>, ServiceError>& files) {
        if (!files)
            return respondWithServiceError(response, files.error());
        respondForAccount(response, account, filesJSON(*files));
    };
    auto answerFile = [this](httplib::Response& response, const std::string& account,
                          const std::expected<FileView, ServiceError>& file) {
        if (!file)
            return respondWithServiceError(response, file.error());
        respondForAccount(response, account, fileJSON(*file));
    };
    // Adds a GET route that answers with every item of the account that `accept` takes, with no
    // parameters read.
    auto selectRoute = [this, route, answerFiles](const char* pattern, std::function<bool(const ItemRecord&)> accept) {
        route("GET", pattern,
            [this, answerFiles, accept](const std::string& account, const httplib::Request&,
                httplib::Response& response, const RequestBody&, const std::smatch&) {
                answerFiles(response, account, tree->select(account, accept));
            });
    };

    route("GET", R"(/v2\.0/files)",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody&, const std::smatch&) {
            // Without "fileId" the folder stays empty and the choice of folder is left to
            // `tree->list`; a value that is not an integer is refused.
            std::optional<std::int64_t> folder;
            if (request.has_param("fileId")) {
                folder = integerFrom(request.get_param_value("fileId"));
                if (!folder)
                    return respondWithServiceError(response, ServiceErrors::invalidParameters());
            }
            std::optional<std::int64_t> depth;
            if (request.has_param("depth")) {
                depth = integerFrom(request.get_param_value("depth"));
                if (!depth)
                    return respondWithServiceError(response, ServiceErrors::invalidParameters());
            }
            // Only a depth of -1 is recursive; any other depth, such as 2, lists one level.
            bool recursive = depth == -1;
            // Written as the tree is walked, without a copy of its items: a
            // million of them are hundreds of megabytes of text.
            PiecewiseBody body;
            body.tail() += '[';
            bool first = true;
            // Each item ends one piece of the body through `next()`; listed items always report
            // both sharable flags as false.
            auto listed = tree->list(account, folder, recursive, [&](const ItemRecord& record, const std::string& path) {
                auto& out = body.tail();
                if (!first)
                    out += ',';
                first = false;
                appendFileJSON(out, record, path, false, false);
                body.next();
            });
            // On error the pieces built so far are dropped and only the error is sent.
            if (!listed)
                return respondWithServiceError(response, listed.error());
            body.tail() += ']';
            respondWithEnvelope(response, std::move(body), quotaJSON(account));
        });
    selectRoute(R"(/v2\.0/files/documents)",
        [](const ItemRecord& record) { return !record.folder() && Platform::isDocumentMimeType(record.mimeType); });
    selectRoute(R"(/v2\.0/files/photos)",
        [](const ItemRecord& record) { return !record.folder() && record.mimeType.starts_with("image"); });
    selectRoute(R"(/v2\.0/files/music)",
        [](const ItemRecord& record) { return !record.folder() && record.mimeType.starts_with("audio"); });
    selectRoute(R"(/v2\.0/shares/files)",
        [](const ItemRecord& record) { return record.shared != 0 || record.privateShares > 0; });
    route("GET", R"(/v2\.0/files/photos/ids)",
        [this](const std::string& account, const httplib::Request&, httplib::Response& response, const RequestBody&,
            const std::smatch&) {
            auto photos = tree->select(account,
                [](const ItemRecord& record) { return !record.folder() && record.mimeType.starts_with("image"); });
            if (!photos)
                return respondWithServiceError(response, photos.error());
            std::string out = "[";
            for (const auto& photo : *photos) {
                if (out.size() > 1)
                    out += ',';
                out += std::to_string(photo.record.id);
            }
            respondForAccount(response, account, out + "]");
        });
    route("GET", R"(/v2\.0/files/recents)",
        [this, answerFiles](const std::string& account, const httplib::Request&, httplib::Response& response,
            const RequestBody&, const std::smatch&) {
            auto files = tree->select(account, [](const ItemRecord& record) { return !record.folder(); });
            if (files) {
                // Most recently changed first, with ties ordered by higher id, so the order is
                // stable across calls; at most 100 files are kept.
                std::ranges::stable_sort(*files, [](const FileView& left, const FileView& right) {
                    return left.record.changed != right.record.changed ? left.record.changed > right.record.changed
                                                                       : left.record.id > right.record.id;
                });
                if (files->size() > 100)
                    files->resize(100);
            }
            answerFiles(response, account, files);
        });
    route("GET", R"(/v2\.0/files/delta)",
        [this, answerFiles](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody&, const std::smatch&) {
            // "last_sync" is required, and a value that is not an integer is refused.
            auto since = integerFrom(request.get_param_value("last_sync"));
            if (!since)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            // Changes in the second of the last answer's "Date" count again rather than not at all.
            auto changed = tree->select(account, [since = *since](const ItemRecord& record) { return record.changed >= since; });
            auto root = tree->root(account);
            if (!changed || !root)
                return respondWithServiceError(response, !changed ? changed.error() : root.error());
            // The root changes with everything below it and is reported like any folder.
            if (root->record.changed >= *since)
                changed->insert(changed->begin(), *root);
            auto out = filesJSON(*changed);
            // Deleted items as they were, with the time of their deletion.
            for (const auto& deleted : tree->deletedSince(account, *since)) {
                // Each deleted item reopens the array: for "[]" the bracket is removed, no comma
                // is added because only "[" remains, and the object is written with its closing
                // brace replaced by a "deleted" time and "}]".
                out.pop_back();
                if (out.size() > 1)
                    out += ',';
                appendFileJSON(out, deleted.file);
                out.pop_back();
                out += ",\"deleted\":" + std::to_string(deleted.deleted) + "}]";
            }
            respondForAccount(response, account, out);
        });
    route("GET", R"(/v2\.0/files/search)",
        [this, answerFiles](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody&, const std::smatch&) {
            // Without "count" the search returns at most 50 items; a negative count is refused.
            auto count = request.has_param("count") ? integerFrom(request.get_param_value("count"))
                                                     : std::optional<std::int64_t>(50);
            if (!count || *count < 0)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            auto lowered = [](std::string text) {
                for (auto& character : text)
                    character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
                return text;
            };
            // The query and each name are lowercased, so matching is a substring test that ignores
            // case.
            auto query = lowered(request.get_param_value("query"));
            // Every name holds the empty text: an empty query asks for nothing.
            if (query.empty())
                return respondForAccount(response, account, "[]");
            // The search starts from "/" unless a "path" is given; the count is passed to the tree
            // as a limit.
            auto path = request.has_param("path") ? request.get_param_value("path") : std::string("/");
            answerFiles(response, account,
                tree->select(
                    account,
                    [&](const ItemRecord& record) { return lowered(record.name).find(query) != std::string::npos; },
                    path, static_cast<std::size_t>(*count)));
        });
    route("POST", R"(/v2\.0/files/getter)",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch&) {
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            auto identifiers = json ? identifiersMember(*json, "file_ids") : std::nullopt;
            if (!identifiers)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            std::vector<FileView> files;
            std::set<std::int64_t> answered;
            for (auto identifier : *identifiers) {
                // A repeated identifier is answered once, in the order of its first appearance.
                if (!answered.insert(identifier).second)
                    continue;
                // Unknown and foreign identifiers are left out, like deleted ones.
                if (auto file = tree->file(account, identifier))
                    files.push_back(std::move(*file));
            }
            respondForAccount(response, account, filesJSON(files));
        },
        RequestBody::listBytes);
    route("GET", R"(/v2\.0/files/(-?\d+))",
        [this, answerFile](const std::string& account, const httplib::Request&, httplib::Response& response,
            const RequestBody&, const std::smatch& match) {
            answerFile(response, account, tree->file(account, identifierFrom(match)));
        });
    route("POST", R"(/v2\.0/files/folders)",
        [this, answerFile](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch&) {
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            auto name = json ? stringMember(*json, "folder_name") : std::nullopt;
            std::optional<std::int64_t> parent;
            // A "file_id" that is present but not an integer makes the request invalid; an absent
            // one leaves the choice of parent to `createFolder`.
            if (json && member(*json, "file_id")) {
                parent = integerMember(*json, "file_id");
                if (!parent)
                    name.reset();
            }
            if (!name)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            answerFile(response, account, tree->createFolder(account, parent, *name));
        },
        RequestBody::objectBytes);
    route("PUT", R"(/v2\.0/files/(-?\d+))",
        [this, answerFile](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch& match) {
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            auto name = json ? stringMember(*json, "new_name") : std::nullopt;
            // The body may name the file too, but only the one the path names.
            if (json && member(*json, "file_id") && integerMember(*json, "file_id") != identifierFrom(match))
                name.reset();
            if (!name)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            answerFile(response, account, tree->rename(account, identifierFrom(match), *name));
        },
        RequestBody::objectBytes);
    route("POST", R"(/v2\.0/files/init)",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch&) {
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            std::optional<Announcement> announcement;
            if (json) {
                auto parent = integerMember(*json, "parent_file_id");
                auto name = stringMember(*json, "name");
                auto mimeType = stringMember(*json, "mime_type");
                auto created = integerMember(*json, "created");
                auto modified = integerMember(*json, "modified");
                auto hash = stringMember(*json, "hash");
                auto size = integerMember(*json, "file_size");
                // Every field is required, and the hash must also pass `isContentHash`.
                if (parent && name && mimeType && created && modified && hash && isContentHash(*hash) && size)
                    announcement = Announcement { *parent, *name, *mimeType, *created, *modified, *hash, *size };
            }
            if (!announcement)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            auto stored = accounts.account(account);
            // An unknown account is given a total of 0.
            auto total = stored ? stored->quotaBytes : 0;
            auto outcome = tree->announce(account, *announcement, total);
            if (!outcome)
                return respondWithServiceError(response, outcome.error());
            // Not the envelope: "upload" beside "data" asks for the content.
            std::string out = "{";
            if (outcome->needsContent)
                out += "\"upload\":true,";
            out += "\"data\":" + fileJSON(outcome->file) + ",\"meta\":" + quotaJSON(account, total) + "}";
            response.status = 200;
            response.set_content(out, jsonContentType);
        },
        RequestBody::objectBytes);
    route("PUT", R"(/v2\.0/files/(-?\d+)/stream)",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch& match) {
            auto identifier = identifierFrom(match);
            auto stored = accounts.account(account);
            auto total = stored ? stored->quotaBytes : 0;
            // Free space is worked out for this identifier, and both the check against the
            // declared "Content-Length" and the limit passed to `receiveContent` use it, which
            // also covers bodies of unknown length.
            auto free = tree->freeBytesFor(account, identifier, total);
            auto announced = integerFrom(request.get_header_value("Content-Length"));
            if (announced && *announced > free) {
                // Refused before any content is stored, with the body consumed so that the
                // connection stays usable.
                body.discard(request);
                return respondWithServiceError(response, ServiceErrors::storageFull());
            }
            auto received = receiveContent(tree->temporaryContentPath(), request, body, free);
            if (!received) {
                // The body may be only partly read after a failure, so the connection is closed
                // rather than reused.
                response.set_header("Connection", "close");
                return respondWithServiceError(response, received.error());
            }
            if (request.has_header("Request-Hash"))
                received->requestHash = request.get_header_value("Request-Hash");
            if (request.has_header("Content-Type"))
                received->contentType = request.get_header_value("Content-Type");
            auto file = tree->storeContent(account, identifier, *received, total);
            if (!file)
                return respondWithServiceError(response, file.error());
            respondForAccount(response, account, total, fileJSON(*file));
        });
    route("GET", R"(/v2\.0/files/(-?\d+)/download)",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody&, const std::smatch& match) {
            auto content = tree->openContent(account, identifierFrom(match));
            if (!content)
                return respondWithServiceError(response, content.error());
            // Small bodies cost more to deflate than they save on loopback.
            bool deflate = content->second >= 64 * 1024 && acceptsCoding(request.get_header_value("Accept-Encoding"), "deflate");
            serveContent(content->first, static_cast<std::size_t>(content->second), deflate, response);
        });
    route("POST", R"(/v2\.0/files/deleter)",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch&) {
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            auto identifiers = json ? identifiersMember(*json, "file_ids") : std::nullopt;
            if (!identifiers)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            // Removal does not stop at a failing identifier: the answer lists what was deleted
            // next to one error per failure.
            auto outcome = tree->remove(account, *identifiers);
            nlohmann::json errors = nlohmann::json::array();
            for (const auto& error : outcome.errors)
                errors.push_back({ { "code", error.code }, { "message", error.message } });
            respondForAccount(response, account,
                nlohmann::json { { "success", outcome.deleted }, { "errors", errors } }.dump());
        },
        RequestBody::listBytes);
    route("POST", R"(/v2\.0/files/mover)",
        [this](const std::string& account, const httplib::Request& request, httplib::Response& response,
            const RequestBody& body, const std::smatch&) {
            auto json = objectBody(request.get_header_value("Content-Type"), body.readAll(request));
            auto identifiers = json ? identifiersMember(*json, "file_ids") : std::nullopt;
            auto destination = json ? integerMember(*json, "destination_folder_id") : std::nullopt;
            if (!identifiers || !destination)
                return respondWithServiceError(response, ServiceErrors::invalidParameters());
            // A destination that is not a folder of the account rejects the whole call.
            auto folder = tree->file(account, *destination);
            if (!folder)
                return respondWithServiceError(response, folder.error());
            if (!folder->record.folder())
                return respondWithServiceError(response, ServiceErrors::notAllowed());
            // The answer lists the files that were moved and the failures separately, so a partial
            // move still answers with success.
            auto outcome = tree->move(account, *identifiers, *destination);
            respondForAccount(response, account,
                "{\"success\":" + filesJSON(outcome.moved) + ",\"errors\":" + nlohmann::json(outcome.failed).dump()
                    + "}");
        },
        RequestBody::listBytes);
}

} // namespace LocalCloud
