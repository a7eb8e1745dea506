/*
 * Converts one item-binding record to and from the archive. create reads a keyed dictionary back
 * into a record, dictionary builds the same keys for the generic archiver, and data writes the
 * stored bytes directly as JSON text. The remote id travels as a signed 64-bit integer both ways,
 * so reading casts it back to unsigned.
 */
#include "Sync/References/QVExtendedAttributes.hpp"

#include "Platform/Foundation/Base64.hpp"

#include <charconv>
#include <string>

namespace Sync {

namespace {

    constexpr std::string_view classKey = "$class";
    constexpr std::string_view remoteFileIDKey = "RFI";
    constexpr std::string_view fileNameHashKey = "FNH";
    constexpr std::string_view bookmarkDataKey = "BmD";

    // Answers empty data both when the key is absent and when its value holds no bytes, so callers
    // cannot tell the two cases apart.
    Platform::Data bytesFor(const ArchiveDictionary& dictionary, std::string_view key)
    {
        const auto* value = find(dictionary, key);
        if (!value || !value->bytes())
            return {};
        return *value->bytes();
    }

} // namespace

std::shared_ptr<QVExtendedAttributes> QVExtendedAttributes::create(const ArchiveDictionary& dictionary)
{
    const auto* name = find(dictionary, classKey);
    // A missing class name, a non-text one or a different one all refuse the dictionary.
    if (!name || !name->text() || *name->text() != className)
        return nullptr;
    auto record = std::make_shared<QVExtendedAttributes>();
    if (const auto* identifier = find(dictionary, remoteFileIDKey); identifier && identifier->integer())
        record->m_remoteFileID = static_cast<std::uint64_t>(*identifier->integer());
    record->m_fileNameHash = bytesFor(dictionary, fileNameHashKey);
    record->m_bookmarkData = bytesFor(dictionary, bookmarkDataKey);
    return record;
}

ArchiveDictionary QVExtendedAttributes::dictionary() const
{
    ArchiveDictionary dictionary;
    dictionary.emplace(classKey, ArchiveValue(className));
    // Stored as a signed integer, as the archive keeps integers; ids above
    // 2^63 come back unchanged through the cast.
    dictionary.emplace(remoteFileIDKey, ArchiveValue(static_cast<std::int64_t>(m_remoteFileID)));
    dictionary.emplace(fileNameHashKey, ArchiveValue(m_fileNameHash));
    dictionary.emplace(bookmarkDataKey, ArchiveValue(m_bookmarkData));
    return dictionary;
}

Platform::Data QVExtendedAttributes::data() const
{
    // The dictionary's bytes as KeyedArchive writes them: its keys in order,
    // "$class" escaped, bytes wrapped as Base64; nothing here needs a JSON escape.
    auto encodedSize = [](const Platform::Data& bytes) { return 4 * ((bytes.size() + 2) / 3); };
    std::string out;
    // Each Base64 field takes four characters per started group of three bytes, so a 32-byte hash
    // takes 4*((32+2)/3) = 44; the constant covers the keys, the punctuation and the number.
    out.reserve(96 + className.size() + encodedSize(m_fileNameHash) + encodedSize(m_bookmarkData));
    out.append(R"({"$)").append(classKey).append(R"(":")").append(className).append(R"(",")");
    out.append(bookmarkDataKey).append(R"(":{"$data":")");
    Platform::appendBase64Encoded(out, m_bookmarkData.bytes());
    out.append(R"("},")").append(fileNameHashKey).append(R"(":{"$data":")");
    Platform::appendBase64Encoded(out, m_fileNameHash.bytes());
    out.append(R"("},")").append(remoteFileIDKey).append(R"(":)");
    // Twenty characters hold any signed 64-bit value with its sign, so 24 is enough; an id of 2^63
    // is written as -9223372036854775808.
    char number[24];
    auto written = std::to_chars(number, number + sizeof number, static_cast<std::int64_t>(m_remoteFileID)).ptr;
    out.append(number, written).append("}");
    return Platform::Data(std::move(out));
}

} // namespace Sync
