/*
 * Implements the response head. The public constructor wraps its fields in a new shared, const
 * list. `sharing` goes through a private constructor, picked by an empty tag, that adopts an
 * existing list, so copies share one set of fields. Lookups scan that list in arrival order,
 * comparing names without regard to case.
 */
#include "Quarlink/HTTP/HTTPURLResponse.hpp"

#include <algorithm>

namespace Quarlink {

namespace {

// Only A to Z are mapped, so bytes outside ASCII must match exactly, and no locale is consulted.
char asciiLower(char character)
{
    return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
}

} // namespace

bool equalsIgnoringASCIICase(std::string_view left, std::string_view right)
{
    // The sizes are compared first, so std::equal never reads past the end of `right`.
    return left.size() == right.size()
        && std::equal(left.begin(), left.end(), right.begin(),
            [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

HTTPURLResponse::HTTPURLResponse(Platform::URL url, int statusCode, HeaderFields headerFields)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
    , m_headerFields(std::make_shared<const HeaderFields>(std::move(headerFields)))
{
}

HTTPURLResponse HTTPURLResponse::sharing(Platform::URL url, int statusCode, std::shared_ptr<const HeaderFields> headerFields)
{
    return HTTPURLResponse(SharedFields {}, std::move(url), statusCode, std::move(headerFields));
}

HTTPURLResponse::HTTPURLResponse(SharedFields, Platform::URL url, int statusCode,
    std::shared_ptr<const HeaderFields> headerFields)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
    , m_headerFields(std::move(headerFields))
{
}

std::optional<std::string> HTTPURLResponse::value(std::string_view headerField) const
{
    // This stays empty until the first match, so a field sent with an empty value gives an empty
    // string rather than none. For example, "Accept: a" then "accept: b" gives "a, b".
    std::optional<std::string> joined;
    for (const auto& [name, value] : *m_headerFields) {
        if (!equalsIgnoringASCIICase(name, headerField))
            continue;
        if (joined)
            joined->append(", ").append(value);
        else
            joined = value;
    }
    return joined;
}

} // namespace Quarlink
