#pragma once

#include "Platform/Foundation/URL.hpp"
#include "Platform/Network/HTTPResponseHead.hpp"
#include "Platform/Network/TransportError.hpp"
#include "Platform/Network/URLRequest.hpp"
#include "Quarlink/Errors/URLError.hpp"
#include "Quarlink/HTTP/HTTPURLResponse.hpp"
#include "Reactive/AnyError.hpp"
#include "Reactive/Error.hpp"

#include <memory>
#include <optional>
#include <string>

namespace Quarlink {

// How a transport failure travels in the client's streams: an `AnyError`
// holding an `AnyPresentableError` of the `URLError`, so that its German texts
// reach the user and `underlyingError` gives the `URLError` back.
[[nodiscard]] Reactive::AnyError transportError(const Platform::TransportError& error);

// The response head to `request` as the library sees it. The request's URL
// stands in when the transport's URL does not parse; absent when neither parses.
[[nodiscard]] std::optional<HTTPURLResponse> httpURLResponse(const Platform::HTTPResponseHead& response,
    const Platform::URLRequest& request);
// The same, sharing the fields of the transport's head instead of copying them; absent for none.
[[nodiscard]] std::optional<HTTPURLResponse> httpURLResponse(
    const std::shared_ptr<const Platform::HTTPResponseHead>& response, const Platform::URLRequest& request);

// The transport broke its contract: it reported neither a usable response nor
// an error. Not presentable; its description carries the message for logs.
class TransportContractError final : public Reactive::Error {
public:
    explicit TransportContractError(std::string message = {})
        : m_message(std::move(message))
    {
    }
    [[nodiscard]] std::string description() const override { return m_message; }

private:
    std::string m_message;
};

} // namespace Quarlink
