#include "Quarlink/Errors/TransportErrors.hpp"

#include "Quarlink/Errors/AnyPresentableError.hpp"

namespace Quarlink {

Reactive::AnyError transportError(const Platform::TransportError& error)
{
    return Reactive::AnyError(AnyPresentableError(URLError(error)));
}

namespace {

std::optional<HTTPURLResponse> madeResponse(const Platform::HTTPResponseHead& response, const std::string& fallbackURL,
    HTTPURLResponse::HeaderFields fields)
{
    auto url = Platform::URL::create(response.url);
    if (!url)
        url = Platform::URL::create(fallbackURL);
    if (!url)
        return std::nullopt;
    return HTTPURLResponse(*url, static_cast<int>(response.statusCode), std::move(fields));
}

} // namespace

std::optional<HTTPURLResponse> httpURLResponse(const Platform::HTTPResponseHead& response, const std::string& fallbackURL)
{
    return madeResponse(response, fallbackURL, response.headers.fields());
}

std::optional<HTTPURLResponse> httpURLResponse(Platform::HTTPResponseHead&& response, const std::string& fallbackURL)
{
    auto fields = std::move(response.headers).fields();
    return madeResponse(response, fallbackURL, std::move(fields));
}

} // namespace Quarlink
