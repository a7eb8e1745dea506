#pragma once

#include "Quarlink/Coding/DecodingError.hpp"
#include "Quarlink/Coding/JSONDecoder.hpp"
#include "Quarlink/Coding/JSONValueReader.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quarlink {

using JSON = nlohmann::json;

// Parses a JSON document as `JSONDecoder::parse` does (the same strictness,
// the same error for malformed bytes), except that each element of the array
// under the top-level key `key` is handed to `element` as soon as it is
// complete and then dropped: a document with a list of 100,000 records never
// exists as one tree. In the returned document that array is left empty; a
// value under `key` that is no array stays as it is, and nothing is streamed.
// `element` gets each element with its index, in order (a document that
// repeats the key starts again at 0).
[[nodiscard]] std::expected<JSON, DecodingError> parseStreamingElements(std::string_view text, std::string_view key,
    const std::function<void(JSON&& element, std::size_t index)>& element);

// The same, except that an element that is an object of scalars is read into
// `slots` as `parseFlatMember` reads its member (the slots cleared first) and
// `flat` is called with its index; it never exists as a tree. An element of
// any other form goes to `element`; one with a container inside then holds of
// its scalars only those under the names in `fields`.
[[nodiscard]] std::expected<JSON, DecodingError> parseStreamingElements(std::string_view text, std::string_view key,
    std::span<const std::string_view> fields, std::span<std::optional<JSON>> slots,
    const std::function<void(std::size_t index)>& flat, const std::function<void(JSON&& element, std::size_t index)>& element);

// An object of scalars one level further down, under `inner` in the
// top-level member `outer` (an envelope's {"meta": {"quota": {...}}}), read
// into `slots` as `parseFlatMember` reads its own member; the other members of
// `outer` are parsed, not built, and `outer` is left out of the document.
// `outerFound` and `innerFound` tell what the text held there. Either given
// twice, of another form than an object or null, or an inner object with a
// container inside stops the parse: the tree is then for the caller to read.
struct NestedFlatMember {
    enum class Found { absent, null, object };

    std::string_view outer;
    std::string_view inner;
    std::span<const std::string_view> fields;
    std::span<std::optional<JSON>> slots;
    Found outerFound { Found::absent };
    Found innerFound { Found::absent };
};

// Parses a JSON document as `JSONDecoder::parse` does, except that the
// top-level member `key` is not built when it is an object of scalars: its
// values under the names in `fields` go to `slots` (by the same index; a value
// under another name is dropped, a repeated name keeps its last value, as in a
// tree) and the returned document lacks `key`; given `kept`, it also lacks
// every other top-level member not named there (still parsed as strictly).
// Absent when the text is no JSON,
// no object, or has `key` other than once as such an object: the whole tree
// is then for the caller to read, and to name what is wrong with it.
// Given `nested`, its member is read as that describes.
[[nodiscard]] std::optional<JSON> parseFlatMember(std::string_view text, std::string_view key,
    std::span<const std::string_view> fields, std::span<std::optional<JSON>> slots,
    std::optional<std::span<const std::string_view>> kept = std::nullopt, NestedFlatMember* nested = nullptr);

// The values `parseFlatMember` put into slots, read as `JSONObjectReader`
// reads an object's members, with the same strictness and the same errors,
// their paths starting at the object. Each value is read once: a text is
// taken out of its slot, not copied.
class FlatObjectReader {
public:
    FlatObjectReader(std::span<const std::string_view> fields, std::span<std::optional<JSON>> slots,
        DateDecodingStrategy dateStrategy)
        : m_fields(fields)
        , m_slots(slots)
        , m_dateStrategy(dateStrategy)
    {
    }

    [[nodiscard]] std::optional<JSONValueReader> member(std::string_view key) const
    {
        auto* slot = find(key);
        if (!slot)
            return std::nullopt;
        return JSONValueReader(*slot, m_dateStrategy);
    }

    template<class T>
    [[nodiscard]] bool read(std::string_view key, T& target, std::optional<DecodingError>& failure) const
    {
        auto* slot = find(key);
        if (!slot) {
            failure = DecodingError(DecodingError::Kind::keyNotFound, { std::string(key) },
                "No value associated with key \"" + std::string(key) + "\".");
            return false;
        }
        return take(key, *slot, target, failure);
    }

    template<class T>
    [[nodiscard]] bool readIfPresent(std::string_view key, std::optional<T>& target, std::optional<DecodingError>& failure) const
    {
        auto* slot = find(key);
        if (!slot || slot->is_null()) {
            target.reset();
            return true;
        }
        T value {};
        if (!take(key, *slot, value, failure))
            return false;
        target = std::move(value);
        return true;
    }

private:
    [[nodiscard]] JSON* find(std::string_view key) const
    {
        for (std::size_t index = 0; index < m_fields.size() && index < m_slots.size(); ++index) {
            if (m_fields[index] == key)
                return m_slots[index] ? &*m_slots[index] : nullptr;
        }
        return nullptr;
    }

    template<class T>
    [[nodiscard]] bool take(std::string_view key, JSON& slot, T& target, std::optional<DecodingError>& failure) const
    {
        if constexpr (std::is_same_v<T, std::string>) {
            if (slot.is_string()) {
                target = std::move(slot.get_ref<std::string&>());
                return true;
            }
        }
        auto value = JSONValueReader(slot, m_dateStrategy).template decode<T>();
        if (!value) {
            failure = value.error().locatedUnder({ std::string(key) });
            return false;
        }
        target = std::move(*value);
        return true;
    }

    std::span<const std::string_view> m_fields;
    std::span<std::optional<JSON>> m_slots;
    DateDecodingStrategy m_dateStrategy;
};

// A record that also reads itself from `FlatObjectReader`: `flatKeys`, the
// names of its fields, and `static std::expected<T, DecodingError>
// decodeFlat(const FlatObjectReader&)`, with the results of its `decode`.
template<class T>
concept JSONFlatDecodable = requires(const FlatObjectReader& object) {
    { std::span<const std::string_view>(T::flatKeys) };
    { T::decodeFlat(object) } -> std::same_as<std::expected<T, DecodingError>>;
};

// `Result` read from `text` whose top-level member `key` is a `Record`: the
// record from slots (`parseFlatMember`), then `assemble(record, document)`
// with the rest of the document (only the members in `kept`) makes the
// result, or nothing when it cannot; `nested`, when given, is read on the way.
// Whatever does not read so, `Result::decode` reads from the whole tree, and
// its errors are the answer's.
template<class Result, JSONFlatDecodable Record, class Assemble>
[[nodiscard]] std::expected<Result, DecodingError> decodeWithFlatMember(std::string_view text, std::string_view key,
    std::span<const std::string_view> kept, DateDecodingStrategy strategy, Assemble&& assemble, NestedFlatMember* nested = nullptr)
{
    std::array<std::optional<JSON>, Record::flatKeys.size()> slots;
    if (auto document = parseFlatMember(text, key, Record::flatKeys, slots, kept, nested)) {
        if (auto record = Record::decodeFlat(FlatObjectReader(Record::flatKeys, slots, strategy))) {
            if (std::optional<Result> result = assemble(std::move(*record), *document))
                return std::move(*result);
        }
    }
    auto document = JSONDecoder::parse(text);
    if (!document)
        return std::unexpected(std::move(document.error()));
    return Result::decode(JSONValueReader(*document, strategy));
}

} // namespace Quarlink
