#include "LocalCloud/Server/LocalCloudServerImplementation.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <ctime>
#include <string_view>

namespace LocalCloud {

namespace {

constexpr std::string_view envelopeOpening = "{\"data\":";

std::string envelopeClosing(const std::optional<std::string>& metaJSON)
{
    return metaJSON ? ",\"meta\":" + *metaJSON + "}" : "}";
}

} // namespace

void respondWithEnvelope(httplib::Response& response, const std::string& dataJSON,
    const std::optional<std::string>& metaJSON)
{
    response.status = 200;
    std::string body(envelopeOpening);
    body += dataJSON;
    body += envelopeClosing(metaJSON);
    response.set_content(body, jsonContentType);
}

void respondWithEnvelope(httplib::Response& response, PiecewiseBody&& data, const std::optional<std::string>& metaJSON)
{
    data.m_pieces->front().insert(0, envelopeOpening);
    data.tail() += envelopeClosing(metaJSON);
    std::move(data).send(response, jsonContentType);
}

PiecewiseBody::PiecewiseBody()
    : m_pieces(std::make_shared<std::vector<std::string>>(1))
{
    // Room for the last part that goes over, so that the piece is not moved for it.
    m_pieces->back().reserve(pieceBytes + pieceBytes / 16);
}

void PiecewiseBody::next()
{
    if (tail().size() < pieceBytes)
        return;
    m_pieces->emplace_back().reserve(pieceBytes + pieceBytes / 16);
}

void PiecewiseBody::send(httplib::Response& response, const char* contentType) &&
{
    std::size_t length = 0;
    for (const auto& piece : *m_pieces)
        length += piece.size();
    response.status = 200;
    // The library asks for the bytes from an offset on; pieces are sent
    // in order, so the piece that holds the offset is found from the last one.
    response.set_content_provider(length, contentType,
        [pieces = std::move(m_pieces), index = std::size_t(0), start = std::size_t(0)](std::size_t offset,
            std::size_t length, httplib::DataSink& sink) mutable {
            if (offset < start) {
                index = 0;
                start = 0;
            }
            while (index < pieces->size() && offset >= start + (*pieces)[index].size()) {
                start += (*pieces)[index].size();
                ++index;
            }
            if (index == pieces->size())
                return false;
            const auto& piece = (*pieces)[index];
            return sink.write(piece.data() + (offset - start), std::min(length, piece.size() - (offset - start)));
        });
}

void respondWithError(httplib::Response& response, int status, int errorCode, const std::string& message)
{
    response.status = status;
    response.set_header("X-Error-Code", std::to_string(errorCode));
    response.set_header("X-Error-Message", message);
    response.set_content(nlohmann::json { { "code", errorCode }, { "message", message } }.dump(), jsonContentType);
}

void respondWithServiceError(httplib::Response& response, const ServiceError& error)
{
    respondWithError(response, error.status, error.code, error.message);
}

std::string httpDate(std::chrono::system_clock::time_point time)
{
    static constexpr const char* weekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static constexpr const char* months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
        "Nov", "Dec" };
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", weekdays[parts.tm_wday], parts.tm_mday,
        months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

namespace {

// The length a request says its body has, when it says one.
std::optional<std::size_t> declaredLength(const httplib::Request& request)
{
    if (!request.has_header("Content-Length"))
        return std::nullopt;
    const auto& text = request.get_header_value("Content-Length");
    std::size_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error == std::errc::result_out_of_range)
        return SIZE_MAX;
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return length;
}

} // namespace

std::string RequestBody::readAll(const httplib::Request& request, std::size_t limit) const
{
    std::string body;
    bool tooLarge = false;
    if (!reader) {
        tooLarge = request.body.size() > limit;
        if (!tooLarge)
            body = request.body;
    } else if (auto length = declaredLength(request); length && *length > limit) {
        // Nothing of it is read: the connection ends with the answer.
        tooLarge = true;
    } else {
        (*reader)([&](const char* data, size_t length) {
            tooLarge = body.size() + length > limit;
            if (!tooLarge)
                body.append(data, length);
            return !tooLarge;
        });
    }
    // A body too large to hold is no request anyone sent in earnest; it is answered as unreadable.
    if (tooLarge) {
        body = std::string();
        GuardedServer::closeAfterAnswer();
    }
    if (onRead)
        onRead(body);
    return body;
}

std::string RequestBody::readPrefix(const httplib::Request& request, std::size_t limit) const
{
    std::string body;
    if (!reader) {
        body.assign(request.body, 0, std::min(limit, request.body.size()));
    } else {
        (*reader)([&](const char* data, size_t length) {
            body.append(data, std::min(length, limit - body.size()));
            return true;
        });
    }
    if (onRead)
        onRead(body);
    return body;
}

bool LocalCloudServer::Implementation::refuseBufferedBody(const httplib::Request& request, httplib::Response& response)
{
    // The service's own routes stream the bodies of these three methods.
    if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
        return false;
    auto length = declaredLength(request);
    bool chunked = request.has_header("Transfer-Encoding");
    if (!chunked && (!length || *length <= RequestBody::maximumOpenBytes))
        return false;
    GuardedServer::closeAfterAnswer();
    respondWithError(response, 413, ServiceErrors::invalidParametersCode, "Request body too large");
    response.set_header("Connection", "close");
    return true;
}

bool LocalCloudServer::Implementation::refuseUnframedBody(const httplib::Request& request, httplib::Response& response)
{
    // The service's clients send every body with its length. The library
    // reads a chunked body's size and trailer lines without any bound, so no
    // such body is read at all; nor one whose length is no plain number (or
    // given twice), as where it ends would then be a guess and the rest of it
    // would be read as further requests.
    int status = 0;
    if (request.has_header("Transfer-Encoding"))
        status = 411;
    else if (request.get_header_value_count("Content-Length") > 1
        || (request.has_header("Content-Length") && !declaredLength(request)))
        status = 400;
    if (status == 0)
        return false;
    GuardedServer::closeAfterAnswer();
    respondWithError(response, status, ServiceErrors::invalidParametersCode, "Request body without a usable length");
    response.set_header("Connection", "close");
    return true;
}

void RequestBody::discard(const httplib::Request& request) const
{
    if (!reader || request.get_header_value("Content-Length") == "0")
        return;
    (*reader)([](const char*, size_t) { return true; });
}

} // namespace LocalCloud
