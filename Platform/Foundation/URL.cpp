#include "Platform/Foundation/URL.hpp"

#include "Platform/Foundation/PathString.hpp"

#include <charconv>
#include <curl/curl.h>
#include <memory>

namespace Platform {

namespace {

constexpr std::string_view subDelimiters = "!$&'()*+,;=";
// What a path component may hold unencoded besides the unreserved characters.
constexpr std::string_view pathKeep = "!$&'()*+,;=:@";
// What a query name or value may hold unencoded: "&", "=" and "+" are
// encoded so that servers cannot misread them as separators or spaces.
constexpr std::string_view queryKeep = "!$'()*,;:@/?";

bool isUnreserved(unsigned char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
        || (character >= '0' && character <= '9') || character == '-' || character == '.' || character == '_'
        || character == '~';
}

bool isHex(char character)
{
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f')
        || (character >= 'A' && character <= 'F');
}

int hexValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    return character - 'A' + 10;
}

// RFC 3986: pchar / "/" for paths, plus "?" for query and fragment.
bool isWellFormed(std::string_view text, bool allowQuestionMark)
{
    for (std::size_t index = 0; index < text.size(); ++index) {
        auto character = static_cast<unsigned char>(text[index]);
        if (character == '%') {
            if (index + 2 >= text.size() || !isHex(text[index + 1]) || !isHex(text[index + 2]))
                return false;
            index += 2;
            continue;
        }
        if (isUnreserved(character) || subDelimiters.find(static_cast<char>(character)) != std::string_view::npos
            || character == ':' || character == '@' || character == '/' || (allowQuestionMark && character == '?'))
            continue;
        return false;
    }
    return true;
}

struct CurlURLDeleter {
    void operator()(CURLU* handle) const { ::curl_url_cleanup(handle); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLDeleter>;

std::optional<std::string> part(CURLU* handle, CURLUPart which)
{
    char* value = nullptr;
    if (::curl_url_get(handle, which, &value, 0) != CURLUE_OK || !value)
        return std::nullopt;
    std::string result(value);
    ::curl_free(value);
    return result;
}

// RFC 3986 section 5.2.4, on an absolute percent-encoded path.
std::string removingDotSegments(std::string_view path)
{
    std::vector<std::string_view> output;
    bool directory = path.ends_with('/');
    std::size_t start = 1;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        auto segment = path.substr(start, end - start);
        bool last = slash == std::string_view::npos;
        if (segment == ".") {
            directory = directory || last;
        } else if (segment == "..") {
            if (!output.empty())
                output.pop_back();
            directory = directory || last;
        } else if (!(last && segment.empty())) {
            output.push_back(segment);
        }
        if (last)
            break;
        start = slash + 1;
    }
    std::string result;
    for (auto segment : output) {
        result.push_back('/');
        result.append(segment);
    }
    if (result.empty() || directory)
        result.push_back('/');
    return result;
}

// Whether removingDotSegments would give `path` back as it is.
bool isStandardPath(std::string_view path)
{
    if (!path.starts_with('/'))
        return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto segment = path.substr(start, (slash == std::string_view::npos ? path.size() : slash) - start);
        if (segment == "." || segment == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return true;
}

std::string encodedQuery(const std::vector<URL::QueryItem>& items)
{
    std::string query;
    for (const auto& item : items) {
        if (!query.empty())
            query.push_back('&');
        query += percentEncoded(item.name, queryKeep);
        if (item.value) {
            query.push_back('=');
            query += percentEncoded(*item.value, queryKeep);
        }
    }
    return query;
}

} // namespace

namespace {

void appendPercentEncoded(std::string& result, std::string_view text, std::string_view keep)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char character : text) {
        auto byte = static_cast<unsigned char>(character);
        if (isUnreserved(byte) || keep.find(character) != std::string_view::npos) {
            result.push_back(character);
        } else {
            result.push_back('%');
            result.push_back(digits[byte >> 4]);
            result.push_back(digits[byte & 0x0f]);
        }
    }
}

} // namespace

std::string percentEncoded(std::string_view text, std::string_view keep)
{
    std::string result;
    result.reserve(text.size());
    appendPercentEncoded(result, text, keep);
    return result;
}

std::string percentDecoded(std::string_view text)
{
    // Every file URL's path is read through here, a dozen times an upload,
    // and most hold no escape at all: the bytes between escapes are copied
    // as runs, not one at a time.
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (auto percent = text.find('%'); percent != std::string_view::npos; percent = text.find('%', percent + 1)) {
        // A "%" without two hex digits after it stays as it is.
        if (percent + 2 >= text.size() || !isHex(text[percent + 1]) || !isHex(text[percent + 2]))
            continue;
        result.append(text.substr(copied, percent - copied));
        result.push_back(static_cast<char>(hexValue(text[percent + 1]) * 16 + hexValue(text[percent + 2])));
        percent += 2;
        copied = percent + 1;
    }
    result.append(text.substr(copied));
    return result;
}

std::optional<URL> URL::create(std::string_view text)
{
    CurlURL handle(::curl_url());
    if (!handle || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string terminated(text);
    // PATH_AS_IS keeps "." and ".." until standardized() is asked for.
    if (::curl_url_set(handle.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS)
        != CURLUE_OK)
        return std::nullopt;

    Parts parts;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto path = part(handle.get(), CURLUPART_PATH);
    if (!scheme || !path)
        return std::nullopt;
    parts.scheme = std::move(*scheme);
    parts.path = path->empty() ? "/" : std::move(*path);
    parts.user = part(handle.get(), CURLUPART_USER);
    parts.password = part(handle.get(), CURLUPART_PASSWORD);
    parts.host = part(handle.get(), CURLUPART_HOST);
    parts.query = part(handle.get(), CURLUPART_QUERY);
    parts.fragment = part(handle.get(), CURLUPART_FRAGMENT);
    if (auto port = part(handle.get(), CURLUPART_PORT)) {
        int number = 0;
        auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
        if (error != std::errc() || end != port->data() + port->size())
            return std::nullopt;
        parts.port = number;
    }
    if (parts.scheme != "file" && !parts.host)
        return std::nullopt;
    if (!isWellFormed(parts.path, false) || (parts.query && !isWellFormed(*parts.query, true))
        || (parts.fragment && !isWellFormed(*parts.fragment, true)))
        return std::nullopt;
    return URL(std::move(parts));
}

std::optional<URL> URL::create(std::string_view reference, const URL& base)
{
    CurlURL handle(::curl_url());
    if (!handle || reference.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (::curl_url_set(handle.get(), CURLUPART_URL, base.absoluteString().c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    std::string terminated(reference);
    // With a URL already set, curl resolves the new text as a reference to it.
    if (::curl_url_set(handle.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto resolved = part(handle.get(), CURLUPART_URL);
    if (!resolved)
        return std::nullopt;
    auto url = create(*resolved);
    if (!url)
        return std::nullopt;
    return url->standardized();
}

URL URL::fileURL(std::string_view path, IsDirectory isDirectory)
{
    path = path.substr(0, path.find('\0'));
    Parts parts;
    parts.scheme = "file";
    parts.path = percentEncoded(path, "/!$&'()*+,;=:@");
    if (!parts.path.starts_with('/'))
        parts.path.insert(parts.path.begin(), '/');
    if (isDirectory == IsDirectory::Yes && !parts.path.ends_with('/'))
        parts.path.push_back('/');
    return URL(std::move(parts));
}

URL::URL(Parts parts)
{
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about
    // `"literal" + string` here.
    auto& text = parts.string;
    // Sized once: grown piece by piece, a file's URL took two or three
    // allocations more, and a transfer makes several.
    auto length = [](const std::optional<std::string>& part) { return part ? part->size() + 1 : 0; };
    text.clear();
    text.reserve(parts.scheme.size() + 3 + length(parts.user) + length(parts.password) + length(parts.host) + 12
        + parts.path.size() + length(parts.query) + length(parts.fragment));
    text.append(parts.scheme).append("://");
    if (parts.user) {
        text.append(*parts.user);
        if (parts.password)
            text.append(1, ':').append(*parts.password);
        text.append(1, '@');
    }
    if (parts.host)
        text.append(*parts.host);
    if (parts.port)
        text.append(1, ':').append(std::to_string(*parts.port));
    text.append(parts.path);
    if (parts.query)
        text.append(1, '?').append(*parts.query);
    if (parts.fragment)
        text.append(1, '#').append(*parts.fragment);
    parts.decodedPath.reset();
    if (parts.path.find('%') != std::string::npos)
        parts.decodedPath = percentDecoded(parts.path);
    m_parts = std::make_shared<const Parts>(std::move(parts));
}

URL::Parts URL::changeableParts() const
{
    const auto& parts = *m_parts;
    return Parts { parts.scheme, parts.user, parts.password, parts.host, parts.port, parts.path, parts.query,
        parts.fragment, {}, {} };
}

std::vector<URL::QueryItem> URL::queryItems() const
{
    std::vector<QueryItem> items;
    const auto& query = m_parts->query;
    if (!query || query->empty())
        return items;
    std::string_view rest = *query;
    std::size_t start = 0;
    while (start <= rest.size()) {
        auto ampersand = rest.find('&', start);
        auto end = ampersand == std::string_view::npos ? rest.size() : ampersand;
        auto item = rest.substr(start, end - start);
        auto equals = item.find('=');
        if (equals == std::string_view::npos)
            items.push_back({ percentDecoded(item), std::nullopt });
        else
            items.push_back({ percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1)) });
        if (ampersand == std::string_view::npos)
            break;
        start = ampersand + 1;
    }
    return items;
}

std::string URL::lastPathComponent() const
{
    return Platform::lastPathComponent(path());
}

URL URL::appendingPathComponent(std::string_view component, IsDirectory isDirectory) const
{
    while (component.starts_with('/'))
        component.remove_prefix(1);
    // The new path written once, in room made for it (escapes aside), not
    // copied, grown and appended to: every status row and request makes a
    // file's or an item's URL this way.
    const auto& parts = *m_parts;
    std::string path;
    path.reserve(parts.path.size() + component.size() + 2);
    path.append(parts.path);
    if (!path.ends_with('/'))
        path.push_back('/');
    appendPercentEncoded(path, component, "/!$&'()*+,;=:@");
    if (isDirectory == IsDirectory::Yes && !path.ends_with('/'))
        path.push_back('/');
    return URL(Parts { parts.scheme, parts.user, parts.password, parts.host, parts.port, std::move(path), parts.query,
        parts.fragment, {}, {} });
}

URL URL::deletingLastPathComponent() const
{
    auto parts = changeableParts();
    std::string_view path = m_parts->path;
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    parts.path = slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
    return URL(std::move(parts));
}

URL URL::standardized() const
{
    // Most URLs a sync asks this of have nothing to resolve: the same parts, shared.
    if (isStandardPath(m_parts->path))
        return *this;
    auto parts = changeableParts();
    parts.path = removingDotSegments(m_parts->path);
    return URL(std::move(parts));
}

URL URL::settingQueryItems(const std::vector<QueryItem>& items) const
{
    auto parts = changeableParts();
    if (items.empty())
        parts.query.reset();
    else
        parts.query = encodedQuery(items);
    return URL(std::move(parts));
}

URL URL::appendingQueryItems(const std::vector<QueryItem>& items) const
{
    if (items.empty())
        return *this;
    auto parts = changeableParts();
    std::string added = encodedQuery(items);
    parts.query = parts.query && !parts.query->empty() ? *parts.query + "&" + added : added;
    return URL(std::move(parts));
}

} // namespace Platform
