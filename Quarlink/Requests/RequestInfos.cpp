/*
 * Builds the parts of an outgoing URL request from values the request templates compute: header
 * fields with fixed entries laid over the custom ones, the URL with its path and query items, and
 * the assembled request. It also logs a body that could not be encoded.
 */
#include "Quarlink/Requests/RequestInfos.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Quarlink/Identity/ApplicationInfo.hpp"
#include "Quarlink/Identity/UserAgent.hpp"

namespace Quarlink {

void Detail::logUnencodableBody(const std::string& path)
{
    Platform::Log::failure("couldn't encode the body of request " + path + "; it is sent without one");
}

HTTPHeaderFields composeHeaders(HTTPHeaderFields customHeaders, std::string contentType)
{
    HTTPHeaderFields headers = std::move(customHeaders);
    // Assigned after the move, so a custom field of exactly this name is overwritten, while a
    // differently cased one stays beside it.
    headers["Content-Type"] = std::move(contentType);
    headers["User-Agent"] = UserAgent::current().stringValue();
    if (auto client = ApplicationInfo::string(ApplicationInfo::clientHeaderKey))
        headers["X-Client"] = *client;
    return headers;
}

Platform::URL addingQueryItems(const Platform::URL& url, const std::vector<URLQueryItem>& items)
{
    // Returning early keeps the URL free of an empty "?".
    if (items.empty())
        return url;
    return url.appendingQueryItems(items);
}

Platform::URL urlWithBase(const Platform::URL& base, std::string_view path, const std::vector<URLQueryItem>& items)
{
    return addingQueryItems(base.appendingPathComponent(path), items);
}

Platform::URLRequest assembleURLRequest(const Platform::URL& url, std::optional<Platform::Data> body,
    HTTPHeaderFields headers, HTTPMethod method)
{
    Platform::URLRequest request;
    request.url = url.absoluteString();
    request.parsedURL = url;
    // An absent body is sent as an empty string.
    request.body = body ? std::move(*body).toString() : std::string();
    // Room made once and the values moved: grown field by field and copied,
    // the fields took several allocations more on every request.
    request.headers.reserve(headers.size());
    // Values are moved out of the by-value map, which is not read afterwards.
    for (auto& [name, value] : headers)
        request.headers.add(name, std::move(value));
    request.method = methodText(method);
    return request;
}

} // namespace Quarlink
