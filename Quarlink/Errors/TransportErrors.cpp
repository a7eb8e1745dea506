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

std::optional<HTTPURLResponse> madeResponse(const Platform::HTTPResponseHead& response, const Platform::URLRequest& request,
    HTTPURLResponse::HeaderFields fields)
{
    auto url = parsed(response.url, request);
    if (!url)
        url = parsed(request.url, request);
    if (!url)
        return std::nullopt;
    return HTTPURLResponse(*url, static_cast<int>(response.statusCode), std::move(fields));
}

} // namespace

std::optional<HTTPURLResponse> httpURLResponse(const Platform::HTTPResponseHead& response, const Platform::URLRequest& request)
{
    return madeResponse(response, request, response.headers.fields());
}

std::optional<HTTPURLResponse> httpURLResponse(Platform::HTTPResponseHead&& response, const Platform::URLRequest& request)
{
    auto fields = std::move(response.headers).fields();
    return madeResponse(response, request, std::move(fields));
}

} // namespace Quarlink
