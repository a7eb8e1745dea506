#pragma once

#include "Sync/Archive/ArchiveValue.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace Sync {

// The byte form of a dictionary: UTF-8 JSON. Each kind keeps its identity:
// a URL is written as {"$url": text}, bytes as {"$data": Base64}, text that
// is not valid UTF-8 (file names on Linux need not be) as {"$text": Base64};
// a dictionary key that begins with "$" is written with one more "$" in front
// (and a key that is not UTF-8 as "$k:" and its Base64).
// Thread-safe; no exception escapes.
class KeyedArchive {
public:
    // Nesting deeper than this is refused when reading, so hostile input
    // cannot exhaust the stack. Records nest four levels.
    static constexpr int maximumDepth = 32;

    [[nodiscard]] static Platform::Data archivedData(const ArchiveDictionary& root);
    // The same bytes, made by way of a JSON tree: what archivedData writes
    // itself is held to be byte for byte this, and left to it wherever
    // anything is not UTF-8.
    [[nodiscard]] static Platform::Data archivedDataThroughTree(const ArchiveDictionary& root);

    // The root dictionary, or nothing when the bytes are not an archive:
    // malformed or non-UTF-8 JSON, a root that is not a dictionary, numbers
    // that are not 64-bit integers, unknown "$" wrappers, bad Base64 or URLs,
    // or nesting beyond maximumDepth.
    [[nodiscard]] static std::optional<ArchiveDictionary> unarchivedDictionary(const Platform::Data& data);
    // The same over bytes held elsewhere (a database row, an attribute value).
    [[nodiscard]] static std::optional<ArchiveDictionary> unarchivedDictionary(std::string_view data);

    // The root dictionary's members in the order written, keys and texts as
    // views into `data`, without building a dictionary: for readers of many
    // small records, into `members` (emptied first, its room kept, so that a
    // reader can reuse one list). False when the bytes are not plainly an
    // archive (escapes, a "$" key at the root, a duplicate key, deep
    // nesting, ...); the caller then reads them with unarchivedDictionary,
    // which decides.
    struct Member {
        std::string_view key;
        // A text member's text; `value` is then null.
        std::optional<std::string_view> text;
        // Any other member's value.
        ArchiveValue value;
    };
    [[nodiscard]] static bool plainMembers(std::string_view data, std::vector<Member>& members);
};

} // namespace Sync
