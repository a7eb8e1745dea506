/*
 * Answers questions about a local item by reading its status afresh on each call through one
 * shared helper, which turns a non-file URL or a failed lookup into none. The content type comes
 * from a MIME lookup by name alone, and a folder never gets one.
 */
#include "Quarlink/Files/URLContentProperties.hpp"

#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/FileSystem/MimeTypeDatabase.hpp"

namespace Quarlink {

namespace {

// Each URL-taking function below starts here, so two calls can see different states if the item
// changes in between.
std::optional<Platform::ItemStat> status(const Platform::URL& url)
{
    if (!url.isFileURL())
        return std::nullopt;
    auto result = Platform::ItemStat::ofTarget(url.path());
    if (!result)
        return std::nullopt;
    return *result;
}

// A folder yields none before any lookup, whatever its name.
std::optional<std::string> typeOf(std::string_view name, const Platform::ItemStat& item)
{
    if (item.isDirectory())
        return std::nullopt;
    return Platform::MimeTypeDatabase::shared().lookup(name);
}

} // namespace

std::optional<std::string> contentType(const Platform::URL& url)
{
    auto item = status(url);
    if (!item)
        return std::nullopt;
    return typeOf(url.lastPathComponent(), *item);
}

std::string contentTypeOrDefault(const Platform::URL& url)
{
    return contentType(url).value_or(std::string(defaultContentType));
}

std::string contentTypeOrDefault(std::string_view name, const Platform::ItemStat& item)
{
    return typeOf(name, item).value_or(std::string(defaultContentType));
}

bool isReachable(const Platform::URL& url)
{
    return status(url).has_value();
}

bool isDirectory(const Platform::URL& url)
{
    auto item = status(url);
    return item && item->isDirectory();
}

std::optional<std::int64_t> size(const Platform::URL& url)
{
    auto item = status(url);
    // A folder reports no size here, even though its status carries one.
    if (!item || item->isDirectory())
        return std::nullopt;
    return static_cast<std::int64_t>(item->size);
}

} // namespace Quarlink
