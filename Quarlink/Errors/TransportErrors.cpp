#include "Quarlink/Errors/TransportErrors.hpp"

#include "Quarlink/Errors/AnyPresentableError.hpp"

namespace Quarlink {

Reactive::AnyError transportError(const Platform::TransportError& error)
{
    return Reactive::AnyError(AnyPresentableError(URLError(error)));
}

namespace {

// The request's own parsed URL where the text is the same: parsing it again
// took a dozen allocations on every request, and most are answered by the
// URL they were sent to.
std::optional<Platform::URL> parsed(const std::string& text, const Platform::URLRequest& request)
{
    if (request.parsedURL && request.parsedURL->absoluteString() == text)
        return request.parsedURL;
    return Platform::URL::create(text);
}

// The transport's URL, or the request's where it does not parse.
std::optional<Platform::URL> responseURL(const Platform::HTTPResponseHead& response, const Platform::URLRequest& request)
{
    auto url = parsed(response.url, request);
    return url ? url : parsed(request.url, request);
}

} // namespace

std::optional<HTTPURLResponse> httpURLResponse(const Platform::HTTPResponseHead& response, const Platform::URLRequest& request)
{
    auto url = responseURL(response, request);
    if (!url)
        return std::nullopt;
    return HTTPURLResponse(*url, static_cast<int>(response.statusCode), response.headers.fields());
}

std::optional<HTTPURLResponse> httpURLResponse(
    const std::shared_ptr<const Platform::HTTPResponseHead>& response, const Platform::URLRequest& request)
{
    if (!response)
        return std::nullopt;
    auto url = responseURL(*response, request);
    if (!url)
        return std::nullopt;
    // The head is never changed once delivered: its fields are shared as they are.
    std::shared_ptr<const HTTPURLResponse::HeaderFields> fields(response, &response->headers.fields());
    return HTTPURLResponse::sharing(*url, static_cast<int>(response->statusCode), std::move(fields));
}

} // namespace Quarlink
